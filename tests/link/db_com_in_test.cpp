#include "link/db_com_in.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qv {
namespace db_com_in_test {
namespace {

// The inbox with its queue filler open to the tests.
class TestInbox : public TqvKw88DBComIn {
 public:
  using TqvKw88DBComIn::AppendToQueue;
};

// Counts how often attached objects are freed.
class CountedObject : public TObject {
 public:
  explicit CountedObject(int& freed) : freed_(freed) {}
  ~CountedObject() override { ++freed_; }

 private:
  int& freed_;
};

TEST(FolderEmptyingRefusalTest, RootsAreRefusedWhateverTheirSpelling) {
  for (const std::string root : {"/", "//", "/.", "C:\\", "\\", "/tmp/.."}) {
    EXPECT_EQ(FolderEmptyingRefusal(root, "/srv/qvbot", {}), "is a file-system root") << root;
  }
}

class InboxEmptyFolderTest : public ::testing::Test {
 protected:
  InboxEmptyFolderTest() {
    program_ = dir_.Path() + "/prog";
    chat_ = program_ + "/data/chat";
    dir_.Write("prog/qvbot.ini", "[Parameters]\r\n");
    dir_.Write("prog/data/chat/dialog0.txt", "x");
    dir_.Write("prog/data/note.txt", "x");
    dir_.Write("prog/DB2Bot/old.txt", "cmd");
    dir_.Write("prog/DB2Bot/sub/older.txt", "cmd");
    inbox_.SetProgramFolder(program_ + "/");
    inbox_.SetProtectedFolders({chat_, program_ + "/Bot2DB"});
    inbox_.OnLog = [this](const std::string& text) { log_.push_back(text); };
  }

