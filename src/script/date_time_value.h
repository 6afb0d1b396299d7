// TqvDateTime: a point in time held by a "!" script variable, a timeout entry
// or a time-list item, with the calendar operations the date-time commands use.
//
// Texts do not follow any host locale: ToText is "yyyy-mm-dd hh:nn:ss" (the
// time left out at exactly midnight), DateText "yyyy-mm-dd", TimeText
// "hh:nn:ss", the same on every machine.
//
// SetTime and SetDate carry components out of range into the neighbouring
// units; a result outside the years 1..9999 (or a component too large to
// compute with) leaves the value as it was.
#pragma once

#include <cstdint>
#include <string>

#include "core/clock.h"
#include "core/string_list.h"

namespace qv {

class TqvDateTime : public TObject {
 public:
  // Now on the program clock, removable (time-list items).
  TqvDateTime();
  // Script variables: the built-ins and Var declarations are not removable.
  TqvDateTime(bool removable, TDateTime value);
  // Timeout entries: not removable.
  static TqvDateTime* CreateAt(TDateTime value);

  // A whole-value store: also makes the variable removable, built-ins too.
  void SetValue(TDateTime value) {
    Value = value;
    Removable = true;
  }
  // Copies only the value; nothing for an absent other.
  void Assign(const TqvDateTime* other) {
    if (other) Value = other->Value;
  }

  // Calendar components of Value (0 for a value outside the years 1..9999).
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;

  std::string ToText() const;
  std::string DateText() const;
  std::string TimeText() const;
  std::string DateYmdText() const;
  std::string TimeHmsText() const;

  // Keeps the date, replaces the time of day (milliseconds dropped).
  void SetTime(std::int64_t hour, std::int64_t minute, std::int64_t second);
  // Keeps the time of day, replaces the date; the day counts from the first of
  // the month (day 0 is the last day of the month before), the year is held
  // to 1..9999.
  void SetDate(std::int64_t year, std::int64_t month, std::int64_t day);
  void SetTimeFrom(TDateTime x);
  void SetDateFrom(TDateTime x);
  void SetTimeFromVar(const TqvDateTime& other) { SetTimeFrom(other.Value); }
  void SetDateFromVar(const TqvDateTime& other) { SetDateFrom(other.Value); }
  // One component from x, the other two of the date or time from Value.
  void SetYearFrom(TDateTime x);
  void SetMonthFrom(TDateTime x);
  void SetDayFrom(TDateTime x);
  void SetHourFrom(TDateTime x);
  void SetMinuteFrom(TDateTime x);
  void SetSecondFrom(TDateTime x);

  // Plain addition of whole days; the others add through the linear day count.
  void AddDays(std::int64_t n);
  void AddHours(std::int64_t n);
  void AddMinutes(std::int64_t n);
  void AddSeconds(std::int64_t n);
  // The first moment not earlier than reference that has Value's time of day.
  void SetFuture(TDateTime reference);

  TDateTime Value = 0;
  std::string Label;
  bool Removable = false;
};

}  // namespace qv
