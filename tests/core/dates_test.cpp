/*
 * Pins the meaning of TDateTime: days counted from 1899-12-30, where the whole part names the day
 * and the size of the fraction is the time, also below zero. Encoding, decoding, formatting,
 * parsing, day arithmetic and the conversions between UTC, local, program and Unix time are
 * checked, mostly through tables of input and expected result. Many expectations go through Full,
 * so a slip of one millisecond shows in the text. Tests that depend on the current time or zone
 * install a ManualClock through ScopedClock, which makes them repeatable.
 */
#include "core/dates.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/exceptions.h"

namespace qv {
namespace dates_test {
namespace {

// Full text of a date-time down to the millisecond, for readable expectations.
std::string Full(TDateTime t) { return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t); }

struct CalendarCase {
  int year, month, day, hour, minute, second, ms;
  TDateTime value;
};

TEST(DatesTest, EncodeAndDecodeAgreeAcrossTheEpoch) {
  const CalendarCase cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},
      {1899, 12, 31, 12, 0, 0, 0, 1.5},
      {1899, 12, 29, 6, 0, 0, 0, -1.25},  // before the epoch: day, then a positive fraction
      {1899, 12, 28, 18, 0, 0, 0, -2.75},
      {1970, 1, 1, 0, 0, 0, 0, 25569.0},
      {2000, 2, 29, 0, 0, 0, 0, 36585.0},
      {2024, 5, 6, 18, 0, 0, 0, 45418.75},
      {1, 1, 1, 0, 0, 0, 0, -693593.0},
      {9999, 12, 31, 0, 0, 0, 0, 2958465.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms), c.value);
    int y, m, d, h, n, s, ms;
    DecodeDateTime(c.value, y, m, d, h, n, s, ms);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(h, c.hour);
    EXPECT_EQ(n, c.minute);
    EXPECT_EQ(s, c.second);
    EXPECT_EQ(ms, c.ms);
  }
}

TEST(DatesTest, DecodeRoundsToWholeMilliseconds) {
  // 23:59:59.9996 is the next day's midnight, on both sides of the epoch.
  EXPECT_EQ(Full(45000 + (86400 - 0.0004) / 86400), "2023-03-16 00:00:00.000");
  // The value is about -1.999999995: day -1 is 1899-12-29, its time 23:59:59.9996. Rounding up the
  // time must carry to 1899-12-30, though the number itself lies next to -2.0, which is
  // 1899-12-28.
  EXPECT_EQ(Full(-1 - (86400 - 0.0004) / 86400), "1899-12-30 00:00:00.000");
  EXPECT_EQ(Full(45000 + 0.0016 / 86400), "2023-03-15 00:00:00.002");
  EXPECT_DOUBLE_EQ(DateOf(45000.9999999999), 45001.0);
  // The day is cut toward zero and the time is the size of the fraction; flooring -1.25 would give
  // day -2, a day too early.
  EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
  EXPECT_DOUBLE_EQ(DateOf(-1.25), -1.0);
}

TEST(DatesTest, InvalidDatesAndTimesAreRefused) {
  TDateTime t = 123;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, t));
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, t));
  // 1900 divides by 100 but not by 400, so it has no February 29; 2000 divides by 400 and has one.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, t));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, t));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, t));
  EXPECT_FALSE(TryEncodeDate(2024, 4, 31, t));
  EXPECT_FALSE(TryEncodeDate(2024, 1, 0, t));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, t));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, t));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, t));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, t));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, t));
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(-1, 0, 0, 0), EConvertError);
}

TEST(DatesTest, ValuesOutsideTheCalendarDecodeSafely) {
  int y, m, d;
  // Converting NaN or 1e300 to an integer is undefined in C++, so the range has to be tested while
  // the value is still a double. The result for such values is zero in every field.
  DecodeDate(std::numeric_limits<double>::quiet_NaN(), y, m, d);
  EXPECT_EQ(y + m + d, 0);
  DecodeDate(1e300, y, m, d);
  EXPECT_EQ(y + m + d, 0);
  DecodeDate(2958466.0, y, m, d);  // 10000-01-01
  EXPECT_EQ(y + m + d, 0);
  EXPECT_EQ(FormatDateYmd(-1e20), "0000-00-00");
  EXPECT_EQ(DayOfWeek(std::numeric_limits<double>::infinity()), 0);
}

