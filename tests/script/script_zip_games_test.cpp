// Zip archives, the chess and checkers referees and the world's avatar
// definitions from scripts: archives made and unpacked through the central's
// zipper (the first entry only, under the target's name), games kept apart by
// the bot's name and answered as events, names and numbers of avatars and
// gestures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "games/game_centrals.h"
#include "people/avatars_dat.h"
#include "zip/aw_zipper.h"
#include "zip/zip_archiver.h"
#include "script/action_script.h"
#include "script/file_commands.h"
#include "script/script_events.h"
#include "script_bot.h"

namespace qv {
namespace script_zip_games_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

// The name of the archive's first entry, from its first local header.
std::string FirstEntryName(const std::string& archive) {
  if (archive.size() < 30 || archive.compare(0, 4, "PK\x03\x04") != 0) return "<no entry>";
  const auto at = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(archive[i])); };
  const std::size_t length = at(26) | at(27) << 8;
  return archive.substr(30, length);
}

class ZipCommandsTest : public ::testing::Test {
 protected:
  ZipCommandsTest() {
    b_.Bot().ZipHelper = &b_.Central().Zipper();
    b_.Folder().Write("in/a.txt", "alpha");
    b_.Folder().Write("in/b.txt", "beta beta");
    b_.Folder().Write("in/c.dat", "not a text");
  }

  // One slice of the lines (the script lies in the bot's script folder).
  void Run(const Lines& lines) {
    Lines script = lines;
    script.insert(script.end(), {"Wait 3600", "End"});
    b_.RunLines(script);
    b_.Slice();
  }

  std::string Read(const std::string& name) const { return b_.Folder().Read(name); }

  ScriptBot b_;
};

