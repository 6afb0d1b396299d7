// The central's server as the link's message hub, over real loopback sockets
// with raw peers: the notices of logins and disconnections, the
// administrators' codes, the users' speech, the relay between bots and
// masters, and the rules that keep written lines and passwords harmless.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/text.h"
#include "link/cl_data.h"
#include "link/tcp_client.h"
#include "link/tcp_server.h"
#include "link_harness.h"
#include "script/action_script.h"
#include "script/script_host.h"
#include "support/journal_sink_guard.h"
#include "support/temp_dir.h"

namespace qv {
namespace central_messages_test {
namespace {

using qvtest::RawPeer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

const char* kAccounts =
    "admin=apw,Administrator;\r\n"
    "guide=gpw,Bot,Master;\r\n"
    "host=hpw,Bot;\r\n"
    "watcher=upw,User;guide\r\n"
    "other=opw,Bot;*\r\n"
    "extra=xpw,Bot;\r\n";

class CentralMessagesTest : public ::testing::Test {
 protected:
  CentralMessagesTest() : central_(4, 512) {
    central_.CreateServer();
    TqvServer& server = *central_.Server();
    server.LoadAccounts(dir_.Write("Server.txt", kAccounts));
    port_ = qvtest::FreePort();
    EXPECT_TRUE(server.Open(port_));
    // Every trace, as shown, before the central carries it out.
    auto sink = server.OnTrace;
    server.OnTrace = [this, sink](const std::string& connection, const std::string& roles, const std::string& detail,
                                  const std::string& word, TDateTime time, const std::string& line) {
      shown_ += word + " " + detail + "\n";
      sink(connection, roles, detail, word, time, line);
    };
  }

  TqvServer& Server() { return *central_.Server(); }

  // Pumps the sockets and ticks the server until the condition holds.
  bool Until(const std::function<bool()>& condition) {
    return h_.PumpUntil([&] {
      Server().Tick();
      return condition();
    });
  }
  // A few ticks with the sockets pumped: what was going to happen has happened.
  void Settle() {
    for (int i = 0; i < 4; ++i) {
      h_.PumpFor(15);
      Server().Tick();
    }
  }

  static bool Has(const RawPeer& peer, const std::string& line) {
    for (const std::string& l : peer.Lines())
      if (l == line) return true;
    return false;
  }
  // The lines received after the first `from`.
  static std::vector<std::string> Since(const RawPeer& peer, std::size_t from) {
    std::vector<std::string> lines = peer.Lines();
    return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end());
  }

  RawPeer& LogIn(const std::string& login, const std::string& password) {
    RawPeer& peer = h_.AddPeer(port_);
    peer.Send(login + "\r" + password + "\r");
    EXPECT_TRUE(Until([&] {
      for (const std::string& l : peer.Lines())
        if (l.find(":)") != std::string::npos) return true;
      return false;
    })) << login;
    Settle();
    return peer;
  }

  // The lines after the handshake's last.
  static std::vector<std::string> After(const RawPeer& peer) {
    std::vector<std::string> lines = peer.Lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(":)") != std::string::npos) return Since(peer, i + 1);
    return {};
  }

  // Sends a line and waits until the peer has count more lines; the lines it got.
  std::vector<std::string> Ask(RawPeer& peer, const std::string& line, std::size_t count = 1) {
    const std::size_t before = peer.Lines().size();
    peer.Send(line + "\r");
    if (count > 0) Until([&] { return peer.Lines().size() >= before + count || peer.Closed(); });
    Settle();
    return Since(peer, before);
  }