// The expected values fit ((day + 6) mod 7) + 1 on the whole day: 0 gives 7 and -1 gives 6. The
// remainder must not be negative: for 0001-01-01, day -693593, C++'s % yields -6, which has to
// wrap to 1 before the result is 2.
TEST(DatesTest, DayOfWeekCountsFromSunday) {
  EXPECT_EQ(DayOfWeek(0.0), 7);                                // 1899-12-30, a Saturday
  EXPECT_EQ(DayOfWeek(1.0), 1);                                // Sunday
  EXPECT_EQ(DayOfWeek(-1.25), 6);                              // 1899-12-29, a Friday
  EXPECT_EQ(DayOfWeek(EncodeDateTime(2024, 5, 6, 23, 0, 0, 0)), 2);  // Monday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);                // proleptic Monday
}

// Minutes are n, since m is the month. A single letter gives an unpadded number, and upper case
// works like lower case. Quoted text is copied as it stands, up to the end if the quote is never
// closed, and so are letters that form no field, such as a lone y or z.
TEST(DatesTest, FormatDateTimePatterns) {
  TDateTime t = EncodeDateTime(2024, 5, 6, 7, 8, 9, 45);
  struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"yyyymmddhhnnss", "20240506070809"},
      {"yyyymmddhhnnsszzz", "20240506070809045"},
      {"d/m/yy h:n:s", "6/5/24 7:8:9"},
      {"YYYY-MM-DD HH:NN", "2024-05-06 07:08"},
      {"'hh at' hh\"mm\"", "hh at 07mm"},
      {"y z x", "y z x"},
      {"'open", "open"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, t), c.expected) << c.pattern;
}

TEST(DatesTest, TheTimeTextIsTheTimePatternsText) {
  const TDateTime cases[] = {0,
                             EncodeDateTime(2024, 5, 6, 0, 0, 0, 0),
                             EncodeDateTime(2024, 5, 6, 23, 59, 59, 999),
                             EncodeDateTime(2024, 5, 6, 23, 59, 59, 999) + 0.4 / 86400000.0,
                             EncodeDateTime(2024, 5, 6, 12, 30, 5, 500),
                             -1.25,
                             -2.75,
                             -0.000001,
                             1e300,
                             std::numeric_limits<double>::quiet_NaN()};
  // FormatDateTime is the reference here, so both must agree just before midnight, below day 0 and
  // on values outside the calendar.
  for (TDateTime t : cases) EXPECT_EQ(TimeToHmsText(t), FormatDateTime("hh:nn:ss", t)) << t;
}

TEST(DatesTest, TextForms) {
  TDateTime t = EncodeDateTime(2024, 5, 6, 7, 8, 9, 999);
  EXPECT_EQ(FormatDateYmd(t), "2024-05-06");
  EXPECT_EQ(FormatTimeHms(t), "07:08:09");  // the fraction of a second is dropped
  EXPECT_EQ(FormatDateTimeYmdHms(t), "2024-05-06 07:08:09");
  EXPECT_EQ(TimeToHmsText(t), "07:08:09");
  EXPECT_EQ(DateToYmdText(EncodeDate(987, 1, 2)), "0987-01-02");
  EXPECT_EQ(DateTimeToDigits17(t), "20240506070809999");
  EXPECT_EQ(DateTimeToDigits12(t), "202405060708");
  EXPECT_EQ(FormatDateTimeYmdHms(-1.25), "1899-12-29 06:00:00");
  EXPECT_EQ(FormatDateTimeYmdHms(-2.75), "1899-12-28 18:00:00");
}

