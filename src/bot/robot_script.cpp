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
  if (!ActionScript) return;
  if (eventId != 0) ActionScript->EventType = eventId;
  qv::PlayScript(ActionScript.get(), eventId);
}

void TqvRoBot::DoActionScript() { PlayScript(0); }

void TqvRoBot::DrainScriptEvents() {
  if (ActionScript) qv::DrainScriptEvents(ActionScript.get());
}

bool TqvRoBot::StartScript() {
  bool started = false;
  if (ActionScript && ActionScript->Count() >= 1) {
    ActionScript->Prepare();
    ActionScript->Running = true;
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
  if (!ActionScript) return;
  TDateTime due = 0;
  std::string label;
  if (!ActionScript->PopDueTimeout(due, label)) return;
  ActionScript->LastTimeoutTime = due;
  ActionScript->EventResult = 0;
  ActionScript->EventText = label;
  ActionScript->EventType = kEventOnTimeout;
  PlayScript(kEventOnTimeout);
  ActionScript->LastTimeoutTime = 0;
  DrainScriptEvents();
}

}  // namespace qv