TEST_F(ZipCommandsTest, AnArchiveOfTheMaskUnpacksItsFirstFileUnderTheTargetName) {
  Run({"IfAWZipper %p = 1", "IfAWZip $:my\\in\\*.txt $:my\\out\\a.zip \"\" %z = 1",
       "IfAWUnzip $:my\\out\\a.zip $:my\\x\\y\\first.bin \"\" %u = 1"});
  EXPECT_EQ(b_.Num("%p"), 1);
  EXPECT_EQ(b_.Num("%z"), 1);
  EXPECT_EQ(b_.Num("%u"), 1);
  const std::string archive = Read("out/a.zip");
  // Bare names of the matching files only.
  const std::string first = FirstEntryName(archive);
  EXPECT_TRUE(first == "a.txt" || first == "b.txt") << first;
  EXPECT_NE(archive.find("a.txt"), std::string::npos);
  EXPECT_NE(archive.find("b.txt"), std::string::npos);
  EXPECT_EQ(archive.find("c.dat"), std::string::npos);
  EXPECT_EQ(archive.find("in/"), std::string::npos);
  // One file, under the target's name, whatever the entry was called.
  EXPECT_EQ(Read("x/y/first.bin"), Read("in/" + first));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(b_.Folder().File("x/y"))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(ZipCommandsTest, LevelsAndAnArchiveMadeAnew) {
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "abcdefgh";
  b_.Folder().Write("big/big.txt", big);
  Run({"IfAWZipNoComp $:my\\big\\*.txt $:my\\stored.zip \"\" %s = 1",
       "IfAWZipLow $:my\\big\\big.txt $:my\\low.zip \"\" %l = 1",
       "IfAWZipMedium $:my\\big\\big.txt $:my\\medium.zip \"\" %m = 1",
       "IfAWZip $:my\\big\\big.txt $:my\\best.zip \"\" %b = 1"});
  for (const char* v : {"%s", "%l", "%m", "%b"}) EXPECT_EQ(b_.Num(v), 1) << v;
  // Stored: the text itself is in the archive.
  EXPECT_NE(Read("stored.zip").find(big), std::string::npos);
  for (const char* name : {"low.zip", "medium.zip", "best.zip"}) {
    EXPECT_FALSE(Read(name).empty()) << name;
    EXPECT_LT(Read(name).size(), 1000u) << name;
  }

  // Zipping onto an archive replaces it: its only entry is the new file.
  Run({"IfAWZip $:my\\in\\c.dat $:my\\best.zip \"\" %z = 1", "IfAWUnzip $:my\\best.zip $:my\\again.txt \"\" %u = 1"});
  EXPECT_EQ(b_.Num("%z"), 1);
  EXPECT_EQ(b_.Num("%u"), 1);
  EXPECT_EQ(Read("again.txt"), "not a text");
  EXPECT_EQ(Read("best.zip").find("big.txt"), std::string::npos);
}

TEST_F(ZipCommandsTest, PasswordsAndArchivesThatGiveNothing) {
  Run({"$p = secret", "IfAWZip $:my\\in\\a.txt $:my\\locked.zip $p %z = 1",
       "IfAWUnzip $:my\\locked.zip $:my\\wrong.txt other %w = 1", "Else %w = 2",
       "IfAWUnzip $:my\\locked.zip $:my\\right.txt $p %r = 1",
       "IfAWZip $:my\\in\\*.none $:my\\empty.zip \"\" %e = 1",
       "IfAWUnzip $:my\\empty.zip $:my\\nothing.txt \"\" %n = 1", "Else %n = 2",
       "IfAWUnzip $:my\\missing.zip $:my\\missing.txt \"\" %m = 1", "Else %m = 2"});
  EXPECT_EQ(b_.Num("%z"), 1);
  EXPECT_EQ(Read("locked.zip").find("alpha"), std::string::npos) << "enciphered";
  EXPECT_EQ(b_.Num("%w"), 2);
  EXPECT_EQ(b_.Num("%r"), 1);
  EXPECT_EQ(Read("right.txt"), "alpha");
  // A mask that matches nothing makes an empty archive, which has no first file.
  EXPECT_EQ(b_.Num("%e"), 1);
  EXPECT_EQ(b_.Num("%n"), 2);
  EXPECT_FALSE(b_.Folder().Exists("nothing.txt"));
  EXPECT_EQ(b_.Num("%m"), 2);
  EXPECT_EQ(b_.Central().Zipper().LastError().find("no files"), std::string::npos)
      << "the last call was the missing archive";
}

TEST_F(ZipCommandsTest, RestrictedPathsLeaveTheDiskAlone) {
  b_.Central().SetFileAccessRestricted(true);
  b_.Bot().SetScriptBaseDir(b_.Folder().File("bots/b1"));
  b_.Folder().Write("bots/b1/in/a.txt", "mine");
  Lines script = {"IfAWZip $:my\\in\\*.txt \"$:my\\..\\..\\out.zip\" \"\" %a = 1", "Else %a = 2",
                  "IfAWZip \"$:my\\..\\..\\in\\*.txt\" $:my\\theirs.zip \"\" %b = 1", "Else %b = 2",
                  "IfAWZip $:my\\in\\*.txt $:my\\sub\\mine.zip \"\" %c = 1",
                  "IfAWUnzip $:my\\sub\\mine.zip \"$:my\\..\\..\\x\\out.txt\" \"\" %d = 1", "Else %d = 2",
                  "Wait 3600", "End"};
  ASSERT_TRUE(b_.Load("bots/b1/test.txt", script));
  ASSERT_TRUE(b_.Bot().StartScript());
  b_.Slice();
  EXPECT_EQ(b_.Num("%a"), 2);
  EXPECT_EQ(b_.Num("%b"), 2);
  EXPECT_EQ(b_.Num("%c"), 1);
  EXPECT_EQ(b_.Num("%d"), 2);
  EXPECT_FALSE(b_.Folder().Exists("out.zip"));
  EXPECT_FALSE(b_.Folder().Exists("bots/b1/theirs.zip"));
  EXPECT_FALSE(b_.Folder().Exists("x"));
  EXPECT_TRUE(b_.Folder().Exists("bots/b1/sub/mine.zip"));
}

// A local user who may write the script folder swaps the archive's folder or
// the target's folder for a link to an outside folder once the name has
// passed the test: no archive outside is unpacked, nothing is unpacked there.
TEST_F(ZipCommandsTest, AFolderSwappedForALinkAfterTheTestUnpacksNothingFromOrToOutside) {
  b_.Central().SetFileAccessRestricted(true);
  b_.Bot().SetScriptBaseDir(b_.Folder().File("bots/b1"));
  const std::string sub = b_.Folder().File("bots/b1/sub");
  struct Row {
    std::string swapAt;  // the name judged when sub is swapped
  } const rows[] = {{sub + "/a.zip"}, {sub + "/out.txt"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.swapAt);
    std::filesystem::remove_all(b_.Folder().File("victims"));
    std::filesystem::remove_all(sub + ".real");
    std::filesystem::remove_all(sub);
    b_.Folder().Write("victims/in/o.txt", "outside");
    b_.Folder().Write("bots/b1/in/m.txt", "mine");
    b_.Folder().Write("bots/b1/sub/keep.txt", "mine");
    ASSERT_TRUE(b_.Central().Zipper().ZipFiles(b_.Folder().File("victims/in/*.txt"), b_.Folder().File("victims/a.zip"),
                                               0, ""));
    ASSERT_TRUE(b_.Central().Zipper().ZipFiles(b_.Folder().File("bots/b1/in/*.txt"), sub + "/a.zip", 0, ""));
    const std::string outsideArchive = Read("victims/a.zip");
    std::vector<std::string> judged;
    OnScriptFileJudgedForTest = [&](const std::string& path) {
      judged.push_back(path);
      if (path != row.swapAt) return;
      ASSERT_EQ(::rename(sub.c_str(), (sub + ".real").c_str()), 0);
      ASSERT_EQ(::symlink(b_.Folder().File("victims").c_str(), sub.c_str()), 0);
    };
    Lines script = {"IfAWUnzip $:my\\sub\\a.zip $:my\\sub\\out.txt \"\" %u = 1", "Else %u = 2", "Wait 3600",
                    "End"};
    ASSERT_TRUE(b_.Load("bots/b1/test.txt", script));
    ASSERT_TRUE(b_.Bot().StartScript());
    b_.Slice();
    OnScriptFileJudgedForTest = nullptr;
    EXPECT_NE(std::find(judged.begin(), judged.end(), row.swapAt), judged.end());
    EXPECT_EQ(b_.Num("%u"), 2);
    EXPECT_FALSE(b_.Folder().Exists("victims/out.txt"));
    EXPECT_FALSE(b_.Folder().Exists("bots/b1/sub.real/out.txt"));
    EXPECT_EQ(Read("victims/a.zip"), outsideArchive);
  }
  OnScriptFileJudgedForTest = nullptr;
}

// The same for the packing words, at each moment a swap can come: when the
// name of the mask or of the archive is judged (the folder is then refused),
// once both folders are open (the zip then goes on in them), and a file of the
// mask's folder swapped for a link once it was listed (the zip then fails). No
// file from outside reaches an archive, no archive is written outside.
TEST_F(ZipCommandsTest, AFolderSwappedForALinkAfterTheTestPacksNothingFromOrToOutside) {
  b_.Central().SetFileAccessRestricted(true);
  b_.Bot().SetScriptBaseDir(b_.Folder().File("bots/b1"));
  const std::string sub = b_.Folder().File("bots/b1/sub");
  const std::string outside = b_.Folder().File("victims");
  enum When { kJudged, kOpened, kListed };
  struct Row {
    const char* line;
    When when;
    std::string swapAt;  // for kJudged: the name judged when sub is swapped
    int result;
    const char* archive;  // where the archive is to be found afterwards; "" none
  } const rows[] = {
      {"IfAWZipNoComp $:my\\sub\\*.txt $:my\\out\\a.zip \"\" %z = 1", kJudged, sub + "/*.txt", 2, ""},
      {"IfAWZipNoComp $:my\\in\\*.txt $:my\\sub\\a.zip \"\" %z = 1", kJudged, sub + "/a.zip", 2, ""},
      {"IfAWZipNoComp $:my\\sub\\*.txt $:my\\out\\a.zip \"\" %z = 1", kOpened, "", 1, "bots/b1/out/a.zip"},
      {"IfAWZipNoComp $:my\\in\\*.txt $:my\\sub\\a.zip \"\" %z = 1", kOpened, "", 1, "bots/b1/sub.real/a.zip"},
      {"IfAWZipNoComp $:my\\sub\\*.txt $:my\\out\\a.zip \"\" %z = 1", kListed, "", 2, ""},
  };
  TZipArchiver& archiver = b_.Central().Zipper().Zipper();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.line) + " " + std::to_string(row.when));
    for (const std::string& gone : {outside, sub + ".real", sub, b_.Folder().File("bots/b1/out")})
      std::filesystem::remove_all(gone);
    b_.Folder().Write("victims/o.txt", "outside");
    b_.Folder().Write("bots/b1/in/m.txt", "mine");
    b_.Folder().Write("bots/b1/sub/keep.txt", "mine");
    auto swap = [&]() {
      ASSERT_EQ(::rename(sub.c_str(), (sub + ".real").c_str()), 0);
      ASSERT_EQ(::symlink(outside.c_str(), sub.c_str()), 0);
    };
    std::vector<std::string> judged;
    OnScriptFileJudgedForTest = [&](const std::string& path) {
      judged.push_back(path);
      if (row.when == kJudged && path == row.swapAt) swap();
    };
    archiver.AfterOpen = [&](TZABaseArchiver&) {
      if (row.when == kOpened) swap();
    };
    archiver.OnConfirmProcessFile = [&](TZABaseArchiver&, const std::string& name, TZAProcessOperation, bool&) {
      if (row.when != kListed || name != sub + "/keep.txt") return;
      ASSERT_EQ(::unlink(name.c_str()), 0);
      ASSERT_EQ(::symlink((outside + "/o.txt").c_str(), name.c_str()), 0);
    };
    Lines script = {row.line, "Else %z = 2", "Wait 3600", "End"};
    ASSERT_TRUE(b_.Load("bots/b1/test.txt", script));
    ASSERT_TRUE(b_.Bot().StartScript());
    b_.Slice();
    OnScriptFileJudgedForTest = nullptr;
    archiver.AfterOpen = nullptr;
    archiver.OnConfirmProcessFile = nullptr;
    if (row.when == kJudged) {
      EXPECT_NE(std::find(judged.begin(), judged.end(), row.swapAt), judged.end());
    }
    EXPECT_EQ(b_.Num("%z"), row.result);
    // Nothing but the victim's own file is outside; no archive holds its bytes.
    std::vector<std::string> inOutside;
    for (const auto& e : std::filesystem::directory_iterator(outside)) inOutside.push_back(e.path().filename());
    EXPECT_EQ(inOutside, std::vector<std::string>{"o.txt"});
    for (const char* place : {"bots/b1/out/a.zip", "bots/b1/sub.real/a.zip"}) {
      if (b_.Folder().Exists(place)) {
        EXPECT_EQ(Read(place).find("outside"), std::string::npos) << place;
      }
    }
    if (row.archive[0] != '\0') {
      EXPECT_NE(Read(row.archive).find("mine"), std::string::npos) << row.archive;
    } else {
      EXPECT_FALSE(b_.Folder().Exists("bots/b1/out/a.zip"));
      EXPECT_FALSE(b_.Folder().Exists("bots/b1/sub.real/a.zip"));
    }
  }
  OnScriptFileJudgedForTest = nullptr;
}

