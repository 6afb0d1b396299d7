#include "core/dates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "core/exceptions.h"
#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

// Days from 1899-12-30 to 1970-01-01.
// The program clock runs 2 hours behind UTC; Unix times shift by the same amount.
constexpr double kVrtOffsetSeconds = 7200.0;
// Day numbers of 0001-01-01 and 9999-12-31.
constexpr std::int64_t kFirstDay = -693593;
constexpr std::int64_t kLastDay = 2958465;
// Beyond this many days a value cannot be split into milliseconds in 64 bits.
constexpr double kSplitLimitDays = 1.0e10;

// Days since 1899-12-30 of a proleptic Gregorian date (month and day already valid).
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  std::int64_t era = FloorDiv(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 counts from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468 + 25569;
}

void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
  std::int64_t z = days - 25569 + 719468;
  std::int64_t era = FloorDiv(z, 146097);
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(y + (m <= 2 ? 1 : 0));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

// Splits a date-time into a continuous day number and the milliseconds of that
// day, rounding the whole value to milliseconds first. Before 1899-12-30 the
// integer part is the day and the fraction the time of day, so -1.25 gives day
// -1 at 06:00. False when the value is not a usable date-time.
bool SplitDateTime(TDateTime t, std::int64_t& days, std::int64_t& msOfDay) {
  if (!std::isfinite(t) || std::fabs(t) >= kSplitLimitDays) {
    days = 0;
    msOfDay = 0;
    return false;
  }
  double whole = std::trunc(t);
  std::int64_t ms = static_cast<std::int64_t>(whole) * kMsPerDay + std::llround(std::fabs(t - whole) * kMsPerDay);
  days = FloorDiv(ms, kMsPerDay);
  msOfDay = ms - days * kMsPerDay;
  return true;
}

// Decimal digits with leading zeros up to `digits` (the sign stays in front).
std::string Pad(std::int64_t value, int digits) {
  std::string d = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(d.size()) < digits) d.insert(0, digits - d.size(), '0');
  return value < 0 ? "-" + d : d;
}

}  // namespace

// ---- calendar -------------------------------------------------------------------

bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return false;
  }
  result = static_cast<double>(DaysFromCivil(year, month, day));
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int ms, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999) {
    return false;
  }
  std::int64_t total = ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + ms;
  result = static_cast<double>(total) / kMsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result)) throw EConvertError("Invalid date");
  return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int ms) {
  TDateTime result = 0;
  if (!TryEncodeTime(hour, minute, second, ms, result)) throw EConvertError("Invalid time");
  return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
  TDateTime date = EncodeDate(year, month, day);
  TDateTime time = EncodeTime(hour, minute, second, ms);
  return date >= 0 ? date + time : date - time;
}

// Values outside 0001-01-01 .. 9999-12-31 decode to year, month and day 0.
void DecodeDate(TDateTime t, int& year, int& month, int& day) {
  std::int64_t days = 0, ms = 0;
  if (!SplitDateTime(t, days, ms) || days < kFirstDay || days > kLastDay) {
    year = month = day = 0;
    return;
  }
  CivilFromDays(days, year, month, day);
}

void DecodeTime(TDateTime t, int& hour, int& minute, int& second, int& ms) {
  std::int64_t days = 0, msOfDay = 0;
  SplitDateTime(t, days, msOfDay);
  hour = static_cast<int>(msOfDay / 3600000);
  minute = static_cast<int>(msOfDay / 60000 % 60);
  second = static_cast<int>(msOfDay / 1000 % 60);
  ms = static_cast<int>(msOfDay % 1000);
}

void DecodeDateTime(TDateTime t, int& year, int& month, int& day, int& hour, int& minute, int& second, int& ms) {
  DecodeDate(t, year, month, day);
  DecodeTime(t, hour, minute, second, ms);
}

// 1899-12-30 (day 0) was a Saturday. A value that is no date-time gives 0.
int DayOfWeek(TDateTime t) {
  std::int64_t days = 0, ms = 0;
  if (!SplitDateTime(t, days, ms)) return 0;
  std::int64_t shifted = days + 6;
  return static_cast<int>(shifted - FloorDiv(shifted, 7) * 7) + 1;
}

TDateTime DateOf(TDateTime t) {
  std::int64_t days = 0, ms = 0;
  SplitDateTime(t, days, ms);
  return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime t) {
  std::int64_t days = 0, ms = 0;
  SplitDateTime(t, days, ms);
  return static_cast<double>(ms) / kMsPerDay;
}

