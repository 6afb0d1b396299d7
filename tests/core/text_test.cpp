/*
 * Checks the text helpers, mostly with tables of inputs and expected results. Positions in the Pos
 * and Copy family are one-based with 0 for not found, while the FindText family is zero-based with
 * npos. Case is folded for ASCII letters only, and strings may hold NUL and high bytes. Where a
 * fast routine exists, its answers are compared with a simpler one: the standard searches,
 * repeated cutting, or inet_pton. Outputs are often preset to a marker value, which shows whether
 * a helper writes them or leaves them alone.
 */
#include "core/text.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <tuple>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/string_list.h"

namespace qv {
namespace text_test {
namespace {

using namespace std::string_literals;

// ---- basics ------------------------------------------------------------------

// Digits are the ten ASCII ones only: FTP reply codes and chat numbers take no
// other byte (superscripts, fractions, a locale's digits) for one.
TEST(TextBasicsTest, IsDigitTakesTheTenAsciiDigitsOnly) {
  // Runs over all 256 byte values, so chars that are negative where char is signed are covered
  // too.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    EXPECT_EQ(IsDigit(ch), c >= '0' && c <= '9') << c;
  }
  for (char ch : {'/', ':', '\xB2', '\xB9', '\xBD', '\xF0'}) EXPECT_FALSE(IsDigit(ch)) << int(ch);
}

TEST(TextBasicsTest, CopyClampsItsArguments) {
  struct Row { std::int64_t index, count; const char* out; };
  // An index below 1 counts as 1 and does not shorten the count: -5 with 2 still gives "he". A
  // count past the end stops at the end.
  for (const Row& r : {Row{1, 2, "he"}, Row{0, 2, "he"}, Row{-5, 2, "he"}, Row{4, 10, "lo"}, Row{5, 1, "o"},
                       Row{6, 1, ""}, Row{2, 0, ""}, Row{2, -1, ""}}) {
    EXPECT_EQ(Copy("hello", r.index, r.count), r.out) << r.index << "," << r.count;
  }
  EXPECT_EQ(CopyFrom("hello", 3), "llo");
  EXPECT_EQ(CopyFrom("hello", 9), "");
}

TEST(TextBasicsTest, DeleteAndInsertClamp) {
  struct DelRow { std::int64_t index, count; const char* out; };
  // Unlike Copy, an index below 1 is not moved up: deleting two characters from 0 changes nothing.
  for (const DelRow& r : {DelRow{1, 1, "ello"}, DelRow{4, 10, "hel"}, DelRow{0, 2, "hello"},
                          DelRow{6, 1, "hello"}, DelRow{2, 0, "hello"}, DelRow{2, -3, "hello"}}) {
    std::string s = "hello";
    Delete(s, r.index, r.count);
    EXPECT_EQ(s, r.out) << r.index << "," << r.count;
  }
  struct InsRow { std::int64_t index; const char* out; };
  // Any index is accepted here: below 1 means the front, and past the end means append.
  for (const InsRow& r : {InsRow{0, "Xabc"}, InsRow{-4, "Xabc"}, InsRow{1, "Xabc"}, InsRow{2, "aXbc"},
                          InsRow{4, "abcX"}, InsRow{9, "abcX"}}) {
    std::string s = "abc";
    Insert("X", s, r.index);
    EXPECT_EQ(s, r.out) << r.index;
  }
}

TEST(TextBasicsTest, PosIsOneBased) {
  EXPECT_EQ(Pos("c", "abc"), 3);
  EXPECT_EQ(Pos("x", "abc"), 0);
  EXPECT_EQ(Pos("", "abc"), 0);
  // The s suffix keeps the NUL in the literal; without it the phrase would be empty and never be
  // found.
  EXPECT_EQ(Pos("\0"s, "a\0b"s), 2);
  // The first place, also where a phrase overlaps itself or fills the text.
  struct Row {
    std::string sub, text;
    int pos;
  };
  // A long run of one letter makes each start match almost to the end. In 8000 letters followed by
  // "b", the phrase of 4000 and "b" first fits at zero-based 4000, so Pos gives 4001.
  const std::string as(4000, 'a');
  for (const Row& r : {Row{"abc", "ab", 0}, Row{"abc", "abc", 1}, Row{"", "", 0}, Row{"a", "", 0},
                       Row{"aab", "aaaab", 3}, Row{"abab", "abacababab", 5}, Row{"\xE9\xE9", "x\xE9\xE9\xE9", 2},
                       Row{as + "b", as + as, 0}, Row{as + "b", as + as + "b", 4001}, Row{as, "b" + as + "a", 2}})
    EXPECT_EQ(Pos(r.sub, r.text), r.pos) << r.sub.size() << " in " << r.text.size();
  EXPECT_EQ(PosNoCase("B", "abc"), 2);
  EXPECT_EQ(PosNoCase("\xC9", "caf\xE9"), 0);
}

// The searches script values go through find what the standard searches
// find, on texts of few letters (many near misses) and with every start.
TEST(TextFindTest, FindsWhatTheStandardSearchFinds) {
  SetRandomSeed(7);
  auto randomText = [](std::int64_t most, const char* letters, std::int64_t count) {
    std::string text(static_cast<size_t>(RandomInt(most + 1)), ' ');
    for (char& c : text) c = letters[RandomInt(count)];
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string text = randomText(40, "ab\0\xFF", round % 2 ? 2 : 4);
    // Two rounds in three use short phrases that are often found; the third allows up to 300
    // bytes, mostly longer than the text.
    const std::string sub = randomText(round % 3 ? 4 : 300, "ab\0\xFF", round % 2 ? 2 : 4);
    // Goes one past the end, because a start there must give npos and not read outside the text.
    for (size_t from = 0; from <= text.size() + 1; ++from) {
      // The standard search finds an empty phrase everywhere, these helpers nowhere, so that case
      // is set by hand.
      const size_t want = sub.empty() ? std::string::npos : text.find(sub, from);
      ASSERT_EQ(FindText(text, sub, from), want) << "round " << round << " from " << from;
    }
    ASSERT_EQ(FindLastText(text, sub), sub.empty() ? std::string::npos : text.rfind(sub)) << "round " << round;
  }
}

TEST(TextFindTest, LongPatternsOfNearMisses) {
  // A pattern past the length where the library changes its way of matching.
  struct Row { size_t textLength, subLength, at; };
  // at is where the match will be placed. In the third row the phrase of 69999 starts at 1 and
  // ends on the very last byte.
  for (const Row& r : {Row{70000, 300, 12345}, Row{70000, 35000, 30000}, Row{70000, 69999, 1}, Row{70000, 257, 0}}) {
    std::string text(r.textLength, 'a');
    std::string sub(r.subLength, 'a');
    // Only the last byte differs from the text, so a comparison from the left fails as late as
    // possible at each start.
    sub.back() = 'b';
    EXPECT_EQ(FindText(text, sub), std::string::npos) << r.subLength;
    EXPECT_EQ(FindLastText(text, sub), std::string::npos) << r.subLength;
    // Puts the one "b" where it completes a match at r.at: for the first row 12345 + 300 - 1 =
    // 12644. As it is the only "b", the match is the first and the last one, and a search from one
    // place further finds nothing.
    text[r.at + r.subLength - 1] = 'b';
    EXPECT_EQ(FindText(text, sub), r.at) << r.subLength;
    EXPECT_EQ(FindText(text, sub, r.at + 1), std::string::npos) << r.subLength;
    EXPECT_EQ(FindLastText(text, sub), r.at) << r.subLength;
    EXPECT_EQ(Pos(sub, text), static_cast<int>(r.at) + 1) << r.subLength;
  }
}

TEST(TextFindTest, ByteSetFindsWhatFindFirstOfFinds) {
  const std::string all = [] {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
  }();
  // The last set joins bytes 100 to 199 with 0 to 2, so it has members on both sides of 128 and
  // includes the NUL.
  for (const std::string& set : {""s, "\0"s, "\x80\xFF"s, " .,"s, all, all.substr(100, 100) + all.substr(0, 3)}) {
    const TByteSet bytes(set);
    for (int b = 0; b < 256; ++b)
      ASSERT_EQ(bytes.Holds(static_cast<char>(b)), set.find(static_cast<char>(b)) != std::string::npos) << b;
    // Each text is also searched from its end and from three past it, where the result must be
    // npos and not a read outside.
    for (const std::string& text : {""s, "abc"s, all, "xyz\x80."s, std::string(1000, 'q') + "\0"s})
      for (size_t from : {size_t{0}, size_t{1}, size_t{5}, text.size(), text.size() + 3})
        ASSERT_EQ(bytes.FindIn(text, from), text.find_first_of(set, from)) << set.size() << " " << from;
  }
}

TEST(TextBasicsTest, HighBytesAreNotBlanksAndDoNotFold) {
  // Trimming removes blanks and control characters such as 01 and tab, but keeps the byte A0,
  // which is a no-break space in Windows-1252.
  EXPECT_EQ(Trim("\x01 \xE9t\xE9\xA0 \t"), "\xE9t\xE9\xA0");
  EXPECT_EQ(TrimLeft(" \xA0x "), "\xA0x ");
  EXPECT_EQ(TrimRight(" x\xFF "), " x\xFF");
  EXPECT_FALSE(SameText("\xE9", "\xC9"));
  EXPECT_TRUE(SameText("Bob", "bOB"));
  EXPECT_EQ(UpperCase("\xE9t\xE9"), "\xE9T\xE9");
  EXPECT_EQ(LowerCase("\xC9T\xC9"), "\xC9t\xC9");
}

// ---- splitting and cutting --------------------------------------------------

TEST(SplitAtFirstTest, Table) {
  struct Row { std::string text, sep; int trim; std::string head, rest; };
  for (const Row& r : {
           // Without a match, or with an empty separator, the whole text becomes the head and the
           // rest is emptied. With trim the text is trimmed before the cut: "  a  b " gives "a"
           // and "b", while untrimmed the first blank already cuts and leaves an empty head.
           Row{"say hello world", " ", 0, "say", "hello world"},
           Row{" x", " ", 0, "", "x"},
           Row{"x ", " ", 0, "x", ""},
           Row{"  a  b ", " ", 1, "a", "b"},
           Row{"  a  b ", " ", 0, "", " a  b "},
           Row{"a::b::c", "::", 0, "a", "b::c"},
           Row{"abc", "", 0, "abc", ""},
           Row{"abc", "z", 0, "abc", ""},
           Row{" abc ", "z", 1, "abc", ""},
           Row{"fooXbar", "x", 0, "fooXbar", ""},
           Row{"a\0b c"s, " ", 1, "a\0b"s, "c"},
           Row{"a\0b"s, "\0"s, 0, "a", "b"},
       }) {
    // Both start as "old" to prove that they are overwritten in each case, also when nothing is
    // found.
    std::string rest = "old", head = "old";
    SplitAtFirst(r.text, r.sep, rest, head, r.trim);
    EXPECT_EQ(head, r.head) << r.text;
    EXPECT_EQ(rest, r.rest) << r.text;
  }
}

// The one-pass splitter gives what cutting again and again gives, blanks,
// control characters and empty pieces included.
TEST(SplitTrimmedPiecesTest, MatchesRepeatedCutting) {
  // The slow reference. It stops once nothing is left, so a closing separator adds no empty piece:
  // "a," gives one piece, "a,,b" gives three.
  auto cutAgainAndAgain = [](const std::string& text, char sep) {
    std::vector<std::string> pieces;
    std::string rest = Trim(text);
    while (!rest.empty()) {
      std::string piece;
      // rest is the input and an output at once, which SplitAtFirst must allow.
      SplitAtFirst(rest, std::string(1, sep), rest, piece, 1);
      pieces.push_back(piece);
    }
    return pieces;
  };
  const std::vector<std::string> texts = {
      "", " ", "a", " 1n   2w\t3a ", "a,,b", "a, ,b", ",a", "a,", " , ", "x\x01 y", "\t\n", "a ,b , c,",
      "wall*, *.rwx", "1.5n, 2w 10a",
  };
  for (const std::string& text : texts)
    for (char sep : {' ', ','}) EXPECT_EQ(SplitTrimmedPieces(text, sep), cutAgainAndAgain(text, sep)) << text;
  // Random texts over the bytes that matter.
  std::string alphabet = "ab ,\t\x01\x7F";
  // A small generator of the test's own. Unsigned overflow is defined to wrap, and the shift takes
  // the upper bits because the low bits of such a generator repeat quickly.
  unsigned seed = 7;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Draws the length once, from 0 to 11, and then counts it down.
    for (int i = static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 12; i > 0; --i)
      text += alphabet[((seed = seed * 1103515245u + 12345u) >> 16) % alphabet.size()];
    for (char sep : {' ', ','}) ASSERT_EQ(SplitTrimmedPieces(text, sep), cutAgainAndAgain(text, sep)) << text;
  }
}

// With a cap the first pieces are the same and the total counts every piece.
TEST(SplitTrimmedPiecesTest, ACapKeepsTheFirstPiecesAndCountsThemAll) {
  for (const std::string text : {"", " , ", "a", "a,,b", "a ,b , c,", " x, y ,z , , w ", ",a"}) {
    const std::vector<std::string> all = SplitTrimmedPieces(text, ',');
    // A cap of 0 keeps nothing but must still count, and 10 is more than any of these texts holds.
    for (std::size_t cap : {0, 1, 2, 3, 10}) {
      std::size_t total = 99;
      const std::vector<std::string> kept = SplitTrimmedPieces(text, ',', cap, &total);
      EXPECT_EQ(total, all.size()) << text << " " << cap;
      // The smaller of cap and size keeps the iterator inside the full list.
      EXPECT_EQ(kept, std::vector<std::string>(all.begin(), all.begin() + std::min(cap, all.size())))
          << text << " " << cap;
    }
  }
}

TEST(SplitAtFirstTest, NoCaseKeepsTheTextsCase) {
  std::string rest, head;
  // The separator matches " TO " in the text, and both parts keep their own spelling.
  SplitAtFirstNoCase("Go TO There", " to ", rest, head, 0);
  EXPECT_EQ(head, "Go");
  EXPECT_EQ(rest, "There");
  // The two bytes are the upper and lower case of one letter in Windows-1252. They are not folded,
  // so nothing is cut and the rest is emptied.
  SplitAtFirstNoCase("caf\xC9x", "\xE9", rest, head, 0);
  EXPECT_EQ(head, "caf\xC9x");
  EXPECT_EQ(rest, "");
}

TEST(SplitAtFirstTest, SameVariableAsTextAndRestCutsLeadingWords) {
  std::string command = "give  bob 5", word;
  // The text is passed as its own rest, which makes a command line shorten itself word by word.
  // With trim the doubled blank after "give" disappears, so the next word is not empty.
  SplitAtFirst(command, " ", command, word, 1);
  EXPECT_EQ(word, "give");
  EXPECT_EQ(command, "bob 5");
  SplitAtFirst(command, " ", command, word, 1);
  // Cutting the last word leaves the command empty, which is how a loop over the words can tell it
  // is done.
  SplitAtFirst(command, " ", command, word, 1);
  EXPECT_EQ(word, "5");
  EXPECT_EQ(command, "");
}

TEST(SplitAtLastTest, Table) {
  struct Row { std::string text, sep; int trim; bool noCase; std::string head, rest; };
  for (const Row& r : {
           // A separator at the very front gives no empty head: ".profile" yields "profile" as
           // head and no rest. Otherwise the last one cuts, so "a.b.c" gives "a.b" and "c".
           Row{".profile", ".", 0, false, "profile", ""},
           Row{"a.b.c", ".", 0, false, "a.b", "c"},
           Row{"a.b.", ".", 0, false, "a.b", ""},
           Row{"abc", ".", 0, false, "abc", ""},
           Row{"abc", "", 0, false, "abc", ""},
           Row{" a . b ", ".", 1, false, "a", "b"},
           Row{"xAbyaBz", "ab", 0, false, "xAbyaBz", ""},
           Row{"xAbyaBz", "ab", 0, true, "xAby", "z"},
       }) {
    // In the row that ignores case, "ab" last matches "aB" at zero-based 4, which leaves "xAby"
    // and "z".
    std::string rest = "old", head = "old";
    if (r.noCase)
      SplitAtLastNoCase(r.text, r.sep, rest, head, r.trim);
    else
      SplitAtLast(r.text, r.sep, rest, head, r.trim);
    EXPECT_EQ(head, r.head) << r.text;
    EXPECT_EQ(rest, r.rest) << r.text;
  }
}

TEST(SplitAtAnyCharTest, CopyUntilAnyChar) {
  EXPECT_EQ(CopyUntilAnyChar("abc,def;g", ";,"), "abc");
  EXPECT_EQ(CopyUntilAnyChar(",abc", ","), "");
  EXPECT_EQ(CopyUntilAnyChar("abc", ","), "abc");
  // With no stop characters nothing can end the copy, so the whole text comes back.
  EXPECT_EQ(CopyUntilAnyChar("abc", ""), "abc");
  EXPECT_EQ(CopyUntilAnyChar("", ","), "");
}

TEST(SplitAtAnyCharTest, Table) {
  struct Row { std::string text, chars, head, rest, found; };
  for (const Row& r : {
           // The earliest stop character in the text cuts, whatever its place in the set: "a;b=c"
           // is cut at the semicolon. One at the very front does not cut, so "=ab" stays whole and
           // no character is reported.
           Row{"a=b;c", "=;", "a", "b;c", "="},
           Row{"a;b=c", "=;", "a", "b=c", ";"},
           Row{"ab=", "=", "ab", "", "="},
           Row{"=ab", "=", "=ab", "", ""},
           Row{"abc", "=", "abc", "", ""},
       }) {
    std::string rest = "old", head = "old", found = "old";
    SplitAtAnyCharEx(r.text, r.chars, rest, head, found);
    EXPECT_EQ(head, r.head) << r.text;
    EXPECT_EQ(rest, r.rest) << r.text;
    EXPECT_EQ(found, r.found) << r.text;
    std::string rest2 = "old", head2 = "old";
    // The short form must give the same head and rest as the form that reports the character.
    SplitAtAnyChar(r.text, r.chars, rest2, head2);
    EXPECT_EQ(head2, r.head) << r.text;
    EXPECT_EQ(rest2, r.rest) << r.text;
  }
}

TEST(SplitAtAnyCharTest, EmptyInputLeavesOutputsUntouched) {
  // Here an empty text or an empty set returns early and keeps the caller's old head and rest,
  // unlike SplitAtFirst. Only the found character is cleared, so a caller that reuses its
  // variables must check for this case itself.
  for (const auto& [text, chars] : std::vector<std::pair<std::string, std::string>>{{"", "="}, {"a=b", ""}}) {
    std::string rest = "old rest", head = "old head", found = "x";
    SplitAtAnyChar(text, chars, rest, head);
    EXPECT_EQ(rest, "old rest");
    EXPECT_EQ(head, "old head");
    SplitAtAnyCharEx(text, chars, rest, head, found);
    EXPECT_EQ(rest, "old rest");
    EXPECT_EQ(head, "old head");
    EXPECT_EQ(found, "");
  }
}

TEST(CutQuotedWordTest, Table) {
  struct Row { std::string text, word, rest; };
  for (const Row& r : {
           // Leading blanks are skipped, then the word is taken together with exactly one
           // separator behind it. That is why "x  y" leaves " y", and ",x" gives an empty word.
           // Inside quotes separators are plain text and a doubled quote stands for one.
           Row{"", "", ""},
           Row{"   ", "", ""},
           Row{"one", "one", ""},
           Row{"  give bob", "give", "bob"},
           Row{"\"\" x", "", "x"},
           Row{"\"hello, world\" now", "hello, world", "now"},
           Row{"a,b c", "a", "b c"},
           Row{"x  y", "x", " y"},
           Row{",x", "", "x"},
           Row{"\"say \"\"hi\"\"\" to bob", "say \"hi\"", "to bob"},
           Row{"\"a b\",c d", "a b", "c d"},
           // A quote never closed takes the whole rest, its last character included.
           Row{"\"a b", "a b", ""},
           Row{"\"abc", "abc", ""},
           Row{"\"x, y z", "x, y z", ""},
           // A control character ends a word and is counted like a blank.
           Row{"a\tb c", "a", "b c"},
           Row{"\"a\tb\" c", "a\tb", "c"},
       }) {
    std::string text = r.text, word = "old";
    CutQuotedWord(text, word);
    EXPECT_EQ(word, r.word) << r.text;
    EXPECT_EQ(text, r.rest) << r.text;
  }
}

TEST(CutQuotedWordTest, CutsAWholeCommandLine) {
  std::string text = "  bot \"Mr Smith\" say,hi  there";
  std::vector<std::string> words;
  // Each cut takes at least one character while text remains, so the loop ends. The second blank
  // before "there" is skipped as a leading blank of the next word.
  while (!text.empty()) {
    std::string word;
    CutQuotedWord(text, word);
    words.push_back(word);
  }
  EXPECT_EQ(words, (std::vector<std::string>{"bot", "Mr Smith", "say", "hi", "there"}));
}

TEST(QuotedWordsTest, GivesWhatCuttingWordByWordGives) {
  for (const std::string& text :
       {std::string(""), std::string("  "), std::string("a,,b"), std::string(" \"x y\",z \"p\"\"q\" r "),
        std::string("\"open, quote"), std::string(",,"), std::string("one \"\" two"), std::string("a\tb\r\nc")}) {
    std::vector<std::string> cut;
    std::string rest = text, word;
    // Tests the trimmed rest, because a rest of blanks alone would give one more, empty word that
    // QuotedWords does not report.
    while (!Trim(rest).empty()) {
      CutQuotedWord(rest, word);
      cut.push_back(word);
    }
    EXPECT_EQ(QuotedWords(text), cut) << text;
  }
}

TEST(CutLeadingNumberTest, Table) {
  struct Row { std::string text; bool ok; double value; std::string rest; };
  for (const Row& r : {
           // There are no exponents: "1E5" reads as 1 and leaves "E5". A point is taken once, even
           // without digits behind it, so "0012." leaves nothing and "1..2" leaves ".2". Blanks
           // right after the number are dropped, but one in front of it makes the read fail.
           Row{"12.5n", true, 12.5, "n"},
           Row{"-.5s", true, -0.5, "s"},
           Row{"3e", true, 3, "e"},
           Row{"1E5", true, 1, "E5"},
           Row{"1..2", true, 1, ".2"},
           Row{"7", true, 7, ""},
           Row{"+5w", true, 5, "w"},
           Row{"0012.", true, 12, ""},
           Row{"5 n", true, 5, "n"},
           Row{"83.213n 500.152w", true, 83.213, "n 500.152w"},
           Row{"n", false, 0, "n"},
           Row{"+-5", false, 0, "+-5"},
           Row{"-", false, 0, "-"},
           Row{"...", false, 0, "..."},
           Row{" 5", false, 0, " 5"},
           Row{"", false, 0, ""},
       }) {
    std::string text = r.text;
    // The marker shows that a failed read leaves value alone, and the row's rest shows the same
    // for the text.
    double value = -99;
    EXPECT_EQ(CutLeadingNumber(text, value), r.ok) << r.text;
    EXPECT_EQ(text, r.rest) << r.text;
    EXPECT_DOUBLE_EQ(value, r.ok ? r.value : -99) << r.text;
  }
}

TEST(CutLeadingNumberTest, StopsBeforeTheNumberLeavesTheRangeOfADouble) {
  // 308 nines still fit a double, whose limit is near 1.8e308, and one more would not. Reading
  // stops there and leaves the other 92 digits.
  std::string text = std::string(400, '9') + "x";
  double value = 0;
  ASSERT_TRUE(CutLeadingNumber(text, value));
  EXPECT_GT(value, 9e307);
  EXPECT_EQ(text, std::string(92, '9') + "x");
  // A number too small for a double becomes 0, and its digits are still consumed up to the "n".
  text = "0." + std::string(400, '0') + "1n";
  ASSERT_TRUE(CutLeadingNumber(text, value));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(text, "n");
}

TEST(SplitAtNumberTest, Table) {
  struct Row { std::string text; bool ok; std::string before; double value; std::string after; };
  for (const Row& r : {
           // A sign belongs to the number only when it stands directly before it: "a--5" gives
           // "a-" and -5, while in "x - 5" the blank parts them and 5 is read. Without a number
           // the whole text goes to before, and value and after are cleared, unlike in
           // CutLeadingNumber.
           Row{"abc-5x", true, "abc", -5, "x"},
           Row{"go 12.5n", true, "go ", 12.5, "n"},
           Row{"x.5", true, "x", 0.5, ""},
           Row{"e5", true, "e", 5, ""},
           Row{"none", false, "none", 0, ""},
           Row{"", false, "", 0, ""},
           // Signs and points before the first digit: the longest that reads begins the number.
           Row{"a--5", true, "a-", -5, ""},
           Row{"+-.5x", true, "+", -0.5, "x"},
           Row{"..5", true, ".", 0.5, ""},
           Row{".-5", true, ".", -5, ""},
           Row{"-+5", true, "-", 5, ""},
           Row{"5-3", true, "", 5, "-3"},
           Row{"-5", true, "", -5, ""},
           Row{".5", true, "", 0.5, ""},
           Row{"1e5", true, "", 1, "e5"},
           Row{"x - 5", true, "x - ", 5, ""},
           Row{"--", false, "--", 0, ""},
       }) {
    std::string before = "old", after = "old";
    double value = -99;
    EXPECT_EQ(SplitAtNumber(r.text, before, value, after), r.ok) << r.text;
    EXPECT_EQ(before, r.before) << r.text;
    EXPECT_DOUBLE_EQ(value, r.value) << r.text;
    EXPECT_EQ(after, r.after) << r.text;
  }
}

TEST(NumbersInTextTest, ExtractFirstInteger) {
  EXPECT_EQ(ExtractFirstInteger("abc 42 7"), 42);
  // Only digits are read, so the sign is passed over.
  EXPECT_EQ(ExtractFirstInteger("-5"), 5);
  EXPECT_EQ(ExtractFirstInteger("x00012y"), 12);
  EXPECT_EQ(ExtractFirstInteger("x2147483647"), 2147483647);
  // One more than the largest 32-bit value gives -1, the same answer as for a text without digits.
  // As signs are skipped, -1 can never be a number that was read.
  EXPECT_EQ(ExtractFirstInteger("2147483648"), -1);
  EXPECT_EQ(ExtractFirstInteger("none"), -1);
  EXPECT_EQ(ExtractFirstInteger(""), -1);
}

TEST(NumbersInTextTest, PosFrom) {
  struct Row { std::string sub, text; std::int64_t start; int pos; };
  // A start of 0 counts as 1, but a negative start or one past the end finds nothing. The result
  // counts from the beginning of the text and not from the start: "b" from 3 is found at 4.
  for (const Row& r : {Row{"b", "abcb", 0, 2}, Row{"b", "abcb", 1, 2}, Row{"b", "abcb", 3, 4},
                       Row{"b", "abcb", 4, 4}, Row{"b", "abcb", 5, 0}, Row{"b", "abcb", -1, 0},
                       Row{"", "abc", 1, 0}, Row{"b", "", 0, 0}, Row{"cb", "abcb", 2, 3}}) {
    EXPECT_EQ(PosFrom(r.sub, r.text, r.start), r.pos) << r.sub << " in " << r.text << " from " << r.start;
  }
}

TEST(CutLineAtWidthTest, Table) {
  struct Row { std::string text; int width; std::string line, rest; };
  for (const Row& r : {
           // A text that fits is taken whole. At width 5 the next character is a blank, so "hello"
           // ends cleanly and the blank is dropped; at width 7 the line goes back to the last
           // break and keeps it, giving "hello ". With no break character in reach the cut falls
           // at the width itself.
           Row{"short", 10, "short", ""},
           Row{"exact", 5, "exact", ""},
           Row{"hello world", 5, "hello", "world"},
           Row{"hello world", 7, "hello ", "world"},
           Row{"hello, big world", 8, "hello, ", "big world"},
           Row{"abc\xBF" "defgh", 6, "abc\xBF", "defgh"},
           Row{"abc\xA1" "defgh", 6, "abc\xA1", "defgh"},
           Row{"abcdefgh", 4, "abcd", "efgh"},
           Row{std::string(300, 'x'), 255, std::string(255, 'x'), std::string(45, 'x')},
           // A width below 1 still makes progress.
           Row{"abc", 0, "a", "bc"},
       }) {
    std::string text = r.text, line;
    // Takes the line off the front of text, so calling it until text is empty yields all lines.
    CutLineAtWidth(text, r.width, kChatBreakChars, line);
    EXPECT_EQ(line, r.line) << r.text;
    EXPECT_EQ(text, r.rest) << r.text;
  }
}

TEST(CutLineAtWidthTest, ModesOfTheRest) {
  struct Row { int mode; std::string rest; };
  // Modes 0 and 3 leave the rest as cut, 1 trims both ends, and 2 trims the front only.
  for (const Row& r : {Row{0, "   fgh  "}, Row{3, "   fgh  "}, Row{1, "fgh"}, Row{2, "fgh  "}}) {
    std::string text = "abcde   fgh  ", line;
    CutLineAtWidthEx(text, 5, kChatBreakChars, line, r.mode);
    EXPECT_EQ(line, "abcde");
    EXPECT_EQ(text, r.rest) << r.mode;
  }
}

TEST(CutLineAtWidthTest, BreakCharactersAreSingleBytes) {
  // The last two are the inverted exclamation and question marks of Windows-1252, one byte each.
  // In UTF-8 they would take two bytes, and each half would count as a break of its own.
  EXPECT_EQ(std::string(kChatBreakChars), " .,:;!?\xA1\xBF");
}

TEST(IsWordInListTest, Table) {
  struct Row { std::string word, list, delims; bool caseSensitive, in; };
  for (const Row& r : {
           // Entries are trimmed before the comparison but the word is not, so " bob" matches
           // nothing. Each delimiter character separates on its own, and with none given the whole
           // list is one entry. An empty word is never in a list, even beside an empty entry.
           Row{"bob", "alice, bob ,carol", ",", false, true},
           Row{"BOB", "alice, bob ,carol", ",", false, true},
           Row{"BOB", "alice, bob ,carol", ",", true, false},
           Row{"bo", "alice, bob ,carol", ",", false, false},
           Row{"carol", "alice, bob ,carol", ",", false, true},
           Row{"bob", "alice bob", " ,", false, true},
           Row{"bob", "  bob,alice", " ,", false, true},
           Row{"b", "a;b,c", ",;", false, true},
           Row{"c", "a;b,c", ",;", false, true},
           Row{" bob", "alice,bob", ",", false, false},
           Row{"", "a,,b", ",", false, false},
           Row{"a,b", "a,b", "", false, true},
           Row{"\xE9t\xE9", "x,\xC9T\xC9", ",", false, false},
       }) {
    EXPECT_EQ(IsWordInList(r.word, r.list, r.delims, r.caseSensitive), r.in) << r.word << " in " << r.list;
  }
}

TEST(SplitAroundWordTest, Table) {
  struct Row { std::string word, text, delims; bool caseSensitive, ok; std::string before, found, after; };
  for (const Row& r : {
           // found is taken from the text, so it has the text's case, and the delimiters stay with
           // before and after. If the word is missing, before receives the whole text. If the word
           // or the text is empty, all three are cleared.
           Row{"hello", "say hello world", " ", false, true, "say ", "hello", " world"},
           Row{"HELLO", "say hello world", " ", false, true, "say ", "hello", " world"},
           Row{"HELLO", "say hello world", " ", true, false, "say hello world", "", ""},
           Row{"world", "say hello world", " ", false, true, "say hello ", "world", ""},
           Row{"say", "say,hello", ",", false, true, "", "say", ",hello"},
           Row{"hell", "say hello", " ", false, false, "say hello", "", ""},
           Row{",", "a,,b", ",", false, true, "a,", ",", "b"},
           Row{"", "x", " ", false, false, "", "", ""},
           Row{"x", "", " ", false, false, "", "", ""},
       }) {
    std::string before = "old", found = "old", after = "old";
    EXPECT_EQ(SplitAroundWord(r.word, r.text, r.delims, r.caseSensitive, before, found, after), r.ok)
        << r.word << " in " << r.text;
    EXPECT_EQ(before, r.before) << r.word << " in " << r.text;
    EXPECT_EQ(found, r.found) << r.word << " in " << r.text;
    EXPECT_EQ(after, r.after) << r.word << " in " << r.text;
  }
}

TEST(GetListItemFieldTest, Table) {
  struct Row { std::string line; std::int64_t n; std::string field; };
  for (const Row& r : {
           // Field 0 or below is the name, and 1 upwards are the comma-separated parts behind the
           // first equals sign. A line without that sign has a name only. Numbers past the last
           // part give empty text, even ones too large for 32 bits.
           Row{" joe = a , b ,c", 0, "joe"},
           Row{" joe = a , b ,c", -5, "joe"},
           Row{" joe = a , b ,c", 1, "a"},
           Row{" joe = a , b ,c", 2, "b"},
           Row{" joe = a , b ,c", 3, "c"},
           Row{" joe = a , b ,c", 4, ""},
           Row{" joe = a , b ,c", 1000000000000, ""},
           Row{"x=1,,3", 2, ""},
           Row{"x=a=b,c", 1, "a=b"},
           Row{" plain line ", 0, "plain line"},
           Row{" plain line ", 1, ""},
           Row{"", 1, ""},
       }) {
    EXPECT_EQ(GetListItemField(r.line, r.n), r.field) << r.line << " " << r.n;
  }
}

TEST(TextTest, ReverseText) {
  // Reversal goes byte by byte, which suits single-byte text. The expected literal is split
  // because "b" and "a" would be read as further hex digits.
  EXPECT_EQ(ReverseText("ab\xE9"), "\xE9" "ba");
  EXPECT_EQ(ReverseText(""), "");
}

// ---- replacing and escaping --------------------------------------------------

TEST(ReplaceAllTest, Table) {
  struct Row { std::string text, find, replace; bool noCase; std::string out; };
  for (const Row& r : {
           // The text is scanned once from the left and replacements are not searched again:
           // turning each "a" of "aaa" into "aa" gives six letters and ends. After "aa" is
           // replaced only one "a" is left, hence "ba".
           Row{"aaa", "aa", "b", false, "ba"},
           Row{"aaa", "a", "aa", false, "aaaaaa"},
           Row{"abc", "", "x", false, "abc"},
           Row{"abc", "z", "x", false, "abc"},
           Row{"Hello hello", "hello", "bye", false, "Hello bye"},
           Row{"Hello hello", "HELLO", "bye", true, "bye bye"},
           Row{"aXbxc", "x", "-", true, "a-b-c"},
           Row{"Name: %name%!", "%NAME%", "Bob", true, "Name: Bob!"},
           Row{"caf\xE9", "\xC9", "e", true, "caf\xE9"},
           Row{"a\0b\0c"s, "\0"s, "|", false, "a|b|c"},
           Row{"x\0y"s, "y", "z", false, "x\0z"s},
           Row{"x\0Y"s, "y", "z", true, "x\0z"s},
       }) {
    EXPECT_EQ(r.noCase ? ReplaceAllNoCase(r.text, r.find, r.replace) : ReplaceAll(r.text, r.find, r.replace), r.out)
        << r.text;
  }
}

TEST(ReplaceAllTest, UpToStopsTheResultAtTheLimit) {
  struct Row { std::string text, find, replace; size_t limit; std::string out; bool cut; };
  for (const Row& r : {
           // The limit applies to the result, not to the input. At 9 the result fits exactly and
           // is not cut; at 6 it stops in the middle of the second replacement. An empty search
           // text replaces nothing, but the limit still shortens the text.
           Row{"a{x}b{x}c", "{x}", "123", 100, "a123b123c", false},
           Row{"a{x}b{x}c", "{x}", "123", 9, "a123b123c", false},
           Row{"a{x}b{x}c", "{x}", "123", 6, "a123b1", true},
           Row{"a{x}b{x}c", "{x}", "123", 3, "a12", true},
           Row{"abcdef", "", "x", 4, "abcd", true},
           Row{"abcdef", "z", "x", 6, "abcdef", false},
       }) {
    // Starts as the opposite of the expected value, so the call must set it in both cases.
    bool cut = !r.cut;
    EXPECT_EQ(ReplaceAllUpTo(r.text, r.find, r.replace, r.limit, cut), r.out) << r.text << " " << r.limit;
    EXPECT_EQ(cut, r.cut) << r.text << " " << r.limit;
  }
  // 20,000 placeholders times 10,000 characters stay at the limit.
  std::string text;
  // Unlimited, the result would take 200 million bytes, so the limit must act while the result is
  // being built and not afterwards.
  for (int i = 0; i < 20000; ++i) text += "{***}";
  bool cut = false;
  EXPECT_EQ(ReplaceAllUpTo(text, "{***}", std::string(10000, 'n'), 65536, cut).size(), 65536u);
  EXPECT_TRUE(cut);
}

// The length counted without making the text is the length made, and a
// count past the limit stops there.
TEST(ReplaceAllTest, ReplacedLengthCountsWhatReplaceAllMakes) {
  struct Row { std::string text, find, replace; };
  // The last row uses a phrase of 33 bytes: one match in 40 letters leaves seven of them and the
  // "q", so 1 + 7 + 1 gives 9.
  for (const Row& r : {
           Row{"a{x}b{x}c", "{x}", "123"},
           Row{"a{x}b{x}c", "{x}", ""},
           Row{"aaaa", "aa", "a"},
           Row{"aaa", "aa", "aaaa"},
           Row{"abcdef", "", "x"},
           Row{"abcdef", "z", "x"},
           Row{"", "a", "b"},
           Row{std::string(40, 'p') + "q", std::string(33, 'p'), "r"},
       }) {
    const size_t made = ReplaceAll(r.text, r.find, r.replace).size();
    EXPECT_EQ(ReplacedLength(r.text, r.find, r.replace, 1000), made) << r.text << " " << r.find;
    EXPECT_EQ(ReplacedLength(r.text, r.find, r.replace, made), made) << r.text << " " << r.find;
    if (made > 0) {
      // Passing the limit gives limit + 1, which for a limit one below the real length is that
      // length. A caller therefore tests for more than the limit and must not take the number as
      // the true length.
      EXPECT_EQ(ReplacedLength(r.text, r.find, r.replace, made - 1), made) << r.text << " " << r.find;
    }
  }
  // A hundred thousand matches of a megabyte each stop at the limit's first step past it.
  EXPECT_EQ(ReplacedLength(std::string(100000, 'a'), "a", std::string(1 << 20, 'b'), 64u << 20), (64u << 20) + 1);
}

TEST(EscapingTest, StripUtf8Bom) {
  // The mark is removed in place, and only when all three bytes stand at the very start. Two of
  // them, or a whole mark further in, are left as text.
  for (const auto& [in, out, had] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"\xEF\xBB\xBF[Head]", "[Head]", true},
           {"\xEF\xBB\xBF", "", true},
           {"[Head]", "[Head]", false},
           {"\xEF\xBB", "\xEF\xBB", false},
           {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF", false}}) {
    std::string text = in;
    EXPECT_EQ(StripUtf8Bom(text), had) << in;
    EXPECT_EQ(text, out);
  }
}

TEST(EscapingTest, EscapeCharsInSet) {
  EXPECT_EQ(EscapeCharsInSet("a.b*c", ".*", "\\"), "a\\.b\\*c");
  // Only the first character of the escape text is used, and with an empty one the text comes back
  // unchanged.
  EXPECT_EQ(EscapeCharsInSet("a.b", ".", "#!"), "a#.b");
  EXPECT_EQ(EscapeCharsInSet("a.b", ".", ""), "a.b");
}

TEST(EscapingTest, UrlEncode) {
  // Only ASCII letters, digits and the underscore stay as they are. A blank becomes a plus, so a
  // real plus has to be written as %2B; even "-", "." and "~" are escaped.
  EXPECT_EQ(UrlEncode("a b-c"), "a+b%2Dc");
  EXPECT_EQ(UrlEncode("A_z9.~"), "A_z9%2E%7E");
  EXPECT_EQ(UrlEncode("\xE9%+"), "%E9%25%2B");
  EXPECT_EQ(UrlEncode("\0"s), "%00");
}

TEST(EscapingTest, UrlDecode) {
  struct Row { std::string in, out; };
  // A broken escape is dropped with the characters it would have covered: "%4g1" loses three and
  // leaves "1". One cut short by the end of the text is dropped as well.
  for (const Row& r : {Row{"%4g1", "1"}, Row{"a+b%2dc", "a b-c"}, Row{"%41%4", "A"}, Row{"100%", "100"},
                       Row{"%", ""}, Row{"%E9", "\xE9"}, Row{"%zz%41", "A"}, Row{"%00x", "\0x"s}}) {
    EXPECT_EQ(UrlDecode(r.in), r.out) << r.in;
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // All 256 byte values survive the round trip, the NUL, percent and plus included.
  EXPECT_EQ(UrlDecode(UrlEncode(all)), all);
}

TEST(EscapingTest, ParseUrlParams) {
  TStringList list;
  list.Add("stale=1");
  // Walks through the odd cases at once. The later "A" replaces "a", blanks around names and
  // values go, and "c=", "=5", "d" and the empty piece leave no line. The escaped equals sign ends
  // up inside a name, so that line reads "e==f".
  ParseUrlParams("  a=1 & b = x%20y+z &c=&=5& A=2 &d&&e%3D=f ", &list);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Values("a"), "2");
  EXPECT_EQ(list.Values("b"), "x y z");
  EXPECT_FALSE(HasName("stale", &list));
  EXPECT_FALSE(HasName("c", &list));
  EXPECT_EQ(list.Strings(2), "e==f");
  // A null list must be accepted without a crash.
  ParseUrlParams("a=1", nullptr);
}

// A name is looked up by the name parts of the lines made so far, as the
// list's own look-up does: a decoded name holding "=" never matches, but its
// line is found by the name before that "=".
TEST(EscapingTest, ParseUrlParamsFindsNamesAsTheListDoes) {
  TStringList list;
  // The first pair makes the line "e==f", whose name part is "e", so "e=g" replaces it. The name
  // "E=x" can match no line and is added as a second one. The last two pairs then both replace the
  // first line.
  ParseUrlParams("e%3D=f&e=g&E%3Dx=h&e=z&E=y", &list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "E=y");
  EXPECT_EQ(list[1], "E=x=h");

  TStringList exact;
  // The names are compared by the list's own case rule, so here "a" and "A" stay apart and only
  // the second "a" replaces.
  exact.SetCaseSensitive(true);
  ParseUrlParams("a=1&A=2&a=3", &exact);
  ASSERT_EQ(exact.Count(), 2);
  EXPECT_EQ(exact[0], "a=3");
  EXPECT_EQ(exact[1], "A=2");

  TStringList sorted;
  // Replacing "b=1" by "B=3" must leave the list in order, with the line added later in front.
  sorted.SetSorted(true);
  ParseUrlParams("b=1&a=2&B=3", &sorted);
  ASSERT_EQ(sorted.Count(), 2);
  EXPECT_EQ(sorted[0], "a=2");
  EXPECT_EQ(sorted[1], "B=3");
}

TEST(EscapingTest, DbCodec) {
  struct Row { std::string decoded, encoded; };
  // The percent sign becomes %1, the comma %2 and the equals sign %3. As the percent sign is
  // encoded too, a text that already holds "%1" turns into "%11" and decodes back unchanged.
  for (const Row& r : {Row{"50%,a=b", "50%1%2a%3b"}, Row{"plain", "plain"}, Row{"%1", "%11"}, Row{"", ""}}) {
    EXPECT_EQ(DbEncode(r.decoded), r.encoded);
    EXPECT_EQ(DbDecode(r.encoded), r.decoded);
  }
  // A percent sign with no known code behind it stays. Here the first is followed by another
  // percent sign and is kept, and then "%1" decodes to the second.
  EXPECT_EQ(DbDecode("%%1"), "%%");
  EXPECT_EQ(DbDecode("50%"), "50%");
  EXPECT_EQ(DbDecode("%4%"), "%4%");
}

TEST(EscapingTest, HtmlEncode) {
  // The byte A0 becomes a named no-break space, while other high bytes and the apostrophe pass
  // through. Attribute values built with this therefore need double quotes around them.
  EXPECT_EQ(HtmlEncode("<a href=\"x\">&\xA0\xE9'"), "&lt;a href=&quot;x&quot;&gt;&amp;&nbsp;\xE9'");
}

TEST(EscapingTest, FindUnusedChar) {
  const std::string separators = "/\\|~!@$%^&*:;,?{}[]_=-+";
  // Guards the table: the rows below rely on this being the complete list of separators, in order.
  ASSERT_EQ(separators.size(), 23u);
  std::string high;
  for (int b = 160; b <= 255; ++b) high += static_cast<char>(b);
  std::string allButFE = separators + high;
  // Leaves FE as the only high byte not in use, so the scan has to reach nearly the end of its
  // range.
  allButFE.erase(allButFE.find('\xFE'), 1);
  struct Row { std::string text, preferred; char out; };
  for (const Row& r : {
           // Preferred characters are tried first, then the separators in order, then the bytes
           // from A0 upwards. When all of them occur in the text the answer is FF although it is
           // in use, so a caller cannot rely on the result being unused in that case.
           Row{"abc", "#", '#'},
           Row{"a#b", "#", '/'},
           Row{"a#b", "#|", '|'},
           Row{"", "", '/'},
           Row{"/\\|", "", '~'},
           Row{separators, "", '\xA0'},
           Row{allButFE, "#", '#'},
           Row{allButFE + "#", "#", '\xFE'},
           Row{separators + high + "#", "#", '\xFF'},
       }) {
    EXPECT_EQ(FindUnusedChar(r.text, r.preferred), r.out) << r.text;
  }
}

// ---- recognisers -----------------------------------------------------------------

// One reading of a dotted address for every caller, inet_pton's: a text
// another reader would take otherwise (octal, trimmed, signed) is no address.
TEST(RecognisersTest, DottedQuadsAreReadAsInetPtonReadsThem) {
  struct Row {
    std::string text;
    bool address;
    bool shaped;  // four runs of digits: meant as an address
  };
  // Far more digits than any number type holds, so the reader must not overflow on them.
  const std::string longDigits(100000, '1');
  // Leading zeros are refused because some readers take them as octal: "010" could mean 8 or 10.
  // Such a text is still shaped like an address, as is one with a part above 255, so a caller can
  // tell a mistyped address from a host name.
  const Row rows[] = {
      {"1.2.3.4", true, true},           {"0.0.0.0", true, true},
      {"255.255.255.255", true, true},   {"192.168.1.30", true, true},
      {"10.0.0.100", true, true},        {"  1.2.3.4  ", false, false},
      {" 1.2.3.4", false, false},        {"1.2.3.4 ", false, false},
      {"1. 2.3.4", false, false},        {"1.2.3. 4", false, false},
      {"1.2.3.4 x", false, false},       {"+1.2.3.4", false, false},
      {"-1.2.3.4", false, false},        {"1.-2.3.4", false, false},
      {"1.2.3.+4", false, false},        {"1.2.3", false, false},
      {"1.2.3.4.5", false, false},       {"256.1.1.1", false, true},
      {"1.2.3.256", false, true},        {"192.168.1.300", false, true},
      {"99999999999.1.1.1", false, true}, {"01.2.3.4", false, true},
      {"010.1.1.1", false, true},        {"1.2.3.09", false, true},
      {"1.2.3.00", false, true},         {"", false, false},
      {".1.2.3", false, false},          {"1.2.3.", false, false},
      {"1..3.4", false, false},          {"...", false, false},
      {"1.2.3.4x", false, false},        {"a.b.c.d", false, false},
      {"0x1.2.3.4", false, false},       {"host.example.org", false, false},
      {longDigits, false, false},        {"1.2.3." + longDigits, false, true},
      {"1.2.3.4." + longDigits, false, false},
  };
  for (const Row& r : rows) {
    const std::string shown = r.text.substr(0, 40);
    std::uint32_t address = 0;
    // Starts as the opposite of the expected value, which proves that it is written on success and
    // on failure.
    bool shaped = !r.shaped;
    EXPECT_EQ(ReadDottedQuad(r.text, address, &shaped), r.address) << shown;
    EXPECT_EQ(shaped, r.shaped) << shown;
    EXPECT_EQ(IsDottedQuad(r.text), r.address) << shown;
    in_addr expected{};
    if (r.address) {
      ASSERT_EQ(::inet_pton(AF_INET, r.text.c_str(), &expected), 1) << shown;
      // The value has the byte order of s_addr, so it can go into a socket address without
      // conversion.
      EXPECT_EQ(address, expected.s_addr) << shown;
      EXPECT_EQ(static_cast<std::uint32_t>(DottedQuadToAddr(r.text)), expected.s_addr) << shown;
      EXPECT_EQ(AddrToDottedQuad(DottedQuadToAddr(r.text)), r.text) << shown;
    } else {
      EXPECT_EQ(DottedQuadToAddr(r.text), 0) << shown;
    }
  }
  // The first part sits in the lowest byte: C0, A8, 00, 01 read upwards give 192, 168, 0, 1. In -1
  // all bits are set, so each part is 255 and the sign must not show.
  EXPECT_EQ(AddrToDottedQuad(static_cast<std::int32_t>(0x0100A8C0u)), "192.168.0.1");
  EXPECT_EQ(AddrToDottedQuad(-1), "255.255.255.255");
}

TEST(RecognisersTest, NormalizeMailAddress) {
  struct Row { std::string in; bool ok; std::string out; };
  for (const Row& r : {
           // The prefix is added only to an address that passes and does not have it yet. Passing
           // takes a name before the at sign and a host with a point that is not its last
           // character. A refused text stays unchanged.
           Row{"bob@example.com", true, "mailto:bob@example.com"},
           Row{"mailto:bob@example.com", true, "mailto:bob@example.com"},
           Row{"mailto:@example.com", false, "mailto:@example.com"},
           Row{"@example.com", false, "@example.com"},
           Row{"bob@", false, "bob@"},
           Row{"bob@example", false, "bob@example"},
           Row{"bob@example.", false, "bob@example."},
           Row{"bob", false, "bob"},
           Row{"", false, ""},
       }) {
    std::string address = r.in;
    EXPECT_EQ(NormalizeMailAddress(address), r.ok) << r.in;
    EXPECT_EQ(address, r.out) << r.in;
  }
}

TEST(RecognisersTest, NormalizeWebUrl) {
  struct Row { std::string in; bool ok; std::string out; };
  for (const Row& r : {Row{"http://a.org", true, "http://a.org"}, Row{"HTTPS://a.org", true, "HTTPS://a.org"},
                       Row{"www.a.org", true, "http://www.a.org"}, Row{"WWW.a.org", true, "http://WWW.a.org"},
                       Row{"ftp://a.org", false, "ftp://a.org"}, Row{"a.org", false, "a.org"},
                       Row{"", false, ""}}) {
    std::string url = r.in;
    EXPECT_EQ(NormalizeWebUrl(url), r.ok) << r.in;
    EXPECT_EQ(url, r.out) << r.in;
  }
}

TEST(RecognisersTest, CommaListHoldsNumber) {
  struct Row { std::string list; std::int32_t number; bool in; };
  for (const Row& r : {
           // The list must begin and end with a comma, since the number is matched together with
           // both of its commas. That keeps 1 from being found in ",12,", and it is why the bare
           // list "1" holds nothing. The comparison is by text, so "01" is not 1.
           Row{",1,", 1, true},
           Row{",1,7,12,", 7, true},
           Row{",1,7,12,", 12, true},
           Row{",12,", 1, false},
           Row{",12,", 2, false},
           Row{",1,7,12,", 71, false},
           Row{"", 1, false},
           Row{"1", 1, false},
           Row{",-5,", -5, true},
           Row{",-5,", 5, false},
           Row{",2147483647,", 2147483647, true},
           Row{",-2147483648,", -2147483648, true},
           Row{",0,", 0, true},
           Row{",01,", 1, false},
       }) {
    EXPECT_EQ(CommaListHoldsNumber(r.list, r.number), r.in) << r.number << " in " << r.list;
  }
}

TEST(RecognisersTest, ContainsPunctuatedWord) {
  struct Row { std::string word, text; bool in; };
  for (const Row& r : {
           // The word needs punctuation or the start of the line before it, and a blank is not
           // enough there. Behind it a blank does count: "bob " matches and " bob" does not.
           // Braces frame a word but round brackets do not.
           Row{"bob", "Bob, come here", true},
           Row{"bob", "hi.bob!", true},
           Row{"bob", "hi bob", false},
           Row{"bob", "hi bob!", false},
           Row{"bob", "bob", true},
           Row{"BOB", "well;bob said", true},
           Row{"bob", "\xA1" "bob!", true},
           Row{"bob", "\xBF" "bob?", true},
           Row{"bob", "x,bob\xA1", true},
           Row{"bob", "x,bob\xBF", true},
           Row{"bob", "{bob}", true},
           Row{"bob", "(bob)", false},
           Row{"bob", "bobby", false},
           Row{"bob", "bobby, bob", false},
           Row{"bob", "bobby,bob", true},
           Row{"b\xE9" "b", "B\xC9" "B", false},
           Row{"", "anything", false},
           // The scan ends at an occurrence right after the previous one.
           Row{"ab", "abab,ab", false},
           Row{"aa", "aaaa,aa", true},
           Row{"aa", "x,aaa,aa", true},
           Row{"bob", "", false},
           Row{"bob", "bo", false},
           Row{"BoB", "!bOb?", true},
           Row{"bob", "bob ", true},
           Row{"bob", " bob", false},
           // The ends of the line count as full stops, also inside the word.
           Row{".bob", "bob!", false},
           Row{"bob.", "x,bob", false},
           Row{"b.b", "b.b", true},
           Row{".", "", false},
           Row{"bob", std::string(9000, 'x') + ",bob", true},
           Row{"bob", std::string(9000, 'b') + "o", false},
       }) {
    EXPECT_EQ(ContainsPunctuatedWord(r.word, r.text), r.in) << r.word << " in " << r.text;
  }
  // The word at every place of a longer line, either case, with look-alikes
  // before it: found only where punctuation frames it.
  for (size_t at = 0; at < 40; ++at) {
    // The lead moves the match one place further each round. It also holds the word itself after a
    // blank, which must not count and must not end the search before the framed one is reached.
    const std::string lead = std::string(at, 'b') + "Bo bOt7 ";
    EXPECT_TRUE(ContainsPunctuatedWord("Bot7", lead + ",boT7! and more words here")) << at;
    EXPECT_TRUE(ContainsPunctuatedWord("Bot7", lead + "and more words here,BOT7")) << at;
    EXPECT_FALSE(ContainsPunctuatedWord("Bot7", lead + ",Bot77 and more words here")) << at;
    EXPECT_FALSE(ContainsPunctuatedWord("Bot7", lead + "and more words here Bot7")) << at;
    // The same with a word that begins with a digit, where case folding has nothing to do for the
    // first byte.
    EXPECT_TRUE(ContainsPunctuatedWord("7up", std::string(at, '8') + ",7UP.")) << at;
  }
}

TEST(RecognisersTest, ArgumentShapes) {
  struct Row { std::string text; bool bracketed, quoted, plain; };
  for (const Row& r : {
           // Brackets and quotes need something between them. A text can fail all three tests,
           // such as "[a" or a word with a quote inside, so not being bracketed or quoted does not
           // make it a plain word.
           Row{"", false, false, false},
           Row{"[]", false, false, false},
           Row{"[a]", true, false, false},
           Row{"[a", false, false, false},
           Row{"\"\"", false, false, false},
           Row{"\"a\"", false, true, false},
           Row{"bo\"b", false, false, false},
           Row{"a]", false, false, false},
           Row{"bob", false, false, true},
           Row{"x", false, false, true},
       }) {
    EXPECT_EQ(IsBracketedText(r.text), r.bracketed) << r.text;
    EXPECT_EQ(IsQuotedText(r.text), r.quoted) << r.text;
    EXPECT_EQ(IsPlainWord(r.text), r.plain) << r.text;
  }
}

TEST(RecognisersTest, AbbreviateText) {
  EXPECT_EQ(AbbreviateText("Active Worlds"), "AW");
  EXPECT_EQ(AbbreviateText("active worlds"), "aw");
  // A capital inside a word counts like the start of a new one, and digits are kept, so this gives
  // three characters.
  EXPECT_EQ(AbbreviateText("AlphaWorld 2"), "AW2");
  // The first letter and the digits are kept, and the small letter after them is dropped.
  EXPECT_EQ(AbbreviateText("x42y"), "x42");
  EXPECT_EQ(AbbreviateText(""), "");
}

// ---- numbers, flags and lists ------------------------------------------------------

TEST(NumberTextTest, TrimTrailingZeros) {
  struct Row { std::string in, out; };
  // One zero always stays behind the point, so "2.000" ends as "2.0". Without a point the zeros
  // belong to the number and "100" is left alone. Blanks at the end are dropped first.
  for (const Row& r : {Row{"1.500", "1.5"}, Row{"2.000", "2.0"}, Row{"100", "100"}, Row{"1.50  ", "1.5"},
                       Row{"10.0", "10.0"}, Row{"0.10", "0.1"}, Row{"", ""}}) {
    EXPECT_EQ(TrimTrailingZeros(r.in), r.out) << r.in;
  }
}

TEST(NumberTextTest, FormatDecimals) {
  EXPECT_EQ(FormatDecimals(1.5, 3, false), "1.500");
  EXPECT_EQ(FormatDecimals(1.5, 3, true), "1.5");
  EXPECT_EQ(FormatDecimals(2, 2, true), "2.0");
  // 0.125 is exact in binary and so a true tie. It is rounded away from zero, on both sides of
  // zero, where rounding to the even digit would give 0.12.
  EXPECT_EQ(FormatDecimals(0.125, 2, false), "0.13");
  EXPECT_EQ(FormatDecimals(-0.125, 2, false), "-0.13");
  // With no decimals there is no point, so trimming has nothing to remove.
  EXPECT_EQ(FormatDecimals(3, 0, true), "3");
}

TEST(FlagsTest, ParseBoolWord) {
  bool value = false;
  // Blanks around the word and its case are ignored. The result only says whether the word was
  // known; the flag itself comes back through value.
  EXPECT_TRUE(ParseBoolWord(" ON ", "on", "off", value));
  EXPECT_TRUE(value);
  EXPECT_TRUE(ParseBoolWord("Off", "on", "off", value));
  EXPECT_FALSE(value);
  // Set to true so that an unknown word can be seen to leave it alone. A caller can therefore put
  // its default in first.
  value = true;
  EXPECT_FALSE(ParseBoolWord("maybe", "on", "off", value));
  EXPECT_TRUE(value);
  EXPECT_TRUE(ParseBoolWord("0", "-1", "0", value));
  EXPECT_FALSE(value);
}

TEST(FlagsTest, TextToBool) {
  struct Row { std::string text; bool value; };
  // Only the trimmed text "0" and blank text are false. The text is not read as a number, which is
  // why "00" is true.
  for (const Row& r : {Row{"00", true}, Row{" 0 ", false}, Row{"0", false}, Row{"", false}, Row{"  ", false},
                       Row{"-1", true}, Row{"x", true}}) {
    EXPECT_EQ(TextToBool(r.text), r.value) << "'" << r.text << "'";
  }
}

TEST(FlagsTest, FlagTexts) {
  // True is written as -1, as is any integer other than 0, so code that reads these back should
  // test against 0 and not against 1.
  EXPECT_EQ(BoolToText(true), "-1");
  EXPECT_EQ(BoolToText(false), "0");
  EXPECT_EQ(IntFlagToText(5), "-1");
  EXPECT_EQ(IntFlagToText(0), "0");
  EXPECT_EQ(BoolToInt(true), -1);
  EXPECT_EQ(BoolToInt(false), 0);
  EXPECT_EQ(IntIfTrue(true, 7), 7);
  EXPECT_EQ(IntIfTrue(false, 7), 0);
}

TEST(PackingTest, Colours) {
  // Red is the lowest byte, so 1, 2, 3 packs to 030201 in hex.
  EXPECT_EQ(MakeColor(1, 2, 3), 0x030201);
  EXPECT_EQ(ColorRed(0x030201), 1);
  EXPECT_EQ(ColorGreen(0x030201), 2);
  EXPECT_EQ(ColorBlue(0x030201), 3);
  // With all bits set each part must come out as 255, and not as a negative number from the sign.
  EXPECT_EQ(ColorRed(-1), 255);
  EXPECT_EQ(ColorBlue(-1), 255);
  // Holds the setter as a function pointer, so that one loop can check all three.
  struct Row { std::int32_t (*with)(std::int32_t, std::int32_t); std::int32_t color, value; std::uint32_t out; };
  for (const Row& r : {
           // Only the low eight bits of the value are used: -1 gives FF, 256 gives 00 and -255
           // gives 01. What is cut off must not spill into the neighbouring colour.
           Row{ColorWithRed, 0x030201, -1, 0x0302FF},
           Row{ColorWithRed, 0x030201, 256, 0x030200},
           Row{ColorWithGreen, 0x030201, 256, 0x030001},
           Row{ColorWithGreen, 0x030201, -255, 0x030101},
           Row{ColorWithBlue, 0, 257, 0x010000},
           Row{ColorWithBlue, 0, -256, 0},
           Row{ColorWithRed, -1, 0, 0xFFFFFF00u},
       }) {
    EXPECT_EQ(static_cast<std::uint32_t>(r.with(r.color, r.value)), r.out) << r.color << " with " << r.value;
  }
}

TEST(PackingTest, Words) {
  struct Row { std::uint32_t value; std::int32_t high, low; };
  // Both halves are signed: 8000 reads as -32768 and FFFE as -2. When they are joined again, the
  // sign of a negative low half must not reach the high half, so 1 and -1 give 0001FFFF.
  for (const Row& r : {Row{0x7FFF8000u, 32767, -32768}, Row{0xFFFFFFFFu, -1, -1}, Row{0x0001FFFFu, 1, -1},
                       Row{0xFFFE0005u, -2, 5}, Row{0, 0, 0}}) {
    std::int32_t high = 99, low = 99;
    SplitLongToWords(static_cast<std::int32_t>(r.value), high, low);
    EXPECT_EQ(high, r.high) << std::hex << r.value;
    EXPECT_EQ(low, r.low) << std::hex << r.value;
    EXPECT_EQ(static_cast<std::uint32_t>(MakeLongFromWords(r.high, r.low)), r.value) << std::hex << r.value;
  }
  // Only the lower 16 bits of the low word count.
  EXPECT_EQ(MakeLongFromWords(1, 0x12345), 0x12345);
}

TEST(NameValueTest, SetNameValueKeepsEmptyValues) {
  TStringList list;
  // Unlike SetValue on the list, an empty value keeps the line as "a=", and for a missing name it
  // adds "d=". "c" has no equals sign, so it has no name to be found by. An empty name or a null
  // list does nothing.
  for (const char* s : {"a=1", "B=2", "c"}) list.Add(s);
  SetNameValue(&list, "b", "3");
  SetNameValue(&list, "a", "");
  SetNameValue(&list, "d", "");
  SetNameValue(&list, "", "x");
  SetNameValue(nullptr, "a", "x");
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  EXPECT_EQ(lines, (std::vector<std::string>{"a=", "b=3", "c", "d="}));
  EXPECT_TRUE(HasName("A", &list));
  EXPECT_TRUE(HasName("d", &list));
  EXPECT_FALSE(HasName("c", &list));
  EXPECT_FALSE(HasName("", &list));
  EXPECT_FALSE(HasName("a", nullptr));
}

TEST(NameValueTest, SetNameValueOnASortedListKeepsOrderAndObject) {
  struct Tag : TObject {};
  Tag tag;
  TStringList list;
  list.SetSorted(true);
  list.Add("b=1");
  list.AddObject("m=2", &tag);
  list.Add("x=3");
  // Only the spelling of the name changes, so the line keeps its place between "b" and "x", and
  // the attached object must move to the new text.
  SetNameValue(&list, "M", "9");
  SetNameValue(&list, "a", "0");
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0], "a=0");
  // "a=0" was added in front, which moves this line from index 1 to 2.
  EXPECT_EQ(list[2], "M=9");
  EXPECT_EQ(list.Objects(2), &tag);
}

