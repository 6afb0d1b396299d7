// The bot's side of its trivia game: the game's hooks, the question
// database named after the bot, the first tick's loading, the trivia tick,
// and the game's share of arrivals and chat.
#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "games/trivia.h"
#include "people/avatar_register.h"

namespace qv {

namespace {

// A file setting that names only the folder it is resolved in names no file.
bool NamesOnlyFolder(const std::string& file, const std::string& folder) {
  auto bare = [](std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  };
  return SameText(bare(file), bare(folder));
}

}  // namespace

void TqvRoBot::CreateTrivia() {
  Trivia = std::make_unique<TqvTrivia>();
  Trivia->OnOutput = [this](TqvTrivia& game) { OnTriviaSay(game); };
  Trivia->OnLoaded = [this](TqvTrivia& game, bool success, const std::string& message) {
    OnTriviaLoaded(game, success, message);
  };
  Trivia->OnNote = [this](const std::string& text) { LogTechMessage(BotName + ": " + text); };
}

std::string TqvRoBot::GetReservedPath() const { return Facilities ? Facilities->ReservedPath() : std::string(); }

bool TqvRoBot::LoadTriviaQuestions(const std::string& sourceFile, bool shuffle) {
  std::string folder = GetReservedPath();
  // Without the reserved folder the database would land wherever the process runs.
  if (folder.empty()) return false;
  return Trivia->LoadQuestionFile(sourceFile, Format("%sTriviaBot%d", folder, BotNumber + 1), shuffle) == 0;
}

void TqvRoBot::LoadTriviaAtStart() {
  if (NamesOnlyFolder(TriviaIniFile, ScriptBaseDir)) SetTriviaIniFile("");
  if (NamesOnlyFolder(TriviaQuestionFile, ScriptBaseDir)) SetTriviaQuestionFile("");
  if (!TriviaIniFile.empty() && FileExists(TriviaIniFile)) Trivia->LoadSettings(TriviaIniFile, true, true);
  if (!TriviaQuestionFile.empty() && FileExists(TriviaQuestionFile)) LoadTriviaQuestions(TriviaQuestionFile, true);
}

void TqvRoBot::StepTrivia() { Trivia->Tick(IsVisible(), CurrentWorld, LoggedInUniverse); }

void TqvRoBot::NoteTriviaPlayer(const std::string& name, std::int32_t citizen, std::int32_t session) {
  if (Trivia->IsPlaying() || Trivia->IsPaused() || Trivia->IsPlayingWFS()) Trivia->RegisterPlayer(name, citizen, session);
}

void TqvRoBot::OfferTriviaAnswer(std::int32_t speakerSession, const std::string& speakerName,
                                 const std::string& message, int chatType) {
  if (!Trivia->IsPlaying()) return;
  // Said (0) and broadcast (1) lines always, whispers (2) while the game takes them.
  if (chatType != 0 && chatType != 1 && !(chatType == 2 && Trivia->GetAllowWhisper())) return;
  std::int32_t citizen = Avatars->GetCitizenBySession(speakerSession, LoggedInUniverse);
  Trivia->CheckAnswer(message, speakerName, citizen, speakerSession, CurrentWorld, LoggedInUniverse);
}

void TqvRoBot::OnTriviaSay(TqvTrivia& game) {
  if (game.HasOutput()) Say(game.TakeOutput());
}

// The script's event and the answer to a load asked for in chat join here
// with the trivia hooks; a failure is logged meanwhile.
void TqvRoBot::OnTriviaLoaded(TqvTrivia& game, bool success, const std::string& message) {
  if (!success)
    LogTechMessage(BotName + " could not convert the trivia questions of " + game.GetSourceFile() + ": " + message);
}

}  // namespace qv
