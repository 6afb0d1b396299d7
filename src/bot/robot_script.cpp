// The bot's side of its action script: starting, stopping, loading, the error
// report, the timeout check and the runs of the script's handlers.
#include "bot/robot.h"
#include "core/dates.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "script/script_host.h"

namespace qv {

// Every raiser goes through here, so the event type is set for each of them.
void TqvRoBot::PlayScript(int eventId) {
  TqvActionScript* script = TickScript();
  if (!script) return;
  if (eventId != 0) script->EventType = eventId;
  qv::PlayScript(script, eventId);
}

// The main body's slice; a script with nothing to start, run or answer is not
// looked at again until something wakes it.
void TqvRoBot::DoActionScript() {
  if (!TickWork.Has(kTickScript)) return;
  PlayScript(0);
  if (ActionScript && ActionScript->TickIdle()) TickWork.Clear(kTickScript);
}

void TqvRoBot::DrainScriptEvents() {
  if (!TickWork.Has(kTickScriptEvents)) return;
  TqvActionScript* script = TickScript();
  if (!script) return;
  qv::DrainScriptEvents(script);
  if (script->ErrorQueue.Empty() && script->LabelNotFoundQueue.Empty()) TickWork.Clear(kTickScriptEvents);
}

TqvActionScript* TqvRoBot::TickScript() {
  TqvActionScript* script = ActionScript.get();
  if (script != tiedScript_) {
    tiedScript_ = script;
    if (script) script->SetTickWork(&TickWork);
  }
  return script;
}

bool TqvRoBot::StartScript() {
  bool started = false;
  if (ActionScript && ActionScript->Count() >= 1) {
    ActionScript->Prepare();
    ActionScript->SetRunning(true);
    started = true;
  }
  if (OnScriptState) OnScriptState(BotNumber);
  return started;
}

bool TqvRoBot::StopScript() {
  if (!ActionScript) return false;
  const bool wasRunning = ActionScript->Running;
  ActionScript->Prepare();
  if (wasRunning) SetGestureSequence(GestureSequence);
  ActionScript->Running = false;
  if (OnScriptState) OnScriptState(BotNumber);
  return wasRunning;
}

bool TqvRoBot::LoadScript(const std::string& path, std::string* problem) {
  return ActionScript && ActionScript->LoadFromFile(path, problem);
}

bool TqvRoBot::SaveScript(const std::string& path) { return ActionScript && ActionScript->SaveToFile(path); }

void TqvRoBot::ReportScriptError(const std::string& text) { LogTechMessage(text); }

void TqvRoBot::CheckASTimeout() {
  // The earliest timer is kept beside the tick's flags: no timer, no look at the script.
  TickScript();
  if (!ActionScript || TickWork.scriptTimerDue == TqvTickWork::kNeverDue) return;
  const TDateTime now = VrtNow();
  if (TickWork.scriptTimerDue > now) return;
  TDateTime due = 0;
  std::string label;
  if (!ActionScript->PopDueTimeout(now, due, label)) return;
  ActionScript->LastTimeoutTime = due;
  ActionScript->EventResult = 0;
  ActionScript->EventText = label;
  ActionScript->EventType = kEventOnTimeout;
  PlayScript(kEventOnTimeout);
  ActionScript->LastTimeoutTime = 0;
  DrainScriptEvents();
}

}  // namespace qv
