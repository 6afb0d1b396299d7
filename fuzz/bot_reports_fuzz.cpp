// Reports that reach a bot from outside: answer lines of crew bots and link
// clients ("BOT_"/"CL_" sender, a kind word, a text) and the connection ids
// and lines of the service's server, each run as its script's event, whose
// block reads and answers them. A line "@<kind> <id>|<text>" is a server
// report; every other line is an answer. Nothing may crash or read freed
// memory; no file is touched.
#include <cstdint>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/exceptions.h"
#include "core/string_list.h"
#include "script/action_script.h"

namespace {

const char* const kReportsScript[] = {
    "OnBotAnswerEvent A",        "OnCLAnswerEvent A",     "OnClientReadEvent A", "OnClientLoginEvent A",
    "OnClientDisconnectEvent A", "Wait 3600",             "End",                 "Event A",
    "GetChatName $a",            "GetChatLine $b",        "GetChatPerson &c",    "GetEventType %t",
    "IfChatIsSecret Reply $b",   "ReplyConcat $a, \": \", $b", "GetName $d &c", "GetID $e &c",
    "EndEvent"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::ManualClock clock(45352.5);
  qv::ScopedClock scope(clock);
  qv::TqvBotCentral central(7, 512);
  qv::TqvRoBot bot(0, nullptr, &central, nullptr);
  qv::TqvRoBot crew(1, nullptr, &central, nullptr);
  bot.SetBotName("Guide");
  crew.SetBotName("Host");
  for (const char* line : kReportsScript) bot.ActionScript->Lines().Add(line);
  bot.StartScript();
  bot.DoActionScript();  // binds the events

  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    try {
      if (line.size() >= 2 && line[0] == '@') {
        std::string report = line.substr(line.size() > 3 ? 3 : line.size());
        std::string said;
        if (const std::size_t bar = report.find('|'); bar != std::string::npos) {
          said = report.substr(bar + 1);
          report.resize(bar);
        }
        bot.RaiseServerClientEvent(line[1] - '0', report, said);
      } else {
        bot.BotAnswerList.Add(line);
        bot.RunAnswerList(bot.BotAnswerList);
      }
    } catch (const qv::Exception&) {
      // A script's run-time fault ends the step, as the bot's tick guard does.
    }
  }
  return 0;
}
