// The command inbox at work: command files taken oldest first and deleted,
// a file its writer still holds left for later, the limits on what a file and
// a tick may bring, and the lines sorted into the bots' queues with their
// object records and control words.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "link/db_com_in.h"
#include "support/temp_dir.h"
#include "world/rwx.h"

namespace qv {
namespace inbox_reading_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A format-0 record: owner, time stamp, west-east, altitude, north-south, yaw,
// the three text lengths, then the texts.
std::string Record(const std::string& model, const std::string& description = "", const std::string& action = "") {
  return "1001 1000000000 -500 0 1000 0 " + std::to_string(model.size()) + " " +
         std::to_string(description.size()) + " " + std::to_string(action.size()) + " " + model + description +
         action;
}

class InboxLinesTest : public ::testing::Test {
 protected:
  InboxLinesTest() {
    for (int bot = 0; bot < 3; ++bot) inbox_.AddBotQueue(bot);
    inbox_.SetBotName(0, "Bot1");
    inbox_.SetBotName(1, "Bot2");
    inbox_.SetBotName(2, "Bot3");
    inbox_.OnError = [this](const std::string& text) { errors_.push_back(text); };
  }

  // Parses the lines as one tick's raw lines.
  void Parse(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) inbox_.Add(line);
    inbox_.ParseLines();
    EXPECT_EQ(inbox_.Count(), 0) << "the raw lines are gone after parsing";
  }

  std::vector<std::string> Queue(int bot) const { return inbox_.QueueLines("#" + std::to_string(bot + 1)); }

  TqvKw88DBComIn inbox_;
  std::vector<std::string> errors_;
};

TEST_F(InboxLinesTest, LinesGoToTheirBotsAsCommandLinesEachFileEndingInABreak) {
  Parse({"Bot1_Alice, B, S, Hello", "Bot2_Bob, Say, Hi", "EOF"});
  EXPECT_THAT(Queue(0), ElementsAre("DB_Alice, Say,Hello", "DB_, Break"));
  EXPECT_THAT(Queue(1), ElementsAre("DB_Bob, Say, Hi", "DB_, Break"));
  EXPECT_THAT(Queue(2), IsEmpty()) << "no Break for a queue the file left empty";
  EXPECT_THAT(errors_, IsEmpty());
}

TEST_F(InboxLinesTest, KindsLettersAndTargetsAreReadAsTheTableSays) {
  struct Row {
    std::string line, queued;
  };
  const Row rows[] = {
      {"#1_Alice, o, t", "DB_Alice, Trash,"},
      {"#1_Alice, O, S, extra", "DB_Alice, Scan,extra"},
      {"bot1_Alice, b, w, Ann, hi there", "DB_Alice, Whisper,Ann, hi there"},
      {"#1, B, M, 1n 2w", "DB_, Warp,1n 2w"},
      {"#1_A, B, A, 3", "DB_A, Avatar,3"},
      {"#1_A, B, G, 2", "DB_A, Gesture,2"},
      {"#1_A, B, U, http://x/", "DB_A, URL,http://x/"},
      {"#1_A, B, X, y", "DB_A, ?,y"},
      {"#1_A, O, Q", "DB_A, ?,"},
      {"  #1 _ Alice , ClearLists  ", "DB_Alice, ClearLists"},
      {"#1_A, Reset", "Reset"},
      {"#1_A, reset, anything", "Reset"},
      {"#1_A, CountLists, a, b", "DB_A, CountLists, a, b"},
  };
  for (const Row& row : rows) {
    Parse({row.line});
    TqvOList taken;
    inbox_.GetBotCmd(0, taken);
    ASSERT_EQ(taken.Count(), 1) << row.line;
    EXPECT_EQ(taken[0], row.queued) << row.line;
  }
  EXPECT_THAT(errors_, IsEmpty());
}

