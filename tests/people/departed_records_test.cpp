// The departed people an avatar register keeps. Sessions that come and go
// make and free records by the thousand, so these run in a file of their own,
// after the record layout tests, which look at a pool no churn has reordered.
#include <gtest/gtest.h>

#include <string>

#include "core/clock.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "people/avatar.h"
#include "people/avatar_register.h"

namespace qv {
namespace departed_records_test {
namespace {

constexpr double kSecond = 1.0 / 86400.0;

class DepartedRecordsTest : public ::testing::Test {
 protected:
  void Arrive(std::int32_t session, const std::string& name) {
    std::int32_t previous = 0;
    reg_.AddArrival(session, 0, 0, 0, 801, 0, 2000, 0, 900, 0, 1, 3, name, "Mars", "Main", 1, true, false, previous);
  }
  void Pass(double days) { clock_.AdvanceMs(static_cast<std::int64_t>(days * 86400000.0 + 0.5)); }

  ManualClock clock_{EncodeDateTime(2024, 5, 6, 12, 0, 0, 0)};
  ScopedClock scoped_{clock_};
  TqvAvatarRegister reg_;
};

// Sessions that come and go all hour: the departed records stop at their
// limit, the earliest forgotten first, the latest still recognised.
TEST_F(DepartedRecordsTest, DepartedRecordsStopAtTheirLimitForgettingTheEarliest) {
  const int limit = TqvAvatarRegister::kMaxDepartedRecords;
  const int visits = limit + 500;
  for (int i = 1; i <= visits; ++i) {
    Arrive(10000 + i, "Tourist" + IntToStr(i));
    reg_.MarkGreeted(10000 + i, "Main");
    ASSERT_NE(reg_.RemoveAvatar(10000 + i, "Main"), nullptr);
    Pass(kSecond);
  }
  EXPECT_EQ(reg_.DepartedCount(), limit);
  bool present = true;
  EXPECT_EQ(reg_.FindBySessionAny(10001, "Main", present), nullptr);
  EXPECT_EQ(reg_.FindBySessionAny(10000 + visits - limit, "Main", present), nullptr);
  const TqvAvatar* kept = reg_.FindBySessionAny(10000 + visits - limit + 1, "Main", present);
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(present);
  // The last one back is still not greeted again; the first one is.
  Arrive(10000 + visits, "Tourist" + IntToStr(visits));
  EXPECT_FALSE(reg_.MayGreet(10000 + visits, "", "Main"));
  Arrive(10001, "Tourist1");
  EXPECT_TRUE(reg_.MayGreet(10001, "", "Main"));
  EXPECT_EQ(reg_.DepartedCount(), limit - 1);
}

}  // namespace
}  // namespace departed_records_test
}  // namespace qv
