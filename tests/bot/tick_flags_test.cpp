// The bot's tick passes over a step whose object has nothing to do; each way
// of giving such a step work has it run in the very next tick, and again
// after it went idle in between.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/tick_work.h"
#include "link/client_login_manager.h"
#include "link/tcp_client.h"
#include "people/presence.h"
#include "world/mason.h"
#include "world/rwx.h"
#include "world/terrain_pages.h"
#include "world/terrainer.h"

namespace qv {
namespace {

class TickFlagsTest : public ::testing::Test {
 protected:
  TickFlagsTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(7, 512) {}

  void Tick() {
    bot_.Tick();
    clock_.AdvanceMs(512);
  }
  bool Flagged(std::uint32_t bit) const { return bot_.TickWork.Has(bit); }

  // In a world with terrain, visible: the state and building steps run.
  void EnterWorld() {
    bot_.WorldAttributes.SetValue("BuildNumber", "39");
    bot_.WorldAttributes.SetValue("EnableTerrain", "1");
    bot_.SetLoggedIn(true);
    bot_.SetInWorld(true);
    bot_.TargetState->SetLevel(4);
    bot_.SetVisible(true);
  }

  ManualClock clock_;
  ScopedClock scope_;
  TqvBotCentral central_;
  TqvRoBot bot_{0, nullptr, &central_, nullptr};
};

TEST_F(TickFlagsTest, AnIdleBotsTickClearsEveryStepFlag) {
  EnterWorld();
  bot_.CreateClient();
  Tick();
  Tick();
  for (std::uint32_t bit :
       {kTickLinkEvents, kTickUserList, kTickGestures, kTickClient, kTickMason, kTickWorldJobs, kTickGround,
        kTickTerrain})
    EXPECT_FALSE(Flagged(bit)) << "flag " << bit;
}

TEST_F(TickFlagsTest, EachKindOfWorkIsTakenByTheNextTick) {
  struct Case {
    const char* name;
    std::uint32_t bit;
    std::function<void(TqvRoBot&)> give;
    std::function<bool(TqvRoBot&)> done;  // after the next tick
  };
  TqvRWX object;
  object.SetModel("wall1");
  const Case cases[] = {
      {"a link client's record", kTickLinkEvents,
       [](TqvRoBot& b) { b.ASClientList->Add(0, "10.0.0.1", "host", 7, "peer", "hello", 3001); },
       [](TqvRoBot& b) { return b.ASClientList->Count() == 0; }},
      {"a user list page to ask for", kTickUserList, [](TqvRoBot& b) { b.OnUserListResult(0, true); },
       [](TqvRoBot& b) { return !b.Presence->UserListSendPending; }},
      {"a gesture sequence", kTickGestures, [](TqvRoBot& b) { b.SetGestureSequence("9 5, 0 5"); },
       [](TqvRoBot& b) { return b.Gesture == 9; }},
      {"a building request", kTickMason, [&object](TqvRoBot& b) { ASSERT_TRUE(b.Mason->QueueAdd(object)); },
       [](TqvRoBot& b) { return b.Mason->CountToDo() == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TqvRoBot bot{0, nullptr, &central_, nullptr};
    bot.WorldAttributes.SetValue("BuildNumber", "39");
    bot.SetLoggedIn(true);
    bot.SetInWorld(true);
    bot.TargetState->SetLevel(4);
    bot.SetVisible(true);
    // Set, cleared, set again: the second time is seen as the first.
    for (int time = 0; time < 2; ++time) {
      SCOPED_TRACE(time);
      bot.Tick();
      bot.Tick();
      ASSERT_FALSE(bot.TickWork.Has(c.bit)) << "idle";
      c.give(bot);
      EXPECT_TRUE(bot.TickWork.Has(c.bit)) << "woken";
      bot.Tick();
      EXPECT_TRUE(c.done(bot));
      // Past the gesture's seconds the sequence closes with gesture 0.
      clock_.AdvanceMs(10000);
      bot.Tick();
      bot.Tick();
      EXPECT_FALSE(bot.TickWork.Has(c.bit)) << "idle again";
    }
  }
}

TEST_F(TickFlagsTest, AWorldJobIsWatchedUntilItEnds) {
  EnterWorld();
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    Tick();
    ASSERT_FALSE(Flagged(kTickWorldJobs));
    bot_.SetBuildRunning(true);
    EXPECT_TRUE(Flagged(kTickWorldJobs));
    Tick();
    EXPECT_TRUE(Flagged(kTickWorldJobs)) << "kept while the job runs";
    bot_.SetBuildRunning(false);
    Tick();
    EXPECT_FALSE(Flagged(kTickWorldJobs));
  }
  // Switching a job off gives no work.
  bot_.SetTrashRunning(false);
  EXPECT_FALSE(Flagged(kTickWorldJobs));
}

TEST_F(TickFlagsTest, TheClientIsTickedWhileItHasSomewhereToConnect) {
  bot_.CreateClient();
  EXPECT_TRUE(Flagged(kTickClient)) << "a new client is looked at once";
  Tick();
  EXPECT_FALSE(Flagged(kTickClient));
  // Each of host, port and login wakes it; with all three it stays awake for its schedule.
  bot_.Client()->SetHost("127.0.0.1");
  EXPECT_TRUE(Flagged(kTickClient));
  Tick();
  EXPECT_FALSE(Flagged(kTickClient)) << "no port and no login: nothing to connect to";
  bot_.Client()->SetPort(1);
  EXPECT_TRUE(Flagged(kTickClient));
  Tick();
  EXPECT_FALSE(Flagged(kTickClient));
  bot_.Client()->SetLogin("bot");
  EXPECT_TRUE(Flagged(kTickClient));
  Tick();
  Tick();
  EXPECT_TRUE(Flagged(kTickClient));
}

TEST_F(TickFlagsTest, AnIdleClientStillGivesItsLoginManagerATurn) {
  TqvClientLoginManager manager;
  bot_.CreateClient();
  bot_.Client()->SetLoginManager(&manager);
  Tick();
  ASSERT_FALSE(Flagged(kTickClient));
  // Another client waits in the shared queue; only the idle bot ticks.
  TqvClient waiting;
  waiting.SetHost("127.0.0.1");
  waiting.SetPort(7000);
  waiting.SetLogin("peer");
  waiting.SetLoginManager(&manager);
  EXPECT_FALSE(waiting.Connect("", 0));
  ASSERT_EQ(manager.WaitingCount(), 1);
  Tick();
  EXPECT_EQ(manager.WaitingCount(), 0);
  EXPECT_FALSE(Flagged(kTickClient));
  bot_.Client()->SetLoginManager(nullptr);
  waiting.SetLoginManager(nullptr);
}

// A page whose every node stands at the height.
void CacheFlatPage(TqvTerrainer& terrainer, std::int16_t height) {
  TqvTerrainPage page;
  page.SetPageZ(0);
  page.SetPageX(0);
  for (auto& row : page.Heights) row.fill(height);
  terrainer.Cache().StorePage(page);
}

TEST_F(TickFlagsTest, TheKeptGroundHeightFollowsTheTerrainAndThePlace) {
  EnterWorld();
  // The state step sets the upper offset to the lower one when the bot is not above the ground.
  bot_.KeyMotion->SetLowerOffset(0);
  auto groundAbove = [&] {
    bot_.KeyMotion->SetUpperOffset(500);
    Tick();
    return bot_.KeyMotion->GetUpperOffset() == 0;
  };
  bot_.TargetState->SetPosition(2000, 2000, 200);
  CacheFlatPage(*bot_.Terrainer, 100);
  EXPECT_FALSE(groundAbove());
  EXPECT_FALSE(Flagged(kTickGround));

  CacheFlatPage(*bot_.Terrainer, 300);
  EXPECT_TRUE(Flagged(kTickGround)) << "the ground rose under the bot";
  EXPECT_TRUE(groundAbove());
  EXPECT_TRUE(groundAbove()) << "kept while nothing changes";

  bot_.TargetState->SetPosition(-900000, 2000, 200);
  EXPECT_FALSE(groundAbove()) << "where no page is cached the ground counts 0";
  bot_.TargetState->SetPosition(2000, 2000, 200);
  EXPECT_TRUE(groundAbove());
  bot_.TargetState->SetYaw(900);
  bot_.Terrainer->Cache().Clear();
  EXPECT_FALSE(groundAbove()) << "the cache emptied";
}

TEST_F(TickFlagsTest, AChangedPageIsDroppedByTheNextTickEvenWhileTheTerrainerIdles) {
  EnterWorld();
  bot_.Terrainer->SetTracking(true);
  bot_.KeyMotion->SetLowerOffset(0);
  bot_.TargetState->SetPosition(2000, 2000, 200);
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    CacheFlatPage(*bot_.Terrainer, 300);
    Tick();
    Tick();
    ASSERT_FALSE(Flagged(kTickTerrain)) << "no instance: nothing to track, nothing to do";
    ASSERT_EQ(bot_.Terrainer->Cache().Count(), 1);
    bot_.Terrainer->NoteTerrainChanged(0, 0, false, 0);
    EXPECT_TRUE(Flagged(kTickTerrain));
    bot_.KeyMotion->SetUpperOffset(500);
    Tick();
    EXPECT_EQ(bot_.Terrainer->Cache().Count(), 0) << "the changed page went";
    EXPECT_EQ(bot_.KeyMotion->GetUpperOffset(), 0) << "the state step runs first and still stood on the page";
    bot_.KeyMotion->SetUpperOffset(500);
    Tick();
    EXPECT_EQ(bot_.KeyMotion->GetUpperOffset(), 500) << "and the new one after";
  }
}

TEST(GroundMemoTest, HoldsOnlyForWhatItWasAskedFor) {
  TqvGroundMemo memo;
  EXPECT_FALSE(memo.Holds(0, 0, 0, 0)) << "nothing kept yet";
  memo.Keep(10.5, -3, 90, 25, 1234);
  struct Case {
    double ns, we, yaw;
    std::int32_t offset;
    bool holds;
  };
  const Case cases[] = {
      {10.5, -3, 90, 25, true},  {10.6, -3, 90, 25, false}, {10.5, -2, 90, 25, false},
      {10.5, -3, 91, 25, false}, {10.5, -3, 90, 24, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(memo.Holds(c.ns, c.we, c.yaw, c.offset), c.holds) << c.ns << " " << c.we << " " << c.yaw << " " << c.offset;
  EXPECT_EQ(memo.height, 1234);
}

TEST(TerrainChangeWakeTest, EveryChangeOfTheCacheWakes) {
  TqvTickWork work;
  work.Clear(~0u);
  TqvTerrain cache;
  cache.SetChangeWake(TqvTickWake(&work, kTickGround));
  TqvTerrainPage page;
  page.SetPageZ(1);
  page.SetPageX(2);
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"stored", [&] { cache.StorePage(page); }},
      {"stored over", [&] { cache.StorePage(page); }},
      {"deleted", [&] { ASSERT_TRUE(cache.DeletePage(cache.IndexOfPage(1, 2))); }},
      {"cleared", [&] { cache.Clear(); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    work.Clear(kTickGround);
    change();
    EXPECT_TRUE(work.Has(kTickGround));
  }
  work.Clear(kTickGround);
  EXPECT_FALSE(cache.DeletePage(0)) << "nothing to delete";
  EXPECT_FALSE(work.Has(kTickGround));
}

}  // namespace
}  // namespace qv