TEST_F(InboxLinesTest, AnObjectLineCarriesItsRecordAsATaggedObject) {
  Parse({"#1_Alice, O, A, 17, 0", Record("wall01.rwx", "a~|b", "create solid off"), "Bot2_Bob, O, C, 18, 345",
         Record("wall02.rwx"), "#2_Bob, O, D, 19, x", Record("wall03.rwx"), "EOF"});
  TqvOList one, two;
  inbox_.GetBotCmd(0, one);
  inbox_.GetBotCmd(1, two);
  ASSERT_EQ(one.Count(), 2);
  EXPECT_EQ(one[0], "DB_Alice, Add");
  EXPECT_EQ(one[1], "DB_, Break");
  auto* add = one.ObjectAs<TqvRWXTandem>(0);
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(add->First);
  EXPECT_FALSE(add->Second);
  EXPECT_EQ(add->First->GetRequestSource(), "DB");
  EXPECT_EQ(add->First->GetRequestId(), "17");
  EXPECT_EQ(add->First->GetRequestInfo(), "Alice");
  EXPECT_EQ(add->First->GetNumber(), 0);
  EXPECT_EQ(add->First->GetModel(), "wall01.rwx");
  EXPECT_EQ(add->First->GetDescription(), "a~|b") << "no token set";
  EXPECT_EQ(add->First->GetOwner(), 1001);
  EXPECT_EQ(add->First->GetNS(), 1000);
  EXPECT_EQ(add->First->GetWE(), -500);
  EXPECT_EQ(add->First->World, "");

  ASSERT_EQ(two.Count(), 3);
  EXPECT_EQ(two[0], "DB_Bob, Change");
  auto* change = two.ObjectAs<TqvRWXTandem>(0);
  ASSERT_TRUE(change && change->First && change->Second);
  EXPECT_EQ(change->First->GetNumber(), 345) << "the object as the world holds it";
  EXPECT_EQ(change->Second->GetNumber(), 0) << "the new state has no number";
  EXPECT_EQ(change->Second->GetRequestId(), "18");
  EXPECT_EQ(change->Second->GetModel(), "wall02.rwx");
  EXPECT_EQ(two[1], "DB_Bob, Delete");
  auto* remove = two.ObjectAs<TqvRWXTandem>(1);
  ASSERT_TRUE(remove && remove->First);
  EXPECT_EQ(remove->First->GetNumber(), 0) << "a bad number gives 0";
  EXPECT_EQ(two[2], "DB_, Break");
}

TEST_F(InboxLinesTest, TheLineBreakTokenOfTwoCharactersBecomesALineBreak) {
  inbox_.SetCrDelSubstitution("~|");
  Parse({"#1_Alice, O, A, 17, 0", Record("wall01.rwx", "a~|b", "x~|y")});
  TqvOList list;
  inbox_.GetBotCmd(0, list);
  auto* add = list.ObjectAs<TqvRWXTandem>(0);
  ASSERT_TRUE(add && add->First);
  EXPECT_EQ(add->First->GetDescription(), "a\r\nb");
  EXPECT_EQ(add->First->GetAction(), "x\r\ny");
  inbox_.SetCrDelSubstitution("~");
  Parse({"#1_Alice, O, A, 17, 0", Record("wall01.rwx", "a~b")});
  TqvOList again;
  inbox_.GetBotCmd(0, again);
  EXPECT_EQ(again.ObjectAs<TqvRWXTandem>(0)->First->GetDescription(), "a~b") << "one character is no token";
}

TEST_F(InboxLinesTest, AMissingRecordCostsItsOneLineAndQueuesNothing) {
  // The file's end: EOF is taken as the bad record, so this file gets no Break.
  Parse({"#1_Alice, O, A, 17, 0", "EOF"});
  EXPECT_THAT(Queue(0), IsEmpty());
  // A command where the record should be is used up the same way.
  Parse({"#1_Alice, O, A, 17, 0", "#1_Alice, B, S, lost", "#1_Alice, B, S, kept"});
  EXPECT_THAT(Queue(0), ElementsAre("DB_Alice, Say,kept"));
  // Delete and Change as the last raw line go without an object.
  Parse({"#2_Bob, O, D, 5, 7"});
  TqvOList list;
  inbox_.GetBotCmd(1, list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], "DB_Bob, Delete,5, 7");
  EXPECT_EQ(list.Objects(0), nullptr);
}

