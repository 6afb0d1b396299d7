/*
 * Checks keys that carry a number after a prefix, and longer texts stored in pieces under such
 * keys. Each test loads a TIniFile from literal text, reads or rewrites it through the functions
 * under test, then compares the values or the resulting text. The stored count only limits which
 * numbers matter: even at 2147483647, just the keys that exist may be read or blanked.
 */
#include "core/numbered_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ini_file.h"
#include "core/string_list.h"

namespace qv {
namespace numbered_keys_test {
namespace {

// Turns each key into text such as 3=c, so one vector comparison covers number, value and order.
std::vector<std::string> Numbers(const std::vector<TNumberedKey>& keys) {
  std::vector<std::string> out;
  for (const TNumberedKey& k : keys) out.push_back(std::to_string(k.Number) + "=" + k.Value);
  return out;
}

int KeyCount(const TIniFile& ini, const std::string& section) {
  TStringList keys;
  ini.ReadSection(section, keys);
  return keys.Count();
}

// A number counts only when written plainly from 1 up, so f01, f+2, f2x, f0 and f-1 are passed
// over. The prefix ignores case: F1 is number 1, loses its quotes, and wins over the later f1.
TEST(NumberedKeysTest, OnlyKeysPresentUpToTheCountAreRead) {
  TIniFile ini;
  ini.SetText(
      "[D]\r\nf3=c\r\nF1=\"a\"\r\nf01=leading zero\r\nf+2=sign\r\nf2x=tail\r\nf=bare\r\nf2147483647=far\r\n"
      "f1=repeated\r\nf0=zero\r\nf-1=negative\r\n");
  struct Row {
    std::int32_t count;
    std::vector<std::string> expected;
  };
  // The section lists f3 before F1, yet the result is in number order.
  for (const Row& r : {Row{0, {}}, Row{-5, {}}, Row{1, {"1=a"}}, Row{3, {"1=a", "3=c"}},
                       Row{2147483647, {"1=a", "3=c", "2147483647=far"}}}) {
    EXPECT_EQ(Numbers(ReadNumberedKeys(ini, "D", "f", r.count)), r.expected) << r.count;
  }
  EXPECT_TRUE(ReadNumberedKeys(ini, "Missing", "f", 10).empty());
}

TEST(NumberedKeysTest, BlankingNeverAddsAKey) {
  TIniFile ini;
  ini.SetText("[D]\r\nCount=2147483647\r\nf1=a\r\nf7=b\r\n");
  BlankNumberedKeys(ini, "D", "f", 2147483647, "");
  EXPECT_EQ(ini.Text(), "[D]\r\nCount=2147483647\r\nf1=\r\nf7=\r\n");
  BlankNumberedKeys(ini, "Other", "f", 5, "");
  EXPECT_FALSE(ini.SectionExists("Other"));
}

TEST(PiecedTextTest, AHugeCountReadsAndWritesOnlyThePiecesPresent) {
  TIniFile ini;
  ini.SetText("[Bot1]\r\nAnnounceCount=2147483647\r\nAnnounce2147483647=far away\r\nAnnounce1=Hello\r\n");
  // Pieces join in number order with one space between them, although the file holds the last one
  // first.
  EXPECT_EQ(ReadPiecedText(ini, "Bot1", "AnnounceCount", "Announce"), "Hello far away");
  WritePiecedText(ini, "Bot1", "AnnounceCount", "Announce", "Hi", 250);
  // The piece beyond the new count is blanked in place, not deleted.
  EXPECT_EQ(ini.Text(), "[Bot1]\r\nAnnounceCount=1\r\nAnnounce2147483647=\"\"\r\nAnnounce1=Hi\r\n");
  EXPECT_EQ(ReadPiecedText(ini, "Bot1", "AnnounceCount", "Announce"), "Hi");
}

TEST(PiecedTextTest, CountZeroUsesTheUnnumberedKeyAndPiecesAreCutAtBreaks) {
  TIniFile ini;
  ini.SetText("[S]\r\nAnnounce=one two three\r\n");
  EXPECT_EQ(ReadPiecedText(ini, "S", "AnnounceCount", "Announce"), "one two three");
  // With a limit of 8, "one two" (7 characters) fits but "one two three" does not; the space at
  // the cut is dropped and reading restores it.
  WritePiecedText(ini, "S", "AnnounceCount", "Announce", "one two three", 8);
  EXPECT_EQ(ini.ReadString("S", "AnnounceCount", ""), "2");
  EXPECT_EQ(ini.ReadString("S", "Announce1", ""), "one two");
  EXPECT_EQ(ini.ReadString("S", "Announce2", ""), "three");
  EXPECT_EQ(ini.ReadString("S", "Announce", ""), "one two three");  // never written
  EXPECT_EQ(ReadPiecedText(ini, "S", "AnnounceCount", "Announce"), "one two three");
  // An empty text: the old pieces become empty quoted values, and since the
  // unnumbered key still holds words, one empty piece keeps the text empty.
  WritePiecedText(ini, "S", "AnnounceCount", "Announce", "", 8);
  EXPECT_EQ(ini.ReadString("S", "AnnounceCount", ""), "1");
  // Announce, AnnounceCount, Announce1 and Announce2: blanking removed no key.
  EXPECT_EQ(KeyCount(ini, "S"), 4);
  EXPECT_NE(ini.Text().find("Announce2=\"\""), std::string::npos);
  EXPECT_EQ(ini.ReadString("S", "Announce", ""), "one two three");
  EXPECT_EQ(ReadPiecedText(ini, "S", "AnnounceCount", "Announce"), "");
  const std::string once = ini.Text();
  WritePiecedText(ini, "S", "AnnounceCount", "Announce", ReadPiecedText(ini, "S", "AnnounceCount", "Announce"), 8);
  EXPECT_EQ(ini.Text(), once);
}

TEST(PiecedTextTest, AnEmptyTextWithoutAnUnnumberedKeyWritesNoPiece) {
  TIniFile ini;
  ini.SetText("[S]\r\nAnnounceCount=1\r\nAnnounce=  \r\n");
  WritePiecedText(ini, "S", "AnnounceCount", "Announce", "", 8);
  // An unnumbered key holding only blanks has no words to hide, so the count can drop to 0.
  EXPECT_EQ(ini.ReadString("S", "AnnounceCount", ""), "0");
  EXPECT_EQ(ini.ReadString("S", "Announce1", "absent"), "absent");
}

}  // namespace
}  // namespace numbered_keys_test
}  // namespace qv
