/*
 * Checks how TIniFile parses, looks up, edits and saves INI text, and what it reports about text
 * that its lookups do not reach. Text enters through SetText or through a path given to the
 * constructor; edits stay in memory until UpdateFile or WriteBackIniFile saves them. A file that
 * exists but could not be loaded is marked as failed, and that mark blocks later saves so the
 * content on disk survives. The file tests work in a temporary folder and compare whole contents
 * byte for byte, line ends included.
 */
#include "core/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/file_io.h"
#include "core/string_list.h"
#include "support/temp_dir.h"

namespace qv {
namespace ini_file_test {
namespace {

// Mixes the three line ends, CR LF, LF and CR alone, with quoted values, spaces inside a header, a
// repeated key and a section repeated in another case.
const char* kSample =
    "; settings\r\n"
    "[Parameters]\n"
    "Title = \"My Bots\" \n"
    "BotCount=4\r"
    "Flag=yes\r\n"
    "[ Bot1 ]\r\n"
    "Name='Guide'\r\n"
    "Name=Second\r\n"
    "\r\n"
    "[parameters]\r\n"
    "Title=ignored duplicate section\r\n";

TEST(IniFileTest, ProfileStringReadRules) {
  TIniFile ini;
  ini.SetText(kSample);
  // Section and key match in any case, the first of two equal sections answers, and the quotes and
  // outer spaces are dropped from the value.
  EXPECT_EQ(ini.ReadString("PARAMETERS", "title", "x"), "My Bots");
  EXPECT_EQ(ini.ReadInteger("Parameters", "BotCount", 3), 4);
  EXPECT_EQ(ini.ReadInteger("Parameters", "Missing", 3), 3);
  // Asked with both fallbacks, since one alone could not tell a parsed value from the fallback.
  EXPECT_TRUE(ini.ReadBool("Parameters", "Flag", true));  // not an integer: the fallback
  EXPECT_FALSE(ini.ReadBool("Parameters", "Flag", false));
  EXPECT_EQ(ini.ReadString("bot1", "NAME", ""), "Guide");  // first of repeated keys
  EXPECT_FALSE(ini.SectionExists("Bot2"));
  TStringList sections;
  ini.ReadSections(sections);
  // Repeated sections are listed too, spelt as in the text but without the spaces inside the
  // brackets.
  EXPECT_EQ(sections.CommaText(), "Parameters,Bot1,parameters");
}

TEST(IniFileTest, WritesKeepOrderAndComments) {
  TIniFile ini;
  ini.SetText(kSample);
  ini.WriteString("Parameters", "BotCount", "2");
  ini.WriteString("Bot1", "Owner", "7");
  ini.WriteString("New", "Key", "v");
  ini.DeleteKey("Parameters", "Flag");
  // Line ends all become CR LF and the header of Bot1 loses its inner spaces, but the untouched
  // Title line keeps its spaces and quotes. Owner goes in before the blank line, and the unknown
  // section is added at the end.
  EXPECT_EQ(ini.Text(),
            "; settings\r\n"
            "[Parameters]\r\n"
            "Title = \"My Bots\" \r\n"
            "BotCount=2\r\n"
            "[Bot1]\r\n"
            "Name='Guide'\r\n"
            "Name=Second\r\n"
            "Owner=7\r\n"
            "\r\n"
            "[parameters]\r\n"
            "Title=ignored duplicate section\r\n"
            "[New]\r\n"
            "Key=v\r\n");
}

TEST(IniFileTest, FlushesOnceAndOnlyWhenChanged) {
  qvtest::TempDir dir;
  std::string path = dir.Write("q.ini", "[A]\r\nx=1\r\n");
  TIniFile ini(path);
  EXPECT_FALSE(ini.Modified());
  ini.WriteString("A", "x", "1");
  // Writing the value that is already there does not count as a change.
  EXPECT_FALSE(ini.Modified());
  ini.WriteInteger("A", "y", -5);
  ini.WriteBool("A", "z", true);
  EXPECT_EQ(dir.Read("q.ini"), "[A]\r\nx=1\r\n");  // nothing on disk before the flush
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(dir.Read("q.ini"), "[A]\r\nx=1\r\ny=-5\r\nz=1\r\n");
  TIniFile missing(dir.File("none.ini"));
  EXPECT_EQ(missing.ReadString("A", "x", "d"), "d");
  // UpdateFile does not make missing folders; it returns false.
  TIniFile bad(dir.File("no/such/dir/x.ini"));
  bad.WriteString("A", "x", "1");
  EXPECT_FALSE(bad.UpdateFile());
}

TEST(IniFileTest, NewKeysGoBeforeTheCommentsThatIntroduceTheNextSection) {
  TIniFile ini;
  ini.SetText(
      "; The crew.\r\n"
      "[Parameters]\r\n"
      "; how many\r\n"
      "BotCount=2\r\n"
      "\r\n"
      "; The guide of the Park.\r\n"
      "# and its friend\r\n"
      "[Bot1]\r\n"
      "BotName=Guide\r\n"
      "; trailing note\r\n");
  // The key goes after the last key of its section, not before the next header; otherwise it would
  // split the comment about Bot1 from that section.
  ini.WriteString("Parameters", "TimerInterval", "512");
  // The same rule holds in the last section: the trailing note stays below the new key.
  ini.WriteString("Bot1", "World", "Park");
  ini.WriteString("Empty", "x", "1");
  EXPECT_EQ(ini.Text(),
            "; The crew.\r\n"
            "[Parameters]\r\n"
            "; how many\r\n"
            "BotCount=2\r\n"
            "TimerInterval=512\r\n"
            "\r\n"
            "; The guide of the Park.\r\n"
            "# and its friend\r\n"
            "[Bot1]\r\n"
            "BotName=Guide\r\n"
            "World=Park\r\n"
            "; trailing note\r\n"
            "[Empty]\r\n"
            "x=1\r\n");
  // A section holding only comments gets its keys right after its header.
  ini.SetText("[A]\r\n; only a note\r\n[B]\r\n");
  // With no key to follow, the header is the only anchor, so the note moves below the new key.
  ini.WriteString("A", "k", "v");
  EXPECT_EQ(ini.Text(), "[A]\r\nk=v\r\n; only a note\r\n[B]\r\n");
}

TEST(IniFileTest, LookupsStayRightAfterDeletesAndErasedSections) {
  TIniFile ini;
  ini.SetText("[A]\r\nx=1\r\ny=2\r\nX=3\r\n[B]\r\nz=1\r\n[a]\r\nx=9\r\n");
  // Only the first match is removed, so X=3, hidden until now by x=1, becomes the answer.
  ini.DeleteKey("A", "x");  // the first x goes; the repeated one is found now
  EXPECT_EQ(ini.ReadString("A", "x", ""), "3");
  ini.WriteString("A", "w", "4");
  EXPECT_EQ(ini.ReadString("A", "w", ""), "4");
  EXPECT_EQ(ini.ReadString("A", "y", ""), "2");
  // The name matches [A] in any case and takes only that first section with its keys; [a] stays
  // and answers for both spellings.
  ini.EraseSection("a");  // the first [A]; the repeated section takes over
  EXPECT_EQ(ini.ReadString("A", "x", ""), "9");
  EXPECT_EQ(ini.ReadString("B", "z", ""), "1");
  ini.EraseSection("B");
  EXPECT_FALSE(ini.SectionExists("B"));
  EXPECT_EQ(ini.Text(), "[a]\r\nx=9\r\n");
}

TEST(IniFileTest, AByteOrderMarkIsSkippedAndKept) {
  TIniFile ini;
  ini.SetText("\xEF\xBB\xBF[Head]\r\nType=Chat\r\n");
  // If the three mark bytes were taken as text, the first line would not start with a bracket and
  // Head would not be found.
  EXPECT_EQ(ini.ReadString("Head", "Type", ""), "Chat");
  ini.WriteString("Head", "More", "1");
  EXPECT_EQ(ini.Text(), "\xEF\xBB\xBF[Head]\r\nType=Chat\r\nMore=1\r\n");
}

TEST(IniFileTest, AFileThatCannotBeReadIsNeverWrittenOver) {
  qvtest::TempDir dir;
  // Writing a file below q.ini makes q.ini itself a folder, so opening it for its text fails even
  // for the superuser.
  dir.Write("q.ini/inside.txt", "mine");  // a folder where the file should be
  TIniFile ini(dir.File("q.ini"));
  EXPECT_TRUE(ini.LoadFailed());
  EXPECT_EQ(ini.LoadError(), std::error_code(EISDIR, std::generic_category()).message());
  ini.WriteString("A", "x", "1");
  EXPECT_FALSE(ini.UpdateFile());
  // Passing true does not get past the failed load either.
  EXPECT_FALSE(ini.UpdateFile(true));
  EXPECT_EQ(dir.Read("q.ini/inside.txt"), "mine");
  // A missing file is no failure.
  TIniFile fresh(dir.File("new.ini"));
  // Nothing on disk can be lost here, so a missing file starts out empty and may be saved.
  EXPECT_FALSE(fresh.LoadFailed());
  fresh.WriteString("A", "x", "1");
  EXPECT_TRUE(fresh.UpdateFile());
  if (geteuid() != 0) {  // the superuser reads any file
    std::string locked = dir.Write("locked.ini", "[A]\r\nx=mine\r\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    TIniFile denied(locked);
    EXPECT_TRUE(denied.LoadFailed());
    denied.WriteString("A", "x", "1");
    EXPECT_FALSE(denied.UpdateFile());
    // The rights are given back so that the test itself can read the content.
    chmod(locked.c_str(), 0644);
    EXPECT_EQ(dir.Read("locked.ini"), "[A]\r\nx=mine\r\n");
  }
}

TEST(IniFileTest, AFileThatIsNoTextIsRefusedNamingWhereAndNeverWrittenOver) {
  using namespace std::string_literals;
  qvtest::TempDir dir;
  struct Case {
    std::string bytes;
    std::string problem;
  };
  // The s suffix keeps the full length of each literal; a plain C string would end at its first
  // NUL. The problem text names the line, then the section and key as far as they are known, with
  // a question mark in place of the NUL.
  const Case cases[] = {
      {"\xFF\xFE[\0P\0]\0"s, "holds UTF-16 text (byte-order mark FF FE), not single-byte text"},
      {"[Parameters]\r\nBotCount=2\r\n[Bot1]\r\n; Guide\r\nName=Gu\0ide\r\n"s,
       "holds a NUL byte in line 5, so it is no text ([Bot1] Name)"},
      {"[Parameters]\r\nBotCount=2\r\n\r\n\0\r\n"s, "holds a NUL byte in line 4, so it is no text ([Parameters])"},
      {"[Bo\0t1]\r\nName=x\r\n"s, "holds a NUL byte in line 1, so it is no text ([Bo?t1])"},
      {"Na\0me=x\r\n"s, "holds a NUL byte in line 1, so it is no text (Na?me)"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("q.ini", c.bytes);
    TIniFile ini(path);
    EXPECT_TRUE(ini.LoadFailed());
    EXPECT_EQ(ini.LoadError(), c.problem);
    // The second and third rows do hold this section, so its absence shows that nothing of a
    // refused file is kept, not even the part before the NUL.
    EXPECT_FALSE(ini.SectionExists("Parameters"));
    ini.WriteString("Parameters", "BotCount", "3");
    EXPECT_FALSE(ini.UpdateFile(true));
    EXPECT_EQ(dir.Read("q.ini"), c.bytes);
  }
  // Past its cap a file is refused too, with the cap named.
  TIniFile capped(dir.Write("big.ini", "[A]\r\nx=1\r\n"), 4);
  // The file has 10 bytes and the cap is 4.
  EXPECT_TRUE(capped.LoadFailed());
  EXPECT_EQ(capped.LoadError(), "holds more than the 4 bytes allowed");
  // A UTF-8 mark is read past and written back.
  const std::string marked = dir.Write("marked.ini", "\xEF\xBB\xBF[A]\r\nx=1\r\n");
  TIniFile ini(marked);
  EXPECT_FALSE(ini.LoadFailed());
  EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
  ini.WriteString("A", "y", "2");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(dir.Read("marked.ini"), "\xEF\xBB\xBF[A]\r\nx=1\r\ny=2\r\n");
}

TEST(IniFileTest, RepeatedSectionsAndKeysAreListedWithTheirLines) {
  TIniFile ini;
  ini.SetText(
      "top=1\r\n"         // 1: before any section, never read by name
      "top=2\r\n"         // 2
      "[Bot1]\r\n"        // 3
      "Name=Guide\r\n"    // 4
      "; Name=comment\r\n"  // 5
      "NAME=Other\r\n"    // 6
      "=x\r\n"            // 7
      "=y\r\n"            // 8
      "[Bot2]\r\n"        // 9
      "Name=Host\r\n"     // 10
      "[ bot1 ]\r\n"      // 11
      "Name=Late\r\n"     // 12
      "Name=Later\r\n");  // 13
  // The lines before the first header, the comment and the two lines with an empty key are not
  // counted, and the same key in another section is no repeat.
  const std::vector<TIniDuplicate> found = ini.Duplicates();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].section, "Bot1");
  EXPECT_EQ(found[0].key, "NAME");
  EXPECT_EQ(found[0].line, 6);
  EXPECT_EQ(found[0].firstLine, 4);
  EXPECT_EQ(found[1].section, "bot1");
  EXPECT_EQ(found[1].key, "");
  EXPECT_EQ(found[1].line, 11);
  EXPECT_EQ(found[1].firstLine, 3);
  EXPECT_EQ(ini.ReadString("Bot1", "Name", ""), "Guide");
  TIniFile sample;
  sample.SetText(kSample);
  EXPECT_EQ(sample.Duplicates().size(), 2u);  // Name=Second and [parameters]
}

TEST(IniFileTest, LinesNoReadReachesAreListedWithTheirPlace) {
  TIniFile ini;
  ini.SetText(
      "loose\r\n"           // 1
      "[A]\r\n"             // 2
      "x=1\r\n"             // 3
      "; y 2\r\n"           // 4
      "# z 3\r\n"           // 5
      "   \r\n"             // 6
      "Port 5670\r\n"       // 7
      "[B\r\n"              // 8: a header without its bracket still is one
      "=empty key\r\n"      // 9
      "Name: Ann\r\n");     // 10
  struct Expected {
    const char* section;
    const char* text;
    int line;
  };
  // A stray line has no equals sign and is neither blank, comment nor header. The line "=empty
  // key" has the sign and is left out; "loose" comes before any header, so its section is empty.
  const Expected expected[] = {{"", "loose", 1}, {"A", "Port 5670", 7}, {"B", "Name: Ann", 10}};
  const std::vector<TIniStray> found = ini.Strays();
  ASSERT_EQ(found.size(), std::size(expected));
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].section, expected[i].section) << i;
    EXPECT_EQ(found[i].text, expected[i].text) << i;
    EXPECT_EQ(found[i].line, expected[i].line) << i;
  }
  EXPECT_EQ(ini.Text().find("Port 5670\r\n") != std::string::npos, true) << "kept as written";
}

