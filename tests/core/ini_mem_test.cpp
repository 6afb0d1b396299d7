#include "core/ini_mem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace qv {
namespace ini_mem_test {
namespace {

TEST(IniMem, LaterKeysReplaceAndEmptyValuesWriteNothing) {
  qvtest::TempDir dir;
  TqvIniMem ini;
  ASSERT_TRUE(ini.LoadFromFile(dir.Write("a.ini", "[A]\r\nx = 1\nx=2\ny=\n")));
  ASSERT_EQ(ini.SectionCount(), 1);
  TStringList* a = ini.FindSection("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Text(), "x=2\r\n");
}

TEST(IniMem, MergeRules) {
  TqvIniMem ini;
  // Lines before the first header are skipped; an empty header stops
  // collecting; comments are keys like any other; short lines are skipped.
  ASSERT_TRUE(ini.MergeFromText(
      "stray=1\n[ Main ]\n; note = kept\nk=v\n=novalue\nz\n[]\nlost=1\n[main]\nk=w\nk2=\"q\"\n[B]\nb=1\nb=\n"));
  EXPECT_EQ(ini.ReadSections(), "Main,B");
  EXPECT_EQ(ini.FindSection("Main")->Text(), "; note=kept\r\nk=w\r\nk2=\"q\"\r\n");
  EXPECT_EQ(ini.ReadString("MAIN", "K2", "-"), "\"q\"");
  EXPECT_EQ(ini.ReadString("Main", "; note", "-"), "kept");
  EXPECT_EQ(ini.FindSection("B")->Count(), 0);
  EXPECT_EQ(ini.ReadSection("main"), "\"; note\",k,k2");
  EXPECT_EQ(ini.ReadSection("B"), "");
  EXPECT_EQ(ini.ReadSection("none"), "");

  // Nothing to count: false, and the store is unchanged.
  EXPECT_FALSE(ini.MergeFromText("[C]\n"));
  EXPECT_EQ(ini.ReadSections(), "Main,B,C");
  EXPECT_FALSE(ini.MergeFromFile("/nonexistent/file.ini"));
  EXPECT_EQ(ini.SectionCount(), 3);

  // A merge adds new sections after the old ones and overwrites equal keys in place.
  ASSERT_TRUE(ini.MergeFromText("[D]\nd=1\n[MAIN]\nK=again\nnew=1\n"));
  EXPECT_EQ(ini.ReadSections(), "Main,B,C,D");
  EXPECT_EQ(ini.FindSection("Main")->Text(), "; note=kept\r\nK=again\r\nk2=\"q\"\r\nnew=1\r\n");
}

TEST(IniMem, TypedReads) {
  TqvIniMem ini;
  ini.WriteString("S", "int", "12");
  ini.WriteString("S", "bad", "12abc");
  ini.WriteString("S", "minus", "-1");
  ini.WriteString("S", "zero", "0");
  ini.WriteString("S", "yes", "yes");
  ini.WriteString("S", "float", "2.50");
  struct Case {
    const char* key;
    std::int32_t integer;
    bool flag;
    double number;
  };
  const Case cases[] = {
      {"int", 12, true, 12.0},  {"bad", 7, false, 0.5},   {"minus", -1, true, -1.0},
      {"zero", 0, false, 0.0},  {"yes", 7, false, 0.5},   {"float", 7, false, 2.5},
      {"missing", 7, false, 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.ReadInteger("s", c.key, 7), c.integer) << c.key;
    EXPECT_EQ(ini.ReadBool("s", c.key, false), c.flag) << c.key;
    EXPECT_EQ(ini.ReadFloat("s", c.key, 0.5), c.number) << c.key;
  }
  EXPECT_TRUE(ini.ReadBool("S", "yes", true));
  EXPECT_EQ(ini.ReadString("nosection", "int", "d"), "d");
}

TEST(IniMem, TypedWrites) {
  TqvIniMem ini;
  ini.WriteInteger("W", "i", -9000000000LL);
  ini.WriteFloat("W", "f", 0.1 + 0.2);
  ini.WriteFloat("W", "g", 1e20);
  ini.WriteBool("W", "t", true);
  ini.WriteBool("W", "n", false);
  ini.WriteString("W", "t", "");
  EXPECT_EQ(ini.FindSection("w")->Text(), "i=-9000000000\r\nf=0.3\r\ng=1E20\r\nn=0\r\n");
  ini.EraseSection(" w ");
  EXPECT_EQ(ini.FindSection("W"), nullptr);
  ini.EraseSection("W");
  ini.GetOrAddSection(" X ");
  EXPECT_EQ(ini.ReadSections(), "X");
  ini.Clear();
  EXPECT_EQ(ini.SectionCount(), 0);
}

TEST(IniMem, SaveLoadRoundTripAndMerge) {
  qvtest::TempDir dir;
  TqvIniMem ini;
  ini.WriteString("Main", "name", "Guide");
  ini.WriteFloat("Main", "speed", 1.25);
  ini.WriteString("Other", "k", "a=b");
  std::string file = dir.File("round.ini");
  ASSERT_TRUE(ini.SaveToFile(file));
  EXPECT_EQ(dir.Read("round.ini"), "[Main]\r\nname=Guide\r\nspeed=1.25\r\n\r\n[Other]\r\nk=a=b\r\n\r\n");

  TqvIniMem again;
  again.WriteString("Gone", "x", "1");
  ASSERT_TRUE(again.LoadFromFile(file));
  EXPECT_EQ(again.Text(), ini.Text());
  EXPECT_EQ(again.ReadString("other", "K", ""), "a=b");

  // Merging another file adds its sections after these and overwrites equal keys.
  ASSERT_TRUE(again.MergeFromFile(dir.Write("more.ini", "[Extra]\ne=1\n[main]\nname=Host\n")));
  EXPECT_EQ(again.ReadSections(), "Main,Other,Extra");
  EXPECT_EQ(again.ReadString("Main", "name", ""), "Host");
  EXPECT_EQ(again.ReadFloat("Main", "speed", 0), 1.25);

  // A missing file: LoadFromFile empties the store, MergeFromFile leaves it.
  EXPECT_FALSE(again.MergeFromFile(dir.File("missing.ini")));
  EXPECT_EQ(again.SectionCount(), 3);
  EXPECT_FALSE(again.LoadFromFile(dir.File("missing.ini")));
  EXPECT_EQ(again.SectionCount(), 0);
}

TEST(IniMem, SaveReplacesTheFileWholeAndWritesThroughALink) {
  qvtest::TempDir dir;
  TqvIniMem ini;
  ini.WriteString("A", "k", "v");
  std::string target = dir.Write("real.ini", "old contents that are longer than the new ones\r\n");
  std::string link = dir.File("link.ini");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(ini.SaveToFile(link));
  char buffer[256] = {};
  ASSERT_GT(::readlink(link.c_str(), buffer, sizeof buffer - 1), 0);
  EXPECT_EQ(std::string(buffer), target);
  EXPECT_EQ(dir.Read("real.ini"), "[A]\r\nk=v\r\n\r\n");

  // A target that cannot be written leaves what is there and says false.
  std::string blocked = dir.File("folder.ini");
  ASSERT_EQ(::mkdir(blocked.c_str(), 0755), 0);
  EXPECT_FALSE(ini.SaveToFile(blocked));
  EXPECT_FALSE(ini.SaveToFile(dir.File("no/such/folder/x.ini")));
}

TEST(IniMem, ARemovedKeyWrittenAgainGoesToTheEnd) {
  TqvIniMem ini;
  TStringList* s = ini.GetOrAddSection("S");
  // Two lines of one name can only come from outside the name/value rule.
  s->Add("x=1");
  s->Add("y=1");
  s->Add("x=2");
  ASSERT_TRUE(ini.MergeFromText("[S]\nX=\nx=3\ny=\nz=1\nY=4\nx=\nx=5\n"));
  EXPECT_EQ(s->Text(), "z=1\r\nY=4\r\nx=5\r\n");
}

TEST(IniMem, MergingAFileWritesItsKeysOneByOne) {
  // The merge keeps look-ups cheap for large files; it must end exactly where
  // writing each key line in turn ends.
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % range;
  };
  const char* const keys[] = {"a", "A", "b", "B", "cc", "Cc", "d", "e"};
  const char* const sections[] = {"S", "s", "T", "U"};
  TqvIniMem merged, written;
  merged.WriteString("S", "b", "old");
  written.WriteString("S", "b", "old");
  std::string text;
  std::string current;
  for (int i = 0; i < 3000; ++i) {
    if (next(10) == 0) {
      current = sections[next(4)];
      text += "[" + current + "]\n";
      written.GetOrAddSection(current);
      continue;
    }
    std::string key = keys[next(8)];
    std::string value = next(3) == 0 ? "" : std::to_string(i);
    text += key + "=" + value + "\n";
    if (!current.empty()) written.WriteString(current, key, value);
  }
  merged.MergeFromText(text);
  EXPECT_EQ(merged.Text(), written.Text());
}

// The byte count follows every change the methods make, as a recount finds it.
// The store is measured as the text it saves, so a store kept within a limit
// saves to a file that a load within the same limit takes back.
TEST(IniMem, SizeFollowsTheSavedTextThroughEveryChange) {
  TqvIniMem ini;
  auto check = [&ini](const char* step) {
    const std::string text = ini.Text();
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(ini.Bytes(), text.size()) << step;
    EXPECT_EQ(ini.LineCount(), lines) << step;
    const TqvIniMem::TextSize kept = ini.Size();
    ini.Recount();
    EXPECT_EQ(ini.Bytes(), kept.bytes) << step;
    EXPECT_EQ(ini.LineCount(), kept.lines) << step;
    // Read back as a file, the saved text measures the same.
    const TqvIniMem::TextSize again = TqvIniMem::MergeSize(text);
    EXPECT_EQ(again.bytes, text.size()) << step;
    EXPECT_EQ(again.lines, lines) << step;
  };
  ini.WriteString(" Sec ", "k", "value");
  check("first key");
  ini.WriteString("sec", "K", "v");
  check("replaced");
  ini.WriteString("sec", "k", "");
  check("removed");
  ini.WriteInteger("other", "n", -12);
  check("second section");
  ASSERT_TRUE(ini.MergeFromText("[sec]\nx=1\n[third]\ny=22\n"));
  check("merged");
  ini.EraseSection("OTHER");
  check("erased");
  ini.Clear();
  EXPECT_EQ(ini.Bytes(), 0u);
  EXPECT_EQ(ini.LineCount(), 0u);
}

// What a merge adds is never more than MergeSize says, whatever the file's
// line ends, blanks, repeats and skipped lines.
TEST(IniMem, MergeSizeBoundsWhatAMergeAdds) {
  const char* const texts[] = {
      "[a]\nk=v\n",
      "stray=1\n[ Main ]\n  key  =  value  \r\n=novalue\nz\n[]\nlost=1\n",
      "[a]\rk=1\rk=2\r[A]\rk=3\rempty=\r",
      "[x]\r\n[x]\r\n[y]\r\nq=1\r\n\r\n",
  };
  for (const char* text : texts) {
    for (const char* before : {"", "[a]\r\nk=old value\r\n[b]\r\nz=1\r\n"}) {
      TqvIniMem ini;
      ini.MergeFromText(before);
      const TqvIniMem::TextSize was = ini.Size();
      const TqvIniMem::TextSize bound = TqvIniMem::MergeSize(text);
      ini.MergeFromText(text);
      EXPECT_LE(ini.Bytes(), was.bytes + bound.bytes) << text << " after " << before;
      EXPECT_LE(ini.LineCount(), was.lines + bound.lines) << text << " after " << before;
      EXPECT_EQ(ini.Bytes(), ini.Text().size()) << text << " after " << before;
    }
  }
}

}  // namespace
}  // namespace ini_mem_test
}  // namespace qv