  qvtest::TempDir dir_;
  std::string program_;
  std::string chat_;
  TqvKw88DBComIn inbox_;
  std::vector<std::string> log_;
};

TEST_F(InboxEmptyFolderTest, RefusedFoldersAreLoggedAndLeftUntouched) {
  ASSERT_EQ(::symlink(program_.c_str(), dir_.File("link").c_str()), 0);
  struct Case {
    std::string folder;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {program_, "is the program folder"},
      {program_ + "/./", "is the program folder"},
      {dir_.Path(), "holds the program folder"},
      {dir_.File("link"), "is the program folder"},
      {program_ + "/data", "holds the folder " + chat_},
      {chat_ + "/", "is also the folder " + chat_},
  };
  for (const Case& c : cases) {
    log_.clear();
    inbox_.SetFolder(c.folder);
    inbox_.EmptyFolder();
    ASSERT_EQ(log_.size(), 1u) << c.folder;
    EXPECT_EQ(log_[0], "Inbox folder " + c.folder + " not emptied: it " + c.reason);
    EXPECT_TRUE(dir_.Exists("prog/qvbot.ini")) << c.folder;
    EXPECT_TRUE(dir_.Exists("prog/data/chat/dialog0.txt")) << c.folder;
    EXPECT_TRUE(dir_.Exists("prog/data/note.txt")) << c.folder;
    EXPECT_TRUE(dir_.Exists("prog/DB2Bot/old.txt")) << c.folder;
  }
}

TEST_F(InboxEmptyFolderTest, AnOrdinaryFolderLosesItsFilesButKeepsItsSubfolders) {
  inbox_.SetFolder(program_ + "/DB2Bot");
  inbox_.EmptyFolder();
  EXPECT_EQ(log_, std::vector<std::string>{"Inbox folder " + program_ + "/DB2Bot emptied: 2 files deleted"});
  EXPECT_FALSE(dir_.Exists("prog/DB2Bot/old.txt"));
  EXPECT_FALSE(dir_.Exists("prog/DB2Bot/sub/older.txt"));
  EXPECT_TRUE(dir_.Exists("prog/DB2Bot/sub"));
  EXPECT_TRUE(dir_.Exists("prog/qvbot.ini"));
  EXPECT_TRUE(dir_.Exists("prog/data/chat/dialog0.txt"));
}

TEST_F(InboxEmptyFolderTest, FoldersInsideAnotherFolderOrOutsideTheProgramAreLeftAlone) {
  dir_.Write("prog/data/chat/Guide/script.txt", "mine");
  dir_.Write("sibling/notes/n.txt", "mine");
  struct Case {
    std::string folder;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {chat_ + "/Guide", "lies in the folder " + chat_},
      {program_ + "/../sibling", "lies outside the program folder"},
      {dir_.File("sibling/notes"), "lies outside the program folder"},
  };
  for (const Case& c : cases) {
    log_.clear();
    inbox_.SetFolder(c.folder);
    inbox_.EmptyFolder();
    EXPECT_EQ(log_, std::vector<std::string>{"Inbox folder " + c.folder + " not emptied: it " + c.reason});
  }
  EXPECT_EQ(dir_.Read("prog/data/chat/Guide/script.txt"), "mine");
  EXPECT_EQ(dir_.Read("sibling/notes/n.txt"), "mine");
  // Without a program folder only the other rules apply.
  EXPECT_EQ(FolderEmptyingRefusal(dir_.File("sibling"), "", {}), "");
}

TEST_F(InboxEmptyFolderTest, TheLineCountsDeletedFilesAndThoseThatStayed) {
  std::string stays = dir_.Write("prog/DB2Bot/read-only.txt", "x");
  ASSERT_EQ(chmod(stays.c_str(), 0444), 0);
  inbox_.SetFolder(program_ + "/DB2Bot");
  inbox_.EmptyFolder();
  EXPECT_EQ(log_, std::vector<std::string>{"Inbox folder " + program_ +
                                           "/DB2Bot emptied: 2 files deleted, 1 could not be deleted"});
  EXPECT_TRUE(dir_.Exists("prog/DB2Bot/read-only.txt"));
  EXPECT_EQ(EmptyServiceFolder("Outbox", program_ + "/DB2Bot/sub", program_, {}),
            "Outbox folder " + program_ + "/DB2Bot/sub emptied: 0 files deleted");
  EXPECT_EQ(EmptyServiceFolder("Outbox", program_ + "/nowhere", program_, {}), "");
}

// What a local user who can write the folder holding the inbox may try at
// the start: the inbox swapped for a link to the program folder (or to a
// folder holding it) once it has been judged fit to empty. The folder judged
// is the folder emptied: the link's target loses nothing.
TEST_F(InboxEmptyFolderTest, AFolderSwappedForALinkOnceJudgedCostsNothingWhereTheLinkLeads) {
  const std::string inbox = program_ + "/DB2Bot";
  struct Reset {
    ~Reset() { OnServiceFolderJudgedForTest = nullptr; }
  } reset;
  for (const std::string& target : {program_, dir_.Path()}) {
    SCOPED_TRACE(target);
    log_.clear();
    std::vector<std::string> judged;
    OnServiceFolderJudgedForTest = [&](const std::string& folder) {
      judged.push_back(folder);
      ASSERT_EQ(::rename(inbox.c_str(), (inbox + ".real").c_str()), 0);
      ASSERT_EQ(::symlink(target.c_str(), inbox.c_str()), 0);
    };
    inbox_.SetFolder(inbox);
    inbox_.EmptyFolder();
    EXPECT_EQ(judged, std::vector<std::string>{inbox});
    EXPECT_EQ(log_, std::vector<std::string>{"Inbox folder " + inbox + " emptied: 2 files deleted"});
    EXPECT_EQ(dir_.Read("prog/qvbot.ini"), "[Parameters]\r\n");
    EXPECT_EQ(dir_.Read("prog/data/note.txt"), "x");
    EXPECT_EQ(dir_.Read("prog/data/chat/dialog0.txt"), "x");
    EXPECT_FALSE(dir_.Exists("prog/DB2Bot.real/old.txt"));
    EXPECT_FALSE(dir_.Exists("prog/DB2Bot.real/sub/older.txt"));
    // The inbox back in its place, with its files, for the next row.
    ASSERT_EQ(::unlink(inbox.c_str()), 0);
    ASSERT_EQ(::rename((inbox + ".real").c_str(), inbox.c_str()), 0);
    dir_.Write("prog/DB2Bot/old.txt", "cmd");
    dir_.Write("prog/DB2Bot/sub/older.txt", "cmd");
  }
}

TEST_F(InboxEmptyFolderTest, AMissingOrUnsetFolderIsNoError) {
  for (const std::string& folder : {std::string(), program_ + "/nowhere"}) {
    inbox_.SetFolder(folder);
    inbox_.EmptyFolder();
  }
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(dir_.Exists("prog/DB2Bot/old.txt"));
}

// The reader refuses, by the same rule, the folders the emptying refuses, but
// takes a folder of its own outside the program folder as it always did.
TEST_F(InboxEmptyFolderTest, AnUnsafeFolderSwitchesTheReaderOffAndOnlyThat) {
  dir_.Write("prog/data/chat/Guide/script.txt", "#1_A, B, S, x\r\n");
  struct Case {
    std::string folder;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {program_, "is the program folder"},
      {dir_.Path(), "holds the program folder"},
      {"/", "is a file-system root"},
      {"C:\\", "is a file-system root"},
      {program_ + "/data", "holds the folder " + chat_},
      {chat_, "is also the folder " + chat_},
      {chat_ + "/Guide", "lies in the folder " + chat_},
      {program_ + "/Bot2DB", "is also the folder " + program_ + "/Bot2DB"},
  };
  inbox_.AddBotQueue(0);
  std::vector<std::string> errors;
  inbox_.OnError = [&errors](const std::string& text) { errors.push_back(text); };
  for (const Case& c : cases) {
    inbox_.SetFolder(c.folder);
    EXPECT_EQ(inbox_.RefuseUnsafeFolder(), c.reason) << c.folder;
    EXPECT_EQ(inbox_.GetFolder(), "") << c.folder;
    inbox_.ReadFolder();
  }
  TqvOList taken;
  inbox_.GetBotCmd(0, taken);
  EXPECT_EQ(taken.Count(), 0);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(dir_.Read("prog/qvbot.ini"), "[Parameters]\r\n");
  EXPECT_EQ(dir_.Read("prog/data/note.txt"), "x");
  EXPECT_TRUE(dir_.Exists("prog/data/chat/Guide/script.txt"));

  for (const std::string& own : {program_ + "/DB2Bot", dir_.File("spool")}) {
    dir_.Write(own.substr(dir_.Path().size() + 1) + "/cmd.txt", "#1_A, B, S, x\r\n");
    inbox_.SetFolder(own);
    EXPECT_EQ(inbox_.RefuseUnsafeFolder(), "") << own;
    inbox_.ReadFolder();
    TqvOList list;
    inbox_.GetBotCmd(0, list);
    ASSERT_EQ(list.Count(), 2) << own;
    EXPECT_EQ(list[0], "DB_A, Say,x");
  }
  EXPECT_EQ(FolderEmptyingRefusal(dir_.File("spool"), program_, {}), "lies outside the program folder")
      << "emptying at start stays stricter";
  inbox_.SetFolder("");
  EXPECT_EQ(inbox_.RefuseUnsafeFolder(), "");
}

TEST(InboxTest, CrDelSubstitutionKeepsTwoCharacters) {
  TqvKw88DBComIn inbox;
  for (const auto& [given, kept] : std::vector<std::pair<std::string, std::string>>{
           {"~|x", "~|"}, {"~|", "~|"}, {"~", "~"}, {"", ""}}) {
    inbox.SetCrDelSubstitution(given);
    EXPECT_EQ(inbox.GetCrDelSubstitution(), kept) << given;
  }
}

TEST(InboxTest, GetBotCmdMovesTheBotsLinesWithTheirObjects) {
  int freed = 0;
  {
    TestInbox inbox;
    inbox.AddBotQueue(0);
    inbox.AddBotQueue(1);
    auto* first = new CountedObject(freed);
    ASSERT_TRUE(inbox.AppendToQueue("#1", "DB_Alice, Add", first));
    ASSERT_TRUE(inbox.AppendToQueue("#1", "DB_, Break", nullptr));
    ASSERT_TRUE(inbox.AppendToQueue("#2", "DB_Bob, Say, Hi", nullptr));
    EXPECT_FALSE(inbox.AppendToQueue("#9", "lost", new CountedObject(freed)));
    EXPECT_EQ(freed, 1);

    TqvOList target;
    target.Add("earlier");
    inbox.GetBotCmd(0, target);
    ASSERT_EQ(target.Count(), 3);
    EXPECT_EQ(target[1], "DB_Alice, Add");
    EXPECT_EQ(target.Objects(1), first);
    EXPECT_EQ(target[2], "DB_, Break");

    inbox.GetBotCmd(0, target);  // the queue is empty now
    inbox.GetBotCmd(7, target);  // no such queue
    EXPECT_EQ(target.Count(), 3);

    TqvOList other;
    inbox.GetBotCmd(1, other);
    ASSERT_EQ(other.Count(), 1);
    EXPECT_EQ(other[0], "DB_Bob, Say, Hi");
    EXPECT_EQ(freed, 1);

    // The central's own queue, and bots numbered far beyond any crew.
    inbox.AddBotQueue(250000);
    ASSERT_TRUE(inbox.AppendToQueue("#0", "DB_, Central", nullptr));
    ASSERT_TRUE(inbox.AppendToQueue("#250001", "DB_, Far", nullptr));
    TqvOList central, far;
    inbox.GetBotCmd(-1, central);
    inbox.GetBotCmd(250000, far);
    inbox.GetBotCmd(249999, far);
    inbox.GetBotCmd(-7, far);
    ASSERT_EQ(central.Count(), 1);
    EXPECT_EQ(central[0], "DB_, Central");
    ASSERT_EQ(far.Count(), 1);
    EXPECT_EQ(far[0], "DB_, Far");
  }
  // The moved object belonged to the target alone.
  EXPECT_EQ(freed, 2);
}

// The tick looks at a bot's queue only while it is marked as holding lines:
// each way a line arrives marks it again after a tick emptied it.
TEST(InboxTest, AQueueEmptiedByATickTakesNewLinesAgain) {
  TestInbox inbox;
  inbox.AddBotQueue(0);
  inbox.AddBotQueue(3);
  TqvOList taken;
  inbox.GetBotCmd(3, taken);  // nothing yet
  EXPECT_EQ(taken.Count(), 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(inbox.AppendToQueue("#4", "DB_, Say, " + std::to_string(round), nullptr));
    inbox.GetBotCmd(3, taken);
    ASSERT_EQ(taken.Count(), round + 1);
    EXPECT_EQ(taken[round], "DB_, Say, " + std::to_string(round));
    inbox.GetBotCmd(3, taken);  // emptied: no line twice
    EXPECT_EQ(taken.Count(), round + 1);
    TqvOList other;
    inbox.GetBotCmd(0, other);  // another bot's queue is not marked by it
    EXPECT_EQ(other.Count(), 0);
  }
}

TEST(InboxTest, BotQueuesAndNames) {
  TqvKw88DBComIn inbox;
  inbox.AddBotQueue(2);
  inbox.AddBotQueue(2);
  inbox.SetBotName(2, "Alpha");
  inbox.SetBotName(2, "Beta");
  std::string queue;
  inbox.FindBotQueue("beta", queue);
  EXPECT_EQ(queue, "#3");
  inbox.FindBotQueue("Alpha", queue);
  EXPECT_EQ(queue, "");
}

}  // namespace
}  // namespace db_com_in_test
}  // namespace qv
