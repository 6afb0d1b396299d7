/*
 * Checks the two jobs of TMededeling: turning a numeric reason code into "<code> <text>", and
 * replacing date tags in a text. The code tests need no set-up. The tag tests first install a
 * manual clock through ScopedClock, so the expected times are fixed, and fill Names where month or
 * weekday names are wanted.
 */
#include "core/reason_texts.h"

#include <gtest/gtest.h>

#include "core/dates.h"
#include "core/numbers.h"

namespace qv {
namespace reason_texts_test {
namespace {

TEST(ReasonTextTest, CodesWithTheirTexts) {
  TMededeling m;
  // The last row writes the smallest int as a subtraction, because 2147483648 does not fit an int
  // and so cannot simply be negated.
  struct {
    int code;
    const char* expected;
  } cases[] = {
      {0, "0 Success"},
      {1, "1 Citizenship expired"},
      {108, "108 Name contains nonalphanumeric char"},
      {110, "110 Name doesnt exist"},
      {204, "204 Cant find old element"},
      {434, "434 Can't open stream"},
      {467, "467 Not welcome"},
      {505, "505 Invalid argument"},
      {10014, "10014 The requested address is a broadcast address, but flag is not set"},
      {10037, "10037 The operation is completed. No blocking operation in progress"},
      {10061, "10061 Connection is forcefully rejected"},
      {10093, "10093 WinsockInit should be called first"},
      {11001, "11001 Authoritative answer - host not found"},
      {11004, "11004 Valid name; no data record of requested type"},
      // Codes without a text give the bare number.
      {18, "18"},
      {-1, "-1"},
      {506, "506"},
      {10013, "10013"},
      {10059, "10059"},
      {10060, "10060"},
      {11005, "11005"},
      {-2147483647 - 1, "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(m.ReasonText(c.code), c.expected);
}

// Counts the codes that carry a text and checks each has the form
// "<code> <text>" with exactly one blank and nothing trailing.
TEST(ReasonTextTest, TablesHoldEveryEntryOnce) {
  TMededeling m;
  int platform = 0, winsock = 0;
  for (int code = -1000; code <= 20000; ++code) {
    std::string number = IntToStr(code);
    std::string text = m.ReasonText(code);
    // A bare number means no text. Every text outside 0 to 505 falls into the second count, so a
    // stray entry at, say, 600 would upset the 24 expected below.
    if (text == number) continue;
    (code >= 0 && code <= 505 ? platform : winsock)++;
    // Stops the test unless something follows the blank, which the checks below look at: for "467
    // Not welcome" the number has 3 characters and index 4 is "N".
    ASSERT_GT(text.size(), number.size() + 1) << code;
    EXPECT_EQ(text.compare(0, number.size() + 1, number + " "), 0) << code;
    EXPECT_NE(text[number.size() + 1], ' ') << code;
    EXPECT_NE(text.back(), ' ') << code;
  }
  EXPECT_EQ(platform, 165);
  EXPECT_EQ(winsock, 24);
}

// A clock that counts how often it is read.
class CountingClock : public ManualClock {
 public:
  using ManualClock::ManualClock;
  TDateTime UtcNow() const override {
    ++reads;
    return ManualClock::UtcNow();
  }
  TDateTime LocalNow() const override {
    ++reads;
    return ManualClock::LocalNow();
  }
  // Mutable because the clock is read through const methods.
  mutable int reads = 0;
};

TEST(ExpandDateTagsTest, TextWithoutTagsIsLeftAloneWithoutReadingTheClock) {
  CountingClock clock(45000.5);
  ScopedClock scope(clock);
  TMededeling m;
  // Tags match only in lower case, complete with the closing brace; anything else in braces is
  // plain text.
  for (const char* text : {"", "plain text", "{HOUR} {Year} {years", "{date}"}) {
    EXPECT_EQ(m.ExpandDateTags(text), text);
  }
  EXPECT_EQ(clock.reads, 0);
  // Shows that the counter does work, and that one expansion reads the clock once.
  m.ExpandDateTags("{second}");
  EXPECT_EQ(clock.reads, 1);
}

TEST(ExpandDateTagsTest, TagsTakeTheProgramClock) {
  // 09:05:09 UTC is 07:05:09 on the program clock.
  ManualClock clock(EncodeDateTime(2024, 5, 6, 9, 5, 9, 700), 5.0);
  ScopedClock scope(clock);
  TMededeling m;
  EXPECT_EQ(m.ExpandDateTags("{hour}:{minute}:{second} VRT"), "07:05:09 VRT");
  // A month or weekday without an entry in Names becomes nothing. The day has no leading zero,
  // whereas hour, minute and second have two digits.
  EXPECT_EQ(m.ExpandDateTags("{year}-{day} [{month}] [{weekday}]"), "2024-6 [] []");
  EXPECT_EQ(m.ExpandDateTags("{hour}{hour}"), "0707");

  m.Names.SetValue("Month5", "May");
  // Weekdays are numbered with Monday as 2, so the count starts at Sunday.
  m.Names.SetValue("Day2", "Monday");
  EXPECT_EQ(m.ExpandDateTags("{weekday} {day} {month} {year}"), "Monday 6 May 2024");

  // Shortly after midnight UTC the program clock is still on the previous day.
  clock.SetUtc(EncodeDateTime(2024, 5, 7, 1, 0, 0, 0));
  // 01:00 UTC on the 7th less two hours is 23:00 on the 6th, so day and weekday must come from the
  // shifted time too.
  EXPECT_EQ(m.ExpandDateTags("{weekday} {day} {hour}"), "Monday 6 23");
}

TEST(ExpandDateTagsTest, NamesMayThemselvesHoldLaterTags) {
  ManualClock clock(EncodeDateTime(2024, 5, 6, 9, 5, 9, 0));
  ScopedClock scope(clock);
  TMededeling m;
  // This works only because {month} is replaced before {day}; changing the order would leave
  // "{day}" in the result.
  m.Names.SetValue("Month5", "{day}th month");
  EXPECT_EQ(m.ExpandDateTags("{month}"), "6th month");
}

}  // namespace
}  // namespace reason_texts_test
}  // namespace qv
