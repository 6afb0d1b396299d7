// List files of scripts: load, merge, save and append within the file-access
// limits (on here: only the bot's script folder), the line ends they read and
// write, and files that are missing, too long or no plain files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "script/action_script.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "script_bot.h"
#include "support/temp_dir.h"

namespace qv {
namespace script_list_files_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

class ListFilesTest : public ::testing::Test {
 protected:
  ListFilesTest() { b_.Central().SetFileAccessRestricted(true); }

  // Runs the lines in one slice after "Var /s_x, /s_y"; /s_x starts as given.
  void Run(const Lines& lines, const Lines& x = {}) {
    Lines script = {"Var /s_x, /s_y"};
    script.insert(script.end(), lines.begin(), lines.end());
    script.insert(script.end(), {"Wait 3600", "End"});
    b_.RunLines(script);
    for (const std::string& line : x) b_.Script().GetPointerListVar("/s_x")->Add(line);
    b_.Slice();
  }

  Lines LinesOf(const std::string& name) {
    Lines out;
    const TqvPointerList* list = b_.Script().GetPointerListVar(name);
    for (int i = 0; i < list->Count(); ++i) out.push_back((*list)[i]);
    return out;
  }

  ScriptBot b_;
};

TEST_F(ListFilesTest, LoadMergeAndTheirFailures) {
  b_.Folder().Write("a.txt", "one\r\ntwo\nthree\rfour\r\n");
  b_.Folder().Write("db.txt", "k=1\r\nplain\r\nj=2");
  b_.Folder().Write("sub/m.txt", "m1\nm2");
  ::mkdir(b_.Folder().File("folder.txt").c_str(), 0755);
  Run({"SListLoad /s_x missing.txt %a", "SListLoad /s_y a.txt %b", "DBLoad /s_x db.txt %c", "SListMerge /s_x sub\\m.txt %d",
       "SListLoad /s_y folder.txt %e", "SListLoad /s_nolist a.txt %f", "SListMerge /s_y \"$:usbd\\..\\x.txt\" %g"},
      {"kept"});
  EXPECT_EQ(b_.Num("%a"), -1);
  EXPECT_EQ(b_.Num("%b"), 0);
  EXPECT_EQ(b_.Num("%c"), 0);
  EXPECT_EQ(b_.Num("%d"), 0);
  EXPECT_EQ(b_.Num("%e"), -1);
  EXPECT_EQ(b_.Num("%f"), -1);
  EXPECT_EQ(b_.Num("%g"), -1);
  EXPECT_EQ(LinesOf("/s_y"), (Lines{"one", "two", "three", "four"}));
  EXPECT_EQ(LinesOf("/s_x"), (Lines{"k=1", "j=2", "m1", "m2"}));
  EXPECT_TRUE(b_.Errors.empty());
}

TEST_F(ListFilesTest, AMissingFileLeavesTheListAsItWas) {
  Run({"SListLoad /s_x missing.txt %r"}, {"a", "b"});
  EXPECT_EQ(b_.Num("%r"), -1);
  EXPECT_EQ(LinesOf("/s_x"), (Lines{"a", "b"}));
}

// A file with more lines than a list holds is not read, and the script is told.
TEST_F(ListFilesTest, AFileTooLongIsRefusedAndReported) {
  b_.Folder().Write("long.txt", std::string(TqvPointerList::kMaxLines + 1, '\n'));
  Run({"SListLoad /s_x long.txt %r"}, {"kept"});
  EXPECT_EQ(b_.Num("%r"), -1);
  EXPECT_EQ(LinesOf("/s_x"), Lines{"kept"});
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_EQ(b_.Errors[0], "Action Script file test.txt - error: list file \"$:usbd\\long.txt\" holds more than a "
                          "list may (1000000 lines, 67108864 characters) - not read - error in line 2");
}

// A named pipe is no list file: refused at once, never waited on.
TEST_F(ListFilesTest, APipeIsNoListFile) {
  ASSERT_EQ(::mkfifo(b_.Folder().File("pipe.txt").c_str(), 0644), 0);
  Run({"SListLoad /s_x pipe.txt %a", "SListSaveAppend /s_x pipe.txt %b"}, {"x"});
  EXPECT_EQ(b_.Num("%a"), -1);
  EXPECT_EQ(b_.Num("%b"), -1);
}

// A list file is read as the user wrote it: a UTF-8 mark is no part of the
// first line; a file in another encoding or with NUL bytes is refused whole
// and said, the list kept.
TEST_F(ListFilesTest, AByteOrderMarkIsSkippedAndTextOfAnotherKindIsRefused) {
  using namespace std::string_literals;
  b_.Folder().Write("marked.txt", "\xEF\xBB\xBF" "#1002=*\r\nAnn=5\r\n");
  b_.Folder().Write("wide.txt", "\xFF\xFE#\0" "1\0=\0*\0\r\0\n\0"s);
  b_.Folder().Write("nul.txt", "a\r\nb\0c\r\n"s);
  Run({"SListLoad /s_y marked.txt %a", "SListLoad /s_x wide.txt %b", "DBLoad /s_x nul.txt %c"}, {"kept"});
  EXPECT_EQ(b_.Num("%a"), 0);
  EXPECT_EQ(LinesOf("/s_y"), (Lines{"#1002=*", "Ann=5"}));
  EXPECT_EQ(b_.Script().GetPointerListVar("/s_y")->IndexOfName("#1002"), 0);
  EXPECT_EQ(b_.Num("%b"), -1);
  EXPECT_EQ(b_.Num("%c"), -1);
  EXPECT_EQ(LinesOf("/s_x"), Lines{"kept"});
  ASSERT_EQ(b_.Errors.size(), 2u);
  EXPECT_EQ(b_.Errors[0], "Action Script file test.txt - error: list file \"$:usbd\\wide.txt\" holds UTF-16 text "
                          "(byte-order mark FF FE), not single-byte text - not read - error in line 3");
  EXPECT_EQ(b_.Errors[1], "Action Script file test.txt - error: list file \"$:usbd\\nul.txt\" holds a NUL byte in "
                          "line 2, so it is no text - not read - error in line 4");
}

// A save that fails says so once, naming the file and why, besides the -1.
TEST_F(ListFilesTest, AFailedSaveIsReportedWithItsReason) {
  ::mkdir(b_.Folder().File("taken.txt").c_str(), 0755);  // a folder where the file should be
  b_.Folder().Write("taken.txt/inside.txt", "mine");
  Run({"SListSave /s_x taken.txt %a", "SListSaveAppend /s_x taken.txt %b"}, {"x"});
  EXPECT_EQ(b_.Num("%a"), -1);
  EXPECT_EQ(b_.Num("%b"), -1);
  const std::string path = b_.Folder().File("taken.txt");
  ASSERT_EQ(b_.Errors.size(), 2u);
  EXPECT_EQ(b_.Errors[0], "SListSave: Cannot create file \"" + path + "\". Is a directory");
  EXPECT_EQ(b_.Errors[1], "SListSaveAppend: cannot write \"" + path + "\" (is a folder)");
  EXPECT_EQ(b_.Folder().Read("taken.txt/inside.txt"), "mine");
}

// A script that repeats a failing file command in a loop has its lines held
// back with its error lines: the first hundred a minute, then one line
// counting the rest.
TEST(ScriptFileFailuresTest, ARepeatedFailureIsHeldBackWithTheErrorLines) {
  struct Row { std::string command, line; };
  for (const Row& r : {Row{"SListSaveAppend /s_x taken.txt %b", "SListSaveAppend: cannot write "},
                       Row{"MemLoad taken.txt %b", "MemLoad: "}}) {
    ScriptBot b;
    ::mkdir(b.Folder().File("taken.txt").c_str(), 0755);  // a folder where the file should be
    b.RunLines({"Var /s_x", "Suspend", "Label top", "Inc %k", r.command, "IfInt %k < 300 Goto top", "Do",
                "Wait 3600", "End"});
    b.Slice();
    EXPECT_EQ(b.Num("%k"), 300) << r.command;
    EXPECT_EQ(b.Num("%b"), -1) << r.command;
    ASSERT_EQ(b.Errors.size(), static_cast<size_t>(kScriptErrorBurst)) << r.command;
    EXPECT_EQ(b.Errors.back().rfind(r.line + "\"" + b.Folder().File("taken.txt") + "\"", 0), 0u) << b.Errors.back();
    b.Clock().AdvanceMs(kScriptErrorWindowMs);
    b.Script().FlushHeldErrors();
    ASSERT_EQ(b.Errors.size(), static_cast<size_t>(kScriptErrorBurst) + 1) << r.command;
    EXPECT_NE(b.Errors.back().find("(200 similar lines left out)"), std::string::npos) << b.Errors.back();
  }
}

TEST_F(ListFilesTest, SaveMakesItsFolderAndWritesCrLf) {
  Run({"SListSave /s_x \"new dir\\deeper\\out.txt\" %a", "DBSave /s_x $:my\\db.txt %b", "SListSave /s_x x.txt"},
      {"a=1", "", "b"});
  EXPECT_EQ(b_.Num("%a"), 0);
  EXPECT_EQ(b_.Num("%b"), 0);
  EXPECT_EQ(b_.Folder().Read("new dir/deeper/out.txt"), "a=1\r\n\r\nb\r\n");
  EXPECT_EQ(b_.Folder().Read("db.txt"), "a=1\r\n\r\nb\r\n");
  EXPECT_EQ(b_.Folder().Read("x.txt"), "a=1\r\n\r\nb\r\n");
}

TEST_F(ListFilesTest, SaveOutsideTheScriptFolderWritesNothing) {
  const std::filesystem::path outside = std::filesystem::path(b_.Folder().Path()).parent_path();
  const std::string name = "qv-list-" + std::to_string(::getpid()) + ".txt";
  Run({"SListSave /s_x \"$:usbd\\..\\..\\" + name + "\" %a", "SListSave /s_x \"$:usbd\\..\\" + name + "\" %b",
       "SListSaveAppend /s_x /tmp/" + name + " %c"},
      {"a"});
  EXPECT_EQ(b_.Num("%a"), -1);
  EXPECT_EQ(b_.Num("%b"), -1);
  EXPECT_EQ(b_.Num("%c"), -1);
  EXPECT_FALSE(std::filesystem::exists(outside / name));
  EXPECT_FALSE(std::filesystem::exists(outside.parent_path() / name));
  EXPECT_FALSE(std::filesystem::exists("/tmp/" + name));
}

TEST_F(ListFilesTest, SaveWritesThroughASymbolicLink) {
  b_.Folder().Write("real/target.txt", "old\r\n");
  std::filesystem::create_symlink(b_.Folder().File("real/target.txt"), b_.Folder().File("link.txt"));
  Run({"SListSave /s_x link.txt %r"}, {"new"});
  EXPECT_EQ(b_.Num("%r"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(b_.Folder().File("link.txt")));
  EXPECT_EQ(b_.Folder().Read("real/target.txt"), "new\r\n");
}

// Appending starts on a new line unless the file already ends with one.
TEST_F(ListFilesTest, SaveAppendStartsOnANewLine) {
  struct Case {
    std::string before, after;
  };
  const std::vector<Case> cases = {
      {"ab", "ab\r\nx\r\ny\r\n"},      {"ab\r\n", "ab\r\nx\r\ny\r\n"}, {"ab\r", "ab\rx\r\ny\r\n"},
      {"ab\n", "ab\nx\r\ny\r\n"},      {"ab\r\r", "ab\r\r\r\nx\r\ny\r\n"}, {"ab\n\n", "ab\n\n\r\nx\r\ny\r\n"},
      {"a", "ax\r\ny\r\n"},            {"", "x\r\ny\r\n"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "append" + std::to_string(i) + ".txt";
    b_.Folder().Write(name, cases[i].before);
  }
  Lines lines;
  for (size_t i = 0; i < cases.size(); ++i)
    lines.push_back("SListSaveAppend /s_x append" + std::to_string(i) + ".txt %" + std::string(1, 'a' + i));
  lines.push_back("SListSaveAppend /s_x made\\new.txt %z");
  Run(lines, {"x", "y"});
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(b_.Folder().Read("append" + std::to_string(i) + ".txt"), cases[i].after) << i;
    EXPECT_EQ(b_.Num("%" + std::string(1, 'a' + i)), 0) << i;
  }
  EXPECT_EQ(b_.Folder().Read("made/new.txt"), "x\r\ny\r\n");
  EXPECT_EQ(b_.Num("%z"), 0);
}

// A script that has no file keeps its list files in the script base folder.
TEST_F(ListFilesTest, AScriptWithoutAFileSavesInItsBaseFolder) {
  TqvActionScript& s = b_.Script();
  s.Clear();
  s.FileName.clear();
  for (const char* line : {"Var /s_x", "SListAdd /s_x hello", "SListSave /s_x a.txt %r", "Wait 3600", "End"})
    s.Lines().Add(line);
  ASSERT_TRUE(b_.Bot().StartScript());
  b_.Slice();
  EXPECT_EQ(b_.Num("%r"), 0);
  EXPECT_EQ(b_.Folder().Read("a.txt"), "hello\r\n");
}

TEST(ListSupportTest, EndsWithLineBreak) {
  for (auto [tail, ends] : std::vector<std::pair<std::string, bool>>{
           {"\r\n", true}, {"x\r", true}, {"x\n", true}, {"\n\r", true}, {"\r\r", false}, {"\n\n", false},
           {"ab", false}, {"\n", false}, {"", false}})
    EXPECT_EQ(EndsWithLineBreak(tail), ends) << tail.size();
}

// A list whose first line begins with the bytes of a byte-order mark is read
// back whole, whether the file is saved or begun by an append.
TEST(ListFileMarksTest, AFirstLineThatBeginsLikeAMarkReadsBackWhole) {
  qvtest::TempDir dir;
  for (const std::string first : {"\xFE\xFF#1", "\xEF\xBB\xBF" "a=b"}) {
    TStringList lines;
    lines.Add(first);
    lines.Add("two");
    const std::string saved = dir.File("saved.txt"), appended = dir.File("appended.txt");
    lines.SaveToFile(saved);
    std::filesystem::remove(appended);
    ASSERT_TRUE(AppendListFile(appended, lines));
    ASSERT_TRUE(AppendListFile(appended, lines)) << "a second append adds no mark";
    for (const std::string& path : {saved, appended}) {
      TStringList read;
      bool tooLarge = false;
      ASSERT_TRUE(ReadListFile(path, read, tooLarge)) << path;
      ASSERT_EQ(read.Count(), path == saved ? 2 : 4) << path;
      for (int i = 0; i < read.Count(); ++i) EXPECT_EQ(read[i], lines[i % 2]) << path << " line " << i;
    }
  }
}

}  // namespace
}  // namespace script_list_files_test
}  // namespace qv
