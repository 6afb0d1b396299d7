// Date-times (days since 1899-12-30 as doubles), the program clock ("VRT",
// UTC - 2 h), date and time texts, a strict and a lenient date reader and the
// duration wording of chat replies.
//
// Before 1899-12-30 a date-time is the day, then the time of day as a positive
// fraction: -1.25 is 1899-12-29 06:00. Decoding rounds to whole milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/clock.h"

namespace qv {

// Date-times count days; these turn them into seconds and milliseconds.
inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr std::int64_t kMsPerDay = 86400000;
inline constexpr double kMinutesPerDay = 1440.0;
inline constexpr double kOneSecond = 1.0 / kSecondsPerDay;
// 1970-01-01 as a date-time.
inline constexpr double kUnixEpochDays = 25569.0;

// ---- calendar -------------------------------------------------------------------

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// Years 1..9999; false for an invalid date or time.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int ms, TDateTime& result);
// Throw EConvertError on an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int ms);
// A date plus a time of day in the date-time encoding (also before 1899-12-30).
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms);
void DecodeDate(TDateTime t, int& year, int& month, int& day);
void DecodeTime(TDateTime t, int& hour, int& minute, int& second, int& ms);
void DecodeDateTime(TDateTime t, int& year, int& month, int& day, int& hour, int& minute, int& second, int& ms);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime t);
TDateTime DateOf(TDateTime t);
TDateTime TimeOf(TDateTime t);
// Patterns: yyyy yy mm m dd d hh h nn n ss s zzz, and literals in quotes; other
// characters are copied.
std::string FormatDateTime(const std::string& pattern, TDateTime t);

// ---- the program clock ---------------------------------------------------------------

TDateTime VrtNow();
TDateTime LocalNow();
TDateTime UtcNow();
TDateTime LocalToVrt(TDateTime t);
TDateTime VrtToLocal(TDateTime t);
std::int32_t VrtToUnixTime(TDateTime t);
TDateTime UnixTimeToVrt(std::int64_t seconds);
TDateTime UnixTimeToLocal(std::int64_t seconds);
TDateTime UnixTimeToDateTime(std::int64_t seconds);
double DateTimeToLinearDays(TDateTime t);
TDateTime AddToDateTime(TDateTime t, double days);

// ---- texts ------------------------------------------------------------------------------

std::string FormatDateYmd(TDateTime t);
std::string FormatTimeHms(TDateTime t);
std::string FormatDateTimeYmdHms(TDateTime t);
std::string TimeToHmsText(TDateTime t);
std::string DateToYmdText(TDateTime t);
std::string DateTimeToDigits17(TDateTime t);
std::string DateTimeToDigits12(TDateTime t);
TDateTime ParseYmdDateTime(const std::string& text);
TDateTime CombineTextDateWithTime(const std::string& text, TDateTime t);
TDateTime CombineDateWithTextTime(const std::string& text, TDateTime t);
TDateTime ParseLooseDateTime(const std::string& text);
std::string SecondsToDurationText(std::int64_t seconds);
// "{year}", "{month}", "{day}", "{weekday}", "{hour}", "{minute}", "{second}"
// filled from the program clock; a month's and a weekday's names are those
// nameOf gives for "Month1".."Month12" and "Day1".."Day7". A text without a
// tag is given back as it is, without reading the clock.
std::string FillDateTags(const std::string& text, const std::function<std::string(const std::string&)>& nameOf);

}  // namespace qv
