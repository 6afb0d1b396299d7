#include "script/script_host.h"

#include "script/action_script.h"

namespace qv {

void PlayScript(TqvActionScript* script, int eventId) {
  if (script == nullptr) return;
  script->Settings.ChatImpair = 0;
  TqvScriptRun run;
  run.EventId = eventId;
  if (eventId == 0) {
    run.FromLine = script->GetCurrentLine();
    run.ToLine = script->MainEnd;
  } else {
    run.Handler = script->EventHandlerById(eventId);
    if (run.Handler == nullptr || !run.Handler->IsBound()) return;
    run.FromLine = run.Handler->StartLine;
    run.ToLine = run.Handler->EndLine;
  }
  if (script->RunLines) script->RunLines(run);
}

int DrainScriptEvents(TqvActionScript* script) {
  if (script == nullptr) return 0;
  int ran = 0;
  int eventId;
  while (ran < kMaxDrainedScriptEvents && script->PopQueuedError(eventId)) {
    PlayScript(script, eventId);
    ++ran;
  }
  return ran;
}

}  // namespace qv
