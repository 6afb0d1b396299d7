// Question source lines, database records and the source line reader.
#include "games/trivia_question.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qv {
namespace trivia_question_test {
namespace {

using Strings = std::vector<std::string>;

// Checks the path of a trivia question from a line of a source file to a record in the database
// and back. A source line is parsed into a question, BuildTriviaRecord writes that as one line of
// length-prefixed texts, and ParseRecord or ReadRecord turns the record into a playable question.
// Records built here from parsed or hand-filled questions feed the read tests, so both directions
// have to agree on the format. The last tests drive the line reader by itself, on files written
// byte for byte into a temporary directory.
TEST(TriviaSourceLine, LinesAreCutAtTheirOwnSeparators) {
  struct Case {
    std::string line;
    bool extended;
    bool question;
    std::string category;
    Strings answers;
    std::string text;
    std::string message;
  };
  // The first character is the separator, and the text up to the next one is the category, which
  // may be empty: in "**Answer**Question?" the leading pair encloses an empty category and does
  // not end the answers. The next doubled separator ends the answers and starts the question. A
  // line counts as a question only with at least one answer and some question text.
  const Case cases[] = {
      {"*Geography*Paris*paris city**What is the capital of France?", false, true, "Geography", {"Paris", "paris city"},
       "What is the capital of France?", ""},
      // Each line chooses its own separator; every part is trimmed.
      {"# Rivers # Nile #  # Amazon ## Longest river? ", false, true, "Rivers", {"Nile", "Amazon"}, "Longest river?",
       ""},
      {"**Answer**Question?", false, true, "", {"Answer"}, "Question?", ""},
      {"*Cat**Question?", false, false, "Cat", {}, "Question?", ""},
      {"*Cat*Answer**", false, false, "Cat", {"Answer"}, "", ""},
      {"*Cat*Answer*no question", false, false, "Cat", {"Answer", "no question"}, "", ""},
      {"*", false, false, "", {}, "", ""},
      {"", false, false, "", {}, "", ""},
      // The plain layout keeps a second doubled separator in the question.
      {"*Geo*Rome**Capital of Italy?**Seen in lesson 3", false, true, "Geo", {"Rome"},
       "Capital of Italy?**Seen in lesson 3", ""},
      {"*Geo*Rome**Capital of Italy?**Seen in lesson 3", true, true, "Geo", {"Rome"}, "Capital of Italy?",
       "Seen in lesson 3"},
      // A single separator inside the question stays; the game turns it into a line break.
      {"|Maths|4|four||Two plus two?|Think.", true, true, "Maths", {"4", "four"}, "Two plus two?|Think.", ""},
  };
  for (const Case& c : cases) {
    TqvTriviaSourceQuestion q;
    EXPECT_EQ(ParseTriviaSourceLine(c.line, c.extended, q), c.question) << c.line;
    // For refused lines only the return value is checked; the other columns of those rows are
    // never compared.
    if (!c.question) continue;
    EXPECT_EQ(q.Category, c.category) << c.line;
    EXPECT_EQ(q.Answers, c.answers) << c.line;
    EXPECT_EQ(q.Question, c.text) << c.line;
    EXPECT_EQ(q.Message, c.message) << c.line;
  }
}

// Case is ignored, but the two words must stand together with exactly one blank between them, so a
// doubled blank or the first word alone is not a header.
TEST(TriviaSourceLine, TheHeaderIsFoundInAnyCaseAnywhereInTheLine) {
  EXPECT_TRUE(IsTriviaHeaderLine("Quorvel Trivia questions"));
  EXPECT_TRUE(IsTriviaHeaderLine("-- QUORVEL TRIVIA, set 2"));
  EXPECT_FALSE(IsTriviaHeaderLine("Quorvel  Trivia"));
  EXPECT_FALSE(IsTriviaHeaderLine("*Geo*Paris**Quorvel?"));
}

TEST(TriviaRecord, APlainQuestionGivesTheDocumentedRecord) {
  TqvTriviaSourceQuestion q;
  ASSERT_TRUE(ParseTriviaSourceLine("*Geography*Paris*paris city**What is the capital of France?", false, q));
  // The record's separator comes from the argument, not from q, whose line was cut at '*'. Each
  // text follows its length and a blank: 9 for "Geography", 30 for the question, then 2 as the
  // number of answers, and 0 with its blank for the empty message.
  EXPECT_EQ(BuildTriviaRecord(kTriviaPlainSeparator, q),
            "\x7F 9 Geography 30 What is the capital of France? 2 5 Paris 10 paris city 0 \r\n");
}

TEST(TriviaRecord, ARecordReadsBackAsItsQuestion) {
  TqvTriviaSourceQuestion q;
  // Texts may hold blanks, digits and the separator: the lengths delimit them.
  ASSERT_TRUE(ParseTriviaSourceLine("*Year 2 0*1 0 1*ten ten**Say 10 10 * 2?**note: 3 *", true, q));
  std::string record = BuildTriviaRecord(q.Separator, q);
  // ParseRecord takes the record without its line end, so the test makes sure that the two bytes
  // it cuts off really are the line break.
  ASSERT_EQ(record.substr(record.size() - 2), "\r\n");
  TqvTriviaQuestion played;
  ASSERT_TRUE(played.ParseRecord(record.substr(0, record.size() - 2)));
  EXPECT_EQ(played.Separator, '*');
  EXPECT_EQ(played.Category, "Year 2 0");
  EXPECT_EQ(played.Answers, (Strings{"1 0 1", "ten ten"}));
  EXPECT_EQ(played.Question, "Say 10 10 * 2?");
  EXPECT_EQ(played.Message, "note: 3 *");
}

TEST(TriviaRecord, MalformedRecordsGiveNoQuestion) {
  // Each bad record below departs from this one in one place or breaks off early, so a refusal can
  // be traced to a single rule. The twenty-digit answer count is too large even for 64 bits.
  const std::string good = "\x7F 3 Geo 2 Q? 1 5 Paris 0 ";
  TqvTriviaQuestion q;
  ASSERT_TRUE(q.ParseRecord(good));
  const char* bad[] = {
      "",
      "\x7F",
      "\x7F 3 Geo 2 Q? 0 0 ",              // no answer
      "\x7F 3 Geo 0  1 5 Paris 0 ",        // no question
      "\x7F 4 Geo 2 Q? 1 5 Paris 0 ",      // a length that runs over
      "\x7F 3 Geo 2 Q? 2 5 Paris 0 ",      // fewer answers than counted
      "\x7F 3 Geo 2 Q? 1 5 Paris 9 ab",    // a message shorter than its length
      "\x7F 3 Geo 2 Q? 1 5 Paris 0 x",     // something after the message
      "\x7F -3 Geo 2 Q? 1 5 Paris 0 ",     // no decimal length
      "\x7F 3 Geo 2 Q? 99999999999999999999 5 Paris 0 ",
      "\x7F 3Geo 2 Q? 1 5 Paris 0 ",
  };
  for (const char* text : bad) {
    // A failed parse must also empty the question, or the texts of the record read before would
    // pass for the new one.
    q.Category = "left over";
    EXPECT_FALSE(q.ParseRecord(text)) << text;
    EXPECT_TRUE(q.Category.empty() && q.Answers.empty() && q.Question.empty()) << text;
  }
}

TEST(TriviaRecord, ClearKeepsSeparatorAndIndex) {
  TqvTriviaQuestion q;
  // Every text is filled and both flags are set first, so that Clear has something to remove. With
  // no answers left, FirstAnswer gives an empty string.
  ASSERT_TRUE(q.ParseRecord("| 3 Geo 2 Q? 1 5 Paris 3 msg"));
  q.Index = 7;
  q.AnswersBlocked = q.Solved = true;
  q.Clear();
  EXPECT_EQ(q.Separator, '|');
  EXPECT_EQ(q.Index, 7);
  EXPECT_FALSE(q.AnswersBlocked || q.Solved);
  EXPECT_EQ(q.AnswerCount(), 0);
  EXPECT_EQ(q.FirstAnswer(), "");
}

TEST(TriviaRecord, ARecordOfAnyLengthIsReadFromItsOffset) {
  qvtest::TempDir dir;
  TqvTriviaSourceQuestion source;
  source.Category = "Long";
  source.Question = std::string(9000, 'q');
  source.Answers = {std::string(7000, 'a'), "b"};
  const std::string first = BuildTriviaRecord('*', source);
  source.Question = "second";
  std::string path = dir.Write("q.dat", first + BuildTriviaRecord('*', source));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  TqvTriviaQuestion q;
  EXPECT_TRUE(q.ReadRecord(file, 0));
  EXPECT_EQ(q.Question.size(), 9000u);
  EXPECT_EQ(q.FirstAnswer().size(), 7000u);
  // A built record includes its line break, so the size of the first is exactly the offset of the
  // second.
  EXPECT_TRUE(q.ReadRecord(file, static_cast<std::int64_t>(first.size())));
  EXPECT_EQ(q.Question, "second");
  // The file starts with "* 4 Long", so offset 5 lands on the 'o', where no separator, blank and
  // decimal length follow. The next offset lies far behind the end of the file.
  EXPECT_FALSE(q.ReadRecord(file, 5));  // the middle of a record
  EXPECT_FALSE(q.ReadRecord(file, 1 << 20));
  std::fclose(file);
}

// A damaged database may hold a line of gigabytes: the record is refused
// once past the limit, never read whole; one just within it still reads.
TEST(TriviaRecord, ARecordPastTheLimitIsRefused) {
  qvtest::TempDir dir;
  TqvTriviaSourceQuestion source;
  source.Answers = {"a"};
  source.Question = "x";
  // The subtracted 2 is the line break and the 1 is the question "x".
  const size_t frame = BuildTriviaRecord('*', source).size() - 2 - 1;  // the record without its question text
  struct Case {
    size_t recordBytes;
    bool read;
  } cases[] = {{TqvTriviaQuestion::kMaxRecordBytes, true},
               {TqvTriviaQuestion::kMaxRecordBytes + 1, false},
               {4 * TqvTriviaQuestion::kMaxRecordBytes, false}};
  for (const Case& c : cases) {
    // The frame was measured with a one-digit question length. A question with a five-digit
    // length, for example, makes the record 4 bytes too long, so the resize below drops 4
    // characters. The record is then built anew, and the assertion confirms that it has the wanted
    // size.
    source.Question = std::string(c.recordBytes - frame, 'q');
    // The question's length is written in the record too.
    source.Question.resize(source.Question.size() - (BuildTriviaRecord('*', source).size() - 2 - c.recordBytes));
    std::string record = BuildTriviaRecord('*', source);
    ASSERT_EQ(record.size() - 2, c.recordBytes);
    // The limit counts the record without its line break, so the result must be the same whether a
    // line break or the end of the file ends it.
    for (const char* end : {"\r\n", ""}) {
      std::string path = dir.Write("q.dat", record.substr(0, record.size() - 2) + end);
      std::FILE* file = std::fopen(path.c_str(), "rb");
      ASSERT_NE(file, nullptr);
      TqvTriviaQuestion q;
      EXPECT_EQ(q.ReadRecord(file, 0), c.read) << c.recordBytes << " bytes, line end " << (*end != 0);
      EXPECT_EQ(q.Question.size(), c.read ? source.Question.size() : 0u);
      std::fclose(file);
    }
  }
}

// The lines the reader gives for a file's bytes.
Strings ReadLines(const std::string& bytes, int* cut = nullptr) {
  qvtest::TempDir dir;
  std::string path = dir.Write("source.txt", bytes);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  Strings lines;
  TqvTriviaLineReader reader(file);
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  std::fclose(file);
  // The count is asked for after the file is closed, so CutLines must work without it.
  if (cut) *cut = reader.CutLines();
  return lines;
}

TEST(TriviaLineReader, AnyLineEndAndEmptyLinesBetween) {
  // CR LF, LF and CR alone each end a line, empty lines are not handed out, and the last line
  // needs no line end.
  EXPECT_EQ(ReadLines("a\r\nb\n\n\nc\rd"), (Strings{"a", "b", "c", "d"}));
  EXPECT_EQ(ReadLines("\r\n\r\n"), Strings{});
  EXPECT_EQ(ReadLines(""), Strings{});
}

TEST(TriviaLineReader, ALongLineKeepsItsFirstBytesAndLosesTheRest) {
  int cut = 0;
  // The reader keeps 2048 bytes and skips the rest up to the line end, so "TAIL" must not turn up
  // as a line of its own. The cut count is in lines, not bytes.
  const std::string longLine = std::string(2048, 'x') + "TAIL";
  Strings lines = ReadLines(longLine + "\r\nnext", &cut);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(2048, 'x'));
  EXPECT_EQ(lines[1], "next");
  EXPECT_EQ(cut, 1);
}

TEST(TriviaLineReader, TheLineBreaksInFrontCountTowardsTheLimit) {
  int cut = 0;
  // With 2 line-break bytes in front, 2046 characters just fill the limit of 2048, while 2047 are
  // one too many and lose the last. That is why only the third line counts as cut.
  Strings lines = ReadLines("a\r\n" + std::string(2046, 'y') + "\r\n" + std::string(2047, 'z'), &cut);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].size(), 2046u);
  EXPECT_EQ(lines[2].size(), 2046u);  // two line-break bytes in front of it
  EXPECT_EQ(cut, 1);
}

TEST(TriviaLineReader, ManyEmptyLinesNeverSwallowTheLineAfterThem) {
  // The 5000 breaks exceed the limit of 2048 more than twice over, yet must not use up the room of
  // the question behind them. Only the last line is compared.
  Strings lines = ReadLines(std::string(5000, '\n') + "*Geo*Paris**Capital?\n");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "*Geo*Paris**Capital?");
}

}  // namespace
}  // namespace trivia_question_test
}  // namespace qv
