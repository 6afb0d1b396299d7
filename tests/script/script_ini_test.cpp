// INI commands of scripts: the script's own INI file (profile-string reads,
// writes on disk at once, files that cannot be used) and the bot's memory INI
// (typed reads, writes, comma texts, saving and loading), with the
// file-access restriction on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/ini_mem.h"
#include "script/action_script.h"
#include "script/script_ini.h"
#include "script/world_command_args.h"
#include "script_bot.h"

namespace qv {
namespace script_ini_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

class IniCommandsTest : public ::testing::Test {
 protected:
  IniCommandsTest() { b_.Central().SetFileAccessRestricted(true); }

  // Loads the lines, runs one slice (up to the first Wait) and returns.
  void Run(const Lines& lines) {
    Lines script = lines;
    script.insert(script.end(), {"Wait 3600", "End"});
    b_.RunLines(script);
    b_.Slice();
  }
  // Goes past a "Wait 1" and runs the next slice.
  void Next() {
    b_.Clock().AdvanceMs(2000);
    b_.Slice();
  }

  TqvIniMem& Mem() { return *b_.Bot().IniMem; }

  ScriptBot b_;
};

TEST_F(IniCommandsTest, ReadsFollowTheProfileRules) {
  b_.Folder().Write("conf.ini", "; settings\r\n[S]\r\nhex=0x1F\r\nHEX2=0X10\r\nbad=12abc\r\nblank=  7 \r\n"
                                "quoted=\"q v\"\r\nempty=\r\nreal=2.5\r\nyes=2\r\nno=0\r\nword=x\r\nk=first\r\n"
                                "k=second\r\nlong=" + std::string(3000, 'z') + "\r\n[s]\r\nk=other section\r\n");
  Run({"IniOpen conf.ini", "IniReadInt %a s hex 0", "IniReadInt %b S hex2 0", "IniReadInt %c s bad 5",
       "IniReadInt %d s blank 0", "IniReadInt %e s missing -3", "IniReadString $a s quoted x",
       "IniReadString $b s empty dflt", "IniReadString $c s missing dflt", "IniReadString $d S K x",
       "IniReadString $e s long x", "IniReadFloat %f s real 0", "IniReadFloat %g s word 1.5",
       "IniReadBool %h s yes 0", "IniReadBool %i s no 1", "IniReadBool %j s word 1", "IniReadBool %k s hex 0",
       "IniReadString $f nosuch k dflt", "%l = 4", "IniReadInt %l \"\" k 0", "IniReadInt %m s k nonumber"});
  EXPECT_EQ(b_.Num("%a"), 31);
  EXPECT_EQ(b_.Num("%b"), 16);
  EXPECT_EQ(b_.Num("%c"), 5);
  EXPECT_EQ(b_.Num("%d"), 7);
  EXPECT_EQ(b_.Num("%e"), -3);
  EXPECT_EQ(b_.Text("$a"), "q v");
  // A key with an empty value is there: empty, not the default.
  EXPECT_EQ(b_.Text("$b"), "");
  EXPECT_EQ(b_.Text("$c"), "dflt");
  // The first of repeated keys and sections wins.
  EXPECT_EQ(b_.Text("$d"), "first");
  EXPECT_EQ(b_.Text("$e"), std::string(2047, 'z'));
  EXPECT_EQ(b_.Num("%f"), 2.5);
  EXPECT_EQ(b_.Num("%g"), 1.5);
  EXPECT_EQ(b_.Num("%h"), 1);
  EXPECT_EQ(b_.Num("%i"), 0);
  EXPECT_EQ(b_.Num("%j"), 1);
  EXPECT_EQ(b_.Num("%k"), 1);
  EXPECT_EQ(b_.Text("$f"), "dflt");
  // An empty section or a default that is no number: nothing happens.
  EXPECT_EQ(b_.Num("%l"), 4);
  EXPECT_EQ(b_.Num("%m"), 0);
}

TEST_F(IniCommandsTest, NothingHappensWhileNoFileIsOpen) {
  b_.Folder().Write("conf.ini", "[s]\r\nk=v\r\n");
  Run({"$v = kept", "IniReadString $v s k dflt", "IniWriteInt s n 1", "IniOpen \"$:usbd\\..\\qvtest_outside.ini\"",
       "IniReadString $v s k dflt", "IniWriteInt s n 1", "IniOpen conf.ini", "IniClose", "IniReadString $v s k dflt"});
  EXPECT_EQ(b_.Text("$v"), "kept");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(b_.Folder().Path()).parent_path() / "qvtest_outside.ini"));
  EXPECT_EQ(b_.Folder().Read("conf.ini"), "[s]\r\nk=v\r\n");
}

