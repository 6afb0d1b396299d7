// Who may read what the service writes: qvbot on an empty folder and on a copy
// of the demo, with the usual umask. The settings file, the technical log and
// the bots' logs are created for their owner alone (bug.txt too: see the
// service module's tests); a file that exists keeps the mode its owner gave it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace private_files_process_test {
namespace {

using qvtest::ChildProcess;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs qvbot until `text` is printed, then stops it.
void RunUntil(const std::string& home, const std::string& text) {
  ChildProcess p(QVBOT_EXE, {"--home", home});
  ASSERT_TRUE(p.WaitForOutput(text, 30000)) << p.Stdout() << p.Stderr();
  p.Signal(SIGTERM);
  ASSERT_EQ(p.Wait(20000), 0) << p.Stderr();
}

class PrivateFilesProcessTest : public ::testing::Test {
 protected:
  PrivateFilesProcessTest() : mask_(::umask(022)) {}
  ~PrivateFilesProcessTest() override { ::umask(mask_); }

  mode_t mask_;
};

TEST_F(PrivateFilesProcessTest, ANewSettingsFileIsTheOwnersAlone) {
  qvtest::TempDir home;
  home.Write("sim/universe.ini", "[Universe Demo]\r\nHost=localhost\r\nPort=5670\r\n");
  ASSERT_NO_FATAL_FAILURE(RunUntil(home.Path(), "dtmSrvcQvlBot2: started"));
  EXPECT_EQ(ModeOf(home.File("qvbot.ini")), 0600u);
}

TEST_F(PrivateFilesProcessTest, LogsAreTheOwnersAloneAndAnExistingSettingsFileKeepsItsMode) {
  qvtest::TempDir home;
  qvtest::CopySourceFolder("examples/demo", home.Path());
  ASSERT_EQ(::chmod(home.File("qvbot.ini").c_str(), 0640), 0);
  ASSERT_NO_FATAL_FAILURE(RunUntil(home.Path(), " Harbour ENTER [Host]"));
  EXPECT_EQ(ModeOf(home.File("qvbot.ini")), 0640u) << "the owner's choice stays";
  EXPECT_EQ(ModeOf(home.File("LogTec.txt")), 0600u);
  int logs = 0;
  for (const char* folder : {"User/Guide/_Logs", "User/Host/_Logs"}) {
    for (const auto& entry : std::filesystem::directory_iterator(home.File(folder))) {
      EXPECT_EQ(ModeOf(entry.path().string()), 0600u) << entry.path();
      ++logs;
    }
  }
  EXPECT_GE(logs, 4) << "chat and technical logs of both bots";
}

}  // namespace
}  // namespace private_files_process_test