TEST(IniFileTest, AFileBehindASymbolicLinkIsWrittenThroughIt) {
  qvtest::TempDir dir;
  dir.Write("shared/real.ini", "[A]\r\nx=1\r\n");
  // A relative target counts from the folder that holds the link, not from the working directory.
  ASSERT_EQ(symlink("shared/real.ini", dir.File("q.ini").c_str()), 0);  // relative target
  ASSERT_EQ(symlink(dir.File("q.ini").c_str(), dir.File("chain.ini").c_str()), 0);
  TIniFile ini(dir.File("chain.ini"));
  EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
  ini.WriteString("A", "y", "2");
  // The save has to land on the file at the end of both links; renaming a new file over chain.ini
  // would replace the link and leave real.ini unchanged.
  ASSERT_TRUE(ini.UpdateFile());
  struct stat st {};
  // lstat looks at the link itself, where stat would follow it and report a regular file.
  ASSERT_EQ(lstat(dir.File("q.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(dir.File("chain.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir.Read("shared/real.ini"), "[A]\r\nx=1\r\ny=2\r\n");
  // A link whose file does not exist yet creates that file.
  ASSERT_EQ(symlink("shared/later.ini", dir.File("later.ini").c_str()), 0);
  ASSERT_TRUE(AtomicWriteFile(dir.File("later.ini"), "x"));
  EXPECT_EQ(dir.Read("shared/later.ini"), "x");
  ASSERT_EQ(lstat(dir.File("later.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A write that fails says why and, for a link, the file it leads to, so the
// operator can tell a link into a folder that is gone from a missing file;
// the link stays a link and nothing is left beside it.
TEST(IniFileTest, AFailedWriteBackSaysWhyAndWhereALinkLeads) {
  qvtest::TempDir dir;
  dir.Write("plain.txt", "mine");
  ASSERT_EQ(symlink("gone/q.ini", dir.File("q.ini").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("q.ini").c_str(), dir.File("chain.ini").c_str()), 0);
  ASSERT_EQ(symlink("plain.txt/q.ini", dir.File("under-file.ini").c_str()), 0);
  dir.Write("locked/keep.txt", "");
  const struct {
    std::string name;
    std::string reason;
  } cases[] = {
      {dir.File("q.ini"), "No such file or directory (a link to " + dir.File("gone/q.ini") + ")"},
      {dir.File("chain.ini"), "No such file or directory (a link to " + dir.File("gone/q.ini") + ")"},
      {dir.File("under-file.ini"), "Not a directory (a link to " + dir.File("plain.txt/q.ini") + ")"},
      {dir.File("none/q.ini"), "No such file or directory"},
      {dir.File("locked/q.ini"), "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool locked = c.name == dir.File("locked/q.ini");
    if (locked && geteuid() == 0) continue;  // the superuser writes in any folder
    if (locked) {
      // Without the write right no new file can be made in the folder, though it can still be
      // entered and listed.
      ASSERT_EQ(chmod(dir.File("locked").c_str(), 0555), 0);
    }
    TIniFile ini(c.name);
    // A target that is not there, even one below a plain file, counts as missing and not as a
    // failed load, so the error comes from the write.
    ASSERT_FALSE(ini.LoadFailed());
    ini.WriteString("A", "x", "1");
    // Cleared so that an error left by an earlier call cannot pass for the reason of this one.
    errno = 0;
    EXPECT_EQ(WriteBackIniFile(ini, c.name), "Cannot write file \"" + c.name + "\": " + c.reason);
    if (locked) chmod(dir.File("locked").c_str(), 0755);
  }
  struct stat st {};
  for (const char* link : {"q.ini", "chain.ini", "under-file.ini"}) {
    ASSERT_EQ(lstat(dir.File(link).c_str(), &st), 0) << link;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
  EXPECT_EQ(dir.Read("plain.txt"), "mine");
  std::vector<std::string> names;
  // The empty name stands for the temporary folder itself; with the locked folder, these are the
  // places where a leftover temporary file would show.
  for (const char* folder : {"", "locked"})
    for (const auto& e : std::filesystem::directory_iterator(dir.File(folder)))
      names.push_back(e.path().filename().string());
  // A directory iterator gives names in no set order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"chain.ini", "keep.txt", "locked", "plain.txt", "q.ini", "under-file.ini"}));
}

}  // namespace
}  // namespace ini_file_test
}  // namespace qv