TEST_F(IniCommandsTest, EveryWriteIsOnDiskAtOnce) {
  b_.Folder().Write("conf.ini", "; kept comment\r\n[s]\r\na=old\r\n\r\n[other]\r\nx=1\r\n");
  Run({"IniOpen conf.ini", "IniWriteInt s a 5", "Wait 1", "IniWriteString S b \"  hi there \"", "IniWriteBool s c 2",
       "IniWriteFloat s d 0.1", "IniWriteInt s e 2.5", "IniWriteInt s f x", "IniWriteInt \" \" g 1", "Wait 1",
       "IniReadInt %a s a 0", "IniReadString $b new k dflt"});
  EXPECT_EQ(b_.Folder().Read("conf.ini"), "; kept comment\r\n[s]\r\na=5\r\n\r\n[other]\r\nx=1\r\n");
  Next();
  EXPECT_EQ(b_.Folder().Read("conf.ini"),
            "; kept comment\r\n[s]\r\na=5\r\nb=hi there\r\nc=1\r\nd=0.1\r\ne=2\r\n\r\n[other]\r\nx=1\r\n");
  // A change made by someone else between two reads is seen by the next read.
  b_.Folder().Write("conf.ini", "[s]\r\na=77\r\n[new]\r\nk=v\r\n");
  Next();
  EXPECT_EQ(b_.Num("%a"), 77);
  EXPECT_EQ(b_.Text("$b"), "v");
}

TEST_F(IniCommandsTest, OpeningMakesTheFolderAndASecondOpenClosesTheFirst) {
  Run({"IniOpen \"sub\\deeper\\a.ini\"", "IniOpen b.ini", "IniWriteInt s k 1"});
  EXPECT_TRUE(std::filesystem::is_directory(b_.Folder().File("sub/deeper")));
  EXPECT_FALSE(b_.Folder().Exists("sub/deeper/a.ini"));
  EXPECT_EQ(b_.Folder().Read("b.ini"), "[s]\r\nk=1\r\n");
}

// A file that cannot be read is never written over; a write is written
// through a symbolic link, which stays.
TEST_F(IniCommandsTest, FilesThatCannotBeUsedStayAsTheyAre) {
  ::mkdir(b_.Folder().File("dir.ini").c_str(), 0755);
  b_.Folder().Write("real.ini", "[s]\r\nk=1\r\n");
  ::symlink(b_.Folder().File("real.ini").c_str(), b_.Folder().File("link.ini").c_str());
  Run({"IniOpen dir.ini", "IniWriteInt s k 1", "IniReadInt %a s k 9", "IniWriteInt s k 2", "IniOpen link.ini",
       "IniWriteInt s k 3"});
  EXPECT_TRUE(std::filesystem::is_directory(b_.Folder().File("dir.ini")));
  EXPECT_EQ(b_.Num("%a"), 9);
  // Noted once while the file stays unusable.
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("dir.ini\" is no plain file - read as empty, not written"), std::string::npos)
      << b_.Errors[0];
  EXPECT_TRUE(std::filesystem::is_symlink(b_.Folder().File("link.ini")));
  EXPECT_EQ(b_.Folder().Read("real.ini"), "[s]\r\nk=3\r\n");
}

