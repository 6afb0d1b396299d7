// Date-time values and the date-time commands. The bot's program clock reads
// 2024-03-01 10:00:00 (VRT), its local clock 12:00:00.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/dates.h"
#include "script/date_time_value.h"
#include "script_bot.h"

namespace qv {
namespace date_time_test {
namespace {

using qvtest::ScriptBot;

// Gives year to milliseconds as 17 digits, so one comparison checks the whole value:
// 20250201083015250 is 2025-02-01 08:30:15.250.
std::string Digits(const TqvDateTime& v) { return DateTimeToDigits17(v.Value); }

TEST(DateTimeValueTest, ComponentsCarryIntoTheirNeighbours) {
  struct Case {
    const char* what;
    std::int64_t y, m, d;  // SetDate arguments
    const char* expected;
  };
  // Months carry into the year and days into the month: month 0 of 2024 is December 2023, month
  // -12 is December 2022, and so -13 is November 2022. 2024 is a leap year, so February 30 is one
  // day past the 29th, March 1. A year outside 1 to 9999 is held at the nearer end.
  const std::vector<Case> dates = {
      {"month 14", 2024, 14, 1, "20250201083015250"},
      {"month 0", 2024, 0, 1, "20231201083015250"},
      {"month -13", 2024, -13, 1, "20221101083015250"},
      {"day 30 of February", 2024, 2, 30, "20240301083015250"},
      {"day 0", 2024, 3, 0, "20240229083015250"},
      {"year past 9999", 10000, 1, 1, "99990101083015250"},
      {"year below 1", -5, 6, 1, "00010601083015250"},
  };
  for (const Case& c : dates) {
    TqvDateTime v(false, EncodeDateTime(2000, 1, 1, 8, 30, 15, 250));
    v.SetDate(c.y, c.m, c.d);
    EXPECT_EQ(Digits(v), c.expected) << c.what;
  }
  TqvDateTime t(false, EncodeDateTime(2024, 3, 1, 8, 30, 15, 250));
  // 25 hours make one day and one hour, so the date moves to March 2, and the old minutes, seconds
  // and milliseconds are dropped. The next call starts from that date, and minute -1 leads back to
  // March 1, 23:59.
  t.SetTime(25, 0, 0);
  EXPECT_EQ(Digits(t), "20240302010000000");
  t.SetTime(0, -1, 0);
  EXPECT_EQ(Digits(t), "20240301235900000");
}

TEST(DateTimeValueTest, ComponentsBeyondTheCalendarLeaveTheValueAlone) {
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  const std::int64_t small = std::numeric_limits<std::int64_t>::min();
  TqvDateTime v(false, EncodeDateTime(2024, 3, 1, 8, 0, 0, 0));
  const TDateTime before = v.Value;
  v.SetDate(big, big, big);
  v.SetDate(small, small, small);
  // 5000000 days are over 13000 years, and the 72000000 hours below are 3000000 days, over 8000
  // years. Both end past year 9999 although the numbers themselves are far from overflowing.
  v.SetDate(2024, 1, 5000000);
  v.SetTime(big, big, big);
  v.SetTime(small, 0, 0);
  v.SetTime(24 * 3000000LL, 0, 0);
  EXPECT_EQ(v.Value, before);
  // Month and year still carry without limit, then the year is held to 1..9999.
  v.SetDate(2024, big, 1);
  EXPECT_EQ(v.GetYear(), 9999);
  // A value far outside the calendar: the setters do nothing, Future too.
  TqvDateTime far(false, 1e300);
  far.SetTime(1, 0, 0);
  far.SetFuture(1e300);
  EXPECT_EQ(far.Value, 1e300);
}

TEST(DateTimeValueTest, TextsHaveOneFixedForm) {
  TqvDateTime v(false, EncodeDateTime(2024, 5, 17, 10, 30, 5, 0));
  EXPECT_EQ(v.ToText(), "2024-05-17 10:30:05");
  EXPECT_EQ(v.DateText(), "2024-05-17");
  EXPECT_EQ(v.TimeText(), "10:30:05");
  // At midnight the full text leaves the time out.
  v.SetTime(0, 0, 0);
  EXPECT_EQ(v.ToText(), "2024-05-17");
}

TEST(DateTimeCommandsTest, BuildingAValue) {
  struct Case {
    std::vector<std::string> lines;
    const char* expected;
  };
  // Future moves a time of day to its next occurrence after the clock's 10:00 on March 1: 08:00
  // has passed and falls on March 2, while 11:00 is still to come that day. For LocalFuture it is
  // 12:00 already, so 11:00 falls on March 2. AddDays rounds to whole days, halves to the even
  // number: 1.6 and 2.5 both add 2. GetYear takes 45000 as a day count, which lies in 2023.
  const std::vector<Case> cases = {
      {{"GetDateTime !a"}, "20240301100000000"},
      {{"GetLocalDateTime !a"}, "20240301120000000"},
      {{"GetDateTime !a 2024 14 1"}, "20250201000000000"},
      {{"GetDateTime !a 2024 3 1 10 30", "GetDate !a 2024 0 1"}, "20231201103000000"},
      {{"GetDateTime !a 2024 1 1 8", "GetDate !a 2024 2 30"}, "20240301080000000"},
      {{"GetDateTime !a 2024 1 1 8", "GetDate !a 10000"}, "99990101080000000"},
      {{"GetDateTime !a 2024 1 1 8", "GetTime !a 25"}, "20240102010000000"},
      {{"$s = \"2024 5 17 10 30\"", "GetDateTime !a $s"}, "20240517103000000"},
      {{"GetDateTime !a 2024 x"}, "20240101000000000"},  // a word that is no number takes the default
      {{"GetDateTime !b 2020 6 7 1 2 3", "GetDateTime !a !b"}, "20200607010203000"},
      {{"GetDateTime !a 2024 1 1", "GetDateTime !b 2020 6 7 1 2 3", "GetTime !a !b"}, "20240101010203000"},
      {{"GetDateTime !a 2024 1 1", "GetHour !a"}, "20240101100000000"},
      {{"GetDateTime !a 2024 1 1", "GetLocalHour !a"}, "20240101120000000"},
      {{"GetDateTime !a 2024 1 1", "GetDateTime !b 2020 6 7", "GetMonth !a !b"}, "20240601000000000"},
      {{"GetDateTime !a 2024 1 1", "GetYear !a 45000"}, "20230101000000000"},  // a day count's year
      {{"GetDateTime !a 2024 1 1", "GetDateTime !a $none"}, "20240101000000000"},
      {{"GetDateTime !b 2024 1 1 12", "AddSeconds !a !b -90"}, "20240101115830000"},
      {{"GetDateTime !b 2024 1 1", "AddDays !a !b 1.6"}, "20240103000000000"},
      {{"GetDateTime !b 2024 1 1", "AddDays !a !b 2.5"}, "20240103000000000"},
      {{"GetDateTime !b 2024 1 1", "AddHours !a !b 36"}, "20240102120000000"},
      {{"GetDateTime !b 2024 1 1", "AddMinutes !a !b -1"}, "20231231235900000"},
      {{"GetDateTime !b 2024 2 29 8", "Future !a !b"}, "20240302080000000"},
      {{"GetDateTime !b 2024 2 29 11", "Future !a !b"}, "20240301110000000"},
      {{"GetDateTime !b 2024 2 29 11", "LocalFuture !a !b"}, "20240302110000000"},
  };
  for (const Case& c : cases) {
    // A new bot for each case, so no variable of an earlier one can hide a command that stored
    // nothing.
    ScriptBot b;
    std::vector<std::string> lines = c.lines;
    std::string text = "[Head]\r\nType=Script\r\n[Script]\r\n";
    for (const std::string& l : lines) text += l + "\r\n";
    // Puts the result into $d, then waits. The slice ends at the Wait with the script still
    // running, so $d can be read before End is reached.
    text += "DateTimeString $d !a\r\nWait 3600\r\nEnd\r\n";
    ASSERT_TRUE(b.Bot().LoadScript(b.Folder().Write("dt.txt", text)));
    ASSERT_TRUE(b.Bot().StartScript());
    b.Slice();
    EXPECT_EQ(b.Text("$d"), c.expected) << c.lines.back();
    EXPECT_TRUE(b.Errors.empty());
  }
}

TEST(DateTimeCommandsTest, NumbersAndTexts) {
  ScriptBot b;
  b.Run({
      "Var $y1, $y2, $y3, $mo, $d1, $d7, $d8, $dt, $dd, $tt, $x",
      "GetYear $y1",                       // the year of now
      "GetDateTime !a 2025 5 17 9 15",     //
      "GetYear $y2 !a \". \"",             // its year and a suffix
      "GetYear $y3 x",                     // now's year and a suffix
      "GetMonth $mo !a \"\"",              // the dialect's month name
      "GetDayOfWeek $d1 8 \"\"",           // numbers count from Sunday
      "GetDayOfWeek $d7 0 \"\"",
      "GetDayOfWeek $d8 -9000000000000000000 !",
      "GetDayOfWeek %w !a",                // 2025-05-17 is a Saturday
      "GetHour %h",
      "GetLocalHour %l",
      "GetMinute %m !a",
      "GetDateTime $dt",
      "GetDate $dd !a",
      "GetTime $tt !a",
      "GetDateTime %n",                    // no component: nothing
      "GetDifSecond %s !a",                // from now
      "GetDateTime !b",
      "GetDifSecond %z !b",                // the same reading of the clock: 0
      "GetDateTime !p 2025 5 17 6",
      "GetDateTime !c 2025 5 18 18",
      "GetDifTime %d %e %f %g !p !c",
      "GetDifTime %i %j %k %o !c !p",
      "Wait 3600",
      "End",
  });
  b.Slice();
  EXPECT_TRUE(b.Errors.empty());
  EXPECT_EQ(b.Text("$y1"), "2024");
  EXPECT_EQ(b.Text("$y2"), "2025. ");
  EXPECT_EQ(b.Text("$y3"), "2024x");
  EXPECT_EQ(b.Text("$mo"), "May");
  // Weekday numbers wrap around seven, with 1 for Sunday: 8 becomes 1, 0 becomes 7, Saturday, and
  // -9000000000000000000 leaves 5, Thursday.
  EXPECT_EQ(b.Text("$d1"), "Sunday");
  EXPECT_EQ(b.Text("$d7"), "Saturday");
  EXPECT_EQ(b.Text("$d8"), "Thursday!");
  EXPECT_EQ(b.Num("%w"), 7);
  EXPECT_EQ(b.Num("%h"), 10);
  EXPECT_EQ(b.Num("%l"), 12);
  EXPECT_EQ(b.Num("%m"), 15);
  EXPECT_EQ(b.Text("$dt"), "2024-03-01 10:00:00");
  EXPECT_EQ(b.Text("$dd"), "2025-05-17");
  EXPECT_EQ(b.Text("$tt"), "09:15:00");
  EXPECT_EQ(b.Num("%n"), 0);
  // The target lies 442 days less 45 minutes ahead of the clock, 38186100 s, and a later time
  // counts as positive. The tolerance covers day fractions held as floating point.
  EXPECT_NEAR(b.Num("%s"), (EncodeDateTime(2025, 5, 17, 9, 15, 0, 0) - EncodeDateTime(2024, 3, 1, 10, 0, 0, 0)) * 86400,
              0.01);
  EXPECT_EQ(b.Num("%z"), 0);
  // From May 17, 06:00 to May 18, 18:00 are 36 hours: 1 day, 12 hours, 0 minutes, 0 seconds. The
  // second call has the two values swapped and gives the same numbers, so the sign is dropped.
  for (const char* v : {"%d", "%i"}) EXPECT_EQ(b.Num(v), 1) << v;
  for (const char* v : {"%e", "%j"}) EXPECT_EQ(b.Num(v), 12) << v;
  for (const char* v : {"%f", "%g", "%k", "%o"}) EXPECT_EQ(b.Num(v), 0) << v;
}

TEST(DateTimeCommandsTest, AWholeValueStoreMakesABuiltInRemovable) {
  ScriptBot b;
  // Both variables get the same KillVar. GetDate stores just the date part of !a, which outlasts
  // it, while GetDateTime stores the whole of !b, which is then removed.
  b.Run({"GetDate !a", "KillVar !a", "GetDateTime !b", "KillVar !b", "Wait 3600", "End"});
  b.Slice();
  EXPECT_TRUE(b.Script().IsVarDefined("!a"));  // only a part was set
  EXPECT_FALSE(b.Script().IsVarDefined("!b"));
}

}  // namespace
}  // namespace date_time_test
}  // namespace qv
