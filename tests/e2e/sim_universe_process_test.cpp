// qvbot with a simulated universe in sim/ of its program folder: the
// transcript on standard output and the problems of malformed files.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace sim_universe_process_test {
namespace {

using qvtest::RunProgram;

// Waits for the bot central: until it exists the service's start fails and
// qvbot ends before its first round, so no visitor line is played yet.
TEST(SimUniverseProcessTest, TheDemoVisitorIsHeardOnStandardOutput) {
  qvtest::TempDir home;
  qvtest::CopySourceFolder("examples/demo", home.Path());
  home.Write("sim/visitors.txt",
             "+0 arrive Visitor tourist Park\n"
             "+1 say Visitor Hello!\n");
  std::string out, err;
  EXPECT_EQ(RunProgram(QVBOT_EXE, {"--home", home.Path(), "--stop-after", "5"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("] Park ENTER \"Visitor\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("] Park SAY \"Visitor\": Hello!\n"), std::string::npos) << out;
  EXPECT_EQ(err.find("sim/universe.ini("), std::string::npos) << err;
}

TEST(SimUniverseProcessTest, MalformedFilesAreReportedByFileAndLine) {
  qvtest::TempDir home;
  home.Write("sim/universe.ini",
             "[Universe Demo]\n"
             "Host=localhost\n"
             "Port=5670\n"
             "Colour=blue\n"
             "[World Park]\n");
  home.Write("sim/visitors.txt",
             "+0 arrive Visitor tourist Park\n"
             "+1 arrive Visitor tourist Mars\n");
  std::string err;
  // The status is the service's own business; the problems come before it starts.
  RunProgram(QVBOT_EXE, {"--home", home.Path(), "--stop-after", "1"}, nullptr, &err);
  EXPECT_NE(err.find("<4>" + home.File("sim/universe.ini") +
                     "(4): unknown key Colour in [Universe Demo]\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("<4>" + home.File("sim/visitors.txt") +
                     "(2): no world Mars in the universe file\n"),
            std::string::npos)
      << err;
}

TEST(SimUniverseProcessTest, TheDemoFilesLoadWithoutProblems) {
  qvtest::TempDir home;
  qvtest::CopySourceFolder("examples/demo", home.Path());
  std::string err;
  RunProgram(QVBOT_EXE, {"--home", home.Path(), "--stop-after", "1"}, nullptr, &err);
  EXPECT_EQ(err.find("/sim/universe.ini("), std::string::npos) << err;
  EXPECT_EQ(err.find("/sim/visitors.txt("), std::string::npos) << err;
}

}  // namespace
}  // namespace sim_universe_process_test