// A write that cannot be made says why: its folder gone since the open, or a
// link leading into a folder that is not there, with where the link leads.
TEST_F(IniCommandsTest, AWriteThatCannotBeMadeSaysWhy) {
  const std::string missing = b_.Folder().File("missing/x.ini");
  ::symlink(missing.c_str(), b_.Folder().File("link.ini").c_str());
  const struct {
    std::string open, path, reason;
  } cases[] = {
      {"sub\\a.ini", b_.Folder().File("sub/a.ini"), std::strerror(ENOENT)},
      {"link.ini", b_.Folder().File("link.ini"), std::string(std::strerror(ENOENT)) + " (a link to " + missing + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    b_.Errors.clear();
    Run({"IniOpen \"" + c.open + "\"", "Wait 1", "IniWriteInt s k 1"});
    ::rmdir(b_.Folder().File("sub").c_str());
    Next();
    ASSERT_EQ(b_.Errors.size(), 1u) << ::testing::PrintToString(b_.Errors);
    EXPECT_NE(b_.Errors[0].find(c.path + "\" cannot be written: " + c.reason + " - [\"s\"] \"k\" not written"),
              std::string::npos)
        << b_.Errors[0];
    EXPECT_FALSE(b_.Folder().Exists("missing"));
  }
}

// A write that would take the file past the size a script may read is
// refused and said: the file stays as it was and readable, where it would
// otherwise read as empty and refuse every later write.
TEST_F(IniCommandsTest, AWriteNeverTakesTheFilePastTheSizeAScriptMayRead) {
  // Eight bytes below the bound: "[s]", "a=1" and a comment filling the rest.
  const std::size_t head = std::string("[s]\r\na=1\r\n;\r\n").size();
  const std::string text = "[s]\r\na=1\r\n;" +
                           std::string(static_cast<std::size_t>(TqvScriptIni::kMaxBytes) - 8 - head, 'x') + "\r\n";
  b_.Folder().Write("big.ini", text);
  Run({"IniOpen big.ini", "IniWriteString s b 0123456789", "IniReadInt %a s a 0", "IniReadString $b s b dflt",
       "IniWriteInt s a 2", "IniReadInt %c s a 0", "IniOpen big.ini", "IniReadInt %d s a 0"});
  ASSERT_EQ(b_.Errors.size(), 1u) << ::testing::PrintToString(b_.Errors);
  EXPECT_NE(b_.Errors[0].find("big.ini\" would grow past the " + std::to_string(TqvScriptIni::kMaxBytes) +
                              " bytes a script may use - [\"s\"] \"b\" not written"),
            std::string::npos)
      << b_.Errors[0];
  EXPECT_EQ(b_.Num("%a"), 1);
  EXPECT_EQ(b_.Text("$b"), "dflt");
  // A write that keeps within the bound still goes to the disk, and the file
  // opened again reads.
  EXPECT_EQ(b_.Num("%c"), 2);
  EXPECT_EQ(b_.Num("%d"), 2);
  const std::string after = b_.Folder().Read("big.ini");
  EXPECT_EQ(after.size(), text.size());
  EXPECT_EQ(after.substr(0, 11), "[s]\r\na=2\r\n;");
}

// A line break would write lines of its own into the file.
TEST_F(IniCommandsTest, LineBreaksAreNeverWritten) {
  b_.Folder().Write("conf.ini", "[s]\r\nk=1\r\n");
  Run({"Wait 1", "IniOpen conf.ini", "IniWriteString s k $t", "MemWriteString s k $t"});
  b_.Script().SetAlphaVar("$t", "x\r\n[admin]\r\nkey=injected");
  Next();
  EXPECT_EQ(b_.Folder().Read("conf.ini"), "[s]\r\nk=1\r\n");
  EXPECT_EQ(Mem().SectionCount(), 0);
  EXPECT_EQ(b_.Errors.size(), 2u);
}

TEST_F(IniCommandsTest, MemoryReadsAndWrites) {
  Run({"MemWriteString Greet Joe hello", "MemReadString $a greet joe none", "MemWriteString Greet Joe \"\"",
       "MemReadString $b greet joe none", "MemGetSectionsSDF $c", "MemWriteString s k 12abc",
       "MemReadInt %a s k 5", "MemWriteString s b 2", "MemReadBool %b s b 0", "MemWriteInt s i 2.5",
       "MemReadInt %c s i 0", "MemWriteFloat s f 0.25", "MemReadFloat %d s f 0", "MemWriteBool s t -3",
       "MemReadBool %e s t 0", "MemReadString $d s f none", "MemWriteString keys a 1", "MemWriteString keys \"b c\" 2",
       "MemGetKeysSDF $e keys", "MemGetKeysSDF $f Greet", "MemWriteString s \"  sp  \" \"  v  \"",
       "MemReadString $g s sp none", "MemGetSectionsSDF $h"});
  EXPECT_EQ(b_.Text("$a"), "hello");
  EXPECT_EQ(b_.Text("$b"), "none");
  // The emptied key went; its section stays.
  EXPECT_EQ(b_.Text("$c"), "Greet");
  EXPECT_EQ(b_.Num("%a"), 5);
  EXPECT_EQ(b_.Num("%b"), 1);
  EXPECT_EQ(b_.Num("%c"), 2);
  EXPECT_EQ(b_.Num("%d"), 0.25);
  EXPECT_EQ(b_.Num("%e"), 1);
  EXPECT_EQ(b_.Text("$d"), "0.25");
  EXPECT_EQ(b_.Text("$e"), "a,\"b c\"");
  EXPECT_EQ(b_.Text("$f"), "");
  EXPECT_EQ(b_.Text("$g"), "v");
  EXPECT_EQ(b_.Text("$h"), "Greet,s,keys");

  Run({"MemClearSection KEYS", "MemGetSectionsSDF $a", "MemClear", "MemGetSectionsSDF $b"});
  EXPECT_EQ(b_.Text("$a"), "Greet,s");
  EXPECT_EQ(b_.Text("$b"), "");
}

// The memory INI outlives scripts: what one script wrote the next one reads.
TEST_F(IniCommandsTest, TheMemoryOutlivesTheScript) {
  Run({"MemWriteInt s k 41"});
  Run({"MemReadInt %a s k 0"});
  EXPECT_EQ(b_.Num("%a"), 41);
}

TEST_F(IniCommandsTest, SaveLoadAndMerge) {
  b_.Folder().Write("more.ini", "[s]\r\nk=2\r\n[t]\r\nu=3\r\n");
  b_.Folder().Write("nokeys.ini", "[a]\r\n[b]\r\n");
  ::mkdir(b_.Folder().File("dir.ini").c_str(), 0755);
  Run({"MemWriteString s k 1", "MemSave \"sub\\m.ini\" %a", "MemLoad dir.ini %b", "MemLoad missing.ini %c",
       "MemMerge more.ini %d", "MemGetSectionsSDF $a", "MemReadString $b s k none", "MemLoad \"sub\\m.ini\" %e",
       "MemGetSectionsSDF $c", "MemLoad nokeys.ini %f", "MemGetSectionsSDF $d", "MemSave \"$:usbd\\..\\qvtest_outside.ini\" %g",
       "MemMerge nokeys.ini %h"});
  EXPECT_EQ(b_.Num("%a"), 0);
  EXPECT_EQ(b_.Folder().Read("sub/m.ini"), "[s]\r\nk=1\r\n\r\n");
  // A file that cannot be read, or is missing, leaves the store as it was.
  EXPECT_EQ(b_.Num("%b"), -1);
  EXPECT_EQ(b_.Num("%c"), -1);
  EXPECT_EQ(b_.Num("%d"), 0);
  EXPECT_EQ(b_.Text("$a"), "s,t");
  EXPECT_EQ(b_.Text("$b"), "2");
  EXPECT_EQ(b_.Num("%e"), 0);
  EXPECT_EQ(b_.Text("$c"), "s");
  // Sections without keys: the store is left empty.
  EXPECT_EQ(b_.Num("%f"), -1);
  EXPECT_EQ(b_.Text("$d"), "");
  EXPECT_EQ(b_.Num("%g"), -1);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(b_.Folder().Path()).parent_path() / "qvtest_outside.ini"));
  EXPECT_EQ(b_.Num("%h"), -1);
}

