// Chat actions that record a route in the bot's script and play it back: a
// position line ("To", the coordinates relative to the script's origin, and
// optionally " :" and a label) is added where the bot stands, labelled,
// stepped through (the bot jumps to each), and the script is started, paused
// or ended. Lines that are no position lines stay and are passed over.
// Editing marks the script changed; nothing writes it back to its file.
#include <cstdint>
#include <string>

#include "bot/robot.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "people/avatar_identity.h"
#include "script/action_script.h"

namespace qv {

namespace {

TqvActionScript& Script(TqvRoBot& bot) { return *bot.ActionScript; }

// "To " and the bot's place relative to the script's origin (the yaw its own).
std::string PositionLineText(TqvRoBot& bot) {
  const TqvLocation& here = *bot.TargetState;
  const TqvLocation& origin = Script(bot).Origin;
  auto less = [](std::int32_t a, std::int32_t b) { return ClampToInt32(static_cast<std::int64_t>(a) - b); };
  TqvLocation work;
  work.SetPositionRotations(less(here.GetNS(), origin.GetNS()), less(here.GetWE(), origin.GetWE()),
                            less(here.GetAltitude(), origin.GetAltitude()), here.GetYaw(), here.GetTilt(),
                            here.GetRoll());
  return "To " + work.FormatCoords();
}

// "{i}" shows the script's current line as the action left it.
void ReadCurrentLine(TqvRoBot& bot, TqvChatLine& line) { line.CurrentScriptLine = Script(bot).GetCurrentLine(); }

// ---- editing ---------------------------------------------------------------------------------------

void AddPosition(TqvRoBot& bot, TqvChatLine& line) {
  TqvActionScript& script = Script(bot);
  const int current = script.GetCurrentLine();
  const int index = current + 1;
  if (index >= script.Count())
    script.Lines().Add(PositionLineText(bot));
  else
    script.Lines().Insert(index, PositionLineText(bot));
  script.SetCurrentLine(index);
  script.Changed = true;
  ReadCurrentLine(bot, line);
}

void InsertPosition(TqvRoBot& bot, TqvChatLine& line) {
  TqvActionScript& script = Script(bot);
  const int current = script.GetCurrentLine();
  if (current < 0) {
    line.Answer = AnswerPart(line, 0);
  } else {
    script.Lines().Insert(current, PositionLineText(bot));
    script.SetCurrentLine(current);
    script.Changed = true;
  }
  ReadCurrentLine(bot, line);
}

// An emptied script stops running.
void DeletePosition(TqvRoBot& bot, TqvChatLine& line) {
  TqvActionScript& script = Script(bot);
  const int current = script.GetCurrentLine();
  if (script.Count() == 0 || current < 0) {
    line.Answer = AnswerPart(line, 0);
  } else {
    script.Lines().Delete(current);
    script.SetCurrentLine(current);
    script.Changed = true;
  }
  if (script.Count() == 0) script.Running = false;
}

void Label(TqvRoBot& bot, TqvChatLine& line, bool replace) {
  TqvActionScript& script = Script(bot);
  if (script.Count() == 0) {
    line.Answer = AnswerPart(line, 0);
    line.LabelText.clear();
    return;
  }
  const std::string& label = line.Argument;
  if (bot.SetToLineComment(script.GetCurrentLine(), label, replace))
    script.Changed = true;
  else
    line.Answer = AnswerPart(line, 0);
  line.LabelText = label;
}

// ---- stepping --------------------------------------------------------------------------------------

// The answer followed by the separator and the label of the line reached.
void AppendLabel(TqvRoBot& bot, TqvChatLine& line, int index, const char* separator) {
  line.Answer += separator + EscapeVisitorText(bot.GetToLineComment(index));
}

void PositionThis(TqvRoBot& bot, TqvChatLine& line) {
  const int current = Script(bot).GetCurrentLine();
  if (current >= 0 && bot.MoveToToLine(current))
    AppendLabel(bot, line, current, " ");
  else
    line.Answer = AnswerPart(line, 0);
  ReadCurrentLine(bot, line);
}

// Passes over lines that are no position lines; step is +1 or -1.
void PositionStep(TqvRoBot& bot, TqvChatLine& line, int step) {
  TqvActionScript& script = Script(bot);
  const int current = script.GetCurrentLine();
  const bool atEnd = step > 0 ? current >= script.Count() - 1 : current <= 0;
  int index = current + step;
  if (current >= 0 && !atEnd) {
    while (index >= 0 && index < script.Count() && !bot.MoveToToLine(index)) index += step;
  }
  if (current < 0 || atEnd || index < 0 || index >= script.Count()) {
    line.Answer = AnswerPart(line, 0);
  } else {
    script.SetCurrentLine(index);
    AppendLabel(bot, line, index, " - ");
  }
  ReadCurrentLine(bot, line);
}

// ---- the script ------------------------------------------------------------------------------------

void PlayBack(TqvRoBot& bot, TqvChatLine& line) {
  if (Script(bot).Count() == 0)
    line.Answer = AnswerPart(line, 0);
  else
    bot.StartScript();
  ReadCurrentLine(bot, line);
}

// Resumes at the current line, with the variables as they are.
void StartScript(TqvRoBot& bot, TqvChatLine& line) {
  TqvActionScript& script = Script(bot);
  if (script.Count() == 0)
    line.Answer = AnswerPart(line, 0);
  else
    script.SetRunning(true);
  ReadCurrentLine(bot, line);
}

// Pauses, keeping the place and the variables.
void StopScript(TqvRoBot& bot, TqvChatLine& line) {
  TqvActionScript& script = Script(bot);
  if (!script.Running) {
    line.Answer = AnswerPart(line, 0);
  } else {
    script.Running = false;
    bot.SetGestureSequence(bot.GestureSequence);
  }
  ReadCurrentLine(bot, line);
}

void EndScript(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.StopScript()) line.Answer = AnswerPart(line, 0);
  ReadCurrentLine(bot, line);
}

// ---- a crew bot to talk with -------------------------------------------------------------------------

// The person named becomes the answer target, whoever it is; only a crew bot
// present here is the normal answer. The name is the visitor's text.
void ConnectStart(TqvRoBot& bot, TqvChatLine& line) {
  std::string name = Trim(line.Argument);
  line.Target.Name = name;
  if (name.empty()) {
    line.Answer = "?";
    return;
  }
  const std::string key = ResolvePersonKey(bot, name, false);
  line.Target.Name = name;
  line.Target.Key = key;
  if (!IsAvatarKey(key) || !IsBotName(name)) line.Answer = AnswerPart(line, 0);
}

}  // namespace

void AddPositionListActions(TqvChatActionTable& table) {
  table.Add("{do_save_pos}", [](TqvRoBot&, TqvChatLine&) {});
  table.Add("{do_add_pos}", AddPosition);
  table.Add("{do_ins_pos}", InsertPosition);
  table.Add("{do_del_pos}", DeletePosition);
  table.Add("{do_add_label}", [](TqvRoBot& bot, TqvChatLine& line) { Label(bot, line, false); });
  table.Add("{do_rep_label}", [](TqvRoBot& bot, TqvChatLine& line) { Label(bot, line, true); });
  table.Add("{do_pos_this}", PositionThis);
  table.Add("{do_pos_next}", [](TqvRoBot& bot, TqvChatLine& line) { PositionStep(bot, line, 1); });
  table.Add("{do_pos_prev}", [](TqvRoBot& bot, TqvChatLine& line) { PositionStep(bot, line, -1); });
  table.Add("{do_plb_pos}", PlayBack);
  table.Add("{do_start_script}", StartScript);
  table.Add("{do_stop_script}", StopScript);
  table.Add("{do_end_script}", EndScript);
}

void AddConnectActions(TqvChatActionTable& table) { table.Add("{do_connect_start}", ConnectStart); }

}  // namespace qv
