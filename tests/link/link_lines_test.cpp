#include "link/link_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace link_lines_test {
namespace {

// Feeds the pieces one after another and collects the lines.
std::vector<std::string> Cut(const std::vector<std::string>& pieces, std::string* rest = nullptr) {
  TqvLinkLineBuffer buffer;
  std::vector<std::string> lines;
  for (const std::string& piece : pieces) EXPECT_TRUE(buffer.Add(piece, lines));
  if (rest) {
    rest->clear();
    buffer.TakeRest(*rest);
  }
  return lines;
}

TEST(LinkLineBufferTest, LinesAreCutAtAnyLineEndAndCarriedAcrossReads) {
  struct Row {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
    const char* rest;
  };
  const std::vector<Row> rows = {
      {"one read, three ends", {"a\rb\nc\r\nd"}, {"a", "b", "c"}, "d"},
      {"a line in two reads", {"BCM_x", ":hi\r"}, {"BCM_x:hi"}, ""},
      {"CR LF split between reads is one end", {"a\r", "\nb\r"}, {"a", "b"}, ""},
      {"LF CR is two ends", {"a\n\rb\r"}, {"a", "", "b"}, ""},
      {"empty lines stay", {"\r\r\n\n"}, {"", "", ""}, ""},
      {"a blank is a line", {" \r"}, {" "}, ""},
      {"bytes of any value", {std::string("x\0\xFFy\r", 5)}, {std::string("x\0\xFFy", 4)}, ""},
  };
  for (const Row& row : rows) {
    std::string rest;
    EXPECT_EQ(Cut(row.pieces, &rest), row.lines) << row.name;
    EXPECT_EQ(rest, row.rest) << row.name;
  }
}

TEST(LinkLineBufferTest, ALineOverTheLimitIsRefusedAfterTheLinesBeforeIt) {
  const std::string longest(kLinkMaxLineBytes, 'a');
  TqvLinkLineBuffer buffer;
  std::vector<std::string> lines;
  EXPECT_TRUE(buffer.Add(longest.substr(0, 1000), lines));
  EXPECT_TRUE(buffer.Add(longest.substr(1000) + "\r", lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), kLinkMaxLineBytes);

  lines.clear();
  EXPECT_FALSE(buffer.Add("ok\r" + longest + "b", lines));
  EXPECT_EQ(lines, std::vector<std::string>{"ok"});
  EXPECT_EQ(buffer.Pending(), 0u);
  // Growing past the limit over several reads is refused as well.
  TqvLinkLineBuffer slow;
  bool fits = true;
  for (int i = 0; i < 70 && fits; ++i) fits = slow.Add(std::string(1024, 'z'), lines);
  EXPECT_FALSE(fits);
}

// A reader may stop between two lines and feed more later: the lines come
// out as if everything had been cut at once.
TEST(LinkLineBufferTest, LinesTakenOneAtATimeAcrossFeedsAreTheSameLinesInOrder) {
  const std::vector<std::string> pieces = {"a\r", "\nb\rc", "\r\n\nd\r", "\ne"};
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  std::string wholeRest;
  const std::vector<std::string> whole = Cut({all}, &wholeRest);

  TqvLinkLineBuffer buffer;
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& piece : pieces) {
    buffer.Feed(piece);
    // At most one line per feed: the rest stays held.
    if (buffer.Next(line) == TqvLinkLineBuffer::kLine) lines.push_back(line);
  }
  EXPECT_TRUE(buffer.HasInput());
  while (buffer.Next(line) == TqvLinkLineBuffer::kLine) lines.push_back(line);
  EXPECT_FALSE(buffer.HasInput());
  std::string rest;
  buffer.TakeRest(rest);
  EXPECT_EQ(lines, whole);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "d"}));
  EXPECT_EQ(rest, wholeRest);
  EXPECT_EQ(rest, "e");
}

// What a peer left when it ended is held up to a limit; past it, only whole
// lines stay, and nothing cut reads as a line or as the unfinished rest.
TEST(LinkLineBufferTest, WhatAPeerLeftIsHeldUpToTheLimitAndOnlyInWholeLines) {
  struct Row {
    const char* name;
    std::string held;                 // fed and partly taken before the peer's end
    std::vector<std::string> pieces;  // then fed with the limit
    bool fits;
    std::vector<std::string> lines;   // every line taken after
    const char* rest;
  };
  const std::vector<Row> rows = {
      {"all fits", "a\rb", {"c\rd", "\re"}, true, {"bc", "d"}, "e"},
      {"cut inside a line", "", {"ab\rcd\ref", "gh\r"}, false, {"ab", "cd"}, ""},
      {"cut right after a line end", "", {"abcd\r", "ef\r"}, false, {"abcd"}, ""},
      {"no line end within the limit", "x\ry", {"abcdefghij\r"}, false, {}, ""},
      {"what is held counts", "a\rbcdef", {"g\r"}, false, {}, ""},
  };
  constexpr std::size_t kLimit = 6;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TqvLinkLineBuffer buffer;
    std::string line;
    std::vector<std::string> lines;
    buffer.Feed(row.held);
    // The first line of what was held was taken before the end.
    if (!row.held.empty()) {
      EXPECT_EQ(buffer.Next(line), TqvLinkLineBuffer::kLine);
    }
    bool fits = true;
    for (const std::string& piece : row.pieces) {
      fits = buffer.FeedLast(piece, kLimit);
      EXPECT_LE(buffer.Pending(), kLimit);
      if (!fits) break;
    }
    EXPECT_EQ(fits, row.fits);
    while (buffer.Next(line) == TqvLinkLineBuffer::kLine) lines.push_back(line);
    std::string rest;
    buffer.TakeRest(rest);
    EXPECT_EQ(lines, row.lines);
    EXPECT_EQ(rest, row.rest);
  }
}

TEST(LinkLinesTest, ALineToSendStaysOneLine) {
  EXPECT_EQ(LinkWireText("a\rb\nc"), "a b c\r");
  EXPECT_EQ(LinkWireText(""), "\r");
  EXPECT_EQ(LinkCommaFields(" Bot, ,Master ,"), (std::vector<std::string>{"Bot", "Master"}));
  EXPECT_EQ(LinkSocketErrorText(10061), "Windows socket error: Connection refused (10061)");
}

}  // namespace
}  // namespace link_lines_test
}  // namespace qv
