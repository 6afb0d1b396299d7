// What a world's event reaches: its instances in instance order, whoever
// has come or gone since, and what a handler changes while one send is
// being delivered.
#include <gmock/gmock.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "aw_fixture.h"

namespace awtest {
namespace aw_send_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The chat handler of these tests: notes who heard which line, and on the
// first line heard runs the test's action.
std::vector<std::pair<int, std::string>> g_lines;
std::function<void()> g_onFirst;

void NoteLine() {
  g_lines.emplace_back(aw_instance(), aw_string(AW_CHAT_MESSAGE));
  if (g_onFirst) std::exchange(g_onFirst, nullptr)();
}

class AwSendTest : public AwTest {
 protected:
  void SetUp() override {
    g_lines.clear();
    g_onFirst = nullptr;
  }
  void TearDown() override {
    g_onFirst = nullptr;
    AwTest::TearDown();
  }
  // n visible bots in the world, then the chat handler of these tests.
  std::vector<int> Crew(int n, const std::string& world) {
    std::vector<int> bots;
    for (int i = 0; i < n; ++i) bots.push_back(Bot(6, "Bot" + std::to_string(i + 1), world, true));
    return bots;
  }
  void Listen() {
    ClearHeard();
    g_lines.clear();
    EXPECT_EQ(aw_event_set(AW_EVENT_CHAT, NoteLine), 0);
  }
  std::vector<int> HeardLine(const std::string& text) const {
    std::vector<int> who;
    for (const auto& [instance, line] : g_lines)
      if (line == text) who.push_back(instance);
    return who;
  }
};

// A handler may take any other instance out of the world while a line is
// being delivered: the rest of the send still reaches everyone else, in
// order, and never the one that left.
TEST_F(AwSendTest, AnInstanceThatLeavesDuringASendHearsNoMoreOfIt) {
  Start();
  const struct {
    const char* what;
    int leaver;  // index in the crew
    std::function<void(int)> leave;
  } cases[] = {
      {"the last one exits", 2, [](int bot) { ASSERT_EQ(aw_instance_set(bot), 0); ASSERT_EQ(aw_exit(), 0); }},
      {"the middle one exits", 1, [](int bot) { ASSERT_EQ(aw_instance_set(bot), 0); ASSERT_EQ(aw_exit(), 0); }},
      {"the last one is destroyed", 2, [](int bot) { ASSERT_EQ(aw_instance_set(bot), 0); ASSERT_EQ(aw_destroy(), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> crew = Crew(3, "Park");
    const int vic = Visit("Park", "Vic");
    Wait();
    Listen();
    const int leaver = crew[static_cast<std::size_t>(c.leaver)];
    g_onFirst = [&] { c.leave(leaver); };
    driver.Say(vic, "hello");
    Wait();
    std::vector<int> expected;
    for (int bot : crew)
      if (bot != leaver) expected.push_back(bot);
    EXPECT_EQ(HeardLine("hello"), expected);
    // Gone from the world's list too: the next line does not reach it either.
    g_lines.clear();
    driver.Say(vic, "again");
    Wait();
    EXPECT_EQ(HeardLine("again"), expected);
    for (int bot : crew)
      if (aw_instance_set(bot) == 0) aw_destroy();
    driver.Leave(vic);
    Wait();
  }
}

// More instances than one queued send holds: each hears the line once, in
// instance order, and a pending drop swallows only its instance's copy.
TEST_F(AwSendTest, ALineToACrowdedWorldReachesEveryInstanceOnceInOrder) {
  Start();
  const std::vector<int> crew = Crew(23, "Park");
  const int vic = Visit("Park", "Vic");
  Wait();
  Listen();
  driver.Say(vic, "to all");
  Wait();
  EXPECT_THAT(HeardLine("to all"), ElementsAreArray(crew));

  g_lines.clear();
  driver.DropNextEvent(AW_EVENT_CHAT, crew[11]);
  driver.Say(vic, "to nearly all");
  Wait();
  std::vector<int> rest = crew;
  rest.erase(rest.begin() + 11);
  EXPECT_THAT(HeardLine("to nearly all"), ElementsAreArray(rest));

  // A bot's own line reaches the others only.
  g_lines.clear();
  ASSERT_EQ(aw_instance_set(crew[4]), 0);
  ASSERT_EQ(aw_say("from a bot"), 0);
  Wait();
  rest = crew;
  rest.erase(rest.begin() + 4);
  EXPECT_THAT(HeardLine("from a bot"), ElementsAreArray(rest));
}

// Whom a world's events go to follows every way in and out: entering,
// exiting, moving to another world, losing the connection and coming back,
// being destroyed.
TEST_F(AwSendTest, AWorldsEventsFollowItsInstancesInAndOut) {
  Start();
  const std::vector<int> crew = Crew(5, "Park");
  const int parkVisitor = Visit("Park", "Vic");
  const int lakeVisitor = Visit("Lake", "Lou");
  Wait();
  Listen();
  ASSERT_EQ(aw_instance_set(crew[0]), 0);
  ASSERT_EQ(aw_exit(), 0);
  ASSERT_EQ(Enter(crew[1], "Lake"), 0);
  ASSERT_EQ(aw_instance_set(crew[2]), 0);
  ASSERT_EQ(aw_destroy(), 0);
  driver.Disconnect(crew[3], AW_RC_CONNECTION_LOST);
  const int late = Bot(5, "Late", "Park", true);
  Wait();
  Listen();
  driver.Say(parkVisitor, "park");
  driver.Say(lakeVisitor, "lake");
  Wait();
  EXPECT_THAT(HeardLine("park"), ElementsAre(crew[4], late));
  EXPECT_THAT(HeardLine("lake"), ElementsAre(crew[1]));

  // Back in: it hears the world again, in its place by instance number.
  ASSERT_EQ(Enter(crew[3], "Park"), 0);
  ASSERT_EQ(Enter(crew[1], "Park"), 0);
  Wait();
  Listen();
  driver.Say(parkVisitor, "all back");
  driver.Say(lakeVisitor, "empty lake");
  Wait();
  EXPECT_THAT(HeardLine("all back"), ElementsAre(crew[1], crew[3], crew[4], late));
  EXPECT_THAT(HeardLine("empty lake"), IsEmpty());
}

// The avatars a world finds by session, after arrivals and departures in
// any order: each present one, never one that has gone.
TEST(AwWorldAvatarsTest, EveryPresentAvatarIsFoundByItsSessionAndNoOther) {
  sim::World world;
  auto add = [&](int session) {
    sim::Avatar a;
    a.session = session;
    a.name = "A" + std::to_string(session);
    world.avatars.push_back(a);
  };
  auto check = [&](const char* when) {
    for (int session = 1; session <= 80; ++session) {
      bool present = false;
      for (const sim::Avatar& a : world.avatars) present = present || a.session == session;
      const sim::Avatar* found = world.FindAvatar(session);
      if (!present) {
        EXPECT_EQ(found, nullptr) << when << ", session " << session;
        continue;
      }
      ASSERT_NE(found, nullptr) << when << ", session " << session;
      EXPECT_EQ(found->name, "A" + std::to_string(session)) << when;
    }
  };
  for (int session = 1; session <= 40; ++session) add(session);
  check("after the arrivals");
  for (int session : {1, 17, 40, 2}) world.RemoveAvatar(session);
  check("after some left");
  for (int session : {1, 41, 77, 60, 61, 62}) add(session);
  check("after others came");
  for (int session = 3; session <= 39; ++session) world.RemoveAvatar(session);
  add(3);
  check("after most left");
  EXPECT_EQ(world.FindAvatar(0), nullptr);
}

}  // namespace
}  // namespace aw_send_test
}  // namespace awtest
