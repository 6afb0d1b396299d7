// A folder named as the command inbox by mistake, as a user meets it: qvbot on
// a copy of the demo whose Db2BotDir names the program folder, its User folder
// or the folder above it. Nothing there is read or deleted, one error line
// names the setting, and the crew starts all the same; an inbox of its own
// still takes command files.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <map>
#include <string>

#include "core/ini_file.h"
#include "support/child_process.h"
#include "support/occurrences.h"
#include "support/temp_dir.h"

namespace inbox_folder_process_test {
namespace {

using qvtest::ChildProcess;

using qvtest::Occurrences;

class InboxFolderProcessTest : public ::testing::Test {
 protected:
  // The demo below root/prog, its settings file completed by one start, then
  // the inbox and outbox settings given; the user's files beside it.
  void Prepare(const std::string& inbox, const std::string& outbox) {
    home_ = root_.Path() + "/prog";
    qvtest::CopySourceFolder("examples/demo", home_);
    {
      ChildProcess first(QVBOT_EXE, {"--home", home_});
      ASSERT_TRUE(first.WaitForOutput("dtmSrvcQvlBot2: started", 20000)) << first.Stderr();
      first.Signal(SIGTERM);
      ASSERT_EQ(first.Wait(20000), 0) << first.Stderr();
    }
    qv::TIniFile ini(home_ + "/qvbot.ini");
    ini.WriteString("Files", "Db2BotDir", inbox);
    ini.WriteString("Files", "Bot2DbDir", outbox);
    ASSERT_TRUE(ini.UpdateFile());
    for (const char* name : {"prog/precious.txt", "prog/User/precious.txt", "precious.txt"})
      root_.Write(name, "#1, B, S, never carried out\r\n");
    for (const char* name : {"prog/qvbot.ini", "prog/precious.txt", "prog/User/precious.txt", "precious.txt"})
      before_[name] = root_.Read(name);
  }

  // Runs the crew until Guide stands in the Park and some rounds (each reads
  // the inbox) have passed; `during` runs once the crew is in.
  void RunCrew(const std::function<void()>& during = {}) {
    ChildProcess p(QVBOT_EXE, {"--home", home_});
    ASSERT_TRUE(p.WaitForOutput(" Park ENTER [Guide]", 30000)) << p.Stdout() << p.Stderr();
    if (during) during();
    // Four rounds of 512 ms at least.
    p.WaitForOutput(waitFor_.empty() ? "<never printed>" : waitFor_, waitFor_.empty() ? 2500 : 15000);
    p.Signal(SIGTERM);
    ASSERT_EQ(p.Wait(20000), 0) << p.Stderr();
    out_ = p.Stdout();
    err_ = p.Stderr();
  }

  void ExpectRefusedAndUntouched(const std::string& reason) {
    for (const auto& [name, bytes] : before_) EXPECT_EQ(root_.Read(name), bytes) << name;
    const std::string line = "(setting Db2BotDir) not used: it " + reason + "; no command files are read in this run";
    EXPECT_EQ(Occurrences(err_, line), 1) << err_;
    EXPECT_EQ(Occurrences(err_, "<3>dtmSrvcQvlBot2: Inbox folder "), 1) << err_;
    EXPECT_EQ(Occurrences(root_.Read("prog/LogTec.txt"), line), 1);
    EXPECT_EQ(err_.find("Db2Bot input error"), std::string::npos) << err_;
    EXPECT_EQ(out_.find("never carried out"), std::string::npos) << out_;
  }

  qvtest::TempDir root_;
  std::string home_;
  std::map<std::string, std::string> before_;
  std::string waitFor_;
  std::string out_, err_;
};

// A folder named by mistake; "@" in the reason stands for the program folder.
struct MistakenInbox {
  const char* inbox;
  const char* outbox;
  const char* reason;
};

class MistakenInboxProcessTest : public InboxFolderProcessTest,
                                 public ::testing::WithParamInterface<MistakenInbox> {};

TEST_P(MistakenInboxProcessTest, IsLeftAloneAndTheCrewRunsWithoutIt) {
  const MistakenInbox& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare(c.inbox, c.outbox));
  ASSERT_NO_FATAL_FAILURE(RunCrew());
  std::string reason = c.reason;
  if (const size_t at = reason.find('@'); at != std::string::npos) reason.replace(at, 1, home_);
  ExpectRefusedAndUntouched(reason);
}

INSTANTIATE_TEST_SUITE_P(Folders, MistakenInboxProcessTest,
                         ::testing::Values(MistakenInbox{".", ".", "is the program folder"},
                                           MistakenInbox{"User", ".\\Bot2DB", "is also the folder @/User"},
                                           MistakenInbox{"..", ".\\Bot2DB", "holds the program folder"}),
                         [](const ::testing::TestParamInfo<MistakenInbox>& info) {
                           const std::string inbox = info.param.inbox;
                           return inbox == "." ? std::string("ProgramFolder") : inbox == ".." ? std::string("Parent") : inbox;
                         });

TEST_F(InboxFolderProcessTest, AnInboxOfItsOwnStillTakesCommandFiles) {
  ASSERT_NO_FATAL_FAILURE(Prepare(".\\DB2Bot", ".\\Bot2DB"));
  waitFor_ = "the inbox at work";
  ASSERT_NO_FATAL_FAILURE(RunCrew([this] { root_.Write("prog/DB2Bot/cmd.txt", "#1, B, S, the inbox at work\r\n"); }));
  // Guide says it (maybe in one breath with a greeting).
  const size_t said = out_.find("the inbox at work");
  ASSERT_NE(said, std::string::npos) << out_;
  const size_t line = out_.rfind('\n', said) + 1;
  EXPECT_NE(out_.substr(line, said - line).find(" Park SAY [Guide]: "), std::string::npos) << out_;
  EXPECT_FALSE(root_.Exists("prog/DB2Bot/cmd.txt"));
  EXPECT_EQ(err_.find("(setting Db2BotDir) not used"), std::string::npos) << err_;
  for (const auto& [name, bytes] : before_) EXPECT_EQ(root_.Read(name), bytes) << name;
}

}  // namespace
}  // namespace inbox_folder_process_test
