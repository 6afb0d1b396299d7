// The qvbot program as a process: switches, unit files, start failure.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using qvtest::RunProgram;

TEST(ServiceProcessTest, HelpListsEverySwitch) {
  std::string out;
  ASSERT_EQ(RunProgram(QVBOT_EXE, {"--help"}, &out), 0);
  for (const char* s : {"--home", "--stop-after", "--install", "--uninstall", "--unit-dir", "--version", "--help"})
    EXPECT_NE(out.find(s), std::string::npos) << s;
  std::string err;
  EXPECT_EQ(RunProgram(QVBOT_EXE, {"--bogus"}, nullptr, &err), 2);
  EXPECT_NE(err.find("unknown switch --bogus"), std::string::npos);
}

TEST(ServiceProcessTest, InstallWritesTheUnitAndUninstallRemovesIt) {
  qvtest::TempDir units, home;
  ASSERT_EQ(RunProgram(QVBOT_EXE, {"--install", "--unit-dir", units.Path(), "--home", home.Path()}), 0);
  std::string unit = units.Read("dtmSrvcQvlBot2.service");
  EXPECT_NE(unit.find("Description=Quorvel SrvcQvl2 3.614\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  EXPECT_NE(unit.find(std::string("ExecStart=") + QVBOT_EXE + " --home " + home.Path() + "\n"), std::string::npos)
      << unit;
  EXPECT_NE(unit.find("[Install]\nWantedBy=multi-user.target\n"), std::string::npos);
  ASSERT_EQ(RunProgram(QVBOT_EXE, {"--uninstall", "--unit-dir", units.Path()}), 0);
  EXPECT_FALSE(units.Exists("dtmSrvcQvlBot2.service"));
  EXPECT_EQ(RunProgram(QVBOT_EXE, {"--uninstall", "--unit-dir", units.Path()}), 1);
}

TEST(ServiceProcessTest, EmptyProgramFolderFailsItsStart) {
  qvtest::TempDir home;
  std::string err;
  EXPECT_EQ(RunProgram(QVBOT_EXE, {"--home", home.Path()}, nullptr, &err), 1);
  EXPECT_NE(err.find("<3>dtmSrvcQvlBot2: start failed"), std::string::npos) << err;
  EXPECT_TRUE(home.Exists("qvbot.ini"));
}

}  // namespace
