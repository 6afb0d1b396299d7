// Several bots of the crew in one world with the demo dialogue: a visitor's
// farewell is answered once by each, and the bots do not go on answering one
// another's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/robot.h"
#include "platform/aw/sim_driver.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "support/temp_dir.h"

namespace qv {
namespace crew_chatter_test {
namespace {

std::string ThreeBotsInThePark() {
  std::string s = "[Parameters]\r\nVersion=3.614\r\nBotCount=3\r\n[Files]\r\nChatPath=.\\Chat\r\n"
                  "[Dialogs]\r\nDefaultDialog=English\r\n";
  const char* const names[] = {"Ann", "Bea", "Cid"};
  for (int n = 0; n < 3; ++n) {
    s += "[Bot" + std::to_string(n + 1) + "]\r\nBotName=" + names[n] +
         "\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
         "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nDialog=English\r\nLimitedHear=0\r\n";
  }
  return s;
}

class CrewChatterTest : public qvtest::CrewTest {
 protected:
  CrewChatterTest() {
    AddDemoUniverse();
    qvtest::CopySourceFolder("examples/demo/Chat", dir_.File("Chat"));
  }

  // The bots' lines said in the Park from entry `from` on.
  std::vector<std::string> BotLines(size_t from) const {
    std::vector<std::string> lines;
    std::vector<sim::TranscriptEntry> t = driver_.Transcript("Demo", "Park");
    for (size_t i = from; i < t.size(); ++i)
      if (t[i].kind == sim::TranscriptKind::Say && !t[i].actor.empty() && t[i].actor[0] == '[')
        lines.push_back(t[i].actor + " " + t[i].text);
    return lines;
  }
};

TEST_F(CrewChatterTest, AFarewellIsAnsweredOnceByEachBot) {
  MakeModule(ThreeBotsInThePark());
  ASSERT_TRUE(Module().Start());
  ASSERT_GE(RunUntil([&] { return Module().Bot(0)->IsVisible() && Module().Bot(1)->IsVisible() &&
                                  Module().Bot(2)->IsVisible(); },
                     60),
            0);
  RunFor(30);  // the crew's greetings among themselves have run down
  sim::VisitorPlan v;
  v.name = "Zed";
  v.kind = sim::VisitorKind::Tourist;
  sim::EnterResult entered = driver_.Enter("Demo", "Park", v);
  ASSERT_EQ(entered.rc, 0);
  RunFor(10);
  size_t before = driver_.Transcript("Demo", "Park").size();
  driver_.Say(entered.session, "I have to go now. Bye!");
  RunFor(60);
  std::vector<std::string> lines = BotLines(before);
  int farewells = 0;
  for (const std::string& line : lines)
    if (line.find("Zed") != std::string::npos) ++farewells;
  EXPECT_EQ(farewells, 3) << ::testing::PrintToString(lines);
  // Nothing else: no bot answers what another bot said.
  EXPECT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace crew_chatter_test
}  // namespace qv