TEST_F(InboxLinesTest, ControlWordsActOnEveryQueueOrOnTheServerRequests) {
  Parse({"#1_A, B, S, one", "/NotifyOn", "Enter"});
  EXPECT_THAT(Queue(0), ElementsAre("DB_, Enter", "DB_, NotifyOn", "DB_A, Say,one"));
  EXPECT_THAT(Queue(1), ElementsAre("DB_, Enter", "DB_, NotifyOn"));
  EXPECT_THAT(inbox_.QueueLines("#0"), ElementsAre("DB_, Enter", "DB_, NotifyOn"));

  Parse({"ServerConnect_Ops, 2323", "/ConfirmCloseOn", "Terminate"});
  EXPECT_TRUE(inbox_.TakeServerConnect());
  EXPECT_FALSE(inbox_.TakeServerConnect());
  EXPECT_EQ(inbox_.GetServerPort(), 2323);
  EXPECT_EQ(inbox_.GetControlName(), "Ops");
  EXPECT_TRUE(inbox_.GetConfirmClose());
  EXPECT_TRUE(inbox_.GetTerminate());
  Parse({"ServerConnect, -5", "/ServerDisconnect_Night", "ConfirmCloseOff"});
  EXPECT_EQ(inbox_.GetServerPort(), 0) << "a negative port is none";
  EXPECT_TRUE(inbox_.TakeServerDisconnect());
  EXPECT_EQ(inbox_.GetControlName(), "Night");
  EXPECT_FALSE(inbox_.GetConfirmClose());
  Parse({"ServerConnect, port"});
  EXPECT_EQ(inbox_.GetServerPort(), 0);
  EXPECT_THAT(errors_, IsEmpty());
}

TEST_F(InboxLinesTest, TwoFilesInOneTickGiveOneBreakAfterEachNeverTwoInARow) {
  Parse({"#1_A, B, S, one", "EOF", "#1_A, B, S, two", "EOF", "#2_B, B, S, three", "EOF"});
  EXPECT_THAT(Queue(0), ElementsAre("DB_A, Say,one", "DB_, Break", "DB_A, Say,two", "DB_, Break"));
  EXPECT_THAT(Queue(1), ElementsAre("DB_B, Say,three", "DB_, Break"));
  Parse({"#3, break", "eof"});
  EXPECT_THAT(Queue(2), ElementsAre("DB_, break")) << "a queue ending in DB_, Break of any case gets none";
}

TEST_F(InboxLinesTest, AnUnknownTargetIsReportedWithItsLineCountedOverTheWholeTick) {
  Parse({"#1_A, B, S, one", "EOF", "", "Nobody_A, B, S, lost", "EOF"});
  EXPECT_THAT(errors_, ElementsAre("Db2Bot input error in line 4: Nobody_A, B, S, lost"));
  errors_.clear();
  std::vector<std::string> garbage(30, "garbage");
  Parse(garbage);
  ASSERT_EQ(errors_.size(), 21u) << "twenty lines say where, one how many more";
  EXPECT_EQ(errors_[19], "Db2Bot input error in line 20: garbage");
  EXPECT_EQ(errors_[20], "Db2Bot input errors in 10 more lines");
}

TEST_F(InboxLinesTest, AFullQueueRefusesMoreLinesAndSaysSoButTheUnreadQueueIsSilent) {
  std::vector<std::string> lines(TqvKw88DBComIn::kMaxQueueLines + 5, "#1_A, B, S, x");
  lines.push_back("/Void");
  Parse(lines);
  EXPECT_EQ(Queue(0).size(), static_cast<size_t>(TqvKw88DBComIn::kMaxQueueLines));
  EXPECT_THAT(errors_, ElementsAre("Db2Bot queue #1 holds 10000 lines: 6 more dropped"));
  errors_.clear();
  // The queue "#0" nobody reads stays bounded.
  for (int i = 0; i < TqvKw88DBComIn::kMaxQueueLines + 3; ++i) inbox_.Add("/NotifyOn");
  inbox_.ParseLines();
  EXPECT_EQ(inbox_.QueueLines("#0").size(), static_cast<size_t>(TqvKw88DBComIn::kMaxQueueLines));
  EXPECT_THAT(errors_, ElementsAre("Db2Bot queue #1 holds 10000 lines: 10003 more dropped",
                                   "Db2Bot queue #2 holds 10000 lines: 4 more dropped",
                                   "Db2Bot queue #3 holds 10000 lines: 4 more dropped"));
  // A bot takes at most that many lines into its command list; the rest wait.
  TqvOList list;
  list.Add("waiting");
  inbox_.GetBotCmd(0, list);
  EXPECT_EQ(list.Count(), TqvKw88DBComIn::kMaxQueueLines);
  EXPECT_EQ(Queue(0).size(), 1u);
}