// Fields sit at fixed positions, so the trimmed length picks the form: 8 characters are a time on
// day 0, 10 a date, 19 both. Anything unreadable or out of range gives 0.0, which is also midnight
// of 1899-12-30.
TEST(DatesTest, ParseYmdDateTime) {
  struct {
    const char* text;
    const char* expected;  // nullptr: the result is 0
  } cases[] = {
      {"2024-05-06", "2024-05-06 00:00:00.000"},
      {"  2024-05-06 12:30:15 ", "2024-05-06 12:30:15.000"},
      {"2024/05/06", "2024-05-06 00:00:00.000"},  // separators are not checked
      {"2024x05x06T12_30_15", "2024-05-06 12:30:15.000"},
      {"12:30:15", "1899-12-30 12:30:15.000"},
      {"1899-12-29 06:00:00", "1899-12-29 06:00:00.000"},
      {"2024-5-6", nullptr},  // 8 characters: read as a time, which fails
      {"2024-05-6", nullptr},
      {"", nullptr},
      {"2023-02-29", nullptr},
      {"2024-13-01", nullptr},
      {"0000-01-01", nullptr},
      {"2024-05-06 24:00:00", nullptr},
      {"2024-05-06 12:60:00", nullptr},
      {"2024-ab-06", nullptr},
      {"25:00:00", nullptr},
  };
  for (const auto& c : cases) {
    TDateTime t = ParseYmdDateTime(c.text);
    if (c.expected) {
      EXPECT_EQ(Full(t), c.expected) << c.text;
    } else {
      EXPECT_EQ(t, 0.0) << c.text;
    }
  }
  EXPECT_NEAR(ParseYmdDateTime("12:30:15"), 0.5210069, 1e-7);
  EXPECT_DOUBLE_EQ(ParseYmdDateTime("1899-12-29 06:00:00"), -1.25);
}

TEST(DatesTest, CombineDatesAndTimes) {
  TDateTime t = EncodeDateTime(2024, 5, 6, 7, 8, 9, 500);
  // The 23:00 in the text is ignored, and t's time is taken in whole seconds: its 500 ms are gone.
  EXPECT_EQ(Full(CombineTextDateWithTime("2020-01-02 23:00:00", t)), "2020-01-02 07:08:09.000");
  EXPECT_EQ(Full(CombineDateWithTextTime("12:30:15", t)), "2024-05-06 12:30:15.000");
  // Before day 0 the time is subtracted from the day: -1 and 0.25 make -1.25. Adding would give
  // -0.75, which reads as 1899-12-30 18:00.
  EXPECT_DOUBLE_EQ(CombineTextDateWithTime("1899-12-29", 0.25), -1.25);
  EXPECT_DOUBLE_EQ(CombineDateWithTextTime("06:00:00", -1.75), -1.25);
  // An unreadable date is day 0.
  EXPECT_EQ(Full(CombineTextDateWithTime("soon", t)), "1899-12-30 07:08:09.000");
}

// Fields out of range carry over instead of failing. Day 45 of January is 44 days after the 1st,
// February 14; 25:61:61 is 26:02:01, so it ends on the next day at 02:02:01. Months differ: 14
// becomes December two years on, and 0 becomes January a year back.
TEST(DatesTest, ParseLooseDateTime) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"2024-05-06 12:30:15", "2024-05-06 12:30:15.000"},
      {" 2024/5/6, 7.8.9 ", "2024-05-06 07:08:09.000"},
      {"2024\\5|6;7'8\"9", "2024-05-06 07:08:09.000"},
      {"2024   5   6", "2024-05-06 00:00:00.000"},  // runs of blanks separate like one
      {"2024", "2024-01-01 00:00:00.000"},
      {"2024-13-05", "2025-12-05 00:00:00.000"},  // one year per month above 12
      {"2024-14-05", "2026-12-05 00:00:00.000"},
      {"2024-00-10", "2023-01-10 00:00:00.000"},
      {"2024-01-45", "2024-02-14 00:00:00.000"},
      {"2024-03-00", "2024-02-29 00:00:00.000"},
      {"2024-12-31 25:61:61", "2025-01-01 02:02:01.000"},
      {"2024 x 6 y", "2024-01-06 00:00:00.000"},  // unreadable words take defaults
      {"99999-1-1", "9999-01-01 00:00:00.000"},
      {"1899-12-31", "1899-12-31 00:00:00.000"},
      {"1900-01-01 01:00", "1900-01-01 01:00:00.000"},
      {"", "1899-12-31 00:00:00.000"},  // 0001-01-01 is below 1.0
      {"1899-12-30 23:59:59", "1899-12-31 00:00:00.000"},
      {"1500-06-01", "1899-12-31 00:00:00.000"},
      {"9999-12-31 24:00", "1899-12-31 00:00:00.000"},  // past the calendar
      {"1-1-2147483647", "1899-12-31 00:00:00.000"},
      {"2147483647-2147483647", "9999-12-01 00:00:00.000"},
  };
  // The year is capped at 9999, and a result below 1.0 or past the calendar becomes 1.0,
  // 1899-12-31. The rows with 2147483647 also require that the carrying does not overflow an int.
  for (const auto& c : cases) EXPECT_EQ(Full(ParseLooseDateTime(c.text)), c.expected) << c.text;
  EXPECT_DOUBLE_EQ(ParseLooseDateTime(""), 1.0);
}

