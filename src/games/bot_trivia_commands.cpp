// The trivia game as the bot's chat commands drive it. The game itself joins
// here: each operation hands over to it. Until then the game is stopped and
// holds no questions, so loads and starts are refused.
#include <string>

#include "bot/robot.h"

namespace qv {

bool TqvRoBot::TriviaIsLoading() const { return false; }

bool TqvRoBot::TriviaIsStopped() const { return true; }

bool TqvRoBot::TriviaIsPlaying() const { return false; }

std::int32_t TqvRoBot::TriviaQuestionCount() const { return 0; }

bool TqvRoBot::TriviaStartGame(bool, const std::string&, const std::string&) { return false; }

bool TqvRoBot::TriviaStopGame() { return false; }

bool TqvRoBot::TriviaPauseGame() { return false; }

void TqvRoBot::TriviaLoadSettings(const std::string& file, bool, bool) {
  LogTechMessage(BotName + ": the trivia settings of " + file + " are not read, the bot has no trivia game");
}

bool TqvRoBot::TriviaLoadQuestions(const std::string&, bool) { return false; }

}  // namespace qv
