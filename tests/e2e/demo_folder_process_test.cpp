// The program folder `make run` fills from examples/demo: the files it lacks
// arrive, those it has stay as the crew left them, and the two files holding
// passwords are its owner's alone under the usual umask.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace demo_folder_process_test {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class DemoFolderProcessTest : public ::testing::Test {
 protected:
  DemoFolderProcessTest() : mask_(::umask(022)), home_(dir_.File("demo")) {}
  ~DemoFolderProcessTest() override { ::umask(mask_); }

  void Prepare() {
    std::string out, err;
    ASSERT_EQ(qvtest::RunProgram("/bin/bash",
                                 {std::string(QV_SOURCE_DIR) + "/scripts/prepare-demo.sh",
                                  std::string(QV_SOURCE_DIR) + "/examples/demo", home_},
                                 &out, &err),
              0)
        << out << err;
  }

  mode_t mask_;
  qvtest::TempDir dir_;
  std::string home_;
};

TEST_F(DemoFolderProcessTest, AFreshFolderGetsTheDemoWithItsPasswordFilesForItsOwnerAlone) {
  Prepare();
  struct Case {
    const char* file;
    mode_t mode;
  };
  const Case cases[] = {
      {"qvbot.ini", 0600},  // the bots' privilege and link passwords
      {"Preferences/Server.txt", 0600},
      {"Chat/dialog0.txt", 0644},
      {"sim/universe.ini", 0644},
      {"User/Guide/chess.txt", 0644},
  };
  for (const Case& c : cases) {
    const std::string path = home_ + "/" + c.file;
    ASSERT_TRUE(std::filesystem::exists(path)) << c.file;
    EXPECT_EQ(ModeOf(path), c.mode) << c.file;
  }
}

TEST_F(DemoFolderProcessTest, FilesTheCrewHasAreKeptAndTheMissingOnesArrive) {
  dir_.Write("demo/qvbot.ini", "[Parameters]\r\nBotCount=1\r\n");
  ::chmod(dir_.File("demo/qvbot.ini").c_str(), 0640);
  Prepare();
  EXPECT_EQ(dir_.Read("demo/qvbot.ini"), "[Parameters]\r\nBotCount=1\r\n");
  EXPECT_EQ(ModeOf(dir_.File("demo/qvbot.ini")), 0640u);
  EXPECT_EQ(ModeOf(dir_.File("demo/Preferences/Server.txt")), 0600u);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("demo/sim/universe.ini")));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("demo/User/Guide/chess.txt")));
}

}  // namespace
}  // namespace demo_folder_process_test
