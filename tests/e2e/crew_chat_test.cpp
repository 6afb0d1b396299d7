// Bots of one crew in one world, all answering everybody: they answer the
// visitors, and never each other, so their talk ends when the visitors' does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/robot.h"
#include "platform/aw/sim_driver.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"

namespace qv {
namespace crew_chat_test {
namespace {

std::string CrewSettings() {
  std::string settings = "[Parameters]\r\nVersion=3.614\r\nBotCount=3\r\n";
  const char* names[] = {"Guide", "Host", "Keeper"};
  for (int i = 0; i < 3; ++i)
    settings += "[Bot" + std::to_string(i + 1) + "]\r\nBotName=" + names[i] +
                "\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
                "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nLimitedHear=0\r\nSayHi=1\r\nSayBye=1\r\n";
  return settings;
}

class CrewChatTest : public qvtest::CrewTest {
 protected:
  CrewChatTest() {
    AddDemoUniverse({1001});
    // Both answers hold what they answer to: each would draw an answer from
    // every other bot that hears it.
    dir_.Write("Chat/dialog0.txt",
               "[Head]\r\nType=Chat\r\n\r\n[Common]\r\nTITLE=English\r\n\r\n[Any]\r\n"
               "cmd=\r\nhear={bos}hello\r\nsay1=Hello {f}, welcome!\r\n\r\n"
               "cmd=\r\nhear=bye\r\nsay1=Bye {f}, come back soon!\r\n");
    MakeModule(CrewSettings() + "[Files]\r\nChatPath=.\\Chat\r\n[Dialogs]\r\nDefaultDialog=English\r\n");
  }

  // The lines the crew said in Park since `from`.
  std::vector<std::string> CrewLines(size_t from) const {
    std::vector<std::string> lines;
    const std::vector<sim::TranscriptEntry> transcript = driver_.Transcript("Demo", "Park");
    for (size_t i = from; i < transcript.size(); ++i)
      if (transcript[i].kind == sim::TranscriptKind::Say && transcript[i].actor.front() == '[')
        lines.push_back(transcript[i].actor + ": " + transcript[i].text);
    return lines;
  }
};

TEST_F(CrewChatTest, BotsOfTheCrewAnswerTheVisitorButNotEachOther) {
  ASSERT_TRUE(Module().Start());
  ASSERT_GE(RunUntil([&] { return Module().Bot(0)->IsVisible() && Module().Bot(1)->IsVisible() &&
                                  Module().Bot(2)->IsVisible(); },
                     30),
            0);
  RunFor(10);  // the crew's own greetings are over
  sim::VisitorPlan ann;
  ann.name = "Ann";
  ann.citizen = 2002;
  const int session = driver_.Enter("Demo", "Park", ann).session;
  RunFor(5);
  const size_t from = driver_.Transcript("Demo", "Park").size();
  driver_.Say(session, "hello");
  RunFor(5);
  driver_.Say(session, "bye now");
  RunFor(30);
  const std::vector<std::string> lines = CrewLines(from);
  // Each bot answers each of Ann's two lines once, and the bots' answers draw
  // no answers from the other bots.
  int hellos = 0, byes = 0;
  for (const std::string& line : lines) {
    hellos += line.find("Hello Ann, welcome!") != std::string::npos ? 1 : 0;
    byes += line.find("Bye Ann, come back soon!") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(hellos, 3);
  EXPECT_EQ(byes, 3);
  EXPECT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace crew_chat_test
}  // namespace qv
