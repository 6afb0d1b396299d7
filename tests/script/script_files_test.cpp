// File and folder commands of scripts: alias texts of the bot's folders, the
// path-text words, and the disk words under the file-access restriction (on
// here: the bot's script folder lies two levels below the temporary folder,
// so "..\..\" leads out of it). Also the restricted script of the acceptance
// fixture: files, memory INI, a route and SQL without the plug-in together.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "script/action_script.h"
#include "script/file_commands.h"
#include "script_bot.h"
#include "world/terrainer.h"

namespace qv {
namespace script_files_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

class FileCommandsTest : public ::testing::Test {
 protected:
  FileCommandsTest() {
    b_.Central().SetFileAccessRestricted(true);
    b_.Central().SetChatPath(b_.Folder().File("Chat"));
    b_.Central().SetAttributesPath(b_.Folder().File("Attributes"));
    b_.Bot().SetScriptBaseDir(b_.Folder().File("bots/b1"));
  }

  // Loads the lines as bots/b1/test.txt (inside the script folder) and runs one slice.
  void Run(const Lines& lines) {
    Lines script = lines;
    script.insert(script.end(), {"Wait 3600", "End"});
    ASSERT_TRUE(b_.Load("bots/b1/test.txt", script));
    ASSERT_TRUE(b_.Bot().StartScript());
    b_.Slice();
  }

  std::string Base(const std::string& name) const { return "bots/b1/" + name; }

  ~FileCommandsTest() override { OnScriptFileJudgedForTest = nullptr; }

  // What a local user who can write the script folder may try: once a file
  // command has judged the name `at`, the script's folder sub is swapped for a
  // link to the outside folder victims. Every name judged is kept in judged_.
  void SwapSubForALinkWhenJudged(const std::string& at) {
    const std::string sub = b_.Folder().File(Base("sub"));
    OnScriptFileJudgedForTest = [this, at, sub](const std::string& path) {
      judged_.push_back(path);
      if (path != at) return;
      ASSERT_EQ(::rename(sub.c_str(), (sub + ".real").c_str()), 0);
      ASSERT_EQ(::symlink(b_.Folder().File("victims").c_str(), sub.c_str()), 0);
    };
  }