  qvtest::LinkHarness h_;
  qvtest::TempDir dir_;
  TqvBotCentral central_;
  int port_ = 0;
  std::string shown_;
};

TEST_F(CentralMessagesTest, LoginsAndDisconnectionsAreAnnouncedByRole) {
  RawPeer& admin = LogIn("admin", "apw");
  std::vector<std::string> list = After(admin);
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0], "ARLS_:6");
  EXPECT_THAT(list[1], StartsWith("ARLM_admin:127.0.0.1,"));
  EXPECT_THAT(list[1], HasSubstr(",admin=apw,Administrator;"));
  EXPECT_EQ(list[6], "ARLM_extra:,,extra=xpw,Bot;") << "an account not online has no address";
  EXPECT_EQ(list[7], "ARLC_:6");

  RawPeer& guide = LogIn("guide", "gpw");
  const std::size_t adminSeen = admin.Lines().size();
  EXPECT_THAT(admin.Lines().back(), StartsWith("ARI_guide:127.0.0.1,"));
  EXPECT_THAT(admin.Lines().back(), HasSubstr(",guide=gpw,Bot,Master;;"));
  ASSERT_EQ(After(guide).size(), 1u) << "the presence list holds the new connection itself";
  EXPECT_THAT(After(guide)[0], StartsWith("XSA_guide,Bot,Master:"));
  EXPECT_THAT(After(guide)[0], testing::EndsWith(",guide"));

  RawPeer& watcher = LogIn("watcher", "upw");
  EXPECT_THAT(After(watcher), ElementsAre("USA_guide:")) << "a user hears who of its watch list is online";

  const std::size_t guideSeen = guide.Lines().size();
  RawPeer& host = LogIn("host", "hpw");
  ASSERT_EQ(After(host).size(), 2u);
  EXPECT_THAT(After(host)[0], StartsWith("XSA_guide,Bot,Master:"));
  EXPECT_THAT(After(host)[1], StartsWith("XSA_host,Bot:"));
  ASSERT_EQ(Since(guide, guideSeen).size(), 1u);
  EXPECT_THAT(Since(guide, guideSeen)[0], StartsWith("XSA_host,Bot:"));
  EXPECT_EQ(After(watcher).size(), 1u) << "the watcher does not watch the host";

  const std::size_t hostSeen = host.Lines().size(), watcherSeen = watcher.Lines().size();
  guide.Close();
  ASSERT_TRUE(Until([&] { return watcher.Lines().size() > watcherSeen && host.Lines().size() > hostSeen; }));
  Settle();
  EXPECT_THAT(Since(watcher, watcherSeen), ElementsAre("USD_guide:"));
  ASSERT_EQ(Since(host, hostSeen).size(), 1u);
  EXPECT_THAT(Since(host, hostSeen)[0], StartsWith("XSD_guide:"));
  EXPECT_THAT(Since(admin, adminSeen), Contains("ARO_guide:,,guide=gpw,Bot,Master;;"));
}

// A peer that is also an administrator or a user is announced neither as it
// logs in nor as it leaves: a presence list naming it would leave the bots a
// record of a master that no "XSD_" ever takes away.
TEST_F(CentralMessagesTest, PresenceListsNameOnlyThePeersAnnouncedAtLoginAndLeave) {
  Server().LoadAccounts(dir_.Write(
      "Server.txt", std::string(kAccounts) + "boss=bpw,Administrator,Master;\r\nmixed=mpw,User,Master;\r\n"));
  LogIn("boss", "bpw");
  LogIn("mixed", "mpw");
  LogIn("guide", "gpw");
  RawPeer& host = LogIn("host", "hpw");
  auto heads = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(line.substr(0, line.find(':')));
    return out;
  };
  const std::vector<std::string> announced{"XSA_guide,Bot,Master", "XSA_host,Bot"};
  EXPECT_EQ(heads(After(host)), announced);
  EXPECT_EQ(heads(Ask(host, "BCA:", 2)), announced);
}

TEST_F(CentralMessagesTest, AdministratorCodesAnswerTheSender) {
  RawPeer& admin = LogIn("admin", "apw");
  RawPeer& host = LogIn("host", "hpw");
  struct Row {
    std::string line, reply;
  };
  const Row rows[] = {
      {"ADQ_extra:", "ARQ_extra:,,extra=xpw,Bot;;"},
      {"ADQ_nobody:", "ARE_nobody:nobody does not exist."},
      {"ADA_new:npw,Bot;*", "ARA_new:,,new=npw,Bot;*;"},
      {"ADA_host:x,Bot;", "ARE_host:host already exists!"},
      {"ADA_:x", "ARE_: refused, invalid data!"},
      {"ADA_a=b:x,Bot;", "ARE_a=b:a=b refused, invalid data!"},
      {"ADW_nobody:x", "ARE_nobody:nobody does not exist!"},
      {"ADU_new:host", "ARM_new:,,new=npw,Bot;host;"},
      {"ADE_new:,User;", "ARM_new:,,new=,User;;"},
      {"ADD_admin:", "ARE_admin:admin could not be deleted!"},
      {"ADD_nobody:", "ARE_nobody:nobody does not exist!"},
      {"ADD_new:", "ARD_new:"},
      {"ADX_extra:", "ARE_extra:extra not yet identified online!"},
      {"ADX_nobody:", "ARE_nobody:nobody does not exist!"},
  };
  for (const Row& row : rows) EXPECT_THAT(Ask(admin, row.line), ElementsAre(row.reply)) << row.line;
  EXPECT_FALSE(Server().IsOnline("new"));

  // An edit of a login that is online: the administrators hear of it, the
  // login is told to log in again.
  const std::size_t hostSeen = host.Lines().size();
  std::vector<std::string> replies = Ask(admin, "ADL_host:Bot,Master");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_THAT(replies[0], StartsWith("ARM_host:127.0.0.1,"));
  EXPECT_THAT(replies[0], HasSubstr(",host=hpw,Bot,Master;;"));
  EXPECT_THAT(Since(host, hostSeen), ElementsAre("SRE_:2"));

  // The administrators hear of the closed connection too.
  EXPECT_THAT(Ask(admin, "ADX_host:", 2), ElementsAre("ARK_host:host expelled!", "ARO_host:,,host=hpw,Bot,Master;;"));
  EXPECT_TRUE(Until([&] { return host.Closed(); }));
  EXPECT_FALSE(Server().IsOnline("host"));
}

