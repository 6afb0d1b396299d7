// Pausing and continuing the service: the crew comes back with its logs.
#include <gtest/gtest.h>

#include <string>

#include "bot/bot_log.h"
#include "bot/robot.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "support/occurrences.h"

namespace qv {
namespace pause_test {
namespace {

using qvtest::Occurrences;

// Runs one bot through pause and continue and checks its logs from outside: the state of each log
// object, and the text of the technical log file.
class PauseTest : public qvtest::CrewTest {
 protected:
  PauseTest() {
    AddDemoUniverse();
    MakeModule(
        "[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
        "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
        "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nScriptBaseDir=Guide\r\n"
        "LogToText=1\r\nTecLogToText=1\r\nFulLogToText=0\r\n");
  }

  // Posts the code and runs one round, so a test can look at the effect straight after the call.
  void Control(TdtmSrvcQvlBot2::Control code) {
    Module().PostControl(code);
    Round();
  }

};

TEST_F(PauseTest, ContinueOpensTheLogsThatThePauseClosed) {
  ASSERT_TRUE(Module().Start());
  TqvRoBot* guide = Module().Bot(0);
  ASSERT_GE(RunUntil([&] { return guide->IsVisible(); }, 30), 0);
  Control(TdtmSrvcQvlBot2::Control::Pause);
  EXPECT_FALSE(guide->TecLog.IsOn());
  Control(TdtmSrvcQvlBot2::Control::Pause);  // a second pause finds the logs closed already
  Control(TdtmSrvcQvlBot2::Control::Continue);
  ASSERT_GE(RunUntil([&] { return guide->IsVisible(); }, 60), 0);
  EXPECT_TRUE(guide->Log.IsOn());
  EXPECT_TRUE(guide->TecLog.IsOn());
  EXPECT_FALSE(guide->FulLog.IsOn());  // off before the pause, off after it
  EXPECT_EQ(guide->TecLog.FileName(), dir_.File("User/Guide/_Logs/Log01Tech.txt"));
  // Lines may still sit in the log's buffer; the file can only be read for them after this flush.
  ASSERT_TRUE(guide->FlushTecLog());
  const std::string tech = dir_.Read("User/Guide/_Logs/Log01Tech.txt");
  // One start comes from the service start and one from the continue. The single end belongs to
  // the first pause, so the repeated pause wrote nothing.
  EXPECT_EQ(Occurrences(tech, "TecLog started."), 2) << tech;
  EXPECT_EQ(Occurrences(tech, "TecLog ended."), 1) << tech;
  // Searching from the last start leaves out the first visit, whose own entry request would
  // otherwise satisfy the check.
  const size_t reopened = tech.rfind("TecLog started.");
  EXPECT_NE(tech.find("requests entry to Park", reopened), std::string::npos) << tech;
}

}  // namespace
}  // namespace pause_test
}  // namespace qv