TEST(ListTest, ShuffleStringsKeepsTheLinesDropsTheObjects) {
  struct Tag : TObject {};
  Tag tag;
  TStringList list;
  // The remainder by 15 repeats five of the lines, so a multiset is needed to see that no copy is
  // lost or doubled.
  std::multiset<std::string> before;
  for (int i = 0; i < 20; ++i) {
    list.AddObject("line" + std::to_string(i % 15), &tag);
    before.insert("line" + std::to_string(i % 15));
  }
  // The objects are dropped and not freed: tag lives on the stack and is attached to each line.
  ShuffleStrings(list);
  std::multiset<std::string> after;
  for (int i = 0; i < list.Count(); ++i) {
    after.insert(list[i]);
    EXPECT_EQ(list.Objects(i), nullptr);
  }
  EXPECT_EQ(after, before);
}

// Each step takes a randomly chosen one of the lines still remaining, in list
// order: the same seed gives the order that rule gives.
TEST(ListTest, ShuffleStringsTakesRemainingLinesInTurn) {
  // Includes the empty list and a single line, where there is nothing to choose.
  for (int n : {0, 1, 2, 7, 64, 1000}) {
    TStringList list;
    std::vector<std::string> remaining;
    for (int i = 0; i < n; ++i) {
      list.Add("line" + std::to_string(i));
      remaining.push_back("line" + std::to_string(i));
    }
    // The same seed is set again before the real shuffle, so both draw the same numbers. An extra
    // draw inside either one would shift all later picks.
    SetRandomSeed(99 + n);
    std::vector<std::string> expected;
    while (!remaining.empty()) {
      // Draws from the lines still left, so the range shrinks by one with each step. Erasing keeps
      // the others in list order, which the rule depends on.
      const auto pick = static_cast<size_t>(RandomInt(static_cast<std::int64_t>(remaining.size())));
      expected.push_back(remaining[pick]);
      remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(pick));
    }
    SetRandomSeed(99 + n);
    ShuffleStrings(list);
    ASSERT_EQ(list.Count(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(list[i], expected[static_cast<size_t>(i)]) << n << " " << i;
  }
}

TEST(ListTest, ShuffleStringsIsUniform) {
  std::map<std::string, int> seen;
  // Three lines have six orders, so each is expected about 1000 times. The allowed 200 either way
  // is roughly seven standard deviations, wide enough for any seed, since none is set here.
  const int kRounds = 6000;
  for (int round = 0; round < kRounds; ++round) {
    TStringList list;
    list.SetCommaText("a,b,c");
    ShuffleStrings(list);
    seen[list.CommaText()]++;
  }
  // All six orders have to occur before their counts are compared, as a missing one would not be
  // in the map.
  ASSERT_EQ(seen.size(), 6u);
  for (const auto& [order, count] : seen) {
    EXPECT_GT(count, kRounds / 6 - 200) << order;
    EXPECT_LT(count, kRounds / 6 + 200) << order;
  }
}

TEST(TextTest, PCharMax255) {
  EXPECT_EQ(PCharMax255(std::string(300, 'x')), std::string(255, 'x'));
  EXPECT_EQ(PCharMax255("short"), "short");
  // A NUL does not end the text here: all three bytes are kept.
  EXPECT_EQ(PCharMax255("a\0b"s).size(), 3u);
}

}  // namespace
}  // namespace text_test
}  // namespace qv