// "*" and an empty password read alike, but only "*" logs in without one:
// an edit of the roles or the watch list keeps the field as it was stored.
TEST_F(CentralMessagesTest, AnEditOfRolesOrWatchListKeepsTheStoredPassword) {
  Server().LoadAccounts(dir_.Write("Server.txt", std::string(kAccounts) + "off=,Bot;\r\nopen=*,Bot;\r\n"));
  RawPeer& admin = LogIn("admin", "apw");
  struct Row {
    std::string line, stored;
  };
  const Row rows[] = {
      {"ADL_off:Master", "off=,Master;"},
      {"ADU_off:guide", "off=,Master;guide"},
      {"ADL_open:Master", "open=*,Master;"},
      {"ADU_open:guide", "open=*,Master;guide"},
      {"ADW_off:new pw", "off=new pw,Master;guide"},
  };
  for (const Row& row : rows) {
    EXPECT_THAT(Ask(admin, row.line), ElementsAre(StartsWith("ARM_"))) << row.line;
    EXPECT_THAT(dir_.Read("Server.txt"), HasSubstr("\r\n" + row.stored + "\r\n")) << row.line;
    if (row.line == "ADU_off:guide") {
      std::string password, roles, watch;
      EXPECT_EQ(Server().CheckLogin("off", password, roles, watch), 1) << "still cannot log in";
    }
  }
}

TEST_F(CentralMessagesTest, RightsAnAdministratorTakesAwayAreGoneAtOnceFromALoginThatStaysOn) {
  RawPeer& admin = LogIn("admin", "apw");
  RawPeer& guide = LogIn("guide", "gpw");
  RawPeer& host = LogIn("host", "hpw");
  // The master may command; its Master role and its watch list are taken away.
  std::size_t h = host.Lines().size();
  Ask(guide, "BCW_host:Say,before", 0);
  EXPECT_THAT(Since(host, h), ElementsAre("BCW_guide:Say,before"));
  const std::size_t g = guide.Lines().size();
  EXPECT_THAT(Ask(admin, "ADE_guide:gpw,Bot;nobody"), ElementsAre(StartsWith("ARM_guide:127.0.0.1,")));
  EXPECT_THAT(Since(guide, g), ElementsAre("SRE_:2")) << "it is still told to log in again";
  EXPECT_EQ(Server().ConnectionRoles("guide"), "Bot");
  std::string watch;
  Server().WatchListOf("guide", watch);
  EXPECT_EQ(watch, "nobody");

  // The peer does not log in again: its command is a bot's now, which puts it off the link.
  h = host.Lines().size();
  Ask(guide, "BCW_host:Say,after", 0);
  EXPECT_TRUE(Until([&] { return guide.Closed(); }));
  EXPECT_THAT(Since(host, h), Not(Contains("BCW_guide:Say,after")));
}

