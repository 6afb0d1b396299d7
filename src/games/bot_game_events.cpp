// The bot's side of the referees: each answer to one of its requests becomes
// a script event carrying the script's own game name and the answer.
#include "bot/robot.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/script_events.h"

namespace qv {

namespace {

// The game key is the bot's name, "/" and the script's game name; a key
// without "/" gives an empty name.
void RaiseGameEvent(TqvRoBot& bot, int eventId, const std::string& gameKey, const std::string& answer) {
  if (!bot.ActionScript) return;
  std::string gameName, botName;
  SplitAtFirst(gameKey, "/", gameName, botName, 0);
  bot.ActionScript->EventResult = 0;
  bot.ActionScript->EventText = gameName + " " + answer;
  bot.ActionScript->EventType = eventId;
  bot.PlayScript(eventId);
}

}  // namespace

void TqvRoBot::RaiseChessEvent(const std::string& requester, const std::string& gameKey, const std::string& answer) {
  (void)requester;
  RaiseGameEvent(*this, kEventOnChess, gameKey, answer);
}

void TqvRoBot::RaiseCheckersEvent(const std::string& requester, const std::string& gameKey,
                                  const std::string& answer) {
  (void)requester;
  RaiseGameEvent(*this, kEventOnCheckers, gameKey, answer);
}

}  // namespace qv
