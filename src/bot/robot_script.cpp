// The bot's side of its action script.
#include "bot/robot.h"
#include "script/action_script.h"
#include "script/script_host.h"

namespace qv {

void TqvRoBot::PlayScript(int eventId) {
  if (ActionScript) qv::PlayScript(ActionScript.get(), eventId);
}

void TqvRoBot::DoActionScript() { PlayScript(0); }

void TqvRoBot::DrainScriptEvents() {
  if (ActionScript) qv::DrainScriptEvents(ActionScript.get());
}

// Answers are run by the script's answer handling, which comes with the executor.
void TqvRoBot::ProcessBotAnswers(TStringList& list) { list.Clear(); }

}  // namespace qv