TEST(DatesTest, LinearDaysAndAddToDateTime) {
  EXPECT_DOUBLE_EQ(DateTimeToLinearDays(-1.25), -0.75);
  EXPECT_DOUBLE_EQ(DateTimeToLinearDays(2.5), 2.5);
  struct {
    TDateTime start;
    double days;
    TDateTime expected;
  } cases[] = {
      {-1.25, 0.5, -1.75},  // 1899-12-29 06:00 + 12 h = 18:00
      {-1.75, 0.25, 0.0},   // reaches the epoch
      {0.25, -0.5, -1.75},  // back across it
      {-1.25, -1.0, -2.25},
      {-1.0, 0.0, -1.0},
      {45000.5, 1.25, 45001.75},
      {1.0, -3.0, -2.0},
  };
  // The sum has to be made in linear days: -1.25 is -0.75 there, plus 0.5 is -0.25, which is day
  // -1 with 0.75 of it gone, so -1.75.
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(AddToDateTime(c.start, c.days), c.expected) << c.start << " + " << c.days;
  }
}

TEST(DatesTest, ProgramClockIsTwoHoursBehindUtc) {
  ManualClock clock(EncodeDateTime(2024, 5, 6, 1, 0, 0, 0), 3.0);
  ScopedClock scope(clock);
  EXPECT_EQ(Full(VrtNow()), "2024-05-05 23:00:00.000");
  EXPECT_EQ(Full(UtcNow()), "2024-05-06 01:00:00.000");
  EXPECT_EQ(Full(LocalNow()), "2024-05-06 04:00:00.000");
  TDateTime vrt = EncodeDateTime(2024, 1, 1, 10, 0, 0, 0);
  // 10:00 on the program clock is 12:00 UTC, and the manual clock's three hours make it 15:00.
  EXPECT_EQ(Full(VrtToLocal(vrt)), "2024-01-01 15:00:00.000");
  EXPECT_EQ(Full(LocalToVrt(VrtToLocal(vrt))), "2024-01-01 10:00:00.000");
  // Unix seconds use the fixed offset; only local conversions follow the clock's zone.
  EXPECT_EQ(Full(UnixTimeToLocal(0)), "1970-01-01 03:00:00.000");
  clock.SetLocalOffsetHours(-5.0);
  EXPECT_EQ(Full(UnixTimeToLocal(0)), "1969-12-31 19:00:00.000");
  EXPECT_EQ(Full(UnixTimeToVrt(0)), "1969-12-31 22:00:00.000");
}