// A symbolic link in the mask's folder may lead anywhere, inside the allowed
// folders or not: it is never packed, and the script hears of it once,
// whether the mask takes many files or names the link itself.
TEST_F(ZipCommandsTest, ALinkInTheMasksFolderIsNotPacked) {
  b_.Central().SetFileAccessRestricted(true);
  b_.Bot().SetScriptBaseDir(b_.Folder().File("bots/b1"));
  b_.Folder().Write("victims/secret.txt", "outside");
  b_.Folder().Write("bots/b1/mine.txt", "inner");
  b_.Folder().Write("bots/b1/in/a.txt", "plain");
  const std::string in = b_.Folder().File("bots/b1/in");
  ASSERT_EQ(::symlink(b_.Folder().File("victims/secret.txt").c_str(), (in + "/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(b_.Folder().File("bots/b1/mine.txt").c_str(), (in + "/near.txt").c_str()), 0);
  struct Row {
    const char* mask;
    const char* said;  // the line the script hears
    bool plain;        // a.txt is packed
  } const rows[] = {
      {"*.txt", "link.txt\" and 1 more symbolic links were left out of \"", true},
      // A link the access test lets through by its name, as it leads inside.
      {"near.txt", "near.txt\" is a symbolic link and was left out of \"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mask);
    std::filesystem::remove(b_.Folder().File("bots/b1/a.zip"));
    b_.Errors.clear();
    Lines script = {std::string("IfAWZipNoComp $:my\\in\\") + row.mask + " $:my\\a.zip \"\" %z = 1", "Else %z = 2",
                    "Wait 3600", "End"};
    ASSERT_TRUE(b_.Load("bots/b1/test.txt", script));
    ASSERT_TRUE(b_.Bot().StartScript());
    b_.Slice();
    EXPECT_EQ(b_.Num("%z"), 1);
    const std::string archive = Read("bots/b1/a.zip");
    EXPECT_EQ(archive.find("outside"), std::string::npos);
    EXPECT_EQ(archive.find("inner"), std::string::npos);
    EXPECT_EQ(archive.find("link.txt"), std::string::npos);
    EXPECT_EQ(archive.find("near.txt"), std::string::npos);
    EXPECT_EQ(archive.find("plain") != std::string::npos, row.plain);
    std::vector<std::string> said;
    for (const std::string& line : b_.Errors)
      if (line.find("symbolic link") != std::string::npos) said.push_back(line);
    ASSERT_EQ(said.size(), 1u) << testing::PrintToString(b_.Errors);
    EXPECT_NE(said[0].find("IfAWZipNoComp: \"" + in + "/" + row.said + b_.Folder().File("bots/b1/a.zip")),
              std::string::npos)
        << said[0];
  }
}

// ---- referees --------------------------------------------------------------------------------------------

class RefereeTest : public ::testing::Test {
 protected:
  RefereeTest() { b_.Bot().SetBotName("Guide"); }

  // Runs the lines as the main body, then each referee once; every answer is
  // appended to $l ("k:" in front of a checkers answer).
  void Play(const Lines& lines) {
    Lines script = {"OnChessEvent Chess", "OnCheckersEvent Checkers"};
    script.insert(script.end(), lines.begin(), lines.end());
    script.insert(script.end(), {"Wait 3600", "End", "Event Chess", "GetMessage $m", "GetEventResult %r",
                                 "Concat $l $l \"|\" $m", "EndEvent", "Event Checkers", "GetMessage $m",
                                 "Concat $l $l \"|k:\" $m", "EndEvent"});
    b_.RunLines(script);
    for (int i = 0; i < 20; ++i) b_.Slice();
    b_.Central().Chess().ProcessRequests();
    b_.Central().Checkers().ProcessRequests();
  }

  ScriptBot b_;
};

TEST_F(RefereeTest, GamesAreTheBotsOwnAndAnswerAsEvents) {
  Play({"ChessConcat \"g1 CREATE\"", "ChessConcat g1 \" CREATE\"", "$g = g2", "ChessConcat $g \" TEST\"",
        "CheckersConcat \"g1 CREATE\"", "ChessConcat lonely",
        // Concat joins unquoted words without a blank: one game name, no command.
        "ChessConcat g1 CREATE"});
  // The chess referee runs before the checkers referee.
  EXPECT_EQ(b_.Text("$l"), "|g1 CREATED|g1 EXISTS 0|g2 NULL|lonely UNKNOWN|g1CREATE UNKNOWN|k:g1 CREATED");
  EXPECT_EQ(b_.Num("%r"), 0);
  EXPECT_EQ(b_.Central().Chess().GamesOf("0"), 1) << "the requester is the bot's number";

  // Another bot's game of the same name is another game.
  b_.Bot().SetBotName("Host");
  Play({"ChessConcat \"g1 CREATE\"", "ChessConcat \"G1 DESTROY\"", "ChessConcat \"g1 TEST\""});
  EXPECT_EQ(b_.Text("$l"), "|g1 CREATED|G1 DESTROYED|g1 NULL");
  EXPECT_EQ(b_.Central().Chess().GameCount(), 1) << "Guide's g1 is left";
}

TEST_F(RefereeTest, ARequestEndsTheSliceButNotAnEventRun) {
  b_.RunLines({"OnChatEvent E", "%a = 1", "ChessConcat \"g1 TEST\"", "%a = 2", "Wait 3600", "End", "Event E",
               "%e = 1", "CheckersConcat \"g5 TEST\"", "%e = 2", "EndEvent"});
  b_.Slice();
  EXPECT_EQ(b_.Num("%a"), 1) << "the request yields";
  b_.Slice();
  EXPECT_EQ(b_.Num("%a"), 2);
  b_.Raise(kEventOnChat, "hi");
  EXPECT_EQ(b_.Num("%e"), 2) << "an event run goes on";
  EXPECT_EQ(b_.Central().Chess().QueuedRequests(), 1);
  EXPECT_EQ(b_.Central().Checkers().QueuedRequests(), 1);
}

// A game name or command of a megabyte is said and dropped, not queued.
TEST_F(RefereeTest, ARequestTooLongIsSaidAndDropped) {
  TqvNamedGameCentral& chess = b_.Central().Chess();
  b_.RunLines({"Concat $n \"g\"", "%i = 0", "Label L", "Concat $n $n $n", "Inc %i", "IfInt %i < 20 Goto L",
               "ChessConcat $n \" CREATE\"", "ChessConcat \"g1 PSCAN \" $n", "ChessConcat \"g2 CREATE\"",
               "Wait 3600"});
  for (int i = 0; i < 50 && chess.QueuedRequests() == 0; ++i) b_.Slice();
  ASSERT_EQ(chess.QueuedRequests(), 1) << "only the request that fits";
  int said = 0;
  for (const std::string& line : b_.Errors)
    said += line.find("chess request for game") != std::string::npos && line.find("may have 1024 bytes") !=
            std::string::npos;
  EXPECT_EQ(said, 2);
  chess.ProcessRequests();
  EXPECT_EQ(chess.GameCount(), 1);
}

// A script that goes on asking while the shared queue is full is told once,
// not once a request, and once more with the count when a request is taken.
TEST_F(RefereeTest, RequestsDroppedByAFullQueueAreSaidOnceAndCounted) {
  TqvNamedGameCentral& chess = b_.Central().Chess();
  for (int i = 0; i < TqvNamedGameCentral::kMaxQueuedRequests; ++i) ASSERT_TRUE(chess.AddRequest("9", "x", "TEST"));
  b_.RunLines({"OnChatEvent E", "%i = 0", "Label L", "ChessConcat \"g1 TEST\"", "Inc %i", "IfInt %i < 30 Goto L",
               "Wait 3600", "End", "Event E", "ChessConcat \"g1 TEST\"", "EndEvent"});
  for (int i = 0; i < 200 && b_.Num("%i") < 30; ++i) b_.Slice();
  ASSERT_EQ(b_.Num("%i"), 30);
  auto dropLines = [&] {
    int n = 0;
    for (const std::string& line : b_.Errors) n += line.find("dropped") != std::string::npos ? 1 : 0;
    return n;
  };
  EXPECT_EQ(dropLines(), 1);
  chess.ProcessRequests();
  b_.Raise(kEventOnChat, "hi");
  EXPECT_EQ(chess.QueuedRequests(), 1);
  ASSERT_FALSE(b_.Errors.empty());
  EXPECT_NE(b_.Errors.back().find("chess requests are taken again; 30 were dropped"), std::string::npos)
      << b_.Errors.back();
}

// ---- avatar definitions ----------------------------------------------------------------------------------

const char* const kAvatars =
    "version 3\r\n"
    "avatar\r\nname=Andy\r\nbeginexp\r\nwave=1\r\ndance=2\r\nDancer=3\r\nendexp\r\nendavatar\r\n"
    "avatar\r\nname=Dragonfly\r\nendavatar\r\n"
    "avatar\r\nname=Betty\r\nendavatar\r\n"
    "special\r\nname=Ghost\r\nbeginexp\r\nfloat=2\r\nendexp\r\nendavatar\r\n"
    "special\r\nname=Dragon\r\nendavatar\r\n";

TEST(AvatarFileCommandsTest, NamesAndNumbersOfAvatarsAndGestures) {
  ScriptBot b;
  b.RunLines({"IfHasAvatarsDat %h = 1", "IfHasNotAvatarsDat %h = 2", "Wait 3600", "End"});
  b.Slice();
  EXPECT_EQ(b.Num("%h"), 2);

  ASSERT_EQ(b.Bot().AvatarsDat->LoadFromText("avatars.dat", kAvatars), 3);
  struct Case {
    const char* line;
    const char* var;
    const char* expected;
  } const cases[] = {
      {"GetAvatarByName %v Dragon", "%v", "252"},     // the special's exact name wins over a leading part
      {"GetAvatarByName %v \" dragonF \"", "%v", "1"},
      {"GetAvatarByName %v bet", "%v", "2"},
      {"GetAvatarByName %v gho", "%v", "251"},
      {"GetAvatarByName %v Zed", "%v", "-1"},
      {"GetAvatarByName 7 Andy", "%v", "99"},         // no variable: nothing stored
      {"GetAvatarByName $t Andy", "$t", "kept"},
      {"GetAvatarByNumber $t 252", "$t", "Special2"},
      {"GetAvatarByNumber $t 1.4", "$t", "Dragonfly"},
      {"GetAvatarByNumber $t 3", "$t", ""},
      {"GetAvatarByNumber $t 256", "$t", ""},
      {"GetAvatarByNumber $t 99999999999", "$t", ""},
      {"GetAvatarByNumber $t x", "$t", "kept"},
      {"GetGestureByName %v 0 dance", "%v", "2"},      // the exact name before a leading part
      {"GetGestureByName %v 0 DAN", "%v", "2"},
      {"GetGestureByName %v 0 danc", "%v", "2"},
      {"GetGestureByName %v 0 Dancer", "%v", "3"},
      {"GetGestureByName %v 0 jump", "%v", "0"},
      {"GetGestureByName %v 252 float", "%v", "0"},
      {"GetGestureByName %v 251 float", "%v", "0"},
      {"GetGestureByName %v x wave", "%v", "99"},
      {"GetGestureByNumber $t 0 3", "$t", "Dancer"},
      {"GetGestureByNumber $t 0 4", "$t", ""},
      {"GetGestureByNumber $t 5 1", "$t", ""},
      {"GetGestureByNumber $t 0 y", "$t", "kept"},
  };
  for (const Case& t : cases) {
    b.RunLines({"%v = 99", "$t = kept", t.line, "IfHasAvatarsDat %h = 1", "Wait 3600", "End"});
    b.Slice();
    if (t.var[0] == '%')
      EXPECT_EQ(b.Num(t.var), std::stod(t.expected)) << t.line;
    else
      EXPECT_EQ(b.Text(t.var), t.expected) << t.line;
    EXPECT_EQ(b.Num("%h"), 1);
  }
}

}  // namespace
}  // namespace script_zip_games_test
}  // namespace qv
