#include "script/script_host.h"

#include <string>

#include "script/action_script.h"

namespace qv {

bool ScriptEventRuns(TqvActionScript* script, int eventId) {
  if (script == nullptr || !script->RunLines) return false;
  if (eventId == 0) return true;
  const TqvEventHandler* handler = script->EventHandlerById(eventId);
  if (handler == nullptr) return false;
  // An unbound event runs no line; the executor still sees the call when its
  // entry checks have work (a script to start, one to abort, an answered input).
  const bool entryWork = script->RunOnLoad || (script->Running && script->InitError) || script->InputHandle >= 0;
  return handler->IsBound() || entryWork;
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
  script->RunLines(run);
}

int DrainScriptEvents(TqvActionScript* script) {
  if (script == nullptr) return 0;
  int ran = 0;
  int eventId;
  while (ran < kMaxDrainedScriptEvents && script->PopQueuedError(eventId)) {
    PlayScript(script, eventId);
    ++ran;
  }
  if (ran == kMaxDrainedScriptEvents && (!script->ErrorQueue.Empty() || !script->LabelNotFoundQueue.Empty()))
    script->ReportLimit(std::to_string(kMaxDrainedScriptEvents) +
                        " error events ran in one go: the others wait for the next round");
  return ran;
}

}  // namespace qv
