/*
 * Reads and changes the calendar parts of one stored point in time. Reads go through DecodeFields,
 * which gives zeros when the value lies outside the years 1 to 9999. The setters that take another
 * moment decode the parts they need and hand them to SetTime or SetDate. Those two add an offset
 * in days to a midnight and store the result only when InCalendar accepts it.
 */
#include "script/date_time_value.h"

#include <algorithm>
#include <cmath>

#include "core/dates.h"

namespace qv {

namespace {

// Linear day counts of 0001-01-01 00:00 and of the end of 9999-12-31.
constexpr double kFirstLinearDay = -693593.0;
constexpr double kEndLinearDay = 2958466.0;

// Non-finite input is turned away before the conversion. The upper bound is exclusive: 10000-01-01
// 00:00 is already outside.
bool InCalendar(TDateTime t) {
  if (!std::isfinite(t)) return false;
  double linear = DateTimeToLinearDays(t);
  return linear >= kFirstLinearDay && linear < kEndLinearDay;
}

struct DateFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
};

DateFields DecodeFields(TDateTime t) {
  DateFields p;
  if (InCalendar(t)) DecodeDateTime(t, p.year, p.month, p.day, p.hour, p.minute, p.second, p.ms);
  return p;
}

}  // namespace

TqvDateTime::TqvDateTime() : Value(VrtNow()), Removable(true) {}

TqvDateTime::TqvDateTime(bool removable, TDateTime value) : Value(value), Removable(removable) {}

TqvDateTime* TqvDateTime::CreateAt(TDateTime value) { return new TqvDateTime(false, value); }

int TqvDateTime::GetYear() const { return DecodeFields(Value).year; }
int TqvDateTime::GetMonth() const { return DecodeFields(Value).month; }
int TqvDateTime::GetDay() const { return DecodeFields(Value).day; }
int TqvDateTime::GetHour() const { return DecodeFields(Value).hour; }
int TqvDateTime::GetMinute() const { return DecodeFields(Value).minute; }
int TqvDateTime::GetSecond() const { return DecodeFields(Value).second; }

// Milliseconds count here although the text omits them: half a second past midnight still gets its
// time part. A value outside the calendar decodes to zeros and yields the date text alone.
std::string TqvDateTime::ToText() const {
  DateFields p = DecodeFields(Value);
  if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.ms == 0) return DateText();
  return DateText() + " " + TimeText();
}

std::string TqvDateTime::DateText() const { return FormatDateYmd(Value); }
std::string TqvDateTime::TimeText() const { return FormatTimeHms(Value); }
std::string TqvDateTime::DateYmdText() const { return DateToYmdText(Value); }
std::string TqvDateTime::TimeHmsText() const { return TimeToHmsText(Value); }

void TqvDateTime::SetTime(std::int64_t hour, std::int64_t minute, std::int64_t second) {
  if (!InCalendar(Value)) return;
  DateFields p = DecodeFields(Value);
  TDateTime midnight = 0;
  if (!TryEncodeDate(p.year, p.month, p.day, midnight)) return;
  // Parts out of range just lengthen or shorten the offset from midnight: hour 25 gives 01:00 on
  // the next date, hour -1 gives 23:00 on the date before.
  double offset = hour / 24.0 + minute / 1440.0 + second / 86400.0;
  TDateTime result = AddToDateTime(midnight, offset);
  if (InCalendar(result)) Value = result;
}

void TqvDateTime::SetDate(std::int64_t year, std::int64_t month, std::int64_t day) {
  // The month carries into the year without a loop, in 128 bits so no
  // component can overflow; the year is then held to 1..9999.
  __int128 m = static_cast<__int128>(month) - 1;
  // Division rounded down, where plain C++ division rounds toward zero. Month 14 gives m 13, carry
  // 1, February of the next year; month 0 gives m -1, carry -1, December of the year before.
  __int128 carry = m >= 0 ? m / 12 : -((-m + 11) / 12);
  __int128 y = static_cast<__int128>(year) + carry;
  int normalMonth = static_cast<int>(m - carry * 12) + 1;
  int normalYear = static_cast<int>(std::clamp<__int128>(y, 1, 9999));
  // The bound also keeps day - 1 below from overflowing.
  if (day < -4000000 || day > 4000000) return;  // far beyond the calendar either way
  DateFields p = DecodeFields(Value);
  TDateTime first = 0;
  if (!TryEncodeDate(normalYear, normalMonth, 1, first)) return;
  // Day 31 in February 2023 is 30 days after the 1st, so March 3. Unlike SetTime, this keeps the
  // milliseconds.
  double offset = static_cast<double>(day - 1) + p.hour / 24.0 + p.minute / 1440.0 + p.second / 86400.0 +
                  p.ms / 86400000.0;
  TDateTime result = AddToDateTime(first, offset);
  if (InCalendar(result)) Value = result;
}

void TqvDateTime::SetTimeFrom(TDateTime x) {
  DateFields p = DecodeFields(x);
  SetTime(p.hour, p.minute, p.second);
}

void TqvDateTime::SetDateFrom(TDateTime x) {
  DateFields p = DecodeFields(x);
  SetDate(p.year, p.month, p.day);
}

void TqvDateTime::SetYearFrom(TDateTime x) {
  DateFields p = DecodeFields(Value);
  SetDate(DecodeFields(x).year, p.month, p.day);
}

// A day the new month lacks runs over: January 31 with an x in April becomes May 1.
void TqvDateTime::SetMonthFrom(TDateTime x) {
  DateFields p = DecodeFields(Value);
  SetDate(p.year, DecodeFields(x).month, p.day);
}

void TqvDateTime::SetDayFrom(TDateTime x) {
  DateFields p = DecodeFields(Value);
  SetDate(p.year, p.month, DecodeFields(x).day);
}

void TqvDateTime::SetHourFrom(TDateTime x) {
  DateFields p = DecodeFields(Value);
  SetTime(DecodeFields(x).hour, p.minute, p.second);
}

void TqvDateTime::SetMinuteFrom(TDateTime x) {
  DateFields p = DecodeFields(Value);
  SetTime(p.hour, DecodeFields(x).minute, p.second);
}

void TqvDateTime::SetSecondFrom(TDateTime x) {
  DateFields p = DecodeFields(Value);
  SetTime(p.hour, p.minute, DecodeFields(x).second);
}

void TqvDateTime::AddDays(std::int64_t n) { Value += static_cast<double>(n); }
void TqvDateTime::AddHours(std::int64_t n) { Value = AddToDateTime(Value, n / 24.0); }
void TqvDateTime::AddMinutes(std::int64_t n) { Value = AddToDateTime(Value, n / 1440.0); }
void TqvDateTime::AddSeconds(std::int64_t n) { Value = AddToDateTime(Value, n / 86400.0); }

void TqvDateTime::SetFuture(TDateTime reference) {
  if (!InCalendar(reference)) return;
  DateFields r = DecodeFields(reference);
  // With a reference on the 10th at 15:00, a time of 09:00 first lands on the 10th, 0.25 days
  // behind, and the loop moves it to the 11th; 18:00 is late enough and stays.
  SetDate(r.year, r.month, r.day);
  // Whole days are added until the value is not earlier than the reference;
  // the count is taken at once, then at most a step or two settles rounding.
  double gap = DateTimeToLinearDays(reference) - DateTimeToLinearDays(Value);
  if (gap > 1) Value = AddToDateTime(Value, std::floor(gap));
  for (int i = 0; i < 3 && DateTimeToLinearDays(Value) < DateTimeToLinearDays(reference); ++i)
    Value = AddToDateTime(Value, 1);
}

}  // namespace qv
