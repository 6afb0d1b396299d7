/*
 * Turns trivia source lines into length-prefixed records, and those records back into the question
 * being played. The line reader cuts the source into lines, ParseTriviaSourceLine splits a line
 * into its parts, and BuildTriviaRecord joins them into the text stored in the .dat file. Later
 * ReadRecord seeks to a record's offset, gathers the bytes up to the line break and passes them to
 * ParseRecord. Builder and parser share one layout and must change together.
 */
#include "games/trivia_question.h"

#include <cerrno>
#include <cstring>

#include "core/exceptions.h"
#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

// The text before the first doubled separator, and the text after it; without
// one, the whole text and nothing.
void CutAtDoubled(const std::string& text, char separator, std::string& before, std::string& after, bool& found) {
  const std::string doubled(2, separator);
  size_t at = text.find(doubled);
  found = at != std::string::npos;
  // Assigned before the tail is cut, so `text` and `before` must be different strings.
  before = found ? text.substr(0, at) : text;
  after = found ? text.substr(at + 2) : std::string();
}

// The length counts bytes, and an empty text still gives " 0 ", so no field is ever missing.
void AppendField(std::string& record, const std::string& text) {
  record += ' ';
  record += IntToStr(static_cast<std::int64_t>(text.size()));
  record += ' ';
  record += text;
}

// Reads the decimal number that runs up to the next blank at pos, and the
// blank; false unless it is all digits and at most `limit`.
bool CutNumber(const std::string& text, size_t& pos, size_t limit, size_t& value) {
  size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + static_cast<size_t>(text[pos] - '0');
    // Tested after each digit, so a long run of digits is refused before the product can overflow.
    if (value > limit) return false;
    ++pos;
  }
  if (pos == start || pos >= text.size() || text[pos] != ' ') return false;
  ++pos;
  return true;
}

// A length, a blank and exactly that many bytes.
bool CutField(const std::string& text, size_t& pos, std::string& field) {
  size_t length = 0;
  if (!CutNumber(text, pos, text.size(), length) || length > text.size() - pos) return false;
  field = text.substr(pos, length);
  pos += length;
  return true;
}

bool CutBlank(const std::string& text, size_t& pos) {
  if (pos >= text.size() || text[pos] != ' ') return false;
  ++pos;
  return true;
}

}  // namespace

bool IsTriviaHeaderLine(const std::string& line) { return LowerCase(line).find("quorvel trivia") != std::string::npos; }

