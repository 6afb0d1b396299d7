// Trivia question source files: any text converts into a database of at most
// 65,535 questions (bytes that are no text, a UTF-16 mark or a NUL byte, are
// refused whole), every converted question can be fetched back, and the
// play order stays a permutation through a shuffle. Everything is written in
// a temporary folder of its own; without an event loop the conversion runs
// on this thread.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "core/text_file.h"
#include "games/trivia.h"
#include "games/trivia_question.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string folder = (fs::temp_directory_path() / "qvfuzz_trivia_XXXXXX").string();
  if (!mkdtemp(folder.data())) std::abort();
  {
    qv::AtomicWriteFile(folder + "/questions.txt", bytes);
    qv::TqvTrivia game;
    bool loaded = false;
    game.OnLoaded = [&](qv::TqvTrivia&, bool ok, const std::string&) { loaded = ok; };
    std::string text = bytes;
    const bool isText = qv::DecodeTextFile(text);
    if (game.LoadQuestionFile(folder + "/questions.txt", folder + "/TriviaBot1", size % 2 == 1) != 0 ||
        loaded != isText)
      std::abort();
    const int count = isText ? game.GetQuestionCount() : 0;
    if (count < 0 || count > 65535) std::abort();
    for (int k = 0; k < count; ++k)
      if (!game.FetchQuestion(k) || game.GetQuestionText().empty() || game.GetFirstAnswer().empty()) std::abort();
    if (game.FetchQuestion(count)) std::abort();
    if (count > 0 && (!game.ResetOrder() || !game.FetchQuestion(0) || game.CurrentQuestion().Index != 0))
      std::abort();
  }
  // The record parser on the same bytes, and a line's record read back as that line.
  qv::TqvTriviaQuestion question;
  question.ParseRecord(bytes);
  qv::TqvTriviaSourceQuestion line;
  if (qv::ParseTriviaSourceLine(bytes, size % 3 == 0, line)) {
    std::string record = qv::BuildTriviaRecord(line.Separator, line);
    if (!question.ParseRecord(record.substr(0, record.size() - 2)) || question.Question != line.Question ||
        question.Category != line.Category || question.Answers != line.Answers || question.Message != line.Message)
      std::abort();
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