// ---- the folder ----------------------------------------------------------------------------------

class InboxFolderTest : public ::testing::Test {
 protected:
  InboxFolderTest() {
    folder_ = dir_.Path() + "/DB2Bot";
    std::filesystem::create_directories(folder_);
    inbox_.AddBotQueue(0);
    inbox_.SetFolder(folder_);
    inbox_.OnError = [this](const std::string& text) { errors_.push_back(text); };
  }

  // A command file with a modification time `age` seconds in the past.
  std::string Drop(const std::string& name, const std::string& text, int age) {
    const std::string path = dir_.Write("DB2Bot/" + name, text);
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age));
    return path;
  }

  std::vector<std::string> Taken() {
    TqvOList list;
    inbox_.GetBotCmd(0, list);
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
  }

  qvtest::TempDir dir_;
  std::string folder_;
  TqvKw88DBComIn inbox_;
  std::vector<std::string> errors_;
};

TEST_F(InboxFolderTest, FilesAreTakenOldestFirstFromEverySubfolderAndDeleted) {
  Drop("b.txt", "#1_A, B, S, second\r\n", 20);
  Drop("sub/c.txt", "#1_A, B, S, first\n", 30);
  Drop("a.txt", "#1_A, B, S, third", 10);
  Drop("empty.txt", "", 40);
  inbox_.ReadFolder();
  EXPECT_THAT(Taken(), ElementsAre("DB_A, Say,first", "DB_, Break", "DB_A, Say,second", "DB_, Break",
                                   "DB_A, Say,third", "DB_, Break"));
  EXPECT_FALSE(dir_.Exists("DB2Bot/b.txt"));
  EXPECT_FALSE(dir_.Exists("DB2Bot/sub/c.txt"));
  EXPECT_FALSE(dir_.Exists("DB2Bot/empty.txt")) << "an empty file is taken too, and brings no Break";
  EXPECT_TRUE(dir_.Exists("DB2Bot/sub")) << "folders stay";
  EXPECT_THAT(errors_, IsEmpty());
  inbox_.SetFolder("");
  Drop("later.txt", "#1_A, B, S, x", 1);
  inbox_.ReadFolder();
  EXPECT_TRUE(dir_.Exists("DB2Bot/later.txt")) << "an empty folder setting switches the inbox off";
}

TEST_F(InboxFolderTest, AFileItsWriterHoldsOpenWaitsUntilItIsClosed) {
  const std::string path = Drop("busy.txt", "#1_A, B, S, held\r\n", 5);
  const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  inbox_.ReadFolder();
  inbox_.ReadFolder();
  EXPECT_THAT(Taken(), IsEmpty());
  EXPECT_TRUE(dir_.Exists("DB2Bot/busy.txt"));
  const std::string more = "#1_A, B, S, finished\r\n";
  ASSERT_EQ(::write(writer, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  ::close(writer);
  inbox_.ReadFolder();
  EXPECT_THAT(Taken(), ElementsAre("DB_A, Say,held", "DB_A, Say,finished", "DB_, Break"));
  EXPECT_FALSE(dir_.Exists("DB2Bot/busy.txt"));
  EXPECT_THAT(errors_, IsEmpty());
}

TEST_F(InboxFolderTest, AFileThatCannotBeDeletedIsNeverCarriedOutAndIsReportedOnce) {
  const std::string path = Drop("locked.txt", "#1_A, B, S, never\r\n", 5);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  inbox_.ReadFolder();
  inbox_.ReadFolder();
  EXPECT_THAT(Taken(), IsEmpty());
  EXPECT_TRUE(dir_.Exists("DB2Bot/locked.txt"));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], HasSubstr("Db2Bot file " + path + " cannot be deleted"));
  EXPECT_THAT(errors_[0], HasSubstr("not carried out"));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  inbox_.ReadFolder();
  EXPECT_THAT(Taken(), ElementsAre("DB_A, Say,never", "DB_, Break"));
}

