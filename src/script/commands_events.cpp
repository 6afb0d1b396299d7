// Binding event blocks, timeouts and input requests.
#include "core/numbers.h"
#include "core/report.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/date_time_value.h"
#include "script/script_commands.h"

namespace qv {

TqvFlow ScriptBindEvent(TqvScriptCall& c) {
  TqvEventHandler* handler = c.Script.EventHandlerById(ScriptEventIdOfSlot(c.BindSlot));
  if (!handler) return TqvFlow::Next;
  const std::string written = c.FirstField();
  const std::string name = Trim(c.Script.GetTextArg(written));
  handler->AssignEvent(name, c.Script.Events());
  if (!name.empty() && !SameText(handler->BlockName, name)) {
    const std::string before = "EVENT not found - " + UpperCase(c.Word) + " ";
    const std::string kept = TqvActionScript::QueuedLabelName(name);
    const std::string text = before + kept + c.ErrorInLine();
    // The operator's line shows the name quoted and cut; the script's event
    // keeps it up to the length a queued event keeps.
    c.Report(before + QuotedForReport(name) + c.ErrorInLine());
    c.Script.QueueLabelNotFound(c.LineNumber(), c.Word, TqvActionScript::QueuedLabelName(written), kept, text);
  }
  return TqvFlow::Next;
}

namespace {

TqvFlow SetTimeout(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvDateTime* due = c.Script.FindDateTimeVar(TqvScriptCall::CutWord(rest));
  if (!due) return TqvFlow::Next;
  const std::string label = c.Script.GetTextArg(TqvScriptCall::CutField(rest));
  // Labels are the script's texts: they count against its memory.
  if (!c.Script.ReserveMemory(TqvActionScript::TimeoutBytes(label))) return TqvFlow::Next;
  if (c.Script.AddTimeout(label, due->Value)) {
    c.Script.TimeoutsFullReported = false;
  } else if (!c.Script.TimeoutsFullReported) {
    c.Script.TimeoutsFullReported = true;
    c.Report("SETTIMEOUT refused: " + IntToStr(kMaxScriptTimeouts) + " timeouts are pending" + c.ErrorInLine());
  }
  return TqvFlow::Next;
}

TqvFlow GetTimeout(TqvScriptCall& c) {
  if (TqvDateTime* target = c.Script.FindDateTimeVar(c.FirstWord())) target->SetValue(c.Script.LastTimeoutTime);
  return TqvFlow::Next;
}

TqvFlow ClearTimeouts(TqvScriptCall& c) {
  c.Script.ClearTimeouts();
  return TqvFlow::Next;
}

// Input and InputSecret: the provider is asked (when there is one) and the call ends.
TqvFlow Input(TqvScriptCall& c) {
  std::string rest = c.Args;
  std::string texts[4];
  for (std::string& t : texts) t = c.Script.GetTextArg(TqvScriptCall::CutField(rest));
  c.Script.RequestInput(texts[0], texts[1], texts[2], texts[3], c.Def->Variant == 1);
  return TqvFlow::EndCall;
}

TqvFlow GetInput(TqvScriptCall& c) {
  c.Script.SetAlphaVar(c.FirstWord(), c.Script.InputAnswer);
  return TqvFlow::Next;
}

}  // namespace

void RegisterEventCommands(TqvCommandTable& table) {
  table.Add("Input", Input, 5, 0);
  table.Add("InputSecret", Input, 5, 1);
  table.Add("GetInput", GetInput, 6);
  table.Add("SetTimeout", SetTimeout, 449);
  table.Add("GetTimeout", GetTimeout, 450);
  table.Add("ClearTimeouts", ClearTimeouts, 451);
}

}  // namespace qv