  // The names in a folder below the temporary folder, sorted.
  Lines Names(const std::string& folder) const {
    Lines names;
    for (const auto& entry : std::filesystem::directory_iterator(b_.Folder().File(folder)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScriptBot b_;
  std::vector<std::string> judged_;
};

// A waypoint file of two points.
const char* const kTwoPoints = "A=1.000n 1.000w 0.00a,B=walk\r\nB=1.000n 2.000w 0.00a,A=fly/weight:2\r\n";

TEST_F(FileCommandsTest, PathTextsTakeTheScriptsFormApartWithoutTheDisk) {
  struct Case {
    const char* word;
    const char* text;
    const char* expected;
  } const cases[] = {
      {"GetParentDir", "a\\b\\", "a\\"},
      {"GetParentDir", "a\\b", "a\\"},
      {"GetParentDir", " a/b/c ", "a\\b\\"},
      {"GetParentDir", "name.txt", ""},
      {"ExtractFileDir", "name.txt", "\\"},
      {"ExtractFileDir", "C:\\x\\y.txt", "C:\\x\\"},
      {"ExtractFileDir", "a/b/c.txt", "a\\b\\"},
      {"ExtractFileDir", "C:y.txt", "C:\\"},
      {"ExtractFileDir", "a\\\\b", "a\\"},
      {"ExtractFileName", "C:\\x\\y.txt", "y.txt"},
      {"ExtractFileName", "a/b.txt", "a/b.txt"},
      {"ExtractFileName", "C:y", "y"},
      {"ExtractFileBody", "a.b.c", "a.b"},
      {"ExtractFileBody", ".profile", "profile"},
      {"ExtractFileBody", "dir.d\\file", "file"},
      {"ExtractFileBody", "x/y.txt", "y"},
      {"ExtractFileExt", "a.b.c", ".c"},
      {"ExtractFileExt", "dir.d\\file", ""},
      {"ExtractFileExt", "x.d/y", ".d/y"},
      {"ExtractFileExt", "$:chat\\song.mid", ".mid"},
  };
  for (const Case& t : cases) {
    Run({"$a = untouched", std::string(t.word) + " $a \"" + t.text + "\""});
    EXPECT_EQ(b_.Text("$a"), t.expected) << t.word << " " << t.text;
  }
  // An empty text gives an empty result; a target that is no "$" variable stores nothing.
  for (const char* word : {"GetParentDir", "ExtractFileDir", "ExtractFileName", "ExtractFileBody", "ExtractFileExt"}) {
    Run({"$a = untouched", "%n = 5", std::string(word) + " $a \"\"", std::string(word) + " %n x.y"});
    EXPECT_EQ(b_.Text("$a"), "") << word;
    EXPECT_EQ(b_.Num("%n"), 5) << word;
  }
  EXPECT_FALSE(b_.Folder().Exists(Base("a")));
}

TEST_F(FileCommandsTest, FolderWordsStoreAliasTexts) {
  Run({"GetChatDir $a", "GetScriptDir $b", "GetUSBD $c", "GetDownloadsDir $d", "GetMyFile $e", "GetMyDir $f",
       "GetAttributesDir $g", "GetLogsDir $h", "GetSurveyDir $i", "GetCustomSpeakersDir $j", "GetApplicationDir $k",
       "GetDeeJayDir %n"});
  EXPECT_EQ(b_.Text("$a"), "$:chat\\");
  EXPECT_EQ(b_.Text("$b"), "$:usbd\\");
  EXPECT_EQ(b_.Text("$c"), "$:usbd\\");
  // The bot's own downloads folder, not the service's "$:downloads\".
  EXPECT_EQ(b_.Text("$d"), "$:usbd\\_Downloads\\");
  EXPECT_EQ(b_.Text("$e"), "$:usbd\\test.txt");
  EXPECT_EQ(b_.Text("$f"), "$:usbd\\");
  EXPECT_EQ(b_.Text("$g"), "$:attributes\\");
  EXPECT_EQ(b_.Text("$h"), "$:logs\\");
  EXPECT_EQ(b_.Text("$i"), "$:survey\\");
  EXPECT_EQ(b_.Text("$j"), "$:customspeakers\\");
  EXPECT_EQ(b_.Text("$k"), "$:application\\");
  EXPECT_EQ(b_.Num("%n"), 0);

  // A script without a file of its own has neither.
  Run({"$e = x", "$f = x", "Wait 1", "GetMyFile $e", "GetMyDir $f"});
  b_.Script().FileName.clear();
  b_.Clock().AdvanceMs(2000);
  b_.Slice();
  EXPECT_EQ(b_.Text("$e"), "");
  EXPECT_EQ(b_.Text("$f"), "");
}

TEST_F(FileCommandsTest, DeleteStaysInsideTheScriptFolder) {
  b_.Folder().Write("x.txt", "outside");
  b_.Folder().Write(Base("mine.txt"), "mine");
  b_.Folder().Write(Base("_Survey/s.txt"), "survey");
  ::symlink(b_.Folder().File("x.txt").c_str(), b_.Folder().File(Base("link.txt")).c_str());
  Run({"%a = 5", "DeleteFile \"C:\\Windows\\x.txt\" %a", "DeleteFile \"$:usbd\\..\\..\\x.txt\" %b",
       "DeleteFile mine.txt %c", "DeleteFile mine.txt %d", "DeleteFile link.txt %e",
       "DeleteFile \"$:survey\\s.txt\" %f", "DeleteFile \"$:usbd\\..\\b1\\never.txt\" %g"});
  EXPECT_EQ(b_.Num("%a"), -1);
  EXPECT_EQ(b_.Num("%b"), -1);
  EXPECT_EQ(b_.Folder().Read("x.txt"), "outside");
  EXPECT_EQ(b_.Num("%c"), 0);
  EXPECT_FALSE(b_.Folder().Exists(Base("mine.txt")));
  EXPECT_EQ(b_.Num("%d"), -1);
  // A link inside that leads outside is judged by where it leads.
  EXPECT_EQ(b_.Num("%e"), -1);
  EXPECT_EQ(b_.Num("%f"), 0);
  EXPECT_FALSE(b_.Folder().Exists(Base("_Survey/s.txt")));
  EXPECT_EQ(b_.Num("%g"), -1);
}

// What a local user who can write the script folder may try: the folder of
// the file swapped for a link to another folder after the name has passed
// the access test. Nothing outside is deleted.
TEST_F(FileCommandsTest, AFolderSwappedForALinkAfterTheTestDeletesNothingOutside) {
  b_.Folder().Write("victims/x.txt", "outside");
  b_.Folder().Write(Base("sub/x.txt"), "mine");
  const std::string sub = b_.Folder().File(Base("sub"));
  SwapSubForALinkWhenJudged(sub + "/x.txt");
  Run({"%r = 5", "DeleteFile \"sub\\x.txt\" %r"});
  EXPECT_EQ(judged_, std::vector<std::string>{sub + "/x.txt"});
  EXPECT_EQ(b_.Num("%r"), -1);
  EXPECT_EQ(b_.Folder().Read("victims/x.txt"), "outside");
  EXPECT_EQ(b_.Folder().Read(Base("sub.real/x.txt")), "mine");
}

// The same swap for a rename, made once the source name has passed (both
// folders then lead outside) or once the target name has (the source folder
// is already open, the target's leads outside). Nothing moves from or into
// the outside folder.
TEST_F(FileCommandsTest, AFolderSwappedForALinkAfterTheTestRenamesNothingOutside) {
  const std::string sub = b_.Folder().File(Base("sub"));
  for (const std::string& swapAt : {sub + "/x.txt", sub + "/y.txt"}) {
    SCOPED_TRACE(swapAt);
    std::filesystem::remove_all(b_.Folder().File("victims"));
    std::filesystem::remove_all(sub + ".real");
    b_.Folder().Write("victims/x.txt", "outside");
    b_.Folder().Write(Base("sub/x.txt"), "mine");
    SwapSubForALinkWhenJudged(swapAt);
    Run({"%r = 5", "RenameFile \"sub\\x.txt\" y.txt %r"});
    EXPECT_EQ(b_.Num("%r"), -1);
    EXPECT_EQ(b_.Folder().Read("victims/x.txt"), "outside");
    EXPECT_FALSE(b_.Folder().Exists("victims/y.txt"));
    EXPECT_EQ(b_.Folder().Read(Base("sub.real/x.txt")), "mine");
    EXPECT_FALSE(b_.Folder().Exists(Base("sub.real/y.txt")));
    ::unlink(sub.c_str());
  }
}

// The same swap for a script's file write (an object list saved): nothing is
// written outside, and no temporary file is left there.
TEST_F(FileCommandsTest, AFolderSwappedForALinkAfterTheTestWritesNothingOutside) {
  b_.Folder().Write("victims/x.txt", "outside");
  b_.Folder().Write(Base("sub/x.txt"), "mine");
  const std::string sub = b_.Folder().File(Base("sub"));
  SwapSubForALinkWhenJudged(sub + "/x.txt");
  Run({"%r = 5", "ProjectSave \"sub\\x.txt\" %r"});
  EXPECT_EQ(judged_, std::vector<std::string>{sub + "/x.txt"});
  EXPECT_EQ(b_.Num("%r"), -1);
  EXPECT_EQ(b_.Folder().Read("victims/x.txt"), "outside");
  EXPECT_EQ(Names("victims"), Lines{"x.txt"});
  EXPECT_EQ(b_.Folder().Read(Base("sub.real/x.txt")), "mine");
}

// The same swap for a script's file read (a waypoint file): nothing outside is read.
TEST_F(FileCommandsTest, AFolderSwappedForALinkAfterTheTestReadsNothingOutside) {
  b_.Folder().Write("victims/p.txt", kTwoPoints);
  b_.Folder().Write(Base("sub/p.txt"), "");
  const std::string sub = b_.Folder().File(Base("sub"));
  SwapSubForALinkWhenJudged(sub + "/p.txt");
  Run({"PathLoadFromFile \"sub\\p.txt\"", "PathCountAll %a"});
  EXPECT_EQ(judged_, std::vector<std::string>{sub + "/p.txt"});
  EXPECT_EQ(b_.Num("%a"), 0);
}

// The same swap for the words that keep their own files: the memory and
// script INI files, the dump of a project and a song list. Whatever the word
// reads or writes after the test of its name goes through the folder as it
// was judged, so nothing outside is written over or read into the script.
TEST_F(FileCommandsTest, TheFileWordsReadAndWriteNothingOutsideAfterASwap) {
  const std::string sub = b_.Folder().File(Base("sub"));
  // One text each reader takes: an INI key and a song list.
  const std::string outside = "[s]\r\nk=outside\r\nMidiCount=1\r\nMidiName1=outside\r\nMidiURL1=http://o/1.mid\r\n";
  struct Row {
    Lines lines;
    bool write;
  } const rows[] = {
      {{"MemWriteString s k mine", "MemSave \"sub\\x.txt\" %r"}, true},
      {{"ProjectSavePropDump \"sub\\x.txt\" %r"}, true},
      {{"IniOpen \"sub\\x.txt\"", "IniWriteString s k mine"}, true},
      {{"MemLoad \"sub\\x.txt\" %r", "MemReadString $v s k none"}, false},
      {{"IniOpen \"sub\\x.txt\"", "IniReadString $v s k none"}, false},
      {{"LoadMidiList \"" + sub + "/x.txt\" %r", "CountMidis %n", "$v = none"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lines.back());
    std::filesystem::remove_all(b_.Folder().File("victims"));
    std::filesystem::remove_all(sub + ".real");
    std::filesystem::remove_all(sub);
    b_.Folder().Write("victims/x.txt", outside);
    b_.Folder().Write(Base("sub/x.txt"), "[s]\r\n");
    judged_.clear();
    SwapSubForALinkWhenJudged(sub + "/x.txt");
    Lines lines = {"MemClear", "%r = 5", "%n = 0", "$v = untouched"};
    lines.insert(lines.end(), row.lines.begin(), row.lines.end());
    Run(lines);
    OnScriptFileJudgedForTest = nullptr;
    EXPECT_EQ(judged_, std::vector<std::string>{sub + "/x.txt"});
    EXPECT_EQ(b_.Folder().Read("victims/x.txt"), outside);
    EXPECT_EQ(Names("victims"), Lines{"x.txt"});
    EXPECT_EQ(b_.Folder().Read(Base("sub.real/x.txt")), "[s]\r\n");
    if (row.write) {
      EXPECT_NE(b_.Num("%r"), 0);
    } else {
      EXPECT_EQ(b_.Text("$v"), "none");
      EXPECT_EQ(b_.Num("%n"), 0);
    }
  }
}

// The same swap for the list file words: a save, a save that appends and a
// load go through the folder as it was judged, so the outside file is neither
// written over, appended to nor read into the list.
TEST_F(FileCommandsTest, TheListWordsReadAndWriteNothingOutsideAfterASwap) {
  const std::string sub = b_.Folder().File(Base("sub"));
  const std::string outside = "k=outside\r\n";
  struct Row {
    const char* line;
    bool write;
  } const rows[] = {
      {"SListSave /s_x \"sub\\x.txt\" %r", true},    {"DBSave /s_x \"sub\\x.txt\" %r", true},
      {"SListSaveAppend /s_x \"sub\\x.txt\" %r", true}, {"SListLoad /s_y \"sub\\x.txt\" %r", false},
      {"DBLoad /s_y \"sub\\x.txt\" %r", false},      {"SListMerge /s_y \"sub\\x.txt\" %r", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::filesystem::remove_all(b_.Folder().File("victims"));
    std::filesystem::remove_all(sub + ".real");
    std::filesystem::remove_all(sub);
    b_.Folder().Write("victims/x.txt", outside);
    b_.Folder().Write(Base("sub/x.txt"), "k=mine\r\n");
    judged_.clear();
    SwapSubForALinkWhenJudged(sub + "/x.txt");
    Run({"Var /s_x, /s_y", "SListAdd /s_x k=new", "%r = 5", row.line, "SListCount /s_y %n"});
    OnScriptFileJudgedForTest = nullptr;
    EXPECT_EQ(judged_, std::vector<std::string>{sub + "/x.txt"});
    EXPECT_EQ(b_.Folder().Read("victims/x.txt"), outside);
    EXPECT_EQ(Names("victims"), Lines{"x.txt"});
    EXPECT_EQ(b_.Folder().Read(Base("sub.real/x.txt")), "k=mine\r\n");
    EXPECT_EQ(b_.Num("%r"), -1);
    EXPECT_EQ(b_.Num("%n"), 0);
    if (row.write) {
      // Refused where the folder really is: said once, naming the file.
      EXPECT_EQ(b_.Errors.size(), 1u);
      if (!b_.Errors.empty()) {
        EXPECT_NE(b_.Errors[0].find(sub + "/x.txt"), std::string::npos) << b_.Errors[0];
      }
    }
    b_.Errors.clear();
  }
}

// The same swap for the words that make the folders of a file they save or
// fetch: the folder swapped for a link once the name has passed the test
// makes no folder outside (nor inside, where it was).
TEST_F(FileCommandsTest, AFolderSwappedForALinkMakesNoFolderOutsideForASaveOrADownload) {
  struct Row {
    std::string line;
    std::string folder;  // below the script folder: the one swapped
  } const rows[] = {
      {"SListSave /s_x \"sub\\new\\x.txt\" %r", "sub"},
      {"SListSaveAppend /s_x \"sub\\new\\x.txt\" %r", "sub"},
      {"FTPGetBin \"sub\\new\\x.txt\" x.txt", "sub"},
      {"Download http://127.0.0.1/x.txt \"new\\x.txt\"", "_Downloads"},
      {"IfAWZip \"sub\\*.txt\" \"sub\\new\\x.zip\" %r = 1", "sub"},
  };
  b_.Bot().ZipHelper = &b_.Central().Zipper();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const std::string folder = b_.Folder().File(Base(row.folder));
    std::filesystem::remove_all(b_.Folder().File("victims"));
    std::filesystem::remove_all(folder + ".real");
    std::filesystem::remove_all(folder);
    b_.Folder().Write("victims/keep.txt", "outside");
    b_.Folder().Write(Base(row.folder + "/keep.txt"), "mine");
    judged_.clear();
    bool swapped = false;
    // Swapped when the folder the word is about to make is judged (a zip
    // judges its mask's folder first).
    OnScriptFileJudgedForTest = [&](const std::string& path) {
      judged_.push_back(path);
      if (swapped || path != folder + "/new/") return;
      swapped = true;
      ASSERT_EQ(::rename(folder.c_str(), (folder + ".real").c_str()), 0);
      ASSERT_EQ(::symlink(b_.Folder().File("victims").c_str(), folder.c_str()), 0);
    };
    Run({"Var /s_x", "SListAdd /s_x new", "%r = 5", row.line});
    OnScriptFileJudgedForTest = nullptr;
    EXPECT_TRUE(swapped) << "the new folder was never judged";
    EXPECT_EQ(Names("victims"), Lines{"keep.txt"});
    EXPECT_EQ(Names(Base(row.folder + ".real")), Lines{"keep.txt"});
    EXPECT_NE(b_.Num("%r"), 0);
    ::unlink(folder.c_str());
  }
}

// The terrain dump under the same swaps: of the dump's folder about to be
// made, of its folder once judged, and of its folder once the dump has
// started. Nothing outside is made, deleted, moved aside or written; what
// is inside stays or gets the dump's file.
TEST_F(FileCommandsTest, AFolderSwappedForALinkGetsNoTerrainDumpOutsideNorLosesTheFilesThere) {
  struct Row {
    const char* what;
    std::string file;       // below the script folder
    Lines victims;          // files put outside first, under victims/
    bool atClearedName;     // swapped once the dump started, else when judged first
    double result;
    Lines mineAfter;        // sub.real's names afterwards
  } const rows[] = {
      {"a new folder, nothing outside", "sub\\new\\world.txt", {}, false, -1, {"keep.txt", "world.txt"}},
      {"a new folder, dumps outside", "sub\\new\\world.txt", {"new/world.txt", "new/world.bac"}, false, -1,
       {"keep.txt", "world.txt"}},
      {"the folder judged, dumps outside", "sub\\world.txt", {"world.txt", "world.bac"}, false, -1,
       {"keep.txt", "world.txt"}},
      {"the dump started", "sub\\world.txt", {}, true, 0, {"keep.txt", "world.txt"}},
  };
  TqvRoBot& bot = b_.Bot();
  bot.SetLoggedIn(true);
  bot.SetInWorld(true);
  bot.WorldAttributes.SetValue("BuildNumber", "39");
  const std::string sub = b_.Folder().File(Base("sub"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    bot.Terrainer->CancelJob();
    std::filesystem::remove_all(b_.Folder().File("victims"));
    std::filesystem::remove_all(sub + ".real");
    ::unlink(sub.c_str());
    std::filesystem::remove_all(sub);
    b_.Folder().Write("victims/keep.txt", "outside");
    for (const std::string& name : row.victims) b_.Folder().Write("victims/" + name, "theirs " + name);
    b_.Folder().Write(Base("sub/keep.txt"), "mine");
    b_.Folder().Write(Base("sub/world.txt"), "my previous dump");
    bool swapped = false;
    auto swap = [&] {
      if (swapped) return;
      swapped = true;
      ASSERT_EQ(::rename(sub.c_str(), (sub + ".real").c_str()), 0);
      ASSERT_EQ(::symlink(b_.Folder().File("victims").c_str(), sub.c_str()), 0);
    };
    OnScriptFileJudgedForTest = [&](const std::string&) {
      if (!row.atClearedName) swap();
    };
    Run({"Var %r", "%r = 5", "ElevDump \"" + row.file + "\" %r"});
    OnScriptFileJudgedForTest = nullptr;
    if (row.atClearedName) {
      swap();
      // The running dump's file is beside its name inside, and goes with the dump.
      const Lines names = Names(Base("sub.real"));
      EXPECT_EQ(std::count_if(names.begin(), names.end(),
                              [](const std::string& n) { return n.find("world.txt.~qv") == 0; }),
                1);
      bot.Terrainer->CancelJob();
    }
    EXPECT_TRUE(swapped);
    if (!swapped) continue;
    std::set<std::string> outside{"keep.txt"};
    for (const std::string& name : row.victims) {
      outside.insert(name.substr(0, name.find('/')));
      EXPECT_EQ(b_.Folder().Read("victims/" + name), "theirs " + name) << name;
    }
    EXPECT_EQ(Names("victims"), Lines(outside.begin(), outside.end()));
    EXPECT_EQ(Names(Base("sub.real")), row.mineAfter);
    EXPECT_EQ(b_.Num("%r"), row.result);
    EXPECT_EQ(b_.Folder().Read(Base("sub.real/world.txt")), "my previous dump");
  }
  bot.Terrainer->CancelJob();
  ::unlink(sub.c_str());
}

// A link at the file's own name is followed only to where the access test
// lets it lead: through a link inside, the file it leads to is written (the
// link kept), appended to or read; a link to a file outside, even one put in
// the name's place after the name passed the test, is neither written
// through, appended to nor read. A terrain dump needs the world to finish:
// here it is seen to start on the file the link leads to, or to be refused.
TEST_F(FileCommandsTest, ALinkAtTheFilesNameIsFollowedOnlyInside) {
  struct Row {
    std::string line;
    bool outside;   // the link leads outside (else to sub/real.txt)
    bool swapped;   // put in place of a plain file once the name has passed the test
    int pointsRead;  // for a read: the points loaded
    bool dump = false;
  };
  const std::vector<Row> rows = {
      {"ProjectSave \"sub\\x.txt\" %r", false, false, -1}, {"ProjectSave \"sub\\x.txt\" %r", true, false, -1},
      {"ProjectSave \"sub\\x.txt\" %r", true, true, -1},   {"PathLoadFromFile \"sub\\x.txt\"", false, false, 2},
      {"PathLoadFromFile \"sub\\x.txt\"", true, false, 0}, {"PathLoadFromFile \"sub\\x.txt\"", true, true, 0},
      {"SListSaveAppend /s_x \"sub\\x.txt\" %r", false, false, -1},
      {"SListSaveAppend /s_x \"sub\\x.txt\" %r", true, false, -1},
      {"SListSaveAppend /s_x \"sub\\x.txt\" %r", true, true, -1},
      {"ElevDump \"sub\\x.txt\" %r", false, false, -1, true},
      {"ElevDump \"sub\\x.txt\" %r", true, false, -1, true},
      {"ElevDump \"sub\\x.txt\" %r", true, true, -1, true},
  };
  TqvRoBot& bot = b_.Bot();
  bot.SetLoggedIn(true);
  bot.SetInWorld(true);
  bot.WorldAttributes.SetValue("BuildNumber", "39");
  const std::string name = b_.Folder().File(Base("sub/x.txt"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line + (row.outside ? " outside" : " inside") + (row.swapped ? " swapped" : ""));
    std::filesystem::remove_all(b_.Folder().File("victims"));
    std::filesystem::remove_all(b_.Folder().File(Base("sub")));
    b_.Folder().Write("victims/x.txt", kTwoPoints);
    b_.Folder().Write(Base("sub/real.txt"), kTwoPoints);
    b_.Folder().Write(Base("sub/x.txt"), "");
    const std::string target = row.outside ? b_.Folder().File("victims/x.txt") : b_.Folder().File(Base("sub/real.txt"));
    auto link = [&] {
      ASSERT_EQ(::unlink(name.c_str()), 0);
      ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
    };
    if (row.swapped) {
      OnScriptFileJudgedForTest = [&](const std::string&) { link(); };
    } else {
      link();
    }
    Run({"Var /s_x", "SListAdd /s_x x", "PathClear", "%r = 5", row.line, "PathCountAll %a"});
    OnScriptFileJudgedForTest = nullptr;
    EXPECT_EQ(b_.Folder().Read("victims/x.txt"), kTwoPoints);
    EXPECT_EQ(Names("victims"), Lines{"x.txt"});
    EXPECT_TRUE(std::filesystem::is_symlink(name));
    if (row.dump) {
      // A dump started writes beside the file it will replace, and goes with its job.
      const Lines names = Names(Base("sub"));
      const auto writing = [&](const char* entry) {
        return std::count_if(names.begin(), names.end(),
                             [&](const std::string& n) { return n.rfind(std::string(entry) + ".~qv", 0) == 0; });
      };
      EXPECT_EQ(writing("real.txt"), row.outside ? 0 : 1);
      EXPECT_EQ(writing("x.txt"), 0);
      EXPECT_EQ(b_.Num("%r"), row.outside ? -1 : 0);
      EXPECT_EQ(bot.Terrainer->IsBusy(), !row.outside);
      bot.Terrainer->CancelJob();
      EXPECT_EQ(b_.Folder().Read(Base("sub/real.txt")), kTwoPoints);
    } else if (row.pointsRead >= 0) {
      EXPECT_EQ(b_.Num("%a"), row.pointsRead);
    } else if (row.outside) {
      EXPECT_EQ(b_.Num("%r"), -1);
      EXPECT_EQ(b_.Folder().Read(Base("sub/real.txt")), kTwoPoints);
    } else {
      EXPECT_EQ(b_.Num("%r"), 0);
      EXPECT_NE(b_.Folder().Read(Base("sub/real.txt")), kTwoPoints);
    }
    EXPECT_EQ(Names(Base("sub")), (Lines{"real.txt", "x.txt"}));
  }
}

// The same swap for ForceDirectories: no folder is made outside.
TEST_F(FileCommandsTest, AFolderSwappedForALinkAfterTheTestMakesNoFolderOutside) {
  b_.Folder().Write("victims/keep.txt", "outside");
  b_.Folder().Write(Base("sub/keep.txt"), "mine");
  const std::string sub = b_.Folder().File(Base("sub"));
  SwapSubForALinkWhenJudged(sub + "/deeper/deepest/");
  Run({"ForceDirectories \"sub\\deeper\\deepest\""});
  EXPECT_EQ(judged_, std::vector<std::string>{sub + "/deeper/deepest/"});
  EXPECT_FALSE(b_.Folder().Exists("victims/deeper"));
  EXPECT_FALSE(b_.Folder().Exists(Base("sub.real/deeper")));
}

// The same swap for the existence tests, and the swap of a link inside for a
// link to the outside folder: no answer tells what lies outside. Each name
// exists outside only, where the swap leads.
TEST_F(FileCommandsTest, AFolderOrLinkSwappedAfterTheTestTellsNothingOutside) {
  const std::string sub = b_.Folder().File(Base("sub"));
  struct Row {
    const char* line;    // sets %r to 1 when the entry is found
    std::string swapAt;  // the name judged when the swap is made
    bool swapLink;       // the link sub/l swapped for one to the outside, else sub for a link
  } const rows[] = {
      {"IfFileExists \"sub\\x.txt\" %r = 1", sub + "/x.txt", false},
      {"IfDirectoryExists \"sub\\d\" %r = 1", sub + "/d/", false},
      {"IfFileExists \"sub\\l\" %r = 1", sub + "/l", true},
      {"IfDirectoryExists \"sub\\l\" %r = 1", sub + "/l/", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::filesystem::remove_all(b_.Folder().File("victims"));
    std::filesystem::remove_all(sub + ".real");
    std::filesystem::remove_all(sub);  // the link itself, when it is one
    b_.Folder().Write("victims/x.txt", "outside");
    b_.Folder().Write("victims/d/keep.txt", "outside");
    b_.Folder().Write(Base("sub/mine.txt"), "mine");
    const bool folderWord = std::string(row.line).find("Directory") != std::string::npos;
    // Inside, the link leads to an entry that is missing.
    ASSERT_EQ(::symlink(folderWord ? "nodir" : "none.txt", (sub + "/l").c_str()), 0);
    judged_.clear();
    if (row.swapLink) {
      const std::string target = b_.Folder().File(folderWord ? "victims/d" : "victims/x.txt");
      OnScriptFileJudgedForTest = [this, row, sub, target](const std::string& path) {
        judged_.push_back(path);
        if (path != row.swapAt) return;
        ASSERT_EQ(::unlink((sub + "/l").c_str()), 0);
        ASSERT_EQ(::symlink(target.c_str(), (sub + "/l").c_str()), 0);
      };
    } else {
      SwapSubForALinkWhenJudged(row.swapAt);
    }
    Run({"%r = 2", row.line});
    EXPECT_EQ(judged_, std::vector<std::string>{row.swapAt});
    EXPECT_EQ(b_.Num("%r"), 2);
  }
}

TEST_F(FileCommandsTest, WithoutTheRestrictionAnyFileMayGo) {
  b_.Central().SetFileAccessRestricted(false);
  const std::string outside = b_.Folder().Write("elsewhere/x.txt", "x");
  Run({"DeleteFile \"" + outside + "\" %r"});
  EXPECT_EQ(b_.Num("%r"), 0);
  EXPECT_FALSE(b_.Folder().Exists("elsewhere/x.txt"));
}

TEST_F(FileCommandsTest, RenameKeepsTheFolderAndNeverReplaces) {
  b_.Folder().Write(Base("x.txt"), "x");
  b_.Folder().Write(Base("a.txt"), "a");
  b_.Folder().Write(Base("b.txt"), "b");
  b_.Folder().Write(Base("c.txt"), "c");
  Run({"RenameFile x.txt \"$:chat\\y.txt\" %a", "RenameFile a.txt b.txt %b", "RenameFile c.txt \"..\" %c",
       "RenameFile c.txt \"sub/..\\\" %d", "RenameFile missing.txt z.txt %e"});
  EXPECT_EQ(b_.Num("%a"), 0);
  EXPECT_FALSE(b_.Folder().Exists(Base("x.txt")));
  EXPECT_EQ(b_.Folder().Read(Base("y.txt")), "x");
  EXPECT_FALSE(b_.Folder().Exists("Chat/y.txt"));
  EXPECT_EQ(b_.Num("%b"), -1);
  EXPECT_EQ(b_.Folder().Read(Base("a.txt")), "a");
  EXPECT_EQ(b_.Folder().Read(Base("b.txt")), "b");
  EXPECT_EQ(b_.Num("%c"), -1);
  EXPECT_EQ(b_.Num("%d"), -1);
  EXPECT_EQ(b_.Folder().Read(Base("c.txt")), "c");
  EXPECT_EQ(b_.Num("%e"), -1);
}

TEST_F(FileCommandsTest, ExistenceTestsAndFolders) {
  b_.Folder().Write("x.txt", "outside");
  b_.Folder().Write(Base("here.txt"), "here");
  Run({"IfFileExists here.txt %a = 1", "Else %a = 2", "IfFileExists \"$:usbd\\..\\..\\x.txt\" %b = 1",
       "Else %b = 2", "IfFileExists missing.txt %c = 1", "Else %c = 2", "ForceDirectories \"sub\\deeper\"",
       "ForceDirectories \"$:usbd\\..\\..\\outside\\\"", "IfDirectoryExists \"sub\\deeper\" %d = 1", "Else %d = 2",
       "IfDirectoryExists here.txt %e = 1", "Else %e = 2", "IfFileExists sub %f = 1", "Else %f = 2",
       "IfDirectoryExists \"$:usbd\\..\\..\\\" %g = 1", "Else %g = 2"});
  EXPECT_EQ(b_.Num("%a"), 1);
  // An existing file outside reads as missing.
  EXPECT_EQ(b_.Num("%b"), 2);
  EXPECT_EQ(b_.Num("%c"), 2);
  EXPECT_TRUE(std::filesystem::is_directory(b_.Folder().File(Base("sub/deeper"))));
  EXPECT_FALSE(b_.Folder().Exists("outside"));
  EXPECT_EQ(b_.Num("%d"), 1);
  EXPECT_EQ(b_.Num("%e"), 2);
  EXPECT_EQ(b_.Num("%f"), 2);
  EXPECT_EQ(b_.Num("%g"), 2);

  // Links inside are followed to what they lead to; the script folder itself is found.
  ::symlink("here.txt", b_.Folder().File(Base("to-here.txt")).c_str());
  ::symlink("sub", b_.Folder().File(Base("to-sub")).c_str());
  ::symlink("missing.txt", b_.Folder().File(Base("to-missing.txt")).c_str());
  Run({"IfFileExists to-here.txt %a = 1", "Else %a = 2", "IfFileExists to-sub %b = 1", "Else %b = 2",
       "IfDirectoryExists to-sub %c = 1", "Else %c = 2", "IfFileExists to-missing.txt %d = 1", "Else %d = 2",
       "IfDirectoryExists \"$:usbd\\\" %e = 1", "Else %e = 2", "IfDirectoryExists \"sub\\deeper\\..\" %f = 1",
       "Else %f = 2"});
  EXPECT_EQ(b_.Num("%a"), 1);
  EXPECT_EQ(b_.Num("%b"), 2);
  EXPECT_EQ(b_.Num("%c"), 1);
  EXPECT_EQ(b_.Num("%d"), 2);
  EXPECT_EQ(b_.Num("%e"), 1);
  EXPECT_EQ(b_.Num("%f"), 1);
}

// A relative name of a script that has no file resolves below the script
// folder (never from the root), so the restriction lets it through.
TEST_F(FileCommandsTest, AScriptWithoutAFileWorksInItsScriptFolder) {
  b_.Folder().Write(Base("here.txt"), "here");
  Run({"Wait 1", "IfFileExists here.txt %a = 1", "Else %a = 2", "RenameFile here.txt there.txt %b"});
  b_.Script().FileName.clear();
  b_.Clock().AdvanceMs(2000);
  b_.Slice();
  EXPECT_EQ(b_.Num("%a"), 1);
  EXPECT_EQ(b_.Num("%b"), 0);
  EXPECT_TRUE(b_.Folder().Exists(Base("there.txt")));
}

// The restricted script of the acceptance fixture: nothing outside is touched,
// the memory INI goes to disk and back, a two-point route is read, and SQL
// answers without its plug-in.
TEST_F(FileCommandsTest, RestrictedScriptFixture) {
  b_.Folder().Write("x.txt", "outside");
  b_.Folder().Write(Base("path.txt"), "A=1.000n 1.000w 0.00a,B=walk\r\nB=1.000n 2.000w 0.00a,A=fly/weight:2\r\n");
  Run({"DeleteFile \"C:\\Windows\\x.txt\" %a", "DeleteFile \"$:usbd\\..\\..\\x.txt\" %b", "MemWriteString s k 1",
       "MemSave $:my\\m.ini %r", "MemClear", "MemLoad $:my\\m.ini %r", "MemReadString $v s k none",
       "PathLoadFromFile path.txt", "PathMakeMarks A B", "PathGetMark 2 @p $n $k", "IfSQLer Say yes",
       "Else SqlCreateConnector %h $e"});
  EXPECT_EQ(b_.Num("%a"), -1);
  EXPECT_EQ(b_.Num("%b"), -1);
  EXPECT_EQ(b_.Folder().Read("x.txt"), "outside");
  EXPECT_EQ(b_.Text("$v"), "1");
  EXPECT_EQ(b_.Num("%r"), 0);
  EXPECT_EQ(b_.Folder().Read(Base("m.ini")), "[s]\r\nk=1\r\n\r\n");
  EXPECT_EQ(b_.Text("$n"), "B");
  EXPECT_EQ(b_.Text("$k"), "walking");
  EXPECT_EQ(b_.Script().GetLocationVar("@p")->GetNS(), 1000);
  EXPECT_EQ(b_.Script().GetLocationVar("@p")->GetWE(), 2000);
  EXPECT_EQ(b_.Num("%h"), -1);
  EXPECT_EQ(b_.Text("$e"), "DLLSQL not loaded");
  EXPECT_TRUE(b_.Errors.empty()) << b_.Errors.front();
}

}  // namespace
}  // namespace script_files_test
}  // namespace qv