// A file of more lines than a script's read may take is refused before its
// lines are made (a file of line breaks alone would take a list entry for
// each), said, and leaves the store as it was.
TEST_F(IniCommandsTest, AFileOfTooManyLinesIsRefusedAndLeavesTheStore) {
  b_.Folder().Write("breaks.ini", "[s]\r\nk=2\r\n" + std::string(static_cast<std::size_t>(kMaxScriptFileLines), '\n'));
  Run({"MemWriteString s k 1", "MemLoad breaks.ini %a", "MemMerge breaks.ini %b", "MemReadString $a s k none"});
  EXPECT_EQ(b_.Num("%a"), -1);
  EXPECT_EQ(b_.Num("%b"), -1);
  EXPECT_EQ(b_.Text("$a"), "1");
  // Said once: the script's failure lines are held back when they repeat.
  ASSERT_FALSE(b_.Errors.empty());
  EXPECT_NE(b_.Errors[0].find("MemLoad: \"" + b_.Folder().File("breaks.ini") + "\" holds more than the " +
                              std::to_string(kMaxScriptFileLines) + " lines allowed; not read"),
            std::string::npos)
      << ::testing::PrintToString(b_.Errors);
}

// The store holds a bounded amount; a write past it is refused and reported once.
TEST_F(IniCommandsTest, TheMemoryIsBounded) {
  Lines lines = {"Wait 1"};
  for (int i = 0; i < 70; ++i) lines.push_back("MemWriteString big k" + std::to_string(i) + " $v");
  lines.push_back("MemWriteString big k0 \"\"");
  lines.push_back("MemWriteString small k x");
  Run(lines);
  b_.Script().SetAlphaVar("$v", std::string(1000000, 'v'));
  Next();
  const std::size_t bytes = Mem().Bytes();
  EXPECT_LE(bytes, std::size_t{64} << 20);
  EXPECT_GT(bytes, std::size_t{62} << 20);
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("memory INI is full"), std::string::npos) << b_.Errors[0];
  // Removing a key needs no room, and makes room for the next write.
  EXPECT_EQ(Mem().ReadString("big", "k0", "gone"), "gone");
  EXPECT_EQ(Mem().ReadString("small", "k", "none"), "x");
}

