/*
 * Checks how a TqvRWXFilter decides which objects to reject, along with the integer chain that
 * holds its citizen numbers. Each criterion has a switch and a value that are set apart: the text
 * setters fill in patterns, corner bounds or dates, and the switch decides whether they count.
 * Some tests probe a single Rejects method with a table of edge values, others pass whole objects
 * to Rejects, where one failing criterion is enough. A new filter takes its late date from the
 * clock, so the date tests install a ManualClock before they build one.
 */
#include "world/rwx_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "core/clock.h"
#include "core/dates.h"
#include "world/rwx.h"

namespace qv {
namespace rwx_filter_test {
namespace {

// The head belongs to a unique_ptr while a later node is deleted directly, so a node's destructor
// has to clear the Next of the node before it. Without that, destroying the head would delete the
// same nodes a second time.
TEST(IntArrayTest, ChainsOwnTheirRestAndUnlinkOnDestruction) {
  auto chain = std::make_unique<TqvIntArray>(3, 5, nullptr);
  ASSERT_NE(chain->Next, nullptr);
  ASSERT_NE(chain->Next->Next, nullptr);
  EXPECT_EQ(chain->Next->Next->Next, nullptr);
  EXPECT_EQ(chain->Next->Previous, chain.get());
  chain->Append(8);
  chain->Append(13);
  EXPECT_TRUE(chain->Contains(5));
  EXPECT_TRUE(chain->Contains(13));
  EXPECT_FALSE(chain->Contains(6));
  EXPECT_TRUE(chain->Next->Next->Next->Contains(13)) << "a later node looks only forward";
  EXPECT_FALSE(chain->Next->Next->Next->Contains(5));

  // Destroying the fourth node cuts the chain after the third.
  delete chain->Next->Next->Next;
  EXPECT_EQ(chain->Next->Next->Next, nullptr);
  EXPECT_FALSE(chain->Contains(8));
  EXPECT_FALSE(IntArrayContains(nullptr, 5));

  // A long chain is freed without deep recursion.
  auto longChain = std::make_unique<TqvIntArray>(200000, 1, nullptr);
  // Were each node to delete its successor from its own destructor, this would nest 200000 calls
  // and could exhaust the stack.
  longChain.reset();
}

TEST(RwxFilterTest, AFreshOrResetFilterRejectsNothing) {
  TqvRWX object;
  object.SetModel("anything.rwx");
  object.SetOwner(5);
  object.SetTimestamp(-2000000000);
  TqvRWXFilter filter;
  EXPECT_FALSE(filter.Rejects(object));

  // Several criteria now reject at once: owner 5 is not in the chain, "anything.rwx" does not
  // start with "other", and the empty description text rejects everything. Reset has to undo all
  // of them before the object passes again.
  filter.AddCitizen(1);
  filter.CitizenTest = true;
  filter.AddModels("other*");
  filter.ModelTest = true;
  filter.DescriptionTest = true;
  filter.SetHighCorner("1n");
  filter.HighCorner = true;
  ASSERT_TRUE(filter.Rejects(object));
  filter.Reset();
  EXPECT_FALSE(filter.Rejects(object));
  EXPECT_EQ(filter.Citizens, nullptr);
  EXPECT_EQ(filter.Models.Count(), 0);
  EXPECT_FALSE(filter.HighNSSet);
  // A null filter pointer stands for no filter, so the object passes.
  EXPECT_FALSE(FilterRejects(nullptr, object));
}

// A star counts only at the ends of a pattern: "wall*" tests the start, "*.rwx" the end, "*all*"
// the inside. A star elsewhere is an ordinary character, so "wa*l01" does not match "wall01".
// Start, end and whole-name matches ignore case, but the inside match does not, which is why
// "WALL01" fails "*all*". At least one character must come before or after the text of a one-star
// pattern, and stars alone match nothing.
TEST(RwxFilterTest, ModelPatterns) {
  const struct {
    const char *name, *pattern;
    bool matches;
  } rows[] = {
      {"Wall01.rwx", "wall*", true},     {"wal", "wall*", false},          {"sign.x", "wall*", false},
      {"sign.RWX", "*.rwx", true},       {"rwx", "*.rwx", false},          {"WALL01", "*all*", false},
      {"wall01", "*all*", true},         {"WALL01.RWX", "wall01.rwx", true}, {"wall01", "wa*l01", false},
      {"wa*l01", "WA*L01", true},        {"anything", "*", false},         {"anything", "**", false},
      {"ab", "*a*b*", false},            {"xa*by", "*a*b*", true},          {"", "*", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(TqvRWXFilter::MatchesPattern(row.name, row.pattern), row.matches)
        << row.name << " / " << row.pattern;
  }
}

TEST(RwxFilterTest, ModelTestAcceptsAnyMatchingPattern) {
  TqvRWXFilter filter;
  // The list is split at commas, each part is trimmed and empty parts are dropped, which leaves
  // "wall*" and "*.rwx".
  filter.AddModels(" wall*, *.rwx ,, ");
  EXPECT_EQ(filter.Models.Count(), 2);
  EXPECT_FALSE(filter.RejectsModel("sign.x")) << "test off";
  filter.ModelTest = true;
  EXPECT_FALSE(filter.RejectsModel("Wall01.rwx"));
  EXPECT_FALSE(filter.RejectsModel("sign.RWX"));
  EXPECT_TRUE(filter.RejectsModel("sign.x"));
  filter.Reset();
  filter.AddModels("a,,b");
  EXPECT_EQ(filter.Models.Count(), 2);
}

// North, south, west and east are held in thousandths and altitude in hundredths, so "1.5n" gives
// 1500 and "10a" gives 1000. For the four directions the letter alone fixes the sign: "-2n" is
// 2000 and "-2s" is -2000, while altitude keeps its written sign. The first value for an axis
// wins, unknown words are skipped, and a value too large for 32 bits stops at the limit.
TEST(RwxFilterTest, CornerTextsSetEachBoundOnce) {
  const struct {
    const char* text;
    bool nsSet;
    std::int32_t ns;
    bool weSet;
    std::int32_t we;
    bool altitudeSet;
    std::int32_t altitude;
  } rows[] = {
      {"1.5n, 2w 10a", true, 1500, true, 2000, true, 1000},
      {"3s 4e", true, -3000, true, -4000, false, 0},
      {"2n 3n", true, 2000, false, 0, false, 0},
      {"-2s", true, -2000, false, 0, false, 0},
      {"2s", true, -2000, false, 0, false, 0},
      {"-2n", true, 2000, false, 0, false, 0},
      {"-1.5A", false, 0, false, 0, true, -150},
      {"0.0005n 0.0015w", true, 0, true, 2, false, 0},  // halves to even
      {"north 5q 1x 7E", false, 0, true, -7000, false, 0},
      {"99999999n", true, 2147483647, false, 0, false, 0},
      {"", false, 0, false, 0, false, 0},
  };
  for (const auto& row : rows) {
    TqvRWXFilter filter;
    filter.SetHighCorner(row.text);
    EXPECT_EQ(filter.HighNSSet, row.nsSet) << row.text;
    EXPECT_EQ(filter.HighWESet, row.weSet) << row.text;
    EXPECT_EQ(filter.HighAltitudeSet, row.altitudeSet) << row.text;
    if (row.nsSet) {
      EXPECT_EQ(filter.HighNS, row.ns) << row.text;
    }
    if (row.weSet) {
      EXPECT_EQ(filter.HighWE, row.we) << row.text;
    }
    if (row.altitudeSet) {
      EXPECT_EQ(filter.HighAltitude, row.altitude) << row.text;
    }
  }
  // A new text clears the set-flags of its corner only.
  TqvRWXFilter filter;
  filter.SetLowCorner("1n 1w");
  filter.SetHighCorner("1a");
  filter.SetLowCorner("2w");
  EXPECT_FALSE(filter.LowNSSet);
  EXPECT_EQ(filter.LowWE, 2000);
  EXPECT_TRUE(filter.HighAltitudeSet);
}

// With "1n" as the high bound, 999 passes and 1000 is rejected; with "1s" as the low bound, -1000
// passes and -1001 is rejected. The last row has NS 1000 with the high corner switched off, so
// only the low bounds apply and it passes.
TEST(RwxFilterTest, HighBoundsAreExclusiveAndLowBoundsInclusive) {
  TqvRWXFilter filter;
  filter.SetHighCorner("1n 2w 3a");
  filter.SetLowCorner("1s 2e -3a");
  const struct {
    bool high, low;
    std::int32_t ns, we, altitude;
    bool rejected;
  } rows[] = {
      {true, false, 999, 0, 0, false},      {true, false, 1000, 0, 0, true},
      {true, false, 0, 2000, 0, true},      {true, false, 0, 1999, 299, false},
      {true, false, 0, 0, 300, true},       {false, true, -1000, -2000, -300, false},
      {false, true, -1001, 0, 0, true},     {false, true, 0, -2001, 0, true},
      {false, true, 0, 0, -301, true},      {false, false, 5000, 5000, 5000, false},
      {true, true, 999, 1999, -300, false}, {false, true, 1000, 0, 0, false},
  };
  for (const auto& row : rows) {
    filter.HighCorner = row.high;
    filter.LowCorner = row.low;
    EXPECT_EQ(filter.RejectsPosition(row.ns, row.we, row.altitude), row.rejected)
        << row.ns << " " << row.we << " " << row.altitude;
  }
  TqvRWXFilter plain;
  plain.SetHighCorner("1000n");
  plain.HighCorner = true;
  EXPECT_TRUE(plain.RejectsPosition(1000000, 0, 0));
  EXPECT_FALSE(plain.RejectsPosition(999999, 999999999, 999999999)) << "unset bounds do not count";
}

// Setting a text does not start its test. "Door" rejects nothing until DescriptionTest is on, and
// a test that is on with an empty text rejects every object.
TEST(RwxFilterTest, TextTestsAreCaseBlindContainsAndEmptyTextRejectsAll) {
  TqvRWXFilter filter;
  filter.DescriptionText = "Door";
  EXPECT_FALSE(filter.RejectsDescription("no match"));
  filter.DescriptionTest = true;
  EXPECT_FALSE(filter.RejectsDescription("the DOOR opens"));
  EXPECT_TRUE(filter.RejectsDescription("window"));
  filter.ActionTest = true;
  EXPECT_TRUE(filter.RejectsAction("create sol")) << "an empty text is contained nowhere";
  filter.ActionText = "sol";
  EXPECT_FALSE(filter.RejectsAction("create SOL"));
}

TEST(RwxFilterTest, CitizenTestNeedsAChain) {
  TqvRWXFilter filter;
  filter.CitizenTest = true;
  EXPECT_FALSE(filter.RejectsCitizen(5)) << "no chain, no verdict";
  filter.AddCitizen(5);
  filter.AddCitizen(7);
  EXPECT_FALSE(filter.RejectsCitizen(7));
  EXPECT_TRUE(filter.RejectsCitizen(6));
}

TEST(RwxFilterTest, ManyCitizensKeepTheChainInOrderAndAResetForgetsThem) {
  TqvRWXFilter filter;
  filter.CitizenTest = true;
  // Adds the even numbers from 2 to 100000, so the odd 99999 lies between two stored values and
  // has to be rejected.
  for (std::int32_t n = 1; n <= 50000; ++n) filter.AddCitizen(n * 2);
  std::int32_t count = 0, last = 0;
  for (const TqvIntArray* node = filter.Citizens.get(); node != nullptr; node = node->Next, ++count) {
    ASSERT_GT(node->Value, last);
    last = node->Value;
  }
  EXPECT_EQ(count, 50000);
  EXPECT_FALSE(filter.RejectsCitizen(100000));
  EXPECT_TRUE(filter.RejectsCitizen(99999));
  filter.Reset();
  filter.CitizenTest = true;
  filter.AddCitizen(3);
  // 4 was one of the numbers added before the reset, so it would pass here if anything still
  // remembered them.
  EXPECT_TRUE(filter.RejectsCitizen(4)) << "the old numbers are gone";
  EXPECT_FALSE(filter.RejectsCitizen(3));
}

// The clock must be declared before the scope that refers to it, because members are built in
// declaration order and destroyed in reverse. Both exist before a test body builds its filter.
class RwxFilterDateTest : public ::testing::Test {
 protected:
  RwxFilterDateTest() : clock_(EncodeDateTime(2024, 5, 6, 10, 0, 0, 0)), scoped_(clock_) {}

  // An object built at the given VRT date-time.
  static bool Rejected(const TqvRWXFilter& filter, TDateTime vrt) {
    TqvRWX object;
    object.SetTimestamp(VrtToUnixTime(vrt));
    return filter.Rejects(object);
  }

  ManualClock clock_;
  ScopedClock scoped_;
};

TEST_F(RwxFilterDateTest, DatesBoundTheBuildTimeInclusively) {
  TqvRWXFilter filter;
  EXPECT_EQ(filter.LateDate, EncodeDate(2024, 5, 7)) << "tomorrow, local";
  filter.SetEarlyDate("2024-01-02 03:04:05");
  filter.EarlyDateOn = true;
  filter.SetLateDate("2024-03-04");
  filter.LateDateOn = true;
  const TDateTime early = EncodeDateTime(2024, 1, 2, 3, 4, 5, 0);
  const TDateTime late = EncodeDate(2024, 3, 4);
  // Date-times count in days, so one second is 1/86400. It is the smallest step that an object's
  // timestamp in whole seconds can show.
  const TDateTime second = 1.0 / 86400;
  EXPECT_TRUE(Rejected(filter, early - second));
  EXPECT_FALSE(Rejected(filter, early));
  EXPECT_FALSE(Rejected(filter, late));
  EXPECT_TRUE(Rejected(filter, late + second));

  // An early date that cannot be read falls back to 1.0, a day in 1899, which leaves the bound
  // practically open.
  filter.SetEarlyDate("no date at all");
  EXPECT_EQ(filter.EarlyDate, 1.0);
}

// Midnight of the clock's day lies before the fallback bound and passes, while noon lies after it
// and is rejected.
TEST_F(RwxFilterDateTest, AnUnreadableLateDateMeansNow) {
  TqvRWXFilter filter;
  filter.SetLateDate("soon");
  filter.LateDateOn = true;
  EXPECT_EQ(filter.LateDate, LocalNow());
  // Not 1.0, which would reject everything built since 1899.
  EXPECT_FALSE(Rejected(filter, EncodeDate(2024, 5, 6)));
  EXPECT_TRUE(Rejected(filter, EncodeDate(2024, 5, 6) + 0.5));
}

// Every criterion except the low corner is on, and the object first meets them all. LateDate keeps
// its default of 2024-05-07, which is after the build date of May 1. Then one field at a time is
// spoiled: NS 1000 reaches the exclusive high bound, and once NS is back at 0, a build date of
// March 1 falls before the early date of April 1.
TEST_F(RwxFilterDateTest, EachCriterionJudgesItsOwnField) {
  TqvRWX object;
  object.SetOwner(5);
  object.SetModel("wall.rwx");
  object.SetDescription("door");
  object.SetAction("create sol");
  object.SetNS(500);
  object.SetTimestamp(VrtToUnixTime(EncodeDate(2024, 5, 1)));
  TqvRWXFilter filter;
  filter.CitizenTest = true;
  filter.AddCitizen(5);
  filter.ModelTest = true;
  filter.AddModels("wall*");
  filter.DescriptionTest = true;
  filter.DescriptionText = "DOOR";
  filter.ActionTest = true;
  filter.ActionText = "create";
  filter.HighCorner = true;
  filter.SetHighCorner("1n");
  filter.EarlyDateOn = true;
  filter.SetEarlyDate("2024-04-01");
  filter.LateDateOn = true;
  EXPECT_FALSE(filter.Rejects(object));
  object.SetNS(1000);
  EXPECT_TRUE(filter.Rejects(object));
  object.SetNS(0);
  object.SetTimestamp(VrtToUnixTime(EncodeDate(2024, 3, 1)));
  EXPECT_TRUE(filter.Rejects(object));
}

}  // namespace
}  // namespace rwx_filter_test
}  // namespace qv
