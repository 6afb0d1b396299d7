// Message lines of the link: read by the central's server from logged-in
// connections of each kind (carried out by the message hub), and read and
// written by a bot's client (script events, peers, orders, masters' commands).
// A line's fields are cut as the line holds them, masking is stable, and the
// bot's queue of commands from the link stays bounded.
//
// Input: lines, each led by who has it: "a" the administrator, "g" a bot and
// master, "h" a bot, "u" a user (read by the server from that connection),
// "r" or "w" read or written by the bot's client.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/string_list.h"
#include "link/cl_data.h"
#include "link/client_login_manager.h"
#include "link/link_messages.h"
#include "link/tcp_client.h"
#include "link/tcp_server.h"

namespace {

const char* kAccounts =
    "admin=apw,Administrator;\r\nguide=gpw,Bot,Master;\r\nhost=*,Bot;*\r\nuser=upw,User;guide,host\r\n";

struct Hub {
  Hub() : clock(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope(clock), central(4, 512) {
    folder = (std::filesystem::temp_directory_path() / "qvfuzz_central_XXXXXX").string();
    if (!::mkdtemp(folder.data())) std::abort();
    bot = std::make_unique<qv::TqvRoBot>(0, nullptr, &central, nullptr);
    bot->BotName = "host";
    bot->CreateClient();
    // Connects only queue: the connection's copies are taken, no socket made.
    bot->Client()->SetLoginManager(&central.LoginManager());
    bot->Client()->SetLogin("host");
    bot->Client()->Connect("10.0.0.1", 5000);
  }
  ~Hub() {
    bot->Client()->SetLoginManager(nullptr);
    central.ClearSlot(0);
    bot.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  qv::ManualClock clock;
  qv::ScopedClock scope;
  std::string folder;
  qv::TqvBotCentral central;
  std::unique_ptr<qv::TqvRoBot> bot;
};

Hub& TheHub() {
  static Hub hub;
  return hub;
}

void CheckLine(const std::string& line) {
  const qv::TqvLinkMessage m = qv::SplitLinkMessage(line);
  if (m.Code.find('_') != std::string::npos || m.Code.find(':') != std::string::npos) std::abort();
  if (m.Target.find(':') != std::string::npos || m.Name.find(',') != std::string::npos) std::abort();
  const std::string shown = qv::MaskLinkSecrets(line);
  if (qv::MaskLinkSecrets(shown) != shown) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Hub& hub = TheHub();
  qv::TStringList lines;
  lines.SetText(std::string(reinterpret_cast<const char*>(data), size));

  // A fresh server and account list for every input, with four logged-in connections.
  const std::string accounts = hub.folder + "/Server.txt";
  if (!qv::AtomicWriteFile(accounts, kAccounts)) std::abort();
  hub.central.CreateServer();
  qv::TqvServer& server = *hub.central.Server();
  server.SetDisabled(true);
  server.LoadAccounts(accounts);
  const char* logins[][2] = {{"admin", "apw"}, {"guide", "gpw"}, {"host", ""}, {"user", "upw"}};
  qv::TqvServerClientWinSocket* connections[4];
  for (int i = 0; i < 4; ++i) {
    connections[i] = server.AcceptDetached("10.0.0." + std::to_string(i + 2));
    server.ReceiveText(*connections[i], std::string(logins[i][0]) + "\r" + logins[i][1] + "\r");
  }

  qv::TqvRoBot& bot = *hub.bot;
  bot.OnClientEvent(true, "Login", "");
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& entry = lines[i];
    if (entry.empty()) continue;
    const std::string line = entry.substr(1);
    CheckLine(line);
    switch (entry[0]) {
      case 'a': case 'g': case 'h': case 'u': {
        qv::TqvServerClientWinSocket* c = connections[entry[0] == 'a' ? 0 : entry[0] == 'g' ? 1 : entry[0] == 'h' ? 2 : 3];
        // Connections are only freed by the tick, which runs after the last line.
        if (!c->Disconnected) server.ReceiveText(*c, line + "\r");
        break;
      }
      case 'r': bot.OnClientEvent(true, "Read", line); break;
      case 'w': bot.OnClientEvent(true, "Write", line); break;
      default: break;
    }
  }
  // The records of the lines, then those of what the hub wrote meanwhile.
  server.Tick();
  server.Tick();

  if (bot.FromCLWriteList.Count() > qv::TqvRoBot::kMaxLinkCommandLines) std::abort();
  bot.ScanClientsRequested = true;
  bot.ScanClients();
  std::int32_t event = 0;
  while (bot.ASClientList->RunNext(nullptr, event)) {
  }
  bot.FromCLWriteList.Clear();
  bot.OnClientEvent(false, "Disconnect", "");
  if (bot.ClientData->Count() != 0 || !bot.LinkLogin.empty()) std::abort();
  return 0;
}
