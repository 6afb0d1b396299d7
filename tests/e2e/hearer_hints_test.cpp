// The bots of a world hear each move and line in turn, and the delivery warms
// the next hearers by links it learned. The links are only a hint: forgotten,
// stale or wrong ones change nothing the crew says or does.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bot/aw_event_dispatch.h"
#include "bot/robot.h"
#include "core/random.h"
#include "platform/aw/sim_driver.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "support/temp_dir.h"

namespace qv {
namespace hearer_hints_test {
namespace {

constexpr int kBots = 4;

std::string FourBotsInThePark() {
  std::string s = "[Parameters]\r\nVersion=3.614\r\nBotCount=4\r\n[Files]\r\nChatPath=.\\Chat\r\n"
                  "[Dialogs]\r\nDefaultDialog=English\r\n";
  const char* const names[] = {"Ann", "Bea", "Cid", "Dot"};
  for (int n = 0; n < kBots; ++n) {
    s += "[Bot" + std::to_string(n + 1) + "]\r\nBotName=" + names[n] +
         "\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
         "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nDialog=English\r\nLimitedHear=0\r\n";
  }
  return s;
}

// What a slot's link is made before every round: (slot, learned instance,
// the instances of the bots by slot) -> the link.
using Hint = std::function<int(int, int, const std::vector<int>&)>;

// One crew in the Park, its own clock and universe; the transcript of the
// Park as the crew and two visitors talked and moved.
class HintedCrew : public qvtest::CrewTest {
 public:
  void TestBody() override {}
  // Fails the test on any SDK violation of the play.
  using qvtest::CrewTest::TearDown;

  std::vector<std::string> Play(const Hint& hint) {
    SetRandomSeed(7);
    AddDemoUniverse();
    qvtest::CopySourceFolder("examples/demo/Chat", dir_.File("Chat"));
    MakeModule(FourBotsInThePark());
    if (!Module().Start()) return {"not started"};
    auto visible = [&] {
      for (int b = 0; b < kBots; ++b)
        if (!Module().Bot(b)->IsVisible()) return false;
      return true;
    };
    if (RunUntil(visible, 60) < 0) return {"not visible"};
    sim::VisitorPlan tourist;
    tourist.name = "Zed";
    tourist.kind = sim::VisitorKind::Tourist;
    sim::VisitorPlan citizen;
    citizen.name = "DemoOwner";
    citizen.citizen = 1001;
    const int zed = driver_.Enter("Demo", "Park", tourist).session;
    const int owner = driver_.Enter("Demo", "Park", citizen).session;
    const char* const lines[] = {"Hello!", "how are you?", "who are you?", "what time is it?", "Ann report",
                                 "Thank you!", "I have to go now. Bye!"};
    int step = 0;
    auto round = [&] {
      std::vector<int> instances;
      for (int b = 0; b < kBots; ++b) instances.push_back(Module().Bot(b)->SdkInstance);
      RewriteNextHearersForTest([&](int slot, int learned) { return hint(slot, learned, instances); });
      Round();
    };
    for (const char* line : lines) {
      for (int m = 0; m < 3; ++m, ++step) {
        driver_.Move(step % 2 ? zed : owner, step * 100 % 3000, 0, step * 70 % 3000, step * 450 % 3600);
        round();
      }
      driver_.Say(step % 3 ? zed : owner, line);
      for (int r = 0; r < 40; ++r) round();
    }
    std::vector<std::string> said;
    for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", "Park"))
      said.push_back(std::to_string(static_cast<int>(e.kind)) + " " + e.actor + " > " + e.target + ": " + e.text);
    return said;
  }
};

std::vector<std::string> PlayWith(const Hint& hint) {
  HintedCrew crew;
  std::vector<std::string> said = crew.Play(hint);
  crew.TearDown();
  return said;
}

TEST(HearerHintsTest, TheCrewSaysTheSameWhateverTheLinks) {
  // The links the deliveries themselves learned, left as they are.
  bool linksLearned = false;
  const std::vector<std::string> learned = PlayWith([&](int, int instance, const std::vector<int>& bots) {
    for (int bot : bots) linksLearned = linksLearned || (instance != 0 && instance == bot);
    return instance;
  });
  ASSERT_TRUE(linksLearned);
  // The crew answered the visitors, and one another's greetings.
  int botLines = 0;
  for (const std::string& line : learned)
    if (line.find(" [") != std::string::npos) ++botLines;
  ASSERT_GE(botLines, 2 * kBots) << ::testing::PrintToString(learned);

  struct Case {
    const char* name;
    Hint hint;
  };
  const Case cases[] = {
      {"forgotten", [](int, int, const std::vector<int>&) { return 0; }},
      {"to itself", [](int slot, int, const std::vector<int>& bots) { return bots[slot % kBots]; }},
      {"backwards", [](int slot, int, const std::vector<int>& bots) { return bots[(slot + kBots - 1) % kBots]; }},
      {"two on", [](int slot, int, const std::vector<int>& bots) { return bots[(slot + 2) % kBots]; }},
      {"no such instance", [](int, int instance, const std::vector<int>&) { return instance + 9999; }},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayWith(c.hint), learned) << c.name;
}

}  // namespace
}  // namespace hearer_hints_test
}  // namespace qv
