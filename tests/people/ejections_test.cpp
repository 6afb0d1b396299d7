// The ejection database's records and request queues, and the duration rule
// of the auto-eject list.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/clock.h"
#include "core/dates.h"
#include "core/text.h"
#include "people/ejections.h"

namespace qv {
namespace ejections_test {
namespace {

// One typed duration with what reading it must give; seconds is compared only for readable rows,
// so the 0 in the others is a filler.
struct DurationCase {
  const char* text;
  bool readable;
  std::int64_t seconds;
};

TEST(EjectDurationTest, StarMinutesAndDatesGiveTheSecondsCappedAtAWeek) {
  // 2026-12-12 10:00 on the program clock.
  const TDateTime now = EncodeDateTime(2026, 12, 12, 10, 0, 0, 0);
  // Plain numbers are minutes: 30 gives 1800 seconds, while 20000 would be 1200000 and is held to
  // 604800. A date without a time counts from midnight, so 2026-12-01 lies 11 days and 10 hours
  // back: -986400. The cap works only upwards.
  const DurationCase cases[] = {
      {"*", true, 604800},
      {" * ", true, 604800},
      {"30", true, 1800},
      {"20000", true, 604800},
      // 71582789 minutes wrap to 44 seconds in 32 bits; counted in 64 bits they are far beyond the cap.
      {"71582789", true, 604800},
      {"2147483647", true, 604800},
      {"2026-12-12 11:30", true, 5400},
      {"2026-12-12 10:00:01", true, 1},
      {"2027-01-01", true, 604800},
      {"2026-12-01", true, -986400},  // past: readable, nobody is ejected
      {"", false, 0},
      {"  ", false, 0},
      {"soon", false, 0},
      {"0", false, 0},
      {"-5", false, 0},
  };
  for (const DurationCase& c : cases) {
    // No row expects -1, so a readable text that leaves the result unset fails.
    std::int64_t seconds = -1;
    EXPECT_EQ(ReadEjectDuration(c.text, now, seconds), c.readable) << c.text;
    if (c.readable) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

TEST(EjectedTest, KeysShowTheAddressOrTheNumberAndTheWorldInLowerCase) {
  // A key is type, address or number, world and universe. Type 0 shows a dotted address, or
  // nothing for address 0; types 1 and 2 show a signed number; type 5 shows neither but keeps the
  // empty place.
  EXPECT_EQ(TqvEjected("Alpha", "Main", 0, 0, "", DottedQuadToAddr("10.0.0.1"), 0).Key(), "0_10.0.0.1_alpha_main");
  EXPECT_EQ(TqvEjected("Alpha", "Main", 0, 0, "", 0, 0).Key(), "0__alpha_main");
  EXPECT_EQ(TqvEjected("Alpha", "Main", 0, 0, "", 1234, 1).Key(), "1_1234_alpha_main");
  EXPECT_EQ(TqvEjected("Alpha", "Main", 0, 0, "", -7, 2).Key(), "2_-7_alpha_main");
  EXPECT_EQ(TqvEjected("Alpha", "Main", 0, 0, "", 1234, 5).Key(), "5__alpha_main");
  // The comment is cut from 300 to 255 characters. Second 7200 reads as midnight of 1 January
  // 1970, so the times shown run two hours behind the count.
  TqvEjected record("W", "U", 7200, 7200 + 86400, std::string(300, 'c'), 1, 1);
  EXPECT_EQ(record.Comment.size(), 255u);
  EXPECT_DOUBLE_EQ(record.CreationTime(), EncodeDate(1970, 1, 1));
  EXPECT_DOUBLE_EQ(record.ExpiryTime(), EncodeDate(1970, 1, 2));
}

TEST(EjectionsTest, ARecordWithTheSameKeyReplacesTheOldOne) {
  TqvEjections e;
  e.Add(std::make_unique<TqvEjected>("Park", "Demo", 1, 2, "first", 5, 1));
  e.Add(std::make_unique<TqvEjected>("Park", "Demo", 1, 2, "other", 5, 2));
  // Lower-casing makes this key 1_5_park_demo as well, so it takes the place of "first"; "other"
  // has type 2 and stays.
  e.Add(std::make_unique<TqvEjected>("PARK", "demo", 3, 4, "second", 5, 1));
  ASSERT_EQ(e.Count(), 2);
  ASSERT_NE(e.Find("1_5_park_demo"), nullptr);
  EXPECT_EQ(e.Find("1_5_park_demo")->Comment, "second");
  e.Remove(5, 1, "Park", "DEMO");
  EXPECT_EQ(e.Find("1_5_park_demo"), nullptr);
  EXPECT_EQ(e.Count(), 1);
  e.Remove(5, 1, "Park", "Demo");  // nothing left of that key
  EXPECT_EQ(e.Count(), 1);
}

TEST(EjectionsTest, QueuesGiveTheirLinesInOrderAndAddsAndRemovalsSetTheLastRequest) {
  TqvEjections e;
  std::int32_t address = -1, type = -1, expiry = -1;
  std::string comment;
  EXPECT_FALSE(e.PopLookup(address, type));
  EXPECT_FALSE(e.PopAdd(address, type, expiry, comment));
  EXPECT_FALSE(e.PopRemove(address, type));

  e.QueueLookup(167772161, 0);
  EXPECT_TRUE(e.ScanRunning);
  e.QueueAdd(42, 1, 1800000000, "rude, twice");
  e.QueueAdd(43, 2, 5, "");
  e.QueueRemove(-9, 1);

  ASSERT_TRUE(e.PopLookup(address, type));
  EXPECT_EQ(address, 167772161);
  EXPECT_EQ(type, 0);
  // Taking the last look-up does not end the scan; ClearLookupQueue below does.
  EXPECT_TRUE(e.ScanRunning);
  ASSERT_TRUE(e.PopAdd(address, type, expiry, comment));
  EXPECT_EQ(address, 42);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(expiry, 1800000000);
  EXPECT_EQ(comment, "rude, twice");
  // The flag follows what was popped last, not what was queued last: the removal was queued after
  // both adds, yet popping an add leaves it false.
  EXPECT_FALSE(e.LastWasRemoval);
  ASSERT_TRUE(e.PopRemove(address, type));
  EXPECT_EQ(address, -9);
  EXPECT_TRUE(e.LastWasRemoval);
  ASSERT_TRUE(e.PopAdd(address, type, expiry, comment));
  EXPECT_EQ(address, 43);
  EXPECT_EQ(comment, "");
  EXPECT_FALSE(e.HasAdd());

  e.QueueLookup(1, 1);
  e.ClearLookupQueue();
  EXPECT_FALSE(e.HasLookup());
  EXPECT_FALSE(e.ScanRunning);
}

}  // namespace
}  // namespace ejections_test
}  // namespace qv
