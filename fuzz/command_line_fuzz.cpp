// Command lines from the inbox, the other bots and the link clients, run by a
// bot's interpreter without a crash: the fields of each line are read as the
// line holds them, every list is used up (a pass ends only on its own words),
// and the attribute words leave well-formed entries.
//
// Input: the lines, one a line.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/string_list.h"
#include "core/text.h"
#include "link/command_channel.h"
#include "link/world_attribute_commands.h"

namespace {

struct Bot {
  Bot() : clock(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope(clock), central(4, 512) {
    folder = (std::filesystem::temp_directory_path() / "qvfuzz_commands_XXXXXX").string();
    if (!::mkdtemp(folder.data())) std::abort();
    bot = std::make_unique<qv::TqvRoBot>(0, nullptr, &central, nullptr);
    bot->SetBotName("Guide");
    // Build, Destroy and the list files read and write only under here.
    bot->SetScriptBaseDir(folder + "/User/Guide");
    std::filesystem::create_directories(bot->GetSurveyDir());
    bot->TargetState->SetWorld("Park");
  }
  ~Bot() {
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

Bot& TheBot() {
  static Bot bot;
  return bot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  qv::TStringList lines;
  lines.SetText(input);

  for (int i = 0; i < lines.Count(); ++i) {
    const qv::TqvCommandLine parsed = qv::ParseCommandLine(lines[i]);
    if (parsed.Sender != qv::Trim(parsed.Sender) || parsed.Word != qv::Trim(parsed.Word)) std::abort();
    if (parsed.Sender.find(',') != std::string::npos || parsed.Word.find(',') != std::string::npos) std::abort();
    if (parsed.Source.find('_') != std::string::npos) std::abort();
    if (parsed.IsDB + parsed.IsBOT + parsed.IsCL > 1) std::abort();
    qv::TStringList attributes;
    qv::EditWorldAttribute(parsed.Word, parsed.Args, 40, attributes);
    for (int k = 0; k < attributes.Count(); ++k)
      if (attributes[k].find('=') == std::string::npos) std::abort();
  }

  qv::TqvRoBot& bot = *TheBot().bot;
  bot.DBList.Clear();
  for (int i = 0; i < lines.Count(); ++i) bot.DBList.Add(lines[i]);
  // Each call runs at least one line, so the list is used up in as many calls.
  for (int call = 0; call <= lines.Count() && !bot.DBList.Empty(); ++call) {
    try {
      bot.DoDBScript(bot.DBList);
    } catch (const std::exception&) {
      // The bot's tick logs what a command let through; the line is gone all the same.
    }
  }
  if (!bot.DBList.Empty()) std::abort();
  bot.ReportList.Clear();
  bot.ClearBuildLists();
  return 0;
}
