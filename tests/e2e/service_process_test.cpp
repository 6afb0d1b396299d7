// The qvbot program as a process: switches, unit files, start failure.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace service_process_test {
namespace {

using qvtest::RunProgram;

// A program folder with the smallest universe the service runs on.
void WriteUniverse(const qvtest::TempDir& home) {
  home.Write("sim/universe.ini", "[Universe Demo]\r\nHost=localhost\r\nPort=5670\r\n");
}

TEST(ServiceProcessTest, HelpListsEverySwitch) {
  std::string out;
  ASSERT_EQ(RunProgram(QVBOT_EXE, {"--help"}, &out), 0);
  // EXPECT rather than ASSERT, so one run names every switch the help text lacks, not just the
  // first.
  for (const char* s : {"--home", "--stop-after", "--install", "--uninstall", "--unit-dir", "--version", "--help"})
    EXPECT_NE(out.find(s), std::string::npos) << s;
  std::string err;
  // A usage error ends with 2, apart from the 1 of a failed uninstall in the next test.
  EXPECT_EQ(RunProgram(QVBOT_EXE, {"--bogus"}, nullptr, &err), 2);
  EXPECT_NE(err.find("unknown switch --bogus"), std::string::npos);
}

TEST(ServiceProcessTest, InstallWritesTheUnitAndUninstallRemovesIt) {
  qvtest::TempDir units, home;
  ASSERT_EQ(RunProgram(QVBOT_EXE, {"--install", "--unit-dir", units.Path(), "--home", home.Path()}), 0);
  std::string unit = units.Read("dtmSrvcQvlBot2.service");
  // The expected line break right after the value makes the check fail on text added behind it.
  EXPECT_NE(unit.find("Description=Quorvel SrvcQvl2 3.614\n"), std::string::npos) << unit;
  // With Type=notify systemd counts the unit as started only once the service reports that it is
  // ready.
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  EXPECT_NE(unit.find(std::string("ExecStart=") + QVBOT_EXE + " --home " + home.Path() + "\n"), std::string::npos)
      << unit;
  EXPECT_NE(unit.find("[Install]\nWantedBy=multi-user.target\n"), std::string::npos);
  ASSERT_EQ(RunProgram(QVBOT_EXE, {"--uninstall", "--unit-dir", units.Path()}), 0);
  EXPECT_FALSE(units.Exists("dtmSrvcQvlBot2.service"));
  // The unit is gone by now, so a second uninstall has nothing to remove and must fail.
  EXPECT_EQ(RunProgram(QVBOT_EXE, {"--uninstall", "--unit-dir", units.Path()}), 1);
}

TEST(ServiceProcessTest, StartsPausesContinuesAndStops) {
  qvtest::TempDir home;
  WriteUniverse(home);
  qvtest::ChildProcess p(QVBOT_EXE, {"--home", home.Path()});
  // The signals wait for this line, since SIGUSR1 by default kills a process that has not yet
  // arranged to take it.
  ASSERT_TRUE(p.WaitForOutput("dtmSrvcQvlBot2: started", 20000)) << p.Stderr();
  // WriteUniverse made only sim/universe.ini, so this settings file comes from the program itself.
  EXPECT_NE(home.Read("qvbot.ini").find("Version=3.614"), std::string::npos);
  p.Signal(SIGUSR1);
  ASSERT_TRUE(p.WaitForOutput("dtmSrvcQvlBot2: paused", 10000)) << p.Stderr();
  p.Signal(SIGUSR2);
  ASSERT_TRUE(p.WaitForOutput("dtmSrvcQvlBot2: continued", 10000)) << p.Stderr();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(10000), 0);
  const std::string& err = p.Stderr();
  // Each search begins where the previous one matched, so init, term and init must come in that
  // order: the pause shuts the SDK down and the continue starts it anew. The term of the final
  // stop cannot pass for the pause's, as no init follows it.
  size_t init1 = err.find("aw_init, rc 0");
  size_t term1 = err.find("aw_term", init1);
  size_t init2 = err.find("aw_init, rc 0", term1);
  EXPECT_NE(init1, std::string::npos);
  EXPECT_NE(term1, std::string::npos);
  EXPECT_NE(init2, std::string::npos) << err;
  EXPECT_NE(err.find("stopped"), std::string::npos);
}

TEST(ServiceProcessTest, StopAfterEndsByItself) {
  qvtest::TempDir home;
  WriteUniverse(home);
  std::string err;
  // No signal is sent here, so the end comes from the switch alone.
  EXPECT_EQ(RunProgram(QVBOT_EXE, {"--home", home.Path(), "--stop-after", "2"}, nullptr, &err), 0) << err;
  EXPECT_NE(err.find("dtmSrvcQvlBot2: stopped"), std::string::npos) << err;
}

// bug.txt is made only for a failure: a run without one neither makes it nor
// needs it, even when something else stands where it would go.
TEST(ServiceProcessTest, BugTxtIsNeitherMadeNorNeededWithoutAFailure) {
  for (bool blocked : {false, true}) {
    qvtest::TempDir home;
    WriteUniverse(home);
    if (blocked) home.Write("bug.txt/blocker", "mine");  // a folder where the file would go
    std::string err;
    EXPECT_EQ(RunProgram(QVBOT_EXE, {"--home", home.Path(), "--stop-after", "1"}, nullptr, &err), 0) << err;
    EXPECT_NE(err.find("dtmSrvcQvlBot2: stopped"), std::string::npos) << err;
    // With the folder in place bug.txt exists anyway, so that pass checks that its content is
    // untouched.
    if (blocked)
      EXPECT_EQ(home.Read("bug.txt/blocker"), "mine");
    else
      EXPECT_FALSE(home.Exists("bug.txt"));
  }
}

}  // namespace
}  // namespace service_process_test
