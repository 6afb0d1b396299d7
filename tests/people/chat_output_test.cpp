// The rules of the output queues' texts: how queued speech is joined, where
// line breaks split it and where long texts are cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "people/chat_output.h"

namespace qv {
namespace chat_output_test {
namespace {

const std::string kNul(1, '\0');

TEST(ChatOutputTest, QueuedSpeechRunsTogetherAsSentences) {
  struct Case {
    std::string pending, text, joined;
  } cases[] = {
      {"", "Hello", "Hello"},
      {"Hello", "how are you", "Hello. how are you"},
      {"Wow!", "yes", "Wow! yes"},
      {"Well,", "no", "Well, no"},
      {"so-", "so", "so- so"},
      {"\xBFQu\xE9?", "s\xED", "\xBFQu\xE9? s\xED"},
      {"a" + kNul, "b", "a" + kNul + "b"},
      {"a", kNul + "b", "a" + kNul + "b"},
      {"Hello", "", "Hello. "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinSpeech(c.pending, c.text), c.joined) << c.pending << "|" << c.text;
    // Added in place, the same joint.
    std::string pending = c.pending;
    AppendSpeech(pending, c.text);
    EXPECT_EQ(pending, c.joined) << c.pending << "|" << c.text;
  }
}

TEST(ChatOutputTest, EveryKindOfLineBreakBecomesOneNul) {
  EXPECT_EQ(LineBreaksToNul("a\r\nb\rc\nd\n\re"), "a" + kNul + "b" + kNul + "c" + kNul + "d" + kNul + kNul + "e");
}

TEST(ChatOutputTest, LongTextsAreCutAtBreakCharacters) {
  std::string text(250, 'x');
  text += " yes, and then some more";
  std::vector<std::string> lines = CutChatLines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(250, 'x') + " yes,");
  EXPECT_EQ(lines[1], "and then some more");
  // A blank right after the 255th character cuts there.
  std::string exact(255, 'y');
  EXPECT_EQ(CutChatLines(exact + " z"), (std::vector<std::string>{exact, "z"}));
  // Without a break character the cut is hard; console lines keep the blank.
  EXPECT_EQ(CutChatLines(std::string(300, 'w')).size(), 2u);
  EXPECT_EQ(CutChatLines(exact + "  z", true), (std::vector<std::string>{exact, "  z"}));
  EXPECT_TRUE(CutChatLines("").empty());
}

// The visited lines are the cut lines, a text of one line visited as it is.
// A said piece keeps its line breaks and NULs as characters: only blanks and
// the break characters cut it, and what follows a cut loses every character
// up to the blank, line breaks too.
TEST(ChatOutputTest, EachChatLineIsVisitedAsCut) {
  const std::string exact(255, 'y');
  std::string words;
  while (words.size() < 5000) words += "word" + std::to_string(words.size() % 13) + (words.size() % 3 ? " " : ", ");
  std::string signs;
  while (signs.size() < 3000) signs += "ab.cd!e?f\xBFg\xA1h;i:j,";
  for (const std::string& text : {std::string(), std::string("  hi  "), exact, exact + " z", exact + "a b",
                                  std::string(600, 'w'), words, signs, "  " + words,
                                  exact + "\r\n\r\n" + exact + "\n" + kNul + "x",
                                  exact + " \t\r\n" + kNul + "\x01 rest" + std::string(300, ' '),
                                  std::string(254, 'a') + " " + std::string(300, 'b') + "   ",
                                  exact + std::string(500, ' '), std::string(254, 'q') + "\n" + exact,
                                  words + "\r\n" + words + kNul + words}) {
    std::vector<std::string> visited;
    const std::string* whole = nullptr;
    ForEachChatLine(text, [&](const std::string& line) {
      visited.push_back(line);
      if (&line == &text) whole = &line;
    });
    EXPECT_EQ(visited, CutChatLines(text)) << text.size();
    EXPECT_EQ(whole != nullptr, !text.empty() && text.size() <= 255) << text.size();
  }
}

// Console lines: each keeps the prefix in front and the width; a word longer
// than the room after the prefix is cut hard, never at the prefix's ":".
TEST(ChatOutputTest, ConsoleLinesKeepTheirPrefixAndAreCutInTheTextOnly) {
  const std::string prefix = "[Guide]:\t";  // 9 characters
  const std::string room(255 - 9, 'w');
  struct Case {
    const char* what;
    std::string piece, prefix;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty piece", "", prefix, {""}},
      {"short", "hi Ann", prefix, {prefix + "hi Ann"}},
      {"no prefix", std::string(300, 'w'), "", {std::string(255, 'w'), std::string(45, 'w')}},
      {"long word", std::string(300, 'w'), prefix, {prefix + room, prefix + std::string(300 - room.size(), 'w')}},
      {"cut at a blank", "a " + std::string(300, 'w'), prefix,
       {prefix + "a ", prefix + room, prefix + std::string(302 - 2 - room.size(), 'w')}},
      {"blank kept", room + "  z", prefix, {prefix + room, prefix + "  z"}},
      {"prefix past the width", "ab", std::string(300, 'p'), {std::string(300, 'p') + "a", std::string(300, 'p') + "b"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = CutConsoleLines(c.piece, c.prefix);
    EXPECT_EQ(lines, c.lines) << c.what;
    if (c.prefix.size() < 255) {
      for (const std::string& line : lines) EXPECT_LE(line.size(), 255u) << c.what;
    }
  }
}

// Taken a line at a time, a text gives the lines of its pieces cut whole, and
// after any number of lines its rest gives exactly the lines still to come.
TEST(ChatOutputTest, ConsoleLinesTakenOneAtATimeAndTheRestGiveTheWholeCut) {
  const std::string prefix = "[Guide]:\t";
  std::string words;
  while (words.size() < 2000) words += "word" + std::to_string(words.size() % 13) + (words.size() % 3 ? " " : ", ");
  const std::vector<std::string> texts = {
      "",
      "hi",
      "\n",
      "a\r\nb\rc\n\rd" + kNul + "e\r\n",
      std::string(246, 'w') + "\n" + std::string(247, 'w') + "\r\n" + std::string(245, 'w') + " \r",
      std::string(1000, 'x'),
      std::string(246, 'w') + " tail",
      words + "\r\n\r\n" + words,
  };
  for (const std::string& pre : {prefix, std::string()}) {
    for (const std::string& text : texts) {
      std::vector<std::string> whole;
      std::string pieces = LineBreaksToNul(text) + kNul;
      for (size_t start = 0, nul; (nul = pieces.find('\0', start)) != std::string::npos; start = nul + 1)
        for (const std::string& line : CutConsoleLines(pieces.substr(start, nul - start), pre)) whole.push_back(line);
      for (size_t taken = 0; taken <= whole.size(); ++taken) {
        SCOPED_TRACE(std::to_string(text.size()) + " characters, " + std::to_string(taken) + " taken");
        TqvConsoleLineCursor cursor(text, pre);
        std::vector<std::string> lines;
        std::string line;
        while (lines.size() < taken && cursor.Next(line)) lines.push_back(line);
        EXPECT_EQ(cursor.Done(), taken == whole.size());
        const std::string rest = cursor.Rest();
        TqvConsoleLineCursor again(rest, pre);
        if (!cursor.Done())
          while (again.Next(line)) lines.push_back(line);
        EXPECT_EQ(lines, whole);
        EXPECT_FALSE(cursor.Done() ? cursor.Next(line) : false);
      }
    }
  }
}

// The chat form gives what CutChatLines gives for each piece (empty pieces
// give nothing, blanks after a cut are dropped), and from any position it
// stopped at, a cursor on the same text gives exactly the lines still to come.
TEST(ChatOutputTest, ChatLinesTakenOneAtATimeAndFromTheirPositionGiveTheWholeCut) {
  std::string words;
  while (words.size() < 2000) words += "word" + std::to_string(words.size() % 13) + (words.size() % 3 ? " " : ", ");
  const std::vector<std::string> texts = {
      "",
      "hi",
      "\n",
      "\r\n\r\n\n",
      "a\r\nb\rc\n\rd" + kNul + "e\r\n",
      std::string(255, 'w') + "\n" + std::string(256, 'w') + "\r\n" + std::string(254, 'w') + " \r",
      std::string(255, 'w') + "    \t" + std::string(10, 'v') + "\n" + std::string(255, 'u') + "   \r\n\nz",
      std::string(1000, 'x'),
      "  lead" + std::string(300, 'y'),
      words + "\r\n\r\n" + words,
  };
  for (const std::string& text : texts) {
    std::vector<std::string> whole;
    std::string pieces = LineBreaksToNul(text) + kNul;
    for (size_t start = 0, nul; (nul = pieces.find('\0', start)) != std::string::npos; start = nul + 1)
      for (const std::string& line : CutChatLines(pieces.substr(start, nul - start))) whole.push_back(line);
    for (size_t taken = 0; taken <= whole.size(); ++taken) {
      SCOPED_TRACE(std::to_string(text.size()) + " characters, " + std::to_string(taken) + " taken");
      TqvChatLineCursor cursor(text);
      std::vector<std::string> lines;
      std::string line;
      while (lines.size() < taken && cursor.Next(line)) lines.push_back(line);
      TqvChatLineCursor again(text, cursor.Pos());
      while (again.Next(line)) lines.push_back(line);
      EXPECT_EQ(lines, whole);
      const std::string rest = cursor.Rest();
      TqvChatLineCursor fromRest(rest);
      lines.resize(taken);
      while (fromRest.Next(line)) lines.push_back(line);
      EXPECT_EQ(lines, whole);
      EXPECT_TRUE(again.Done());
      EXPECT_FALSE(again.Next(line));
    }
  }
}

}  // namespace
}  // namespace chat_output_test
}  // namespace qv