// A store filled to its limit saves to a file that loads back whole: the
// limit counts what the file holds, brackets and line ends too.
TEST_F(IniCommandsTest, AFullStoreSavesToAFileThatLoadsBack) {
  Lines lines = {"Wait 1"};
  for (int i = 0; i < 70; ++i) lines.push_back("MemWriteString big k" + std::to_string(i) + " $v");
  // Ever smaller values fill what room is left, to a few bytes.
  const auto half = [](int bit) { return std::string("$") + static_cast<char>('a' + bit); };
  for (int bit = 19; bit >= 0; --bit) lines.push_back("MemWriteString big h" + std::to_string(bit) + " " + half(bit));
  lines.insert(lines.end(), {"MemSave full.ini %s", "MemClear", "MemLoad full.ini %l"});
  Run(lines);
  b_.Script().SetAlphaVar("$v", std::string(1 << 20, 'v'));
  for (int bit = 19; bit >= 0; --bit)
    b_.Script().SetAlphaVar(half(bit), std::string(std::size_t{1} << bit, 'h'));
  Next();
  EXPECT_EQ(b_.Num("%s"), 0);
  const std::string saved = b_.Folder().Read("full.ini");
  EXPECT_GT(saved.size(), (std::size_t{64} << 20) - 64);
  EXPECT_LE(saved.size(), std::size_t{64} << 20);
  EXPECT_EQ(b_.Num("%l"), 0) << ::testing::PrintToString(b_.Errors);
  // Compared whole, not printed: the text is 64 MB.
  EXPECT_EQ(Mem().Bytes(), saved.size());
  EXPECT_TRUE(Mem().Text() == saved);
}

}  // namespace
}  // namespace script_ini_test
}  // namespace qv