// The records of one tick run in arrival order: an administrator's change
// earlier in the tick binds the lines another login queued before it.
TEST_F(CentralMessagesTest, LinesQueuedBeforeAnAccountChangeRunWithTheRightsItLeaves) {
  struct Row {
    std::string change;  // the administrator's line, first in the tick
    std::string login, password;
    bool loginInTick;    // the peer's login record is in the same tick too
    std::string queued;  // the peer's lines after the change, in the same tick
    std::string notWritten;  // what the old rights would have had written
    bool putOff;         // the peer is closed for what it sent
  };
  const Row rows[] = {
      {"ADL_boss:Bot", "boss", "bpw", false, "ADQ_host:\rADA_evil:epw,Administrator;\r", "ClientWrite AR", false},
      {"ADD_boss:", "boss", "bpw", false, "ADA_evil:epw,Administrator;\rADL_host:Administrator\r",
       "ClientWrite ARA_evil", true},
      // A bot that commands is put off the link: so is a master made a bot.
      {"ADL_guide:Bot", "guide", "gpw", false, "BCW_host:Say,x\r", "ClientWrite BCW_guide", true},
      {"ADL_boss:User", "boss", "bpw", true, "", "ClientWrite ARLS_", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    Server().LoadAccounts(dir_.Write("Server.txt", std::string(kAccounts) + "boss=bpw,Administrator;\r\n"));
    TqvServerClientWinSocket* admin = Server().AcceptDetached("10.0.0.1");
    TqvServerClientWinSocket* host = Server().AcceptDetached("10.0.0.2");
    TqvServerClientWinSocket* peer = Server().AcceptDetached("10.0.0.3");
    Server().ReceiveText(*admin, "admin\rapw\r");
    Server().ReceiveText(*host, "host\rhpw\r");
    if (!row.loginInTick) Server().ReceiveText(*peer, row.login + "\r" + row.password + "\r");
    Server().Tick();
    Server().Tick();
    shown_.clear();

    Server().ReceiveText(*admin, row.change + "\r");
    if (row.loginInTick) Server().ReceiveText(*peer, row.login + "\r" + row.password + "\r");
    Server().ReceiveText(*peer, row.queued);
    Server().Tick();
    Server().Tick();
    const std::size_t changed = shown_.find("ClientWrite AR");
    ASSERT_NE(changed, std::string::npos) << "the change was made";
    EXPECT_EQ(shown_.find(row.notWritten, changed + 1), std::string::npos) << shown_;
    std::string name = "evil", password, roles, watch;
    EXPECT_FALSE(Server().FindAccount(name, password, roles, watch));
    name = "host";
    ASSERT_TRUE(Server().FindAccount(name, password, roles, watch));
    EXPECT_EQ(roles, "Bot");
    // A peer put off is gone with its connection by now: only counted, never read.
    const bool peerStays = Server().ConnectionCount() == 3;
    EXPECT_EQ(peerStays, !row.putOff);
    for (TqvServerClientWinSocket* c : {admin, host}) c->Close();
    if (peerStays) peer->Close();
    Server().Tick();
    Server().Tick();
  }
}

// The account list with one line of kAccounts replaced (an empty line: removed).
std::string AccountsWith(const std::string& from, const std::string& to) {
  std::string text = kAccounts;
  const std::size_t at = text.find(from + "\r\n");
  text.replace(at, from.size() + 2, to.empty() ? std::string() : to + "\r\n");
  return text;
}

// A bot obeys a peer's chat as an owner's while its link data holds the
// peer as a master: the data must follow the account as it is changed or
// removed, by an administrator or by hand in the file read again, even when
// the peer never logs in again as it is told to.
TEST_F(CentralMessagesTest, ABotsDataOfAPeerFollowsItsAccountWhileThePeerStaysOn) {
  struct Row {
    std::string change;              // an administrator's line, or "file" for `file` read again
    std::string login;               // the peer the bot's data is checked for
    std::vector<std::string> heard;  // heads of the lines the bot is sent
    std::string roles;               // the bot's record of the peer afterwards; "-" for none
    std::string held;                // the roles the server holds for the peer's connection
    std::string file = {};
  };
  const std::string guide = "guide=gpw,Bot,Master;", watcher = "watcher=upw,User;guide";
  const Row rows[] = {
      {"ADL_guide:User", "guide", {"XSD_guide"}, "-", "User"},
      {"ADL_guide:Bot", "guide", {"XSD_guide", "XSA_guide,Bot"}, "Bot", "Bot"},
      {"ADL_guide:Administrator,Master", "guide", {"XSD_guide"}, "-", "Administrator,Master"},
      {"ADE_guide:new,Bot,Master;host", "guide", {}, "Bot,Master", "Bot,Master"},
      {"ADD_guide:", "guide", {"XSD_guide"}, "-", ""},
      {"ADX_guide:", "guide", {"XSD_guide"}, "-", ""},
      {"ADL_watcher:Master", "watcher", {"XSA_watcher,Master"}, "Master", "Master"},
      {"ADL_watcher:Administrator", "watcher", {}, "-", "Administrator"},
      {"file", "guide", {"XSD_guide"}, "-", "User", AccountsWith(guide, "guide=gpw,User;")},
      {"file", "guide", {"XSD_guide", "XSA_guide,Bot"}, "Bot", "Bot", AccountsWith(guide, "guide=gpw, Bot;")},
      {"file", "guide", {"XSD_guide"}, "-", "", AccountsWith(guide, "")},
      {"file", "guide", {}, "Bot,Master", "Bot,Master", AccountsWith(guide, "guide=new,Bot,Master;*")},
      {"file", "watcher", {"XSA_watcher,Master"}, "Master", "Master", AccountsWith(watcher, "watcher=upw,Master;")},
  };
  TqvRoBot bot(0, nullptr, &central_, nullptr);
  bot.CreateClient();
  // The lines the server writes to the bot's connection, as the bot reads them.
  std::vector<std::string> toBot;
  auto sink = Server().OnTrace;
  Server().OnTrace = [&toBot, sink](const std::string& connection, const std::string& roles,
                                    const std::string& detail, const std::string& word, TDateTime time,
                                    const std::string& line) {
    int socket = 0;
    std::string address, login, host;
    ParseConnectionText(connection, socket, address, login, host);
    if (word == "ClientWrite" && login == "host") toBot.push_back(detail);
    sink(connection, roles, detail, word, time, line);
  };
  // A line written in one tick is traced in the next.
  auto settle = [&] {
    for (int i = 0; i < 4; ++i) Server().Tick();
    for (const std::string& line : toBot) bot.OnClientEvent(true, "Read", line);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change + " " + row.login + " holds " + row.held);
    Server().LoadAccounts(dir_.Write("Server.txt", kAccounts));
    bot.ClientData->Clear();
    std::vector<TqvServerClientWinSocket*> peers;
    for (const char* login : {"admin\rapw\r", "host\rhpw\r", "guide\rgpw\r", "watcher\rupw\r"}) {
      peers.push_back(Server().AcceptDetached("10.0.0." + std::to_string(peers.size() + 1)));
      Server().ReceiveText(*peers.back(), login);
    }
    settle();
    ASSERT_TRUE(bot.ClientData->HasRole("guide", "Master"));
    toBot.clear();

    if (row.file.empty())
      Server().ReceiveText(*peers[0], row.change + "\r");
    else
      Server().LoadAccounts(dir_.Write("Server.txt", row.file));
    settle();
    std::vector<std::string> heads;
    for (const std::string& line : toBot) heads.push_back(line.substr(0, line.find(':')));
    EXPECT_EQ(heads, row.heard);
    const TqvCLData* record = bot.ClientData->Find(row.login);
    EXPECT_EQ(record ? record->RolesText() : "-", row.roles);
    EXPECT_EQ(Server().ConnectionRoles(row.login), row.held);
    // A peer still on commands the bot only while it is a master.
    if (Server().IsOnline(row.login)) {
      toBot.clear();
      Server().ReceiveText(*peers[row.login == "guide" ? 2 : 3], "BCW_host:Say,x\r");
      settle();
      EXPECT_EQ(std::count(toBot.begin(), toBot.end(), "BCW_" + row.login + ":Say,x"),
                row.roles.find("Master") != std::string::npos ? 1 : 0);
    }
    // A peer deleted or expelled is gone with its connection: closed by login,
    // never through its pointer.
    for (const char* login : {"admin", "host", "guide", "watcher"}) Server().CloseConnection(login);
    toBot.clear();
    Server().Tick();
    Server().Tick();
  }
  central_.ClearSlot(bot.BotNumber);
}

