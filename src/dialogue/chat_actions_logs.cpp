// Chat actions that switch the bot's three logs on and off and load a
// position list (a script file whose "To" lines are places to go).
#include <exception>
#include <functional>
#include <string>

#include "bot/robot.h"
#include "core/paths.h"
#include "core/text.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "script/action_script.h"

namespace qv {

namespace {

// Switches a log on (to its file) or off; the answer is part 0 when it
// already was, or when the file cannot be written (which is reported).
void SwitchLog(TqvRoBot& bot, TqvChatLine& line, bool isOn, bool on, const std::function<void()>& change) {
  if (isOn == on) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  try {
    change();
  } catch (const std::exception& e) {
    bot.LogTechMessage(bot.BotName + ": a log switched by " + line.SpeakerName + " failed: " + e.what());
    line.Answer = AnswerPart(line, 0);
  }
}

void LoadPositionList(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.ActionScript) return;
  std::string name = Trim(CopyUntilAnyChar(line.Argument, ",;"));
  if (name.empty()) name = bot.GetScriptFile();
  const std::string path = bot.ResolveScriptFile("$:my\\", name);
  // A refused path leaves the old script loaded.
  if (bot.IsPathAllowed(path) && bot.LoadScript(path)) {
    bot.SetScriptFile(path);
  } else {
    line.Answer = AnswerPart(line, 0);
  }
  line.Answer = ReplaceAll(line.Answer, "{scriptfile}", EscapeVisitorText(ExtractFileName(name)));
  line.CurrentScriptLine = bot.ActionScript->GetCurrentLine();
}

}  // namespace

void AddLogAndPositionListActions(TqvChatActionTable& table) {
  table.Add("{do_log_start}", [](TqvRoBot& bot, TqvChatLine& line) {
    SwitchLog(bot, line, bot.Log.IsOn(), true, [&] { bot.SetLogFile(bot.GetLogFileName()); });
  });
  table.Add("{do_log_end}", [](TqvRoBot& bot, TqvChatLine& line) {
    SwitchLog(bot, line, bot.Log.IsOn(), false, [&] { bot.SetLogFile(""); });
  });
  table.Add("{do_teclog_start}", [](TqvRoBot& bot, TqvChatLine& line) {
    SwitchLog(bot, line, bot.TecLog.IsOn(), true, [&] { bot.SetTecLogFile(bot.GetTecLogFileName()); });
  });
  table.Add("{do_teclog_end}", [](TqvRoBot& bot, TqvChatLine& line) {
    SwitchLog(bot, line, bot.TecLog.IsOn(), false, [&] { bot.SetTecLogFile(""); });
  });
  table.Add("{do_fullog_start}", [](TqvRoBot& bot, TqvChatLine& line) {
    SwitchLog(bot, line, bot.FulLog.IsOn(), true, [&] { bot.SetFulLogFile(bot.GetFulLogFileName()); });
  });
  table.Add("{do_fullog_end}", [](TqvRoBot& bot, TqvChatLine& line) {
    SwitchLog(bot, line, bot.FulLog.IsOn(), false, [&] { bot.SetFulLogFile(""); });
  });
  table.Add("{do_load_pos}", LoadPositionList);
}

}  // namespace qv
