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

#include "allocation_count.h"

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

// Visits of people new and known, of every kind, with look-ups of them, cost
// the same heap allocations whatever the number of departed people kept:
// no walk of the departed list makes a text per record.
TEST_F(DepartedRecordsTest, AVisitCostsNoMoreWithTheDepartedListFull) {
  struct Person {
    std::int32_t session;
    const char* name;
    std::int32_t citizen;
  };
  const Person people[] = {{900001, "\"Guest\"", 0}, {900002, "John Smith", 4711}, {900003, "[Helper]", 88},
                           {900004, "Unnamed", 0}};
  auto arrive = [](TqvAvatarRegister& reg, const Person& p) {
    std::int32_t previous = 0;
    reg.AddArrival(p.session, p.citizen, p.citizen, 0, 801, 0, 2000, 0, 900, 0, 1, 3, p.name, "Mars", "Main", 1,
                   true, false, previous);
  };
  // What a bot does with a person from arrival to departure and after.
  auto visits = [&](TqvAvatarRegister& reg) {
    std::int64_t allocations = 0;
    for (int round = 0; round < 2; ++round)  // new the first time, known the second
      for (const Person& p : people) {
        const std::string key = GetAvatarKey(*[&] {
          arrive(reg, p);
          return reg.FindBySession(p.session, "Main");
        }());
        bool present = false;
        AllocationCount count;
        reg.MayGreet(p.session, key, "Main");
        reg.MarkGreeted(p.session, "Main");
        reg.FindByKey(key);
        reg.IsKeyPresent(key);
        reg.RemoveAvatar(p.session, "Main");
        reg.FindByKeyAny(key, present);
        reg.FindBySessionAny(p.session, "Main", present);
        allocations += count.Count();
      }
    return allocations;
  };

  TqvAvatarRegister few;
  for (int i = 1; i <= 3; ++i) {
    arrive(few, {i, "\"Early\"", 0});
    few.RemoveAvatar(i, "Main");
  }
  for (int i = 1; i <= TqvAvatarRegister::kMaxDepartedRecords; ++i) {
    const Person kinds[] = {{i, "\"Early\"", 0}, {i, "Early", 1000 + i}, {i, "[Early]", 1000 + i}};
    arrive(reg_, kinds[i % 3]);
    reg_.RemoveAvatar(i, "Main");
  }
  ASSERT_EQ(reg_.DepartedCount(), TqvAvatarRegister::kMaxDepartedRecords);

  const std::int64_t withFew = visits(few);
  const std::int64_t withFull = visits(reg_);
  EXPECT_LE(withFull, withFew) << "with 3 departed: " << withFew;
}


// A name typed in chat is looked for among everyone present and departed,
// whole and as a beginning of names, initials and capitals: with long names
// that costs the same allocations for a full departed list as for a few.
TEST_F(DepartedRecordsTest, ANameLookUpCostsNoMoreWithTheDepartedListFull) {
  auto fill = [](TqvAvatarRegister& reg, int count) {
    for (int i = 1; i <= count; ++i) {
      std::int32_t previous = 0;
      const std::string name = i % 2 ? "\"Visitor Number " + IntToStr(i) + "\"" : "Citizen_Long_Name " + IntToStr(i);
      reg.AddArrival(i, 0, 0, 0, 801, 0, 2000, 0, 900, 0, 1, 3, name, "Mars", "Main", 1, true, false, previous);
      reg.RemoveAvatar(i, "Main");
    }
  };
  auto lookUps = [](TqvAvatarRegister& reg) {
    AllocationCount count;
    for (const char* typed : {"Zelda", "\"Zelda\"", "[Zelda]"}) {
      std::string name = typed, key;
      reg.FindByNameFuzzy(name, "Main", key, true, false);
      EXPECT_EQ(key, reg.NobodyKey()) << typed;
    }
    return count.Count();
  };
  TqvAvatarRegister few;
  fill(few, 3);
  fill(reg_, TqvAvatarRegister::kMaxDepartedRecords);
  const std::int64_t withFew = lookUps(few);
  EXPECT_LE(lookUps(reg_), withFew + 2) << "with 3 departed: " << withFew;
  // What is found is unchanged: whole names first, then beginnings.
  std::string name = "citizen_long_name 10", key;
  ASSERT_NE(reg_.FindByNameFuzzy(name, "Main", key, true, false), nullptr);
  EXPECT_EQ(name, "Citizen_Long_Name 10");
  name = "CLN 99";
  EXPECT_EQ(reg_.FindByNameFuzzy(name, "Main", key, true, false), nullptr);
  name = "\"visitor number 99";
  ASSERT_NE(reg_.FindByNameFuzzy(name, "Main", key, true, false), nullptr);
  EXPECT_EQ(name, "\"Visitor Number 999\"") << "departed people are tried from the newest";
  name = "CLN";
  ASSERT_NE(reg_.FindByNameFuzzy(name, "Main", key, true, false), nullptr);
  EXPECT_EQ(name, "Citizen_Long_Name 1000");
}

}  // namespace
}  // namespace departed_records_test
}  // namespace qv