TEST(DatesTest, UnixConversions) {
  EXPECT_DOUBLE_EQ(UnixTimeToDateTime(0), 25569.0);
  EXPECT_DOUBLE_EQ(UnixTimeToDateTime(86400 + 43200), 25570.5);
  EXPECT_DOUBLE_EQ(UnixTimeToVrt(7200), 25569.0);
  EXPECT_EQ(VrtToUnixTime(25569.0), 7200);
  EXPECT_EQ(VrtToUnixTime(25569.0 - 1.0 / 12), 0);
  // Exact halves round to even: 1/256 day is 337.5 seconds.
  EXPECT_EQ(VrtToUnixTime(25569.0 + 1.0 / 256), 7538);
  // With the two hours added, the sums are 7537.5 and 8212.5. Rounding halves up would turn the
  // second into 8213.
  EXPECT_EQ(VrtToUnixTime(25569.0 + 3.0 / 256), 8212);
  // Results beyond 32 bits give 0.
  EXPECT_EQ(VrtToUnixTime(UnixTimeToVrt(INT32_MAX)), INT32_MAX);
  EXPECT_EQ(VrtToUnixTime(UnixTimeToVrt(INT32_MIN)), INT32_MIN);
  EXPECT_EQ(VrtToUnixTime(UnixTimeToVrt(static_cast<std::int64_t>(INT32_MAX) + 1)), 0);
  EXPECT_EQ(VrtToUnixTime(UnixTimeToVrt(static_cast<std::int64_t>(INT32_MIN) - 1)), 0);
  EXPECT_EQ(VrtToUnixTime(EncodeDate(9999, 12, 31)), 0);
  EXPECT_EQ(VrtToUnixTime(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(VrtToUnixTime(1e300), 0);
}

TEST(DatesTest, UnixRoundTripHoldsAcrossThe32BitRange) {
  // A stride that is prime to 86400 visits every second of the day.
  const std::int64_t stride = 100003;
  int mismatches = 0;
  // The counter is 64 bits wide because the last step goes past INT32_MAX. Most seconds are no
  // exact fraction of a day, so the way back must round; cutting could lose a second.
  for (std::int64_t s = INT32_MIN; s <= INT32_MAX; s += stride) {
    if (VrtToUnixTime(UnixTimeToVrt(s)) != s) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
}

// The sign is dropped, and from the largest unit that is not zero down to seconds all units are
// written, zeros included: 3600 is "1 hour 0 minutes 0 seconds". INT64_MIN has no positive
// counterpart in 64 signed bits, so plain negation would overflow.
TEST(DatesTest, SecondsToDurationText) {
  struct {
    std::int64_t seconds;
    const char* expected;
  } cases[] = {
      {0, "0 seconds"},
      {1, "1 second"},
      {-59, "59 seconds"},
      {60, "1 minute 0 seconds"},
      {61, "1 minute 1 second"},
      {3600, "1 hour 0 minutes 0 seconds"},
      {3661, "1 hour 1 minute 1 second"},
      {7322, "2 hours 2 minutes 2 seconds"},
      {86400, "1 day 0 hours 0 minutes 0 seconds"},
      {2 * 86400 + 1, "2 days 0 hours 0 minutes 1 second"},
      {-90061, "1 day 1 hour 1 minute 1 second"},
      {INT64_MIN, "106751991167300 days 15 hours 30 minutes 8 seconds"},
  };
  for (const auto& c : cases) EXPECT_EQ(SecondsToDurationText(c.seconds), c.expected) << c.seconds;
}

// The date tags of chat texts and of reason texts: the same tags, the same
// clock, the names taken from whoever asks.
TEST(DatesTest, FillDateTagsTakesTheProgramClockAndTheAskersNames) {
  // 09:05:09 UTC on Monday 2024-05-06 is 07:05:09 on the program clock.
  ManualClock clock(EncodeDateTime(2024, 5, 6, 9, 5, 9, 700), 5.0);
  ScopedClock scope(clock);
  std::vector<std::string> asked;
  auto nameOf = [&](const std::string& key) {
    asked.push_back(key);
    return "<" + key + ">";
  };
  EXPECT_EQ(FillDateTags("{weekday} {day} {month} {year}, {hour}:{minute}:{second}", nameOf),
            "<Day2> 6 <Month5> 2024, 07:05:09");
  // Only the month and the weekday need a name. The month is asked for first, although {weekday}
  // comes earlier in the text; Day2 is Monday, as DayOfWeek numbers it.
  EXPECT_EQ(asked, (std::vector<std::string>{"Month5", "Day2"}));
  asked.clear();
  // Tags are matched by case and need their closing brace; other text comes back unchanged.
  for (const char* text : {"", "no tags", "{Hour} {years"}) EXPECT_EQ(FillDateTags(text, nameOf), text);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(FillDateTags("{second}{second}", nameOf), "0909");
}

}  // namespace
}  // namespace dates_test
}  // namespace qv
