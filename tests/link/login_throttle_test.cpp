// The link server's memory of wrong passwords on the manual clock: three
// within the window lock one name from one address, the lock doubles up to
// its ceiling, other names and addresses stay open, a success forgets, and
// the table stays within its bound.
#include "link/login_throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"

namespace qv {
namespace login_throttle_test {
namespace {

constexpr std::int64_t kMinute = 60 * 1000;

class LoginThrottleTest : public ::testing::Test {
 protected:
  LoginThrottleTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {}

  // Three wrong passwords in a row; the lock the third started.
  std::int64_t ThreeWrong(const std::string& address, const std::string& login) {
    EXPECT_EQ(t_.Fail(address, login), 0);
    EXPECT_EQ(t_.Fail(address, login), 0);
    return t_.Fail(address, login);
  }

  ManualClock clock_;
  ScopedClock scope_;
  TqvLoginThrottle t_;
};

TEST_F(LoginThrottleTest, ThreeWrongPasswordsLockOnlyThatNameFromThatAddress) {
  EXPECT_EQ(ThreeWrong("10.0.0.1", "admin"), kMinute);
  EXPECT_EQ(t_.LockedMs("10.0.0.1", "admin"), kMinute);
  EXPECT_EQ(t_.LockedMs("10.0.0.1", " ADMIN "), kMinute) << "names compare as the account list does";
  EXPECT_EQ(t_.LockedMs("10.0.0.1", "Guide"), 0) << "another name from the same address";
  EXPECT_EQ(t_.LockedMs("10.0.0.2", "admin"), 0) << "the same name from another address";
  clock_.AdvanceSeconds(59);
  EXPECT_EQ(t_.LockedMs("10.0.0.1", "admin"), 1000);
  clock_.AdvanceSeconds(1);
  EXPECT_EQ(t_.LockedMs("10.0.0.1", "admin"), 0);
}

// A local guesser cannot go round the lock by changing its loopback address;
// hosts elsewhere keep their own counts.
TEST_F(LoginThrottleTest, TheLoopbackNetworkCountsAsOneAddress) {
  EXPECT_EQ(t_.Fail("127.0.0.1", "admin"), 0);
  EXPECT_EQ(t_.Fail("127.0.0.2", "admin"), 0);
  EXPECT_EQ(t_.Fail("127.200.3.4", "admin"), kMinute);
  for (const char* address : {"127.0.0.1", "127.9.9.9", "127.255.255.254"})
    EXPECT_EQ(t_.LockedMs(address, "admin"), kMinute) << address;
  EXPECT_EQ(t_.LockedMs("10.0.0.1", "admin"), 0);
  EXPECT_EQ(t_.LockedMs("128.0.0.1", "admin"), 0);
  EXPECT_EQ(t_.LockedMs("127.0.0.1", "Guide"), 0);
  t_.Succeed("127.0.0.7", "admin");
  EXPECT_EQ(t_.LockedMs("127.0.0.1", "admin"), 0);
  EXPECT_EQ(t_.Fail("10.0.0.1", "x"), 0);
  EXPECT_EQ(t_.Fail("10.0.0.2", "x"), 0);
  EXPECT_EQ(t_.Fail("10.0.0.3", "x"), 0) << "other hosts keep their own counts";
}

TEST_F(LoginThrottleTest, OnlyFailuresWithinTenMinutesCount) {
  EXPECT_EQ(t_.Fail("a", "x"), 0);
  clock_.AdvanceSeconds(5 * 60);
  EXPECT_EQ(t_.Fail("a", "x"), 0);
  clock_.AdvanceSeconds(5 * 60 + 1);  // the first is out of the window now
  EXPECT_EQ(t_.Fail("a", "x"), 0);
  EXPECT_EQ(t_.LockedMs("a", "x"), 0);
  EXPECT_EQ(t_.Fail("a", "x"), kMinute);
}

TEST_F(LoginThrottleTest, EachLockDoublesUpToAnHourAndAQuietHourStartsOver) {
  const std::vector<std::int64_t> expected = {1, 2, 4, 8, 16, 32, 60, 60};
  for (std::int64_t minutes : expected) {
    EXPECT_EQ(ThreeWrong("a", "x"), minutes * kMinute);
    clock_.AdvanceMs(minutes * kMinute);
    EXPECT_EQ(t_.LockedMs("a", "x"), 0);
  }
  clock_.AdvanceMs(60 * kMinute);
  EXPECT_EQ(ThreeWrong("a", "x"), kMinute);
  EXPECT_EQ(t_.Size(), 1u);
}

TEST_F(LoginThrottleTest, ASuccessForgetsTheNamesFailuresFromThatAddressOnly) {
  t_.Fail("a", "x");
  t_.Fail("a", "x");
  t_.Fail("b", "x");
  t_.Fail("b", "x");
  t_.Succeed("a", "X");
  EXPECT_EQ(t_.Fail("a", "x"), 0) << "counted from zero again";
  EXPECT_EQ(t_.Fail("b", "x"), kMinute);
}

TEST_F(LoginThrottleTest, TheTableDropsTheEntryChangedLongestAgo) {
  t_.Fail("first", "x");
  t_.Fail("first", "x");
  for (std::size_t i = 0; i < TqvLoginThrottle::kMaxEntries; ++i) {
    clock_.AdvanceMs(1);
    t_.Fail("10.1." + std::to_string(i), "x");
  }
  EXPECT_EQ(t_.Size(), TqvLoginThrottle::kMaxEntries);
  EXPECT_EQ(t_.TakeDropped(), 1u) << "the first, for the last";
  EXPECT_EQ(t_.Fail("first", "x"), 0) << "its two failures were dropped with it";
  EXPECT_EQ(t_.Size(), TqvLoginThrottle::kMaxEntries);
  EXPECT_EQ(t_.TakeDropped(), 1u);
  EXPECT_EQ(t_.TakeDropped(), 0u);
  // Entries with nothing left to remember go before any other, and that is no loss.
  clock_.AdvanceSeconds(11 * 60);
  t_.Fail("late", "x");
  EXPECT_EQ(t_.Size(), 1u);
  EXPECT_EQ(t_.TakeDropped(), 0u);
}

}  // namespace
}  // namespace login_throttle_test
}  // namespace qv