TEST_F(InboxFolderTest, ATooLargeFileStaysAndTheTickStopsReadingAtItsByteBudget) {
  const std::string big = Drop("big.txt", std::string(TqvKw88DBComIn::kMaxFileBytes + 1, 'x'), 100);
  // Four files of 1 MiB fill one tick's budget; the fifth waits for the next.
  std::string full = "#1_A, Terminate\r\n";
  full += std::string(TqvKw88DBComIn::kMaxFileBytes - full.size(), ' ');
  for (int i = 0; i < 5; ++i) Drop("f" + std::to_string(i) + ".txt", full, 50 - i);
  inbox_.ReadFolder();
  EXPECT_TRUE(dir_.Exists("DB2Bot/big.txt"));
  EXPECT_FALSE(dir_.Exists("DB2Bot/f3.txt"));
  EXPECT_TRUE(dir_.Exists("DB2Bot/f4.txt")) << "the newest waits for the next tick";
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], HasSubstr("Db2Bot file " + big + " is larger than 1048576 bytes"));
  TqvOList list;
  inbox_.GetBotCmd(0, list);
  inbox_.ReadFolder();
  EXPECT_FALSE(dir_.Exists("DB2Bot/f4.txt"));
  EXPECT_EQ(errors_.size(), 1u) << "the large file is reported once";
}

// Files left behind stay from tick to tick: each is opened (its folder path
// walked) once, and again only when it changes.
TEST_F(InboxFolderTest, AFileLeftBehindIsOpenedAgainOnlyWhenItChanges) {
  const std::string big = Drop("sub/deep/big.txt", std::string(TqvKw88DBComIn::kMaxFileBytes + 1, 'x'), 100);
  const std::string locked = Drop("locked.txt", "#1_A, B, S, kept\r\n", 90);
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  std::map<std::string, int> opens;
  inbox_.OnFileOpening = [&](const std::string& path) { ++opens[path]; };
  for (int i = 0; i < 4; ++i) inbox_.ReadFolder();
  EXPECT_EQ(opens[big], 1);
  EXPECT_EQ(opens[locked], 1);
  ASSERT_EQ(errors_.size(), 2u);

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"grown", [&] { dir_.Write("DB2Bot/sub/deep/big.txt", std::string(TqvKw88DBComIn::kMaxFileBytes + 2, 'x')); }},
      {"touched",
       [&] {
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1234567, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, big.c_str(), times, 0), 0);
       }},
      {"replaced", [&] {
         const std::string other = dir_.Write("other.txt", std::string(TqvKw88DBComIn::kMaxFileBytes + 2, 'x'));
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1234567, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
         ASSERT_EQ(::rename(other.c_str(), big.c_str()), 0);
       }},
  };
  for (const Change& change : changes) {
    opens.clear();
    change.make();
    inbox_.ReadFolder();
    inbox_.ReadFolder();
    EXPECT_EQ(opens[big], 1) << change.what;
    EXPECT_EQ(opens[locked], 0) << change.what;
  }
  EXPECT_EQ(errors_.size(), 2u) << "the same trouble is not said again";

  // The rights of the folder of one that could not be deleted change.
  opens.clear();
  dir_.Write("DB2Bot/later.txt", "#1_A, B, S, on\r\n");
  inbox_.ReadFolder();
  EXPECT_EQ(opens[locked], 0) << "a file that comes changes no rights";
  ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
  inbox_.ReadFolder();
  inbox_.ReadFolder();
  EXPECT_EQ(opens[locked], 1);
  EXPECT_EQ(opens[big], 0);
  EXPECT_THAT(Taken(), ElementsAre("DB_A, Say,on", "DB_, Break"));

  // Mended, both are carried out.
  ASSERT_EQ(::chmod(locked.c_str(), 0644), 0);
  dir_.Write("DB2Bot/sub/deep/big.txt", "#1_A, B, S, small now\r\n");
  inbox_.ReadFolder();
  EXPECT_THAT(Taken(), ElementsAre("DB_A, Say,kept", "DB_, Break", "DB_A, Say,small now", "DB_, Break"));
  EXPECT_FALSE(dir_.Exists("DB2Bot/sub/deep/big.txt"));
}

