// The program folder as an operator meets it: qvbot started on a mistyped
// folder, on one without its universe, twice on one folder, and killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/occurrences.h"
#include "support/temp_dir.h"

namespace program_folder_process_test {
namespace {

namespace fs = std::filesystem;
using qvtest::ChildProcess;
using qvtest::RunProgram;

// Every entry under the folder, for "nothing was made" checks.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(entry.path().string());
  return names;
}

using qvtest::Occurrences;

TEST(ProgramFolderProcessTest, AMissingProgramFolderStopsTheStartAndNothingIsMade) {
  qvtest::TempDir parent;
  const std::string home = parent.File("nothere");
  std::string out, err;
  EXPECT_EQ(RunProgram(QVBOT_EXE, {"--home", home, "--stop-after", "1"}, &out, &err), 1);
  EXPECT_EQ(err, "<3>dtmSrvcQvlBot2: the program folder " + home + " does not exist\n");
  EXPECT_FALSE(fs::exists(home));
  EXPECT_TRUE(Entries(parent.Path()).empty());
}

TEST(ProgramFolderProcessTest, AMissingUniverseFileStopsTheStartWithOneLine) {
  struct Case {
    const char* name;
    void (*spoil)(const qvtest::TempDir&);
    const char* what;
  };
  const Case cases[] = {
      {"no sim folder", [](const qvtest::TempDir& h) { fs::remove_all(h.File("sim")); }, "does not exist"},
      {"no universe file", [](const qvtest::TempDir& h) { fs::remove(h.File("sim/universe.ini")); },
       "does not exist"},
      {"a folder in its place",
       [](const qvtest::TempDir& h) {
         fs::remove(h.File("sim/universe.ini"));
         h.Write("sim/universe.ini/x", "");
       },
       "is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::TempDir home;
    qvtest::CopySourceFolder("examples/demo", home.Path());
    c.spoil(home);
    const std::set<std::string> before = Entries(home.Path());
    std::string out, err;
    EXPECT_EQ(RunProgram(QVBOT_EXE, {"--home", home.Path(), "--stop-after", "1"}, &out, &err), 1);
    EXPECT_EQ(err, "<3>dtmSrvcQvlBot2: " + home.File("sim/universe.ini") + " " + c.what +
                       ": on Linux the crew meets only the simulated universe that file describes (README.md, "
                       "section \"The simulated universe\")\n");
    EXPECT_EQ(Entries(home.Path()), before);
  }
}

TEST(ProgramFolderProcessTest, ASecondServiceOnTheFolderRefusesAndTheLockDiesWithItsHolder) {
  qvtest::TempDir home;
  qvtest::CopySourceFolder("examples/demo", home.Path());
  ChildProcess first(QVBOT_EXE, {"--home", home.Path()});
  ASSERT_TRUE(first.WaitForOutput("dtmSrvcQvlBot2: started", 20000)) << first.Stderr();
  home.Write("Bot2DB/for-the-outside-program", "reply");

  std::string err;
  EXPECT_EQ(RunProgram(QVBOT_EXE, {"--home", home.Path(), "--stop-after", "1"}, nullptr, &err), 1);
  EXPECT_EQ(err, "<3>dtmSrvcQvlBot2: the program folder " + home.Path() + " is in use by another qvbot (process " +
                     std::to_string(first.Pid()) + "); this one does not start\n");
  EXPECT_EQ(home.Read("Bot2DB/for-the-outside-program"), "reply");  // the first one's outbox is left alone

  first.Signal(SIGKILL);
  first.Wait(10000);
  ChildProcess next(QVBOT_EXE, {"--home", home.Path()});
  ASSERT_TRUE(next.WaitForOutput("dtmSrvcQvlBot2: started", 20000)) << next.Stderr();
  next.Signal(SIGTERM);
  EXPECT_EQ(next.Wait(10000), 0) << next.Stderr();
}

// The logs reach their files while the crew runs: a kill -9 leaves them.
TEST(ProgramFolderProcessTest, AfterAKillTheLogsHoldTheLoginLines) {
  qvtest::TempDir home;
  qvtest::CopySourceFolder("examples/demo", home.Path());
  ChildProcess p(QVBOT_EXE, {"--home", home.Path()});
  ASSERT_TRUE(p.WaitForOutput(" Harbour ENTER [Host]", 20000)) << p.Stderr();
  auto written = [&] {
    return home.Read("User/Guide/_Logs/Log01Tech.txt").find("Guide requests login to universe Demo") !=
               std::string::npos &&
           home.Read("User/Host/_Logs/Log02Tech.txt").find("Host requests login to universe Demo") !=
               std::string::npos &&
           home.Read("LogTec.txt").find("TecLog started.") != std::string::npos;
  };
  // At most 5 s after the lines were made, on any machine well within 20 s.
  for (int i = 0; i < 200 && !written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  p.Signal(SIGKILL);
  p.Wait(10000);
  EXPECT_TRUE(written()) << home.Read("User/Guide/_Logs/Log01Tech.txt");
  EXPECT_FALSE(home.Exists("bug.txt"));  // made only for a failure
  // Nothing said twice: each line was written once, not again at some later flush.
  EXPECT_EQ(Occurrences(home.Read("User/Guide/_Logs/Log01Tech.txt"), "requests login to universe Demo"), 1);
}

}  // namespace
}  // namespace program_folder_process_test