TEST_F(CentralMessagesTest, AnAccountChangeTheFileCannotHoldIsRefusedAndUndone) {
  RawPeer& admin = LogIn("admin", "apw");
  // Something else stands where the account file was.
  std::filesystem::remove(dir_.File("Server.txt"));
  std::filesystem::create_directory(dir_.File("Server.txt"));
  std::vector<std::string> replies = Ask(admin, "ADA_new:npw,Bot;");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_THAT(replies[0], StartsWith("ARE_new:"));
  EXPECT_THAT(replies[0], HasSubstr("Server.txt"));
  EXPECT_THAT(Ask(admin, "ADQ_new:"), ElementsAre("ARE_new:new does not exist."));
  EXPECT_THAT(Ask(admin, "ADL_host:Master"), ElementsAre(StartsWith("ARE_host:")));
  EXPECT_THAT(Ask(admin, "ADQ_host:"), ElementsAre("ARQ_host:,,host=hpw,Bot;;"));
}

TEST_F(CentralMessagesTest, OrdersToClientsGoToTheListedLoginsOrToAll) {
  RawPeer& admin = LogIn("admin", "apw");
  RawPeer& guide = LogIn("guide", "gpw");
  RawPeer& host = LogIn("host", "hpw");
  auto heard = [&](const std::string& line) {
    const std::size_t g = guide.Lines().size(), h = host.Lines().size(), a = admin.Lines().size();
    admin.Send(line + "\r");
    Settle();
    Settle();
    return std::vector<std::vector<std::string>>{Since(guide, g), Since(host, h), Since(admin, a)};
  };
  using Lines = std::vector<std::string>;
  using Heard = std::vector<Lines>;
  EXPECT_EQ(heard("ACR_guide, ,nobody: 5 ,6000, h ,x,y"), (Heard{{"SRE_:5,6000,h"}, {}, {}}));
  EXPECT_EQ(heard("ACR:1"), (Heard{{"SRE_:1,,"}, {"SRE_:1,,"}, {"SRE_:1,,"}})) << "everyone, the sender too";
  EXPECT_EQ(heard("ACX:7,8,9"), (Heard{{"SRE_:7,8,9"}, {"SRE_:7,8,9"}, {}}));
  EXPECT_EQ(heard("ACL_guide:1,2,h,u,p"), (Heard{{"SRE_:1,2,h,u,p"}, {}, {}}));
  EXPECT_EQ(heard("ACL_guide,host:1,2,h,u,p"), (Heard{{}, {}, {}})) << "one login only";
  EXPECT_EQ(heard("AEC_host:bye"), (Heard{{}, {"SRC_:bye"}, {}}));
  EXPECT_EQ(heard("AEX:bye all"), (Heard{{"SRC_:bye all"}, {"SRC_:bye all"}, {}}));
  // The same codes from a bot are no orders.
  const std::size_t h = host.Lines().size();
  Ask(guide, "ACR_host:1", 0);
  EXPECT_EQ(Since(host, h), Lines{});
  EXPECT_THAT(Ask(guide, "ADQ_host:", 0), IsEmpty());

  Ask(admin, "ASC:", 0);
  EXPECT_FALSE(Server().IsActive());
  EXPECT_TRUE(Until([&] { return admin.Closed() && guide.Closed(); }));
}

