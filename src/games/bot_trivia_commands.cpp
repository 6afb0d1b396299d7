// The trivia game as the bot's chat commands drive it: each operation hands
// over to the bot's game.
#include <string>

#include "bot/robot.h"
#include "games/trivia.h"

namespace qv {

bool TqvRoBot::TriviaIsLoading() const { return Trivia->IsLoading(); }

bool TqvRoBot::TriviaIsStopped() const { return Trivia->IsStopped(); }

bool TqvRoBot::TriviaIsPlaying() const { return Trivia->IsPlaying(); }

std::int32_t TqvRoBot::TriviaQuestionCount() const { return Trivia->GetQuestionCount(); }

bool TqvRoBot::TriviaStartGame(bool visible, const std::string& world, const std::string& universe) {
  return Trivia->StartGame(visible, world, universe);
}

bool TqvRoBot::TriviaStopGame() { return Trivia->StopGame(); }

bool TqvRoBot::TriviaPauseGame() { return Trivia->PauseGame(); }

void TqvRoBot::TriviaLoadSettings(const std::string& file, bool gameKeys, bool texts) {
  Trivia->LoadSettings(file, gameKeys, texts);
}

}  // namespace qv