TEST_F(InboxFolderTest, OnlyPlainFilesAreTaken) {
  Drop("target.txt", "#1_A, B, S, x", 10);
  ASSERT_EQ(::symlink((folder_ + "/target.txt").c_str(), (folder_ + "/link.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo((folder_ + "/pipe").c_str(), 0600), 0);
  inbox_.ReadFolder();
  EXPECT_THAT(Taken(), ElementsAre("DB_A, Say,x", "DB_, Break"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ + "/link.txt")) << "links are not followed, nor deleted";
  EXPECT_TRUE(dir_.Exists("DB2Bot/pipe"));
}

// What a local user who can write the inbox may try between the listing and
// the taking: a subfolder exchanged for a link to another folder, or a file
// for a link to another file. Nothing outside the inbox is read or deleted.
TEST_F(InboxFolderTest, ASubfolderSwappedForALinkMidWalkCostsNothingOutside) {
  for (int i = 0; i < 20; ++i) {
    dir_.Write("victims/v" + std::to_string(i), "#1_A, B, S, secret" + std::to_string(i) + "\r\n");
    Drop("sub/v" + std::to_string(i), "#1_A, B, S, mine\r\n", 5);
  }
  const std::string sub = folder_ + "/sub";
  inbox_.OnFilesListed = [&] {
    ASSERT_EQ(::rename(sub.c_str(), (sub + ".real").c_str()), 0);
    ASSERT_EQ(::symlink(dir_.File("victims").c_str(), sub.c_str()), 0);
  };
  inbox_.ReadFolder();
  EXPECT_THAT(Taken(), IsEmpty());
  EXPECT_THAT(errors_, IsEmpty()) << "nothing of another folder is printed";
  // Later ticks take the real folder's files and never enter the link.
  inbox_.OnFilesListed = nullptr;
  inbox_.ReadFolder();
  const std::vector<std::string> taken = Taken();
  EXPECT_EQ(taken.size(), 40u);
  for (const std::string& line : taken) EXPECT_THAT(line, ::testing::AnyOf("DB_A, Say,mine", "DB_, Break"));
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(dir_.Read("victims/v" + std::to_string(i)), "#1_A, B, S, secret" + std::to_string(i) + "\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(sub));
  EXPECT_THAT(errors_, IsEmpty());
}

TEST_F(InboxFolderTest, AFileSwappedForALinkMidWalkIsNeitherReadNorDeleted) {
  const std::string victim = dir_.Write("victims/secret.txt", "#1_A, B, S, secret\r\n");
  const std::string path = Drop("a.txt", "#1_A, B, S, mine\r\n", 5);
  inbox_.OnFilesListed = [&] {
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
  };
  inbox_.ReadFolder();
  inbox_.OnFilesListed = nullptr;
  inbox_.ReadFolder();
  EXPECT_THAT(Taken(), IsEmpty());
  EXPECT_EQ(dir_.Read("victims/secret.txt"), "#1_A, B, S, secret\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_THAT(errors_, IsEmpty());
}

// The folder was checked at the start; whoever can write its parent may later
// put a link in its place. The inbox then leads into the program folder or a
// bot's folder, whose files it must not read and delete as commands.
TEST_F(InboxFolderTest, AnInboxReplacedByALinkToAFolderItMustNotUseIsLeftAloneAndSaidOnce) {
  struct Row {
    std::string label, target, file, refusal;
  };
  const Row rows[] = {
      {"a bot's folder", dir_.File("User"), "User/script.txt", "is also the folder " + dir_.File("User")},
      {"the program folder", dir_.Path(), "notes.txt", "is the program folder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TqvKw88DBComIn inbox;
    inbox.AddBotQueue(0);
    inbox.SetFolder(folder_);
    std::vector<std::string> errors;
    inbox.OnError = [&](const std::string& text) { errors.push_back(text); };
    inbox.SetProgramFolder(dir_.Path());
    inbox.SetProtectedFolders({dir_.File("User")});
    dir_.Write(row.file, "#1_A, B, S, not a command\r\n");
    ASSERT_EQ(inbox.RefuseUnsafeFolder(), "");
    Drop("a.txt", "#1_A, B, S, mine\r\n", 5);
    inbox.ReadFolder();
    EXPECT_FALSE(dir_.Exists("DB2Bot/a.txt"));

    ASSERT_EQ(::rename(folder_.c_str(), (folder_ + ".real").c_str()), 0);
    ASSERT_EQ(::symlink(row.target.c_str(), folder_.c_str()), 0);
    inbox.ReadFolder();
    inbox.ReadFolder();
    EXPECT_EQ(dir_.Read(row.file), "#1_A, B, S, not a command\r\n");
    EXPECT_TRUE(dir_.Exists("DB2Bot.real")) << "nothing below the link is taken";
    ASSERT_EQ(errors.size(), 1u) << "said once, not every tick";
    EXPECT_EQ(errors[0], "Db2Bot folder " + folder_ + " was replaced and now " + row.refusal +
                             ": no command files are read from it");

    // The folder back in its place is read again.
    ASSERT_EQ(::unlink(folder_.c_str()), 0);
    ASSERT_EQ(::rename((folder_ + ".real").c_str(), folder_.c_str()), 0);
    Drop("b.txt", "#1_A, B, S, again\r\n", 5);
    inbox.ReadFolder();
    EXPECT_FALSE(dir_.Exists("DB2Bot/b.txt"));
    TqvOList list;
    inbox.GetBotCmd(0, list);
    EXPECT_EQ(list.Count(), 4) << "mine, Break, again, Break";
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "Db2Bot folder " + folder_ + " is read again");

    // A folder made anew in its place, as a writer may do, is read without a word.
    std::filesystem::remove_all(folder_);
    Drop("c.txt", "#1_A, B, S, new\r\n", 5);
    inbox.ReadFolder();
    EXPECT_FALSE(dir_.Exists("DB2Bot/c.txt"));
    EXPECT_EQ(errors.size(), 2u);
  }
}

// An inbox folder gone after the start (removed, or a file in its place) is
// said once with its reason, not at every tick, and once more when it is back.
TEST_F(InboxFolderTest, AnInboxGoneAfterTheStartIsSaidOnceAndAgainWhenItIsBack) {
  struct Row {
    std::string label;
    std::function<void()> take;
    std::string reason;
  };
  const Row rows[] = {
      {"removed", [&] { std::filesystem::remove_all(folder_); }, "No such file or directory"},
      {"a file in its place",
       [&] {
         std::filesystem::remove_all(folder_);
         dir_.Write("DB2Bot", "not a folder");
       },
       "Not a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    errors_.clear();
    Drop("a.txt", "#1_A, B, S, before\r\n", 5);
    inbox_.ReadFolder();
    ASSERT_FALSE(dir_.Exists("DB2Bot/a.txt"));
    row.take();
    for (int tick = 0; tick < 3; ++tick) inbox_.ReadFolder();
    ASSERT_EQ(errors_.size(), 1u) << "said once, not every tick";
    EXPECT_EQ(errors_[0], "Db2Bot folder " + folder_ + " cannot be opened: " + row.reason +
                              "; no command files are read until it is back");
    std::filesystem::remove_all(folder_);
    Drop("b.txt", "#1_A, B, S, after\r\n", 5);
    inbox_.ReadFolder();
    inbox_.ReadFolder();
    EXPECT_FALSE(dir_.Exists("DB2Bot/b.txt"));
    ASSERT_EQ(errors_.size(), 2u);
    EXPECT_EQ(errors_[1], "Db2Bot folder " + folder_ + " is read again");
    EXPECT_THAT(Taken(), ElementsAre("DB_A, Say,before", "DB_, Break", "DB_A, Say,after", "DB_, Break"));
  }
}

// The same user may swap the inbox and the link to and fro while it is read:
// the inbox is a link to the program folder when it is opened, the folder
// itself when it is judged, and the link again just afterwards. The folder
// judged is the folder opened, so the program folder's files stay.
TEST_F(InboxFolderTest, AnInboxSwappedToAndFroWhileJudgedNeverTakesFromWhereTheLinkLeads) {
  inbox_.SetProgramFolder(dir_.Path());
  dir_.Write("notes.txt", "#1_A, B, S, not a command\r\n");
  Drop("a.txt", "#1_A, B, S, mine\r\n", 5);
  const std::string real = folder_ + ".real";
  auto putLink = [&] {
    ASSERT_EQ(::rename(folder_.c_str(), real.c_str()), 0);
    ASSERT_EQ(::symlink(dir_.Path().c_str(), folder_.c_str()), 0);
  };
  auto putFolder = [&] {
    ASSERT_EQ(::unlink(folder_.c_str()), 0);
    ASSERT_EQ(::rename(real.c_str(), folder_.c_str()), 0);
  };
  putLink();
  int opened = 0, judged = 0;
  inbox_.OnFolderOpened = [&] {
    if (opened++ == 0) putFolder();
  };
  inbox_.OnFolderJudged = [&] {
    if (judged++ == 0) putLink();
  };
  inbox_.ReadFolder();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(judged, 1);
  EXPECT_EQ(dir_.Read("notes.txt"), "#1_A, B, S, not a command\r\n");
  EXPECT_THAT(Taken(), IsEmpty());
  EXPECT_THAT(errors_, ElementsAre("Db2Bot folder " + folder_ +
                                   " was replaced and now is the program folder: no command files are read from it"));

  // Back in its place, the inbox is read as ever.
  putFolder();
  inbox_.ReadFolder();
  EXPECT_THAT(Taken(), ElementsAre("DB_A, Say,mine", "DB_, Break"));
  EXPECT_FALSE(dir_.Exists("DB2Bot/a.txt"));
}

TEST_F(InboxFolderTest, TheSettingsFileIsNeverTakenWhateverItsNameOrFolder) {
  const std::string settings = Drop("qvbot.ini", "[Files]\r\nDb2BotDir=.\r\n", 30);
  const std::string other = folder_ + "/sub/other-name.txt";
  std::filesystem::create_directories(folder_ + "/sub");
  ASSERT_EQ(::link(settings.c_str(), other.c_str()), 0);
  Drop("cmd.txt", "#1_A, B, S, x", 10);
  inbox_.SetSettingsFile(settings);
  inbox_.ReadFolder();
  inbox_.ReadFolder();
  EXPECT_THAT(Taken(), ElementsAre("DB_A, Say,x", "DB_, Break"));
  EXPECT_EQ(dir_.Read("DB2Bot/qvbot.ini"), "[Files]\r\nDb2BotDir=.\r\n");
  EXPECT_EQ(dir_.Read("DB2Bot/sub/other-name.txt"), "[Files]\r\nDb2BotDir=.\r\n");
  EXPECT_THAT(errors_, ElementsAre("Db2Bot file " + settings + " is the settings file: never read as a command file",
                                   "Db2Bot file " + other + " is the settings file: never read as a command file"))
      << "each said once";
}

TEST_F(InboxFolderTest, AnInputErrorNamesFileAndLineShowsEightyBytesAndNoPassword) {
  const std::string path = Drop("cmd.txt",
                                "#1_A, B, S, fine\r\n"
                                "Bto1_A, ClientPassword, hunter2\r\n"
                                "Nobody, ClConnect, host, 5670, login, hunter2\r\n"
                                "ClientPassword, hunter2\r\n"
                                "Bto1, CitizenData, 1001, name, hunter2, more\r\n"
                                "Nobody_" + std::string(200, 'x') + "\r\n"
                                "Nobody, WriteToBot, Guide, ClPassword, hunter2\r\n",
                                5);
  inbox_.ReadFolder();
  const std::string at = " of " + path + ": ";
  EXPECT_THAT(errors_,
              ElementsAre("Db2Bot input error in line 2" + at + "Bto1_A, ClientPassword,********",
                          "Db2Bot input error in line 3" + at + "Nobody, ClConnect, host, 5670, login,********",
                          "Db2Bot input error in line 4" + at + "ClientPassword,********",
                          "Db2Bot input error in line 5" + at + "Bto1, CitizenData, 1001, name,********",
                          "Db2Bot input error in line 6" + at + "Nobody_" + std::string(73, 'x'),
                          "Db2Bot input error in line 7" + at + "Nobody, WriteToBot, Guide, ClPassword,********"));
  for (const std::string& error : errors_) EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
  EXPECT_THAT(Taken(), ElementsAre("DB_A, Say,fine", "DB_, Break"));
}

TEST(CommandFolderTest, ANewFolderIsTheOwnersAloneAnExistingOpenOneIsReportedNotChanged) {
  qvtest::TempDir dir;
  const std::string fresh = dir.Path() + "/a/DB2Bot";
  EXPECT_EQ(ForceCommandFolder("Inbox", fresh), "");
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string open = dir.Path() + "/Bot2DB";
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  EXPECT_EQ(ForceCommandFolder("Outbox", open),
            "Outbox folder " + open + " may be written by others than its owner: whoever can write it steers the crew");
  ASSERT_EQ(::stat(open.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u) << "the user's setting stays";
  dir.Write("file", "x");
  EXPECT_THAT(ForceCommandFolder("Inbox", dir.File("file") + "/sub"), HasSubstr("cannot create the folder"));
}

}  // namespace
}  // namespace inbox_reading_test
}  // namespace qv
