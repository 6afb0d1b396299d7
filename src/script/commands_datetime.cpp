// Date-time commands: the two clocks, calendar components, weekdays,
// differences, the digit text, arithmetic and the next occurrence of a time of
// day. None of them reports an error: an argument of the wrong kind leaves
// every variable as it was.
#include <cmath>

#include "bot/robot.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "script/action_script.h"
#include "script/date_time_value.h"
#include "script/script_commands.h"

namespace qv {

namespace {

// What a component word sets or reads; a word's variant is component * 2,
// plus 1 for the local clock.
enum Component { kCompDateTime, kCompDate, kCompTime, kYear, kMonth, kDay, kHour, kMinute, kSecond };

// Expects kYear or a later component. Smaller codes would fall into the default and give the
// second, so callers sort out the date, time and whole-value forms first.
int DateTimeComponentOf(TDateTime t, int component) {
  TqvDateTime v(false, t);
  switch (component) {
    case kYear: return v.GetYear();
    case kMonth: return v.GetMonth();
    case kDay: return v.GetDay();
    case kHour: return v.GetHour();
    case kMinute: return v.GetMinute();
    default: return v.GetSecond();
  }
}

// Applies one component (or the date, time or whole value) of x to the target.
void SetFrom(TqvDateTime& target, int component, TDateTime x) {
  // Each partial case hands over the full x and the setter takes its own part from it; the default
  // stands for kSecond, the last code of the enum.
  switch (component) {
    case kCompDateTime: target.SetValue(x); break;
    case kCompDate: target.SetDateFrom(x); break;
    case kCompTime: target.SetTimeFrom(x); break;
    case kYear: target.SetYearFrom(x); break;
    case kMonth: target.SetMonthFrom(x); break;
    case kDay: target.SetDayFrom(x); break;
    case kHour: target.SetHourFrom(x); break;
    case kMinute: target.SetMinuteFrom(x); break;
    default: target.SetSecondFrom(x); break;
  }
}

// Without a loaded language the result is empty, so a caller that appends a suffix writes the
// suffix alone.
std::string DialectText(const TqvScriptCall& c, const std::string& key) {
  return c.Bot.Language ? c.Bot.Language->GetText(key) : std::string();
}

// The next word as a whole number, or the default when it is missing or no number.
std::int64_t NumberOr(const TqvScriptCall& c, std::string& rest, std::int64_t fallback) {
  // The field is cut even when it is no number, so an unreadable word uses up its place and the
  // numbers after it keep their meaning.
  std::int64_t n;
  return c.Script.GetIntegerArg(TqvScriptCall::CutField(rest), n) ? n : fallback;
}

// Tries the sources in a fixed order: nothing given means the clock, then a text variable is
// unpacked, then a date-time variable, then plain numbers. A word that fits none of these leaves
// the target alone. rest comes by value because unpacking replaces it.
void ToDateTimeVar(TqvScriptCall& c, TqvDateTime& target, int component, TDateTime now, std::string rest) {
  if (Trim(rest).empty()) {
    SetFrom(target, component, now);
    return;
  }
  std::string word = TqvScriptCall::CutField(rest);
  std::string held;
  // The variable's text takes the place of the rest of the line, so fields written after the
  // variable are dropped. Unpacking happens once; the first field of the text is then treated like
  // a word typed directly.
  if (c.Script.GetAlphaValue(word, held)) {
    // One "$" variable may carry the whole source list.
    rest = held;
    word = TqvScriptCall::CutField(rest);
  }
  if (TqvDateTime* source = c.Script.FindDateTimeVar(word)) {
    if (component == kCompDateTime) {
      target.Assign(source);
    } else {
      SetFrom(target, component, source->Value);
    }
    return;
  }
  std::int64_t first;
  if (!c.Script.GetIntegerArg(word, first)) return;
  switch (component) {
    case kCompDateTime: {
      // Every call cuts the next field from rest, so these must stay separate initialisers, which
      // run left to right; as arguments of one call their order would be unspecified. With 2024 as
      // the only number, the target becomes 1 January 2024, 0:00:00.
      std::int64_t month = NumberOr(c, rest, 1), day = NumberOr(c, rest, 1);
      std::int64_t hour = NumberOr(c, rest, 0), minute = NumberOr(c, rest, 0), second = NumberOr(c, rest, 0);
      target.SetDate(first, month, day);
      target.SetTime(hour, minute, second);
      break;
    }
    case kCompDate: {
      std::int64_t month = NumberOr(c, rest, 1), day = NumberOr(c, rest, 1);
      target.SetDate(first, month, day);
      break;
    }
    case kCompTime: {
      std::int64_t minute = NumberOr(c, rest, 0), second = NumberOr(c, rest, 0);
      target.SetTime(first, minute, second);
      break;
    }
    // For the single components, 2024 after GetYear therefore means day 2024 and the year that day
    // falls in, not the year 2024.
    default:
      // The number is taken as a day count and gives its component.
      SetFrom(target, component, static_cast<double>(first));
      break;
  }
}

// The kind of the target variable picks the form of the result: date-time, number or text. A
// target of no such kind ends the command without a change.
TqvFlow GetComponent(TqvScriptCall& c) {
  // The variant packs two choices: 9 gives component 4, kMonth, and its odd remainder picks the
  // local clock.
  const int component = c.Def->Variant / 2;
  const TDateTime now = c.Def->Variant % 2 ? c.NowLocal : c.NowVrt;
  std::string rest = c.Args;
  const std::string target = TqvScriptCall::CutWord(rest);
  TqvActionScript& s = c.Script;

  if (TqvDateTime* dt = s.FindDateTimeVar(target)) {
    ToDateTimeVar(c, *dt, component, now, rest);
    return TqvFlow::Next;
  }
  if (s.IsNumVar(target)) {
    // A number variable cannot take a whole date or time, and DateTimeComponentOf has no case for
    // these codes.
    if (component < kYear) return TqvFlow::Next;
    if (Trim(rest).empty()) {
      s.SetNumVarInt(target, DateTimeComponentOf(now, component));
    } else if (TqvDateTime* source = s.FindDateTimeVar(TqvScriptCall::CutField(rest))) {
      s.SetNumVarInt(target, DateTimeComponentOf(source->Value, component));
    }
    return TqvFlow::Next;
  }
  // The call only tests that the target is a text variable; its old content is not used.
  std::string ignored;
  if (!s.GetAlphaValue(target, ignored)) return TqvFlow::Next;
  if (component < kYear) {
    TqvDateTime from(false, now);
    if (!Trim(rest).empty()) {
      TqvDateTime* source = s.FindDateTimeVar(TqvScriptCall::CutField(rest));
      if (!source) return TqvFlow::Next;
      from.Value = source->Value;
    }
    s.SetAlphaVar(target, component == kCompDateTime ? from.ToText() : component == kCompDate ? from.DateText() : from.TimeText());
    return TqvFlow::Next;
  }
  // Both fields are cut before their roles are known. If the first names a date-time variable, the
  // second is the suffix; otherwise the clock supplies the value and the first field is itself the
  // suffix.
  std::string first = TqvScriptCall::CutField(rest);
  std::string second = TqvScriptCall::CutField(rest);
  TDateTime from = now;
  std::string suffix;
  if (TqvDateTime* source = s.FindDateTimeVar(first)) {
    from = source->Value;
    suffix = s.GetTextArg(second);
  } else {
    suffix = s.GetTextArg(first);
  }
  const int value = DateTimeComponentOf(from, component);
  // Months come from the language as names, so 5 looks up "Month5"; the other components are
  // written as plain digits.
  s.SetAlphaVar(target, (component == kMonth ? DialectText(c, "Month" + IntToStr(value)) : IntToStr(value)) + suffix);
  return TqvFlow::Next;
}

TqvFlow GetDayOfWeek(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = TqvScriptCall::CutField(rest);
  const std::string source = TqvScriptCall::CutField(rest);
  const std::string suffix = TqvScriptCall::CutField(rest);
  TqvActionScript& s = c.Script;
  std::string ignored;
  // Tested up front because both branches below need it: a date can fill a number or a text
  // variable, a plain number only a text variable.
  const bool text = s.GetAlphaValue(target, ignored);
  if (TqvDateTime* dt = s.FindDateTimeVar(source)) {
    const int day = DayOfWeek(dt->Value);
    if (s.IsNumVar(target)) {
      s.SetNumVarInt(target, day);
    } else if (text) {
      s.SetAlphaVar(target, DialectText(c, "Day" + IntToStr(day)));
    }
    return TqvFlow::Next;
  }
  std::int64_t n;
  // The remainder keeps the sign of n, and adding 6 before the second one keeps the result in
  // 1..7: 8 gives 1, 0 gives 7 and -1 gives 6.
  if (text && s.GetIntegerArg(source, n)) {
    // n - 1, brought into 0..6, plus 1 (without stepping through the weeks).
    const std::int64_t day = (n % 7 + 6) % 7 + 1;
    s.SetAlphaVar(target, DialectText(c, "Day" + IntToStr(day)) + s.GetTextArg(suffix));
  }
  return TqvFlow::Next;
}

// The second date is optional: when it is absent or no date-time variable, the clock chosen by the
// variant stands in. The result has no sign and keeps fractions of a second; half a day gives
// 43200.
TqvFlow GetDifSecond(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = TqvScriptCall::CutWord(rest);
  TqvDateTime* a = c.Script.FindDateTimeVar(TqvScriptCall::CutWord(rest));
  TqvDateTime* b = c.Script.FindDateTimeVar(TqvScriptCall::CutWord(rest));
  if (!c.Script.IsNumVar(target) || !a) return TqvFlow::Next;
  const TDateTime other = b ? b->Value : (c.Def->Variant ? c.NowLocal : c.NowVrt);
  c.Script.SetNumVar(target, std::fabs(a->Value - other) * 86400.0);
  return TqvFlow::Next;
}

// The four targets come first, in the order days, hours, minutes, seconds. Unlike GetDifSecond,
// both dates are required.
TqvFlow GetDifTime(TqvScriptCall& c) {
  std::string rest = c.Args;
  std::string targets[4];
  for (std::string& t : targets) t = TqvScriptCall::CutWord(rest);
  TqvDateTime* a = c.Script.FindDateTimeVar(TqvScriptCall::CutWord(rest));
  TqvDateTime* b = c.Script.FindDateTimeVar(TqvScriptCall::CutWord(rest));
  if (!a || !b) return TqvFlow::Next;
  // All targets are checked before the first is written, so the command sets four variables or
  // none.
  for (const std::string& t : targets)
    if (!c.Script.IsNumVar(t)) return TqvFlow::Next;
  // Each part is cut, never rounded up.
  double d = std::fabs(a->Value - b->Value);
  // Each step passes its fraction to the next smaller unit: 1.53125 days gives 1 day, 12.75 hours
  // gives 12, and the remaining 0.75 gives 45 minutes and 0 seconds.
  double days = std::trunc(d);
  double h = (d - days) * 24, hours = std::trunc(h);
  double m = (h - hours) * 60, minutes = std::trunc(m);
  double seconds = std::trunc((m - minutes) * 60);
  c.Script.SetNumVar(targets[0], days);
  c.Script.SetNumVar(targets[1], hours);
  c.Script.SetNumVar(targets[2], minutes);
  c.Script.SetNumVar(targets[3], seconds);
  return TqvFlow::Next;
}

TqvFlow DateTimeString(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = TqvScriptCall::CutField(rest);
  // The target is written only when the source is a date-time variable.
  if (TqvDateTime* source = c.Script.FindDateTimeVar(TqvScriptCall::CutField(rest)))
    c.Script.SetAlphaVar(target, DateTimeToDigits17(source->Value));
  return TqvFlow::Next;
}

TqvFlow AddTime(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvDateTime* target = c.Script.FindDateTimeVar(TqvScriptCall::CutField(rest));
  TqvDateTime* source = c.Script.FindDateTimeVar(TqvScriptCall::CutField(rest));
  std::int64_t n;
  // The number is read before the target is touched, so a bad one cannot leave a bare copy of the
  // source behind.
  if (!target || !source || !c.Script.GetIntegerArg(TqvScriptCall::CutField(rest), n)) return TqvFlow::Next;
  target->Assign(source);
  switch (c.Def->Variant) {
    case 0: target->AddDays(n); break;
    case 1: target->AddHours(n); break;
    case 2: target->AddMinutes(n); break;
    default: target->AddSeconds(n); break;
  }
  return TqvFlow::Next;
}

TqvFlow Future(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvDateTime* target = c.Script.FindDateTimeVar(TqvScriptCall::CutField(rest));
  TqvDateTime* source = c.Script.FindDateTimeVar(TqvScriptCall::CutField(rest));
  if (!target || !source) return TqvFlow::Next;
  // SetFuture works on the target's own value, so the copy has to come first.
  target->Assign(source);
  // These two read their clock when they run.
  target->SetFuture(c.Def->Variant ? LocalNow() : VrtNow());
  return TqvFlow::Next;
}

}  // namespace

void RegisterDateTimeCommands(TqvCommandTable& table) {
  // The row number is the component and the column the clock, so the rows must keep the order of
  // the Component enum.
  static const char* const kComponentWords[][2] = {
      {"GetDateTime", "GetLocalDateTime"}, {"GetDate", "GetLocalDate"},     {"GetTime", "GetLocalTime"},
      {"GetYear", "GetLocalYear"},         {"GetMonth", "GetLocalMonth"},   {"GetDay", "GetLocalDay"},
      {"GetHour", "GetLocalHour"},         {"GetMinute", "GetLocalMinute"}, {"GetSecond", "GetLocalSecond"},
  };
  // One code per row for the first clock, the next one for the local clock. The gap after 410
  // leaves 412 and 413 to the weekday commands. Row 6, GetHour, gets code 414 with variant 12, and
  // GetLocalHour 415 with 13.
  static const int kCodes[] = {400, 402, 404, 406, 408, 410, 414, 416, 418};
  for (int i = 0; i < 9; ++i) {
    table.Add(kComponentWords[i][0], GetComponent, kCodes[i], i * 2);
    table.Add(kComponentWords[i][1], GetComponent, kCodes[i] + 1, i * 2 + 1);
  }
  table.Add("GetDayOfWeek", GetDayOfWeek, 412);
  table.Add("GetLocalDayOfWeek", GetDayOfWeek, 413);
  table.Add("GetDifSecond", GetDifSecond, 420, 0);
  table.Add("GetLocalDifSecond", GetDifSecond, 421, 1);
  table.Add("GetDifTime", GetDifTime, 422);
  table.Add("DateTimeString", DateTimeString, 423);
  // The last argument selects the unit in AddTime's switch, so the two must change together.
  table.Add("AddDays", AddTime, 430, 0);
  table.Add("AddHours", AddTime, 431, 1);
  table.Add("AddMinutes", AddTime, 432, 2);
  table.Add("AddSeconds", AddTime, 433, 3);
  table.Add("Future", Future, 434, 0);
  table.Add("LocalFuture", Future, 435, 1);
}

}  // namespace qv