TEST_F(CentralMessagesTest, TheRelayServesEachTargetOnItsOwn) {
  RawPeer& guide = LogIn("guide", "gpw");
  RawPeer& host = LogIn("host", "hpw");
  RawPeer& other = LogIn("other", "opw");
  RawPeer& watcher = LogIn("watcher", "upw");
  auto mark = [](RawPeer& p) { return p.Lines().size(); };

  std::size_t g = mark(guide), h = mark(host), o = mark(other), w = mark(watcher);
  EXPECT_THAT(Ask(guide, "BCM_host,,nobody:hi", 2), ElementsAre("XSU_:hi", "XSU_nobody:hi"));
  EXPECT_THAT(Since(host, h), ElementsAre("BCM_guide:hi"));
  EXPECT_THAT(Since(other, o), IsEmpty());

  // Without a target: every other bot and master, no user.
  h = mark(host), o = mark(other);
  EXPECT_THAT(Ask(guide, "BCR:to all", 0), IsEmpty());
  EXPECT_THAT(Since(host, h), ElementsAre("BCR_guide:to all"));
  EXPECT_THAT(Since(other, o), ElementsAre("BCR_guide:to all"));
  EXPECT_THAT(Since(watcher, w), IsEmpty());

  // A user gets what a login it watches sends it, nothing else.
  w = mark(watcher);
  EXPECT_THAT(Ask(guide, "BCM_watcher:yo", 0), IsEmpty());
  EXPECT_THAT(Since(watcher, w), ElementsAre("BCM_guide:yo"));
  EXPECT_THAT(Ask(host, "BCM_watcher:yo"), ElementsAre("XSU_watcher:yo"));

  // A user speaks to a login it watches; the line is a "Hear" command there.
  g = mark(guide), h = mark(host);
  Ask(watcher, "USU_guide:hello there", 0);
  EXPECT_THAT(Since(guide, g), ElementsAre("BCW_watcher:Hear,hello there"));
  Ask(watcher, "USU_host:psst", 0);
  EXPECT_THAT(Since(host, h), IsEmpty());

  // Presence on request.
  std::vector<std::string> presence = Ask(host, "BCA", 3);
  ASSERT_EQ(presence.size(), 3u);
  EXPECT_THAT(presence[0], StartsWith("XSA_guide,Bot,Master:"));
  EXPECT_THAT(presence[2], StartsWith("XSA_other,Bot:"));

  // Commands come from masters; a bot that sends one is put off the link.
  h = mark(host);
  Ask(guide, "BCW_host:Say,hi", 0);
  EXPECT_THAT(Since(host, h), ElementsAre("BCW_guide:Say,hi"));
  g = mark(guide);
  Ask(host, "BCW_guide:Say,hi", 0);
  EXPECT_TRUE(Until([&] { return host.Closed(); }));
  EXPECT_THAT(Since(guide, g), ElementsAre(StartsWith("XSD_host:")));
}

