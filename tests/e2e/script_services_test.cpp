// Scripts using the service's shared parts in the simulated universe on the
// manual clock: the universe's user list asked for by a script, the colours
// of a console message that reached the bot, and a referee's answer carried
// back by the central's tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "games/game_centrals.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "script/pointer_list.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"

namespace qv {
namespace script_services_test {
namespace {

// Plays scripts on a crew of two bots, one in the Park and one in the Harbour, and checks the
// values their event blocks leave in script variables. The settings text builds the module; a test
// then starts the crew, hands a script to one or both bots and moves the clock with RunFor, since
// the events and answers arrive during those rounds. Only afterwards are the variables and the
// driver's call log compared.
const char* kCrewSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n"
    "[Bot2]\r\nBotName=Host\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Harbour\r\n";

class ScriptServicesTest : public qvtest::CrewTest {
 protected:
  ScriptServicesTest() {
    AddDemoUniverse({1001});
    MakeModule(kCrewSettings);
  }

  // Must run first in a test: the two bot pointers are null until the module has started. It
  // returns once both bots are visible, so scripts begin with the bots already in their worlds.
  void Start() {
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    host_ = Module().Bot(1);
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && host_->IsVisible(); }, 30), 0);
  }

  void RunScript(TqvRoBot* bot, const std::string& name, const std::vector<std::string>& lines) {
    std::string text = "[Head]\r\nType=Script\r\n[Script]\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    ASSERT_TRUE(bot->LoadScript(dir_.Write(name, text)));
    ASSERT_TRUE(bot->StartScript());
  }

  // The odd start value shows up in the comparison when the variable is missing, next to the
  // failure that names it. EXPECT is used because ASSERT cannot return from a function with a
  // result.
  double Num(TqvRoBot* bot, const std::string& name) const {
    double value = -12345;
    EXPECT_TRUE(bot->ActionScript->GetNumValue(name, value)) << name;
    return value;
  }
  std::string Text(TqvRoBot* bot, const std::string& name) const {
    std::string value = "<missing>";
    EXPECT_TRUE(bot->ActionScript->GetAlphaValue(name, value)) << name;
    return value;
  }

  TqvRoBot* guide_ = nullptr;
  TqvRoBot* host_ = nullptr;
};

TEST_F(ScriptServicesTest, AScriptAsksForTheUserListAndReadsAConsoleMessagesColours) {
  Start();
  RunScript(guide_, "users.txt",
            {"Var /s_u", "OnUserListBeginEvent B", "OnUserListCompleteEvent C", "OnConsoleMessageEvent M",
             "IfUserLister %a = 1", "FullQueryUserList", "QueryUserList", "Wait 3600", "End",
             "Event B", "Inc %b", "EndEvent",
             "Event C", "Inc %c", "GetEventResult %r", "UserListCount %n", "SListAdd /s_u stale",
             "GetUserList /s_u", "EndEvent",
             "Event M", "GetMessage $m", "GetMessageColor %x %y %z", "GetMessageStyle %i %j", "EndEvent"});
  // With one entry to a page the single query takes two aw_user_list calls, yet the begin and
  // complete events still come once each.
  driver_.SetUserListPageSize(1);
  RunFor(4);
  EXPECT_EQ(Num(guide_, "%a"), 1) << "the demo universe lists its users";
  // One query, paged: the second word found it running.
  EXPECT_EQ(driver_.Calls("aw_user_list").size(), 2u);
  EXPECT_EQ(Num(guide_, "%b"), 1);
  EXPECT_EQ(Num(guide_, "%c"), 1);
  EXPECT_EQ(Num(guide_, "%r"), 0);
  // The universe's entries are not kept, so the list stays empty.
  EXPECT_EQ(Num(guide_, "%n"), 0);
  // The script put "stale" into the list just before GetUserList, so a count of 0 also shows that
  // the command empties the list first.
  EXPECT_EQ(guide_->ActionScript->GetPointerListVar("/s_u")->Count(), 0);

  sim::VisitorPlan bob;
  bob.name = "Bob";
  bob.kind = sim::VisitorKind::Citizen;
  bob.citizen = 2002;
  const int session = driver_.Enter("Demo", "Park", bob).session;
  RunFor(2);
  driver_.ConsoleMessage(session, driver_.Instance(guide_->SdkInstance).session, "Closing soon",
                         {200, 100, 300, false, true});
  RunFor(1);
  EXPECT_EQ(Text(guide_, "$m"), "Closing soon");
  EXPECT_EQ(Num(guide_, "%x"), 200);
  EXPECT_EQ(Num(guide_, "%y"), 100);
  // A colour part keeps its low eight bits: 300 & 255 is 44.
  EXPECT_EQ(Num(guide_, "%z"), 300 & 255);
  EXPECT_EQ(Num(guide_, "%i"), 0);
  EXPECT_EQ(Num(guide_, "%j"), 1);
}

TEST_F(ScriptServicesTest, RefereesAnswerAtTheCentralsTick) {
  Start();
  const std::vector<std::string> lines = {
      "OnChessEvent E", "OnCheckersEvent E", "ChessConcat \"g1 CREATE\"", "CheckersConcat \"g1 CREATE\"",
      "ChessConcat \"g1 TEST\"", "Wait 3600", "End", "Event E", "GetEventType %t", "GetMessage $m",
      "Concat $l $l %t \":\" $m \"|\"", "EndEvent"};
  RunScript(guide_, "guide.txt", lines);
  RunScript(host_, "host.txt", lines);
  RunFor(3);
  // One event block serves both games and appends type, colon, message and a bar to $l, so the
  // text also fixes the order: chess created, checkers created, then the chess TEST answer.
  EXPECT_EQ(Text(guide_, "$l"), "7100:g1 CREATED|7110:g1 CREATED|7100:g1 EXISTS 0|");
  EXPECT_EQ(Text(host_, "$l"), "7100:g1 CREATED|7110:g1 CREATED|7100:g1 EXISTS 0|")
      << "each bot has a game of its own named g1";
  // The count read through the guide covers the host's game too, so the chess referee is shared
  // while game names are kept apart by bot.
  EXPECT_EQ(guide_->Facilities->Chess().GameCount(), 2);
}

}  // namespace
}  // namespace script_services_test
}  // namespace qv