// With '*' as first byte, "*Art*Al*Bo**Who?" gives category "Art", answers "Al" and "Bo" and
// question "Who?". An extended line may go on with "**" and a message. Without a doubled separator
// the question stays empty and the line is refused.
bool ParseTriviaSourceLine(const std::string& line, bool extended, TqvTriviaSourceQuestion& question) {
  question = TqvTriviaSourceQuestion();
  if (line.size() < 2) return false;
  const char separator = line[0];
  question.Separator = separator;
  std::string head, tail;
  bool found = false;
  CutAtDoubled(line.substr(1), separator, head, tail, found);
  std::string questionText = tail;
  if (extended) {
    std::string message;
    CutAtDoubled(tail, separator, questionText, message, found);
    question.Message = Trim(message);
  }
  question.Question = Trim(questionText);
  size_t first = head.find(separator);
  question.Category = Trim(head.substr(0, first));
  if (first != std::string::npos) {
    size_t start = first + 1;
    for (;;) {
      size_t end = head.find(separator, start);
      std::string answer = Trim(head.substr(start, end == std::string::npos ? std::string::npos : end - start));
      // Blank answers are dropped, so "Al* *Bo" gives two answers.
      if (!answer.empty()) question.Answers.push_back(answer);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return !question.Answers.empty() && !question.Question.empty();
}

// Category "Art", question "Who?", answer "Al" and no message give "* 3 Art 4 Who? 1 2 Al 0 " and
// the line end. The lengths let a field hold blanks or the separator, but a line break inside one
// would end the record early.
std::string BuildTriviaRecord(char storedSeparator, const TqvTriviaSourceQuestion& question) {
  std::string record(1, storedSeparator);
  AppendField(record, question.Category);
  AppendField(record, question.Question);
  record += ' ';
  record += IntToStr(static_cast<std::int64_t>(question.Answers.size()));
  for (const std::string& answer : question.Answers) AppendField(record, answer);
  AppendField(record, question.Message);
  record += "\r\n";
  return record;
}

// ---- source lines ------------------------------------------------------------------------

int TqvTriviaLineReader::Next() {
  int c = getc_unlocked(file_);
  // EOF also stands for a read error, which must not pass for the end of a shorter source.
  if (c == EOF && std::ferror(file_)) throw EInOutError(std::string("Read error. ") + std::strerror(errno));
  return c;
}

// Skips the line breaks left before a line, so "\r\n" and empty lines need no case of their own.
// Breaks and text share one budget of kMaxLine bytes.
bool TqvTriviaLineReader::ReadLine(std::string& line) {
  line.clear();
  int budget = kMaxLine;
  int c = Next();
  while (budget > 0 && (c == '\r' || c == '\n')) {
    --budget;
    c = Next();
  }
  if (c == EOF) return false;
  while (budget > 0 && c != EOF && c != '\r' && c != '\n') {
    line += static_cast<char>(c);
    --budget;
    c = Next();
  }
  // Line breaks alone used the limit up: the line is read afresh next time.
  if (!line.empty() && c != EOF && c != '\r' && c != '\n') {
    // The rest of an over-long line is dropped, not read as a line of its own.
    ++cutLines_;
    while (c != EOF && c != '\r' && c != '\n') c = Next();
  }
  // Put back for the next call: either the break that ended this line, or a first text byte met
  // when breaks had used up the budget.
  if (c != EOF) ungetc(c, file_);
  return true;
}

// ---- the question being played ----------------------------------------------------------------

void TqvTriviaQuestion::Clear() {
  // Index and Separator are left alone: FetchQuestion sets Index before ReadRecord, which clears
  // again.
  Answers.clear();
  Question.clear();
  Category.clear();
  Message.clear();
  AnswersBlocked = false;
  Solved = false;
}

bool TqvTriviaQuestion::ReadRecord(std::FILE* file, std::int64_t offset) {
  Clear();
  if (file == nullptr || offset < 0 || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  std::string text;
  char buffer[4096];
  for (;;) {
    size_t n = std::fread(buffer, 1, sizeof buffer, file);
    const char* end = static_cast<const char*>(std::memchr(buffer, '\r', n));
    const char* lf = static_cast<const char*>(std::memchr(buffer, '\n', n));
    // The earlier of the two breaks ends the record.
    if (lf && (!end || lf < end)) end = lf;
    if (end) {
      text.append(buffer, static_cast<size_t>(end - buffer));
      if (text.size() > kMaxRecordBytes) return false;
      break;
    }
    text.append(buffer, n);
    if (text.size() > kMaxRecordBytes) return false;
    // A short read without an error is the file's end, which also ends a record.
    if (n < sizeof buffer) {
      if (std::ferror(file)) return false;
      break;
    }
  }
  return ParseRecord(text);
}

bool TqvTriviaQuestion::ParseRecord(const std::string& text) {
  Clear();
  // All failures leave through one place, where half-filled fields are cleared.
  bool ok = [&] {
    if (text.size() < 2) return false;
    Separator = text[0];
    // Past the separator and the blank that precedes the first length.
    size_t pos = 2;
    size_t count = 0;
    if (!CutField(text, pos, Category) || !CutBlank(text, pos) || !CutField(text, pos, Question) ||
        !CutBlank(text, pos))
      return false;
    // Every answer takes at least three bytes of the record.
    if (!CutNumber(text, pos, (text.size() - pos) / 3 + 1, count)) return false;
    for (size_t i = 0; i < count; ++i) {
      std::string answer;
      if (!CutField(text, pos, answer) || !CutBlank(text, pos)) return false;
      Answers.push_back(std::move(answer));
    }
    // Bytes left over after the message make the record invalid.
    return CutField(text, pos, Message) && pos == text.size();
  }();
  if (ok && !Answers.empty() && !Question.empty()) return true;
  Clear();
  return false;
}

}  // namespace qv