TEST_F(CentralMessagesTest, AFailedLoginIsAWarningNamingTheAddressAndTheLoginButNoPassword) {
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& text) { journal.emplace_back(s, text); });
  RawPeer& peer = h_.AddPeer(port_);
  peer.Send("host\rWrong-Pw-9\r");
  Until([&] { return !journal.empty(); });
  previous.Restore();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].first, Severity::Warning);
  EXPECT_EQ(journal[0].second, "Link login \"host\" from 127.0.0.1 failed: wrong password");
  EXPECT_THAT(shown_, Not(HasSubstr("Wrong-Pw-9")));
}

TEST_F(CentralMessagesTest, ARelayedLineServesEachTargetOnceAndAtMostAThousand) {
  RawPeer& guide = LogIn("guide", "gpw");
  RawPeer& host = LogIn("host", "hpw");
  RawPeer& other = LogIn("other", "opw");
  std::size_t h = host.Lines().size(), o = other.Lines().size();

  // Six thousand copies of one name, as a flood would send them: one line arrives.
  std::string many;
  for (int i = 0; i < 6000; ++i) many += i % 2 ? "host," : " HOST ,";
  EXPECT_THAT(Ask(guide, "BCM_" + many + "other,Other:" + std::string(20000, 'P'), 0), IsEmpty());
  EXPECT_THAT(Since(host, h), ElementsAre("BCM_guide:" + std::string(20000, 'P')));
  EXPECT_THAT(Since(other, o), ElementsAre("BCM_guide:" + std::string(20000, 'P')));
  EXPECT_FALSE(host.Closed());

  // A thousand distinct targets are served; one more refuses the whole line.
  auto names = [](int count) {
    std::string list = "host";
    for (int i = 1; i < count; ++i) list += ",n" + std::to_string(i);
    return list;
  };
  h = host.Lines().size();
  std::vector<std::string> unsent = Ask(guide, "BCR_" + names(1000) + ":x", 999);
  EXPECT_EQ(unsent.size(), 999u);
  EXPECT_EQ(unsent.back(), "XSU_n999:x");
  EXPECT_THAT(Since(host, h), ElementsAre("BCR_guide:x"));

  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& text) { journal.emplace_back(s, text); });
  h = host.Lines().size();
  EXPECT_THAT(Ask(guide, "BCM_" + names(1001) + ",host:x"), ElementsAre("XSU_more than 1000 targets:x"));
  previous.Restore();
  EXPECT_THAT(Since(host, h), IsEmpty());
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].first, Severity::Warning);
  EXPECT_EQ(journal[0].second,
            "Link: a BCM line of guide from 127.0.0.1 named more than 1000 targets and was not relayed");
}

TEST_F(CentralMessagesTest, LinesTheServerWritesAreNeverCarriedOutAndTracesHideEveryPassword) {
  RawPeer& admin = LogIn("admin", "apw");
  RawPeer& host = LogIn("host", "hpw");
  // A script writes an administrator's code to the administrator: it is a line, not an order.
  Server().SendToLogin("admin", "ADX_host:");
  Settle();
  EXPECT_TRUE(Has(admin, "ADX_host:"));
  EXPECT_TRUE(Server().IsOnline("host"));
  EXPECT_FALSE(host.Closed());

  EXPECT_THAT(Ask(admin, "ADA_new:Pw-Secret-1,Bot;"), ElementsAre("ARA_new:,,new=Pw-Secret-1,Bot;;"))
      << "the administrators' lines keep the password";
  Ask(admin, "ADW_new:Pw-Secret-2");
  Ask(admin, "ADE_new:Pw-Secret-3,Bot;");
  Ask(admin, "ADQ_new:");
  Ask(admin, "ACL_host:1,2,h,u,Pw-Secret-4", 0);
  Ask(admin, "ADL_host:Bot");
  EXPECT_THAT(shown_, HasSubstr("ClientRead ADA_new:********,Bot;"));
  EXPECT_THAT(shown_, HasSubstr("ClientRead ACL_host:1,2,h,u,********"));
  EXPECT_THAT(shown_, HasSubstr("ClientWrite SRE_:1,2,h,u,********"));
  for (const char* secret : {"Pw-Secret", "apw", "hpw"}) EXPECT_THAT(shown_, Not(HasSubstr(secret))) << secret;
}

