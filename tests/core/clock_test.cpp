/*
 * Checks that ManualClock's ticks follow AdvanceMs and SleepMs but not SetUtc, that ScopedClock
 * swaps what CurrentClock returns until its scope ends, and that SystemClock agrees with the
 * machine's time to two seconds.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

namespace qv {
namespace clock_test {
namespace {

TEST(ManualClockTest, MovesOnlyWhenTold) {
  ManualClock c(45000.5, 2.0);
  EXPECT_DOUBLE_EQ(c.UtcNow(), 45000.5);
  EXPECT_DOUBLE_EQ(c.LocalNow(), 45000.5 + 2.0 / 24);
  c.AdvanceMs(1500);
  EXPECT_EQ(c.TickMs(), 1500);
  EXPECT_NEAR(c.UtcNow(), 45000.5 + 1.5 / 86400, 1e-9);
  c.SleepMs(500);
  EXPECT_EQ(c.TickMs(), 2000);
  c.SetUtc(45000.0);  // backwards in calendar time: ticks stay
  EXPECT_EQ(c.TickMs(), 2000);
}

TEST(ClockTest, ScopedClockIsInstalledAndRestored) {
  ManualClock c(100.25);
  Clock* before = &CurrentClock();
  {
    ScopedClock scope(c);
    EXPECT_EQ(&CurrentClock(), &c);
    EXPECT_DOUBLE_EQ(CurrentClock().UtcNow(), 100.25);
  }
  EXPECT_EQ(&CurrentClock(), before);
}

TEST(SystemClockTest, UtcIsNearTheMachineTime) {
  SystemClock s;
  double now = s.UtcNow();
  // Day 25569 is 1970-01-01, so Unix seconds over 86400 plus that day give a date-time.
  double expected = static_cast<double>(time(nullptr)) / 86400 + 25569;
  EXPECT_NEAR(now, expected, 2.0 / 86400);
}

}  // namespace
}  // namespace clock_test
}  // namespace qv
