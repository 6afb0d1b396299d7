// The demo crew as a person sees it: qvbot on a copy of the demo folder.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace crew_process_test {
namespace {

TEST(CrewProcessTest, TheDemoCrewEntersItsWorldsAndLogsIt) {
  qvtest::TempDir home;
  qvtest::CopySourceFolder("examples/demo", home.Path());
  std::string out, err;
  ASSERT_EQ(qvtest::RunProgram(QVBOT_EXE, {"--home", home.Path(), "--stop-after", "6"}, &out, &err), 0) << err;
  EXPECT_NE(out.find(" Park ENTER [Guide]"), std::string::npos) << out;
  EXPECT_NE(out.find(" Harbour ENTER [Host]"), std::string::npos) << out;
  std::string guide = home.Read("User/Guide/_Logs/Log01Tech.txt");
  std::string host = home.Read("User/Host/_Logs/Log02Tech.txt");
  for (const char* line : {"requests login to universe Demo", "session 1 opened", "requests entry to Park"})
    EXPECT_NE(guide.find(line), std::string::npos) << line << "\n" << guide;
  EXPECT_NE(host.find("Host requests entry to Harbour"), std::string::npos) << host;
  EXPECT_NE(host.find("TecLog ended."), std::string::npos);  // closed at the stop
}

}  // namespace
}  // namespace crew_process_test
