#include "script/script_host.h"

#include <string>

#include "core/clock.h"
#include "script/action_script.h"
#include "script/script_events.h"

namespace qv {

bool ScriptEventRuns(TqvActionScript* script, int eventId) {
  if (script == nullptr) return false;
  if (eventId == 0) return static_cast<bool>(script->RunLines);
  const int slot = ScriptEventSlotById(eventId);
  if (slot < 0) return false;
  // An unbound event runs no line; the executor still sees the call when its
  // entry checks have work (a script to start, one to abort, an answered input).
  const bool entryWork = script->RunOnLoad || (script->Running && script->InitError) || script->InputHandle >= 0;
  // The executor is asked last: the checks before read only the script's
  // first line, and every event everyone causes is checked.
  return (script->IsSlotBound(slot) || entryWork) && script->RunLines;
}

void PlayScript(TqvActionScript* script, int eventId) {
  if (script == nullptr) return;
  script->Settings.ChatImpair = 0;
  if (!ScriptEventRuns(script, eventId)) return;
  TqvScriptRun run;
  run.EventId = eventId;
  if (eventId == 0) {
    run.FromLine = script->GetCurrentLine();
    run.ToLine = script->MainEnd;
  } else {
    run.Handler = script->EventHandlerById(eventId);
    run.FromLine = run.Handler->StartLine;
    run.ToLine = run.Handler->EndLine;
  }
  // Whatever the run leaves (an answered input, a chat impair) is for the tick to look at.
  script->WakeTick();
  script->RunLines(run);
}

int DrainScriptEvents(TqvActionScript* script) {
  if (script == nullptr) return 0;
  int ran = 0;
  int eventId;
  // Each run has its own time budget; the drain as a whole has one more.
  const std::int64_t start = CurrentClock().TickMs();
  bool outOfTime = false;
  while (ran < kMaxDrainedScriptEvents && !outOfTime && script->PopQueuedError(eventId)) {
    PlayScript(script, eventId);
    ++ran;
    outOfTime = CurrentClock().TickMs() - start >= kMaxDrainMs;
  }
  const bool waiting = !script->ErrorQueue.Empty() || !script->LabelNotFoundQueue.Empty();
  // A drain that leaves nothing waiting ends the cuts; a handler that raises
  // an error on every run keeps them going, said once.
  if (!waiting) script->DrainCountCut.End();
  if (ran == kMaxDrainedScriptEvents && waiting) {
    if (script->DrainCountCut.Begin("count"))
      script->ReportLimit(std::to_string(kMaxDrainedScriptEvents) +
                          " error events ran in one go: the others wait for the next round");
  } else if (outOfTime && waiting && !script->EventRunCutReported && (script->EventRunCutReported = true))
    script->ReportLimit(std::to_string(ran) + " error events ran for " + std::to_string(kMaxDrainMs) +
                        " ms or more: the others wait for the next round");
  return ran;
}

}  // namespace qv
