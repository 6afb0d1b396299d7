// The texts a trivia question passes through: a line of a question source
// file, the self-delimiting record that stands for it in the .dat file of the
// question database, and TqvTriviaQuestion, the question being played as read
// back from that record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qv {

// The separator stored for questions of the plain layout: it occurs in no text.
inline constexpr char kTriviaPlainSeparator = '\x7F';

// One question as its source line gives it; every part trimmed.
struct TqvTriviaSourceQuestion {
  char Separator = kTriviaPlainSeparator;  // the line's own separator
  std::string Category;
  std::vector<std::string> Answers;  // the first is the one the game reveals
  std::string Question;
  std::string Message;  // extended layout only
};

// True when the line selects the extended layout: it holds "quorvel trivia",
// letters A..Z compared in lower case.
bool IsTriviaHeaderLine(const std::string& line);
// Parses a question line; false when it is no question (shorter than two
// characters, without answers or with an empty question).
bool ParseTriviaSourceLine(const std::string& line, bool extended, TqvTriviaSourceQuestion& question);
// The .dat record of a question, CR LF included: the stored separator, then
// each text as its decimal length, a blank and the text.
std::string BuildTriviaRecord(char storedSeparator, const TqvTriviaSourceQuestion& question);

// Reads the lines of a question source file. Lines end at CR or LF; the line
// breaks in front of a line are skipped and count towards its limit of
// kMaxLine bytes; what a line holds beyond the limit is dropped.
class TqvTriviaLineReader {
 public:
  static constexpr int kMaxLine = 2048;
  // The file stays the caller's; it is read with the stream's own buffer.
  explicit TqvTriviaLineReader(std::FILE* file) : file_(file) {}
  // False at the end of the file. Throws EInOutError when the file cannot be read.
  bool ReadLine(std::string& line);
  // Lines cut at the limit so far.
  int CutLines() const { return cutLines_; }

 private:
  int Next();
  std::FILE* file_;
  int cutLines_ = 0;
};

// The question being played.
class TqvTriviaQuestion {
 public:
  std::vector<std::string> Answers;
  std::string Question;
  std::string Category;
  char Separator = kTriviaPlainSeparator;
  std::string Message;
  std::uint16_t Index = 0;  // the question's place in the source file, from 0
  bool AnswersBlocked = false;
  bool Solved = false;

  // Empties answers, question, category and message and clears both flags;
  // the separator and the index stay.
  void Clear();
  // A converted source line makes a record of a few KB; a longer one is a
  // damaged database, never read into memory whole.
  static constexpr std::size_t kMaxRecordBytes = 65536;
  // Reads the record line that starts at the offset of the file (up to its CR
  // or LF, at most kMaxRecordBytes) and parses it; false, with the question
  // cleared, on any failure or a longer line.
  bool ReadRecord(std::FILE* file, std::int64_t offset);
  // Fills the question from one record without its line end; true only with
  // at least one answer and a question. A malformed record clears it.
  bool ParseRecord(const std::string& text);

  int AnswerCount() const { return static_cast<int>(Answers.size()); }
  // The answer the game reveals; empty when there is none.
  std::string FirstAnswer() const { return Answers.empty() ? std::string() : Answers.front(); }
};

}  // namespace qv
