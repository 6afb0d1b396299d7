// Trivia settings files: any bytes load in time linear in the file (however
// large a phrase count), the settings keep their minimums and every phrase
// list keeps at least one phrase. The file lives in a temporary folder of its own.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "games/trivia.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  std::string folder = (fs::temp_directory_path() / "qvfuzz_triviaini_XXXXXX").string();
  if (!mkdtemp(folder.data())) std::abort();
  {
    qv::AtomicWriteFile(folder + "/trivia.ini", std::string(reinterpret_cast<const char*>(data), size));
    qv::TqvTrivia game;
    game.LoadSettings(folder + "/trivia.ini", true, true);
    if (game.GetQuestionsPerGame() < 1 || game.GetMaxPointsPerQuestion() < 1 || game.GetQuestionTimeout() < 5 ||
        game.GetPauseBetweenQuestions() < 5 || game.GetPauseBetweenGames() < 0)
      std::abort();
    if (game.NextQuestionPhrases.Empty() || game.TimesUpPhrases.Empty() || game.CorrectPhrases.Empty()) std::abort();
    if (game.GetMessage("text16").empty() || game.GetStatusText() != "stopped") std::abort();
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