std::string FormatDateTime(const std::string& pattern, TDateTime t) {
  int year, month, day, hour, minute, second, ms;
  DecodeDateTime(t, year, month, day, hour, minute, second, ms);
  std::string out;
  size_t i = 0;
  // Length of the run of letter c (either case) starting at i, at most `max`.
  auto run = [&](char c, size_t max) {
    size_t n = 0;
    while (i + n < pattern.size() && n < max && LowCaseChar(pattern[i + n]) == c) ++n;
    return n;
  };
  while (i < pattern.size()) {
    char c = LowCaseChar(pattern[i]);
    if (pattern[i] == '\'' || pattern[i] == '"') {
      size_t close = pattern.find(pattern[i], i + 1);
      if (close == std::string::npos) close = pattern.size();
      out += pattern.substr(i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    size_t n = 0;
    switch (c) {
      case 'y':
        n = run('y', 4);
        if (n == 4) {
          out += Pad(year, 4);
        } else if (n >= 2) {
          n = 2;
          out += Pad(year % 100, 2);
        } else {
          n = 0;
        }
        break;
      case 'z':
        n = run('z', 3);
        if (n == 3) {
          out += Pad(ms, 3);
        } else {
          n = 0;
        }
        break;
      case 'm':
      case 'd':
      case 'h':
      case 'n':
      case 's': {
        n = run(c, 2);
        int value = c == 'm' ? month : c == 'd' ? day : c == 'h' ? hour : c == 'n' ? minute : second;
        out += n == 2 ? Pad(value, 2) : IntToStr(value);
        break;
      }
      default:
        break;
    }
    if (n == 0) {
      out += pattern[i];
      n = 1;
    }
    i += n;
  }
  return out;
}

// ---- the program clock ---------------------------------------------------------------

TDateTime UtcNow() { return CurrentClock().UtcNow(); }

TDateTime LocalNow() { return CurrentClock().LocalNow(); }

TDateTime VrtNow() { return CurrentClock().UtcNow() - 1.0 / 12.0; }

TDateTime LocalToVrt(TDateTime t) { return t - LocalNow() + VrtNow(); }

TDateTime VrtToLocal(TDateTime t) { return t - VrtNow() + LocalNow(); }

std::int32_t VrtToUnixTime(TDateTime t) {
  double seconds = (t - kUnixEpochDays) * 86400.0 + kVrtOffsetSeconds;
  // Checked before rounding: Round refuses values beyond 64 bits.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 4.0e9) return 0;
  std::int64_t r = Round(seconds);
  if (r < INT32_MIN || r > INT32_MAX) return 0;
  return static_cast<std::int32_t>(r);
}

TDateTime UnixTimeToVrt(std::int64_t seconds) {
  return (static_cast<double>(seconds) - kVrtOffsetSeconds) / 86400.0 + kUnixEpochDays;
}

TDateTime UnixTimeToLocal(std::int64_t seconds) { return VrtToLocal(UnixTimeToVrt(seconds)); }

TDateTime UnixTimeToDateTime(std::int64_t seconds) { return static_cast<double>(seconds) / 86400.0 + kUnixEpochDays; }

double DateTimeToLinearDays(TDateTime t) {
  double whole = std::trunc(t);
  return whole + std::fabs(t - whole);
}

TDateTime AddToDateTime(TDateTime t, double days) {
  double r = DateTimeToLinearDays(t) + days;
  if (r >= 0) return r;
  return std::floor(r) * 2 - r;
}

// ---- texts ------------------------------------------------------------------------------

std::string FormatDateYmd(TDateTime t) {
  int year, month, day;
  DecodeDate(t, year, month, day);
  return Format("%.4d-%.2d-%.2d", year, month, day);
}

std::string FormatTimeHms(TDateTime t) {
  int hour, minute, second, ms;
  DecodeTime(t, hour, minute, second, ms);
  return Format("%.2d:%.2d:%.2d", hour, minute, second);
}

std::string FormatDateTimeYmdHms(TDateTime t) { return Format("%s %s", FormatDateYmd(t), FormatTimeHms(t)); }

// FormatDateTime("hh:nn:ss", t) without reading the pattern: every logged line
// carries one.
std::string TimeToHmsText(TDateTime t) {
  int hour, minute, second, ms;
  DecodeTime(t, hour, minute, second, ms);
  const char text[8] = {static_cast<char>('0' + hour / 10),   static_cast<char>('0' + hour % 10),   ':',
                        static_cast<char>('0' + minute / 10), static_cast<char>('0' + minute % 10), ':',
                        static_cast<char>('0' + second / 10), static_cast<char>('0' + second % 10)};
  return std::string(text, sizeof text);
}

std::string DateToYmdText(TDateTime t) { return FormatDateTime("yyyy-mm-dd", t); }

std::string DateTimeToDigits17(TDateTime t) { return FormatDateTime("yyyymmddhhnnsszzz", t); }

std::string DateTimeToDigits12(TDateTime t) { return FormatDateTime("yyyymmddhhnn", t); }

// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss" or "hh:nn:ss" by fixed positions;
// the separators are not checked.
TDateTime ParseYmdDateTime(const std::string& text) {
  std::string s = Trim(text);
  if (s.size() == 8) s = "1899-12-30 " + s;
  if (s.size() != 10 && s.size() != 19) return 0;
  std::int32_t year, month, day;
  TDateTime date = 0;
  if (!TryStrToInt(Copy(s, 1, 4), year) || !TryStrToInt(Copy(s, 6, 2), month) || !TryStrToInt(Copy(s, 9, 2), day) ||
      !TryEncodeDate(year, month, day, date)) {
    return 0;
  }
  if (s.size() == 10) return date;
  std::int32_t hour, minute, second;
  TDateTime time = 0;
  if (!TryStrToInt(Copy(s, 12, 2), hour) || !TryStrToInt(Copy(s, 15, 2), minute) ||
      !TryStrToInt(Copy(s, 18, 2), second) || !TryEncodeTime(hour, minute, second, 0, time)) {
    return 0;
  }
  return date >= 0 ? date + time : date - time;
}

TDateTime CombineTextDateWithTime(const std::string& text, TDateTime t) {
  return ParseYmdDateTime(FormatDateYmd(ParseYmdDateTime(text)) + " " + FormatTimeHms(t));
}

TDateTime CombineDateWithTextTime(const std::string& text, TDateTime t) {
  return ParseYmdDateTime(FormatDateYmd(t) + " " + FormatTimeHms(ParseYmdDateTime(text)));
}

// Year, month, day, hour, minute and second as words separated by blanks or
// punctuation; missing or unreadable words take defaults and values beyond
// their ranges roll over. Anything before 1899-12-31 or past 9999-12-31 gives
// 1899-12-31 00:00.
TDateTime ParseLooseDateTime(const std::string& text) {
  std::string s = Trim(text);
  for (const char* sep : {",", ":", ".", "-", ";", "/", "\\", "|", "'", "\""}) s = ReplaceAll(s, sep, " ");
  std::int64_t fields[6];
  const std::int32_t defaults[6] = {1, 1, 1, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    std::string word;
    SplitAtFirst(s, " ", s, word, 1);
    fields[i] = StrToIntDef(word, defaults[i]);
  }
  // 64-bit, so neither the sign change nor the month carry can overflow.
  std::int64_t year = std::llabs(fields[0]);
  std::int64_t month = std::llabs(fields[1]);
  // Each month above 12 moves one year on (month 14 is December two years
  // later); month 0 is January of the year before.
  if (month > 12) {
    year += month - 12;
    month = 12;
  } else if (month < 1) {
    year -= 1 - month;
    month = 1;
  }
  if (year < 1) year = 1;
  if (year > 9999) year = 9999;
  double result = EncodeDate(static_cast<int>(year), static_cast<int>(month), 1) + static_cast<double>(fields[2] - 1) +
                  static_cast<double>(fields[3]) / 24 + static_cast<double>(fields[4]) / 1440 +
                  static_cast<double>(fields[5]) / 86400;
  if (!(result >= 1.0) || result >= static_cast<double>(kLastDay + 1)) return 1.0;
  return result;
}

std::string SecondsToDurationText(std::int64_t seconds) {
  // Unsigned, so the magnitude of the most negative value is representable.
  std::uint64_t s = seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
  std::uint64_t days = s / 86400;
  std::uint64_t hours = s % 86400 / 3600;
  std::uint64_t minutes = s % 3600 / 60;
  std::uint64_t secs = s % 60;
  std::string out;
  if (days > 0) out += std::to_string(days) + (days == 1 ? " day " : " days ");
  if (hours > 0 || !out.empty()) out += std::to_string(hours) + (hours == 1 ? " hour " : " hours ");
  if (minutes > 0 || !out.empty()) out += std::to_string(minutes) + (minutes == 1 ? " minute " : " minutes ");
  out += std::to_string(secs) + (secs == 1 ? " second" : " seconds");
  return Trim(out);
}

namespace {

const char* const kDateTags[] = {"{year}", "{month}", "{day}", "{weekday}", "{hour}", "{minute}", "{second}"};

std::string TwoDigits(int value) { return Format("%.2d", value); }

}  // namespace

std::string FillDateTags(const std::string& text, const std::function<std::string(const std::string&)>& nameOf) {
  // Most texts carry no tag: leave them alone without reading the clock.
  bool tagged = std::any_of(std::begin(kDateTags), std::end(kDateTags),
                            [&](const char* tag) { return text.find(tag) != std::string::npos; });
  if (!tagged) return text;
  int year, month, day, hour, minute, second, ms;
  TDateTime now = VrtNow();
  DecodeDateTime(now, year, month, day, hour, minute, second, ms);
  std::string s = text;
  s = ReplaceAll(s, "{year}", IntToStr(year));
  s = ReplaceAll(s, "{month}", nameOf("Month" + IntToStr(month)));
  s = ReplaceAll(s, "{day}", IntToStr(day));
  s = ReplaceAll(s, "{weekday}", nameOf("Day" + IntToStr(DayOfWeek(now))));
  s = ReplaceAll(s, "{hour}", TwoDigits(hour));
  s = ReplaceAll(s, "{minute}", TwoDigits(minute));
  s = ReplaceAll(s, "{second}", TwoDigits(second));
  return s;
}

}  // namespace qv