TEST_F(CentralMessagesTest, EveryBotHearsOfLoginsAndOneFailingScriptStopsNoOther) {
  std::vector<std::string> messages;
  std::vector<std::unique_ptr<TqvRoBot>> bots;
  std::vector<std::string> heard;
  for (int slot = 0; slot < 2; ++slot) {
    bots.push_back(std::make_unique<TqvRoBot>(slot, nullptr, &central_, nullptr));
    TqvRoBot& bot = *bots.back();
    bot.BotName = slot == 0 ? "Failing" : "Hearing";
    bot.SetOnBotMessage([&messages](int, const std::string&, int, const std::string& text, const std::string&, int,
                                    TDateTime) { messages.push_back(text); });
    bot.ActionScript->RunOnLoad = true;  // every event reaches the executor
    TqvActionScript* script = bot.ActionScript.get();
    script->RunLines = [script, &heard, slot](const TqvScriptRun&) {
      if (slot == 0) throw std::runtime_error("script broke");
      heard.push_back(std::to_string(script->EventType) + " " + script->EventLogin);
    };
  }
  RawPeer& host = LogIn("host", "hpw");
  // Once from the trace record, once from the login's line record.
  EXPECT_THAT(heard, ElementsAre("10103 host", "10103 host"));
  EXPECT_THAT(messages, Contains(HasSubstr("ERROR in OnServerTrace: ")));
  EXPECT_THAT(messages, Contains(HasSubstr("ERROR in OnServerLine: ")));
  // The server goes on.
  EXPECT_THAT(Ask(host, "BCA"), ElementsAre(StartsWith("XSA_host,Bot:")));
  host.Close();
  EXPECT_TRUE(Until([&] { return heard.size() == 3; }));
  EXPECT_EQ(heard.back(), "10101 host");
  for (auto& bot : bots) central_.ClearSlot(bot->BotNumber);
}

TEST_F(CentralMessagesTest, ALoginsLineReachesEveryBotEvenOneNotYetNamed) {
  std::vector<std::unique_ptr<TqvRoBot>> bots;
  std::vector<std::string> heard;
  for (int slot = 0; slot < 2; ++slot) {
    bots.push_back(std::make_unique<TqvRoBot>(slot, nullptr, &central_, nullptr));
    TqvRoBot& bot = *bots.back();
    // The login's line record names no bot: it must not stop at the bot without a name.
    bot.BotName = slot == 0 ? "" : "Named";
    bot.ActionScript->RunOnLoad = true;
    TqvActionScript* script = bot.ActionScript.get();
    script->RunLines = [script, &heard, slot](const TqvScriptRun&) {
      heard.push_back(std::to_string(slot) + " " + std::to_string(script->EventType));
    };
  }
  LogIn("host", "hpw");
  std::sort(heard.begin(), heard.end());
  EXPECT_THAT(heard, ElementsAre("0 10103", "0 10103", "1 10103", "1 10103"));
  for (auto& bot : bots) central_.ClearSlot(bot->BotNumber);
}

TEST_F(CentralMessagesTest, TheCentralClientObeysReconnectAndDisconnectOrders) {
  central_.CreateClient();
  TqvClient& client = *central_.Client();
  client.SetHost("127.0.0.1");
  client.SetPort(port_);
  client.SetLogin("guide");
  client.SetPassword("gpw");
  client.Connect("", 0);
  ASSERT_TRUE(Until([&] {
    client.Tick();
    return client.IsLoggedIn();
  }));
  RawPeer& admin = LogIn("admin", "apw");
  Ask(admin, "ACL_guide:30,0,0,host,hpw", 0);
  ASSERT_TRUE(Until([&] {
    client.Tick();
    return !client.IsConnected();
  }));
  EXPECT_EQ(client.GetLogin(), "host");
  EXPECT_EQ(client.GetPassword(), "hpw");
  EXPECT_EQ(client.GetHost(), "127.0.0.1") << "host 0 keeps the host";
  // Not before its delay.
  h_.Clock().AdvanceMs(29000);
  client.Tick();
  EXPECT_FALSE(client.IsConnected());
  h_.Clock().AdvanceMs(2000);
  ASSERT_TRUE(Until([&] {
    client.Tick();
    return client.IsLoggedIn();
  }));
  EXPECT_TRUE(Server().IsOnline("host"));
  Ask(admin, "AEC_host:go", 0);
  EXPECT_TRUE(Until([&] {
    client.Tick();
    return !client.IsConnected();
  }));
  h_.Clock().AdvanceMs(120000);
  Settle();
  client.Tick();
  EXPECT_FALSE(client.IsConnected()) << "a disconnect order is not followed by a reconnection";
}

}  // namespace
}  // namespace central_messages_test
}  // namespace qv
