/*
 * Drives the reconnect schedule by a hand-moved clock, so waits of seconds or an hour take no real
 * time. Each test switches the schedule on and arms it, or leaves both off, then calls Advance to
 * choose the next wait and asks IsDue once the clock has moved. When tries, cycles and extra tries
 * are spent, Advance disarms the schedule and nothing falls due again.
 */
#include "link/reconnect_schedule.h"

#include <gtest/gtest.h>

#include "core/clock.h"

namespace qv {
namespace reconnect_schedule_test {
namespace {

class ReconnectScheduleTest : public ::testing::Test {
 protected:
  // Checks that the schedule falls due after `seconds` (and not just before),
  // leaving the clock just past that moment.
  void ExpectDueAfter(int seconds) {
    // The wait counts from the latest Advance, so call this right after it. For 10 s the clock
    // stops at 9.9 s, then at 10.1 s.
    clock_.AdvanceMs(seconds * 1000 - 100);
    EXPECT_FALSE(schedule_.IsDue()) << "due before " << seconds << " s";
    clock_.AdvanceMs(200);
    EXPECT_TRUE(schedule_.IsDue()) << "not due after " << seconds << " s";
  }

  ManualClock clock_{45000.0};
  // Members are built in this order and destroyed in reverse, so clock_ outlives the scope that
  // refers to it.
  ScopedClock scope_{clock_};
  TqvSCReconnect schedule_;
};

TEST_F(ReconnectScheduleTest, DefaultsRetryEveryTenSecondsWithAMinutePauseForever) {
  schedule_.SetOn(true);
  schedule_.SetArmed(true);
  for (int cycle = 0; cycle < 3; ++cycle) {
    for (int step = 0; step < 6; ++step) {
      schedule_.Advance();
      ExpectDueAfter(10);
    }
    // Six tries make a cycle; the seventh Advance starts the pause instead of a try.
    schedule_.Advance();
    ExpectDueAfter(60);
  }
  EXPECT_TRUE(schedule_.IsArmed());
}

TEST_F(ReconnectScheduleTest, NoCyclesAndNoExtraTriesDisarmOnTheSeventhAdvance) {
  schedule_.SetOn(true);
  schedule_.SetArmed(true);
  schedule_.SetCycles(0);
  for (int step = 0; step < 6; ++step) {
    schedule_.Advance();
    ExpectDueAfter(10);
  }
  schedule_.Advance();
  EXPECT_FALSE(schedule_.IsArmed());
  EXPECT_EQ(schedule_.GetTries(), 0);
  clock_.AdvanceSeconds(3600);
  EXPECT_FALSE(schedule_.IsDue());
}

TEST_F(ReconnectScheduleTest, FirstDelayIsNeverBelowTheMinimumAndServesOneResetOnly) {
  schedule_.SetFirstDelay(2);
  EXPECT_EQ(schedule_.GetFirstDelay(), 10);

  schedule_.SetOn(true);
  schedule_.SetArmed(true);
  schedule_.SetFirstDelay(30);
  schedule_.Advance();
  ExpectDueAfter(30);
  schedule_.Advance();
  ExpectDueAfter(10);
  // After a reset the first try waits only the minimum again.
  schedule_.ResetCounters();
  schedule_.Advance();
  ExpectDueAfter(10);
}

TEST_F(ReconnectScheduleTest, ExtraTriesMakeItDueWhileDisarmedOrOff) {
  ASSERT_FALSE(schedule_.IsOn());
  ASSERT_FALSE(schedule_.IsArmed());
  schedule_.SetExtraTries(2);
  schedule_.Advance();
  ExpectDueAfter(10);
  // This brings the count to 0 and leaves nothing due, so a count of 2 gives one wait here.
  schedule_.Advance();
  EXPECT_EQ(schedule_.GetExtraTries(), 0);
  clock_.AdvanceSeconds(3600);
  EXPECT_FALSE(schedule_.IsDue());
}

TEST_F(ReconnectScheduleTest, ExtraTriesOutlastTheLastCycle) {
  schedule_.SetOn(true);
  schedule_.SetArmed(true);
  schedule_.SetCycles(0);
  schedule_.SetTriesPerCycle(1);
  schedule_.Advance();       // the cycle's one try
  schedule_.SetExtraTries(1);
  schedule_.Advance();       // cycles spent: an extra try after the delay
  EXPECT_TRUE(schedule_.IsArmed());
  ExpectDueAfter(10);
  schedule_.Advance();       // nothing left
  EXPECT_FALSE(schedule_.IsArmed());
}

TEST_F(ReconnectScheduleTest, SwitchingOffDisarms) {
  schedule_.SetOn(true);
  schedule_.SetArmed(true);
  schedule_.Advance();
  schedule_.SetOn(false);
  EXPECT_FALSE(schedule_.IsArmed());
  schedule_.SetOn(true);
  // The wait begun before switching off would have ended after 10 s; switching on again neither
  // revives it nor rearms.
  clock_.AdvanceSeconds(3600);
  EXPECT_FALSE(schedule_.IsDue());
}

TEST_F(ReconnectScheduleTest, NegativeDelayAndPauseBecomeZero) {
  schedule_.SetDelay(-5);
  // Negative values are clamped to 0, unlike the first delay, which is raised to 10.
  schedule_.SetPause(-1);
  EXPECT_EQ(schedule_.GetDelay(), 0);
  EXPECT_EQ(schedule_.GetPause(), 0);
  schedule_.SetDelay(25);
  EXPECT_EQ(schedule_.GetDelay(), 25);
}

}  // namespace
}  // namespace reconnect_schedule_test
}  // namespace qv
