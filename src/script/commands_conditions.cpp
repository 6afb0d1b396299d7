// Value conditions: the If-commands that compare numbers, texts and
// date-times, test a location against areas, directions and views, test leap
// years and test a person the bot knows; and Greeted. A test whose operator
// or operands cannot be read does not hold; none of them reports anything.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/owner_register.h"
#include "script/action_script.h"
#include "script/date_time_value.h"
#include "script/script_commands.h"
#include "script/script_values.h"

namespace qv {

namespace {

// The comparison codes shared by numbers and texts.
enum Comparison { kDiffer, kEqual, kGreater, kLess, kGreaterOrEqual, kLessOrEqual };

template <class T>
bool Compare(const T& a, const T& b, int op) {
  switch (op) {
    case kDiffer: return a != b;
    case kEqual: return a == b;
    case kGreater: return a > b;
    case kLess: return a < b;
    case kGreaterOrEqual: return a >= b;
    case kLessOrEqual: return a <= b;
  }
  return false;
}


// ---- numbers and texts ------------------------------------------------------------------------

// The words of IfInt and IfReal: two operands, the operator between them, and
// the remainder.
struct NumberTestOperands : TqvLineCache {
  explicit NumberTestOperands(std::string rest) : A(Word(rest)) {
    Code = TqvActionScript::ParseNumberOperator(Word(rest));
    B = TqvVarRef(Word(rest));
    Rest = std::move(rest);
  }
  TqvVarRef A, B;
  int Code;
  std::string Rest;
};

// IfInt (variant 0) compares the rounded values, IfReal (1) the reals.
TqvFlow IfNumber(TqvScriptCall& c) {
  const NumberTestOperands& o = c.Operands<NumberTestOperands>();
  double x, y;
  if (o.Code < 0 || !c.Script.GetNumberArg(o.A, x) || !c.Script.GetNumberArg(o.B, y)) return c.IfResult(false, o.Rest);
  // Round is the script's R: a value it cannot round is the run's fault.
  const bool held = c.Def->Variant == 0 ? Compare(Round(x), Round(y), o.Code) : Compare(x, y, o.Code);
  return c.IfResult(held, o.Rest);
}

enum StringTest { kIsIn = 6, kIsNotIn, kIsWordIn };

// IfString (variant 0) folds a to z; IfStringExact (1) compares the bytes.
TqvFlow IfString(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string a = c.Script.GetTextArg(Field(rest));
  const int code = TqvActionScript::ParseStringOperator(Field(rest));
  const std::string b = c.Script.GetTextArg(Field(rest));
  const bool exact = c.Def->Variant == 1;
  bool held = false;
  switch (code) {
    case kIsIn:
    case kIsNotIn:
      held = (exact ? Pos(a, b) : PosNoCase(a, b)) > 0;
      if (code == kIsNotIn) held = !held;
      break;
    case kIsWordIn: held = IsWordInList(a, b, kChatBreakChars, exact); break;
    default:
      if (code >= 0) held = Compare(exact ? CompareStr(a, b) : CompareText(a, b), 0, code);
      break;
  }
  return c.IfResult(held, rest);
}

// ---- date-times ------------------------------------------------------------------------------------

enum DateTest { kIsDate, kIsAfter, kIsBefore, kIsBetween, kIsNotBetween };
enum DateForm { kFullValue, kCalendarDate, kTimeOfDay };

// The time of day in whole seconds, as days.
double TimeOfDaySeconds(TDateTime t) {
  int h, m, s, ms;
  DecodeTime(t, h, m, s, ms);
  return (h * 3600 + m * 60 + s) / 86400.0;
}

double Reduce(TDateTime t, int form) {
  switch (form) {
    case kCalendarDate: return DateOf(t);
    case kTimeOfDay: return TimeOfDaySeconds(t);
    default: return DateTimeToLinearDays(t);
  }
}

// IfDateTime (variant 0), IfDate (1), IfTime (2).
TqvFlow IfDateTime(TqvScriptCall& c) {
  std::string rest = c.Args;
  const TqvDateTime* a = c.Script.FindDateTimeVar(Field(rest));
  const int code = TqvActionScript::ParseDateOperator(Field(rest));
  const TqvDateTime* b = c.Script.FindDateTimeVar(Field(rest));
  if (!a || code < 0 || !b) return c.IfResult(false, rest);
  const bool between = code == kIsBetween || code == kIsNotBetween;
  const TqvDateTime* third = between ? c.Script.FindDateTimeVar(Field(rest)) : nullptr;
  if (between && !third) return c.IfResult(false, rest);

  const int form = c.Def->Variant;
  double x = Reduce(a->Value, form), y = Reduce(b->Value, form), z = third ? Reduce(third->Value, form) : 0;
  if (form == kTimeOfDay && between && z <= y) {
    // The interval runs across midnight.
    z += 1;
    if (x < y) x += 1;
  }
  // Whole dates include both ends and are after only when later; the
  // continuous forms count an equal time as after and exclude the end.
  const bool dates = form == kCalendarDate;
  bool held = false;
  switch (code) {
    case kIsDate: held = x == y; break;
    case kIsAfter: held = dates ? x > y : x >= y; break;
    case kIsBefore: held = x < y; break;
    default: {
      const double low = std::min(y, z), high = std::max(y, z);
      held = low <= x && (dates ? x <= high : x < high);
      if (code == kIsNotBetween) held = !held;
      break;
    }
  }
  return c.IfResult(held, rest);
}

// IfIsLeapYear (variant 0), IfIsNotLeapYear (1).
TqvFlow IfLeapYear(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string y = Word(rest);
  int year;
  double number;
  if (c.Script.GetNumberArg(y, number)) {
    year = static_cast<std::uint16_t>(Round(std::fabs(number)));  // a 16-bit year
  } else if (const TqvDateTime* d = c.Script.FindDateTimeVar(y)) {
    year = d->GetYear();
  } else {
    return c.IfResult(false, rest);
  }
  return c.IfResult(IsLeapYear(year) == (c.Def->Variant == 0), rest);
}

// ---- locations ----------------------------------------------------------------------------------------

enum LocationTest {
  kInSquare = 1, kInCircle, kInTriangle, kInFan,
  kInCube = 11, kInSphere, kInVCylinder, kInVFan,
  kNorthOf = 21, kSouthOf, kWestOf, kEastOf, kHigherThan, kLowerThan,
  kBehind, kInFrontOf, kSees, kBehind3D, kInFrontOf3D, kSees3D,
};

bool Between(double value, double a, double b) { return value >= std::min(a, b) && value <= std::max(a, b); }

// One IfLoc test on the point l; rest holds the arguments and keeps what follows them.
class LocationCondition {
 public:
  LocationCondition(TqvScriptCall& c, const TqvLocation& l, std::string& rest) : c_(c), l_(l), rest_(rest) {}

  bool Test(int code) {
    switch (code) {
      case kInSquare:
      case kInCube: {
        TqvLocation p1(kWithDoubles), p2(kWithDoubles);
        if (!Loc(p1) || !Loc(p2) || !l_.IsInRectangle(&p1, &p2)) return false;
        return code == kInSquare || Between(l_.GetAltitude(), p1.GetAltitude(), p2.GetAltitude());
      }
      case kInCircle:
      case kInSphere: {
        TqvLocation centre(kWithDoubles);
        double radius;
        if (!Loc(centre) || !Num(radius)) return false;
        if (code == kInCircle) return l_.IsWithinRadius(&centre, radius);
        return l_.DistanceTo(centre) <= std::fabs(radius * 100);
      }
      case kInVCylinder: {
        TqvLocation centre(kWithDoubles);
        double radius, height;
        if (!Loc(centre) || !Num(radius) || !Num(height)) return false;
        const double dNS = static_cast<double>(l_.GetNS()) - centre.GetNS();
        const double dWE = static_cast<double>(l_.GetWE()) - centre.GetWE();
        return std::sqrt(dNS * dNS + dWE * dWE) <= std::fabs(radius * 100) && InHeight(centre, height);
      }
      case kInTriangle: {
        TqvLocation p1(kWithDoubles), p2(kWithDoubles), p3(kWithDoubles);
        return Loc(p1) && Loc(p2) && Loc(p3) && l_.IsInTriangle(&p1, &p2, &p3);
      }
      case kInFan:
      case kInVFan: return InFan(code == kInVFan);
      case kNorthOf:
      case kSouthOf:
      case kWestOf:
      case kEastOf:
      case kHigherThan:
      case kLowerThan: return Direction(code);
      case kBehind:
      case kInFrontOf: {
        TqvLocation ref(kWithDoubles);
        return Loc(ref) && l_.IsBehind(&ref) == (code == kBehind);
      }
      case kBehind3D:
      case kInFrontOf3D: {
        TqvLocation ref(kWithDoubles);
        return Loc(ref) && l_.IsBehind3D(&ref) == (code == kBehind3D);
      }
      case kSees:
      case kSees3D: return View(code == kSees3D);
    }
    return false;
  }

 private:
  bool Loc(TqvLocation& location) { return c_.Script.ResolveLocation(Field(rest_), location); }
  bool Num(double& value) { return c_.Script.GetNumberArg(Field(rest_), value); }

  // The altitude between the centre's and the centre's plus height metres.
  bool InHeight(const TqvLocation& centre, double height) const {
    return Between(l_.GetAltitude(), centre.GetAltitude(), centre.GetAltitude() + height * 100);
  }

  // The corners are location variables up to the first field that is not
  // one; the command runs from that field on. The point may lie in any of the
  // triangles (centre, Qk, Qk+1).
  bool InFan(bool vertical) {
    TqvLocation centre(kWithDoubles);
    if (!Loc(centre)) return false;
    double height = 0;
    if (vertical && !Num(height)) return false;
    std::vector<const TqvLocation*> corners;
    for (;;) {
      std::string before = rest_;
      const TqvLocation* corner = c_.Script.GetLocationVar(Field(rest_));
      if (!corner) {
        rest_ = std::move(before);
        break;
      }
      corners.push_back(corner);
    }
    if (corners.size() < 2 || (vertical && !InHeight(centre, height))) return false;
    for (std::size_t k = 0; k + 1 < corners.size(); ++k)
      if (l_.IsInTriangle(&centre, corners[k], corners[k + 1])) return true;
    return false;
  }

  // A number of metres, else a location's own value on the axis; strict.
  bool Direction(int code) {
    const std::string field = Field(rest_);
    double bound;
    TqvLocation p(kWithDoubles);
    const bool number = c_.Script.GetNumberArg(field, bound);
    if (!number && !c_.Script.ResolveLocation(field, p)) return false;
    auto value = [&](std::int32_t mine, std::int32_t theirs) {
      return std::make_pair(static_cast<double>(mine), number ? bound * 100 : static_cast<double>(theirs));
    };
    std::pair<double, double> v;
    switch (code) {
      case kNorthOf:
      case kSouthOf: v = value(l_.GetNS(), p.GetNS()); break;
      case kWestOf:
      case kEastOf: v = value(l_.GetWE(), p.GetWE()); break;
      default: v = value(l_.GetAltitude(), p.GetAltitude()); break;
    }
    const bool above = code == kNorthOf || code == kWestOf || code == kHigherThan;
    return above ? v.first > v.second : v.first < v.second;
  }

  // Sees Ref H V D and Sees3D: a "%" variable D takes the distance measured
  // (Sees: on success only; Sees3D: always, see TqvLocation::Sees3D).
  bool View(bool threeD) {
    TqvLocation ref(kWithDoubles);
    double horz, vert, range;
    if (!Loc(ref) || !Num(horz) || !Num(vert)) return false;
    const std::string rangeField = Field(rest_);
    if (!c_.Script.GetNumberArg(rangeField, range)) return false;
    const bool held = threeD ? l_.Sees3D(&ref, range, horz, vert) : l_.Sees(&ref, range, horz, vert);
    if ((held || threeD) && c_.Script.IsNumVar(rangeField)) c_.Script.SetNumVar(rangeField, range);
    return held;
  }

  TqvScriptCall& c_;
  const TqvLocation& l_;
  std::string& rest_;
};

TqvFlow IfLoc(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvLocation l(kWithDoubles);
  if (!c.Script.ResolveLocation(Field(rest), l)) return c.IfResult(false, rest);
  const int code = TqvActionScript::ParseLocationOperator(Field(rest));
  if (code < 0) return c.IfResult(false, rest);
  const bool held = LocationCondition(c, l, rest).Test(code);
  return c.IfResult(held, rest);
}

// ---- persons --------------------------------------------------------------------------------------------

enum PersonTest {
  kBoss = 1, kBoss1 = 3, kBoss2 = 5, kPresent = 11, kGreeted = 13, kAnnounced = 15, kAnnouncedConMsg = 17,
  kIdentified = 21, kCitizen = 23, kTourist = 25, kBot = 27, kQuorvel = 29, kCitizenIdentified = 31,
  kCitizenUnidentified = 33, kFollowed = 51, kWatched = 53, kHasCaretaker = 80, kWearsCaretaker = 180,
  kWalking = 501, kWarping = 507,
};

// The rights of "Has..." and "Wears..." codes 81..89 and 181..189.
const char* const kPersonRights[] = {"EminentDomainRight", "EjectRight", "PublicSpeakerRight",  "SpecialObjectsRight",
                               "BuildRight",         "BotsRight",  "EnterRight",          "SpeakRight",
                               "SpecialCommandsRight"};

// The even codes up to 54 are the "Not" forms of the odd ones before them.
bool IsNotForm(int code) { return code <= 54 && code % 2 == 0; }

// The same person as a target of the bot (follow or watch).
bool SamePerson(const TqvAvatar& person, const TqvAvatar& target) {
  return person.GetKind() != TqvAvatarKind::None && GetAvatarKey(person) == GetAvatarKey(target) &&
         SameText(person.GetUniverse(), target.GetUniverse());
}

// The positive form of a test on the person's record.
bool PersonHolds(TqvRoBot& bot, const TqvAvatar& r, bool present, int code) {
  const std::string key = GetAvatarKey(r);
  auto right = [&](std::int32_t number, int index) {
    return bot.IsInWorld() && bot.Language && bot.Language->HasRight(number, kPersonRights[index]);
  };
  switch (code) {
    case kBoss: return bot.Owners->IsOwnerKey(key) || bot.Owners->IsTempBossKey(key);
    case kBoss1: return bot.Owners->IsOwnerKey(key);
    case kBoss2: return bot.Owners->IsTempBossKey(key);
    case kPresent: return present;
    case kGreeted: return r.WasGreeted();
    case kAnnounced: return r.WasAnnounced();
    case kAnnouncedConMsg: return r.WasConAnnounced();
    case kIdentified: return r.CitizenKnown();
    case kCitizen: return r.IsCitizen();
    case kTourist: return r.IsTourist();
    case kBot: return r.IsBot();
    case kQuorvel: return r.IsCrewBot();
    case kCitizenIdentified: return r.IsNumberedCitizen();
    case kCitizenUnidentified: return r.IsUnnumberedCitizen();
    case kFollowed: return bot.FollowMotion && SamePerson(r, bot.FollowMotion->Person());
    case kWatched: return bot.WatchTarget && SamePerson(r, *bot.WatchTarget);
    case kHasCaretaker:
      return bot.IsInWorld() && r.GetCitizen() == bot.GetOwnerCitizen() && bot.IsCaretaker();
    case kWearsCaretaker:
      return bot.GetBuildNumber() >= 28 && bot.IsInWorld() && r.GetPrivilege() == bot.GetOwnerCitizen() &&
             bot.IsCaretaker();
  }
  if (code > kHasCaretaker && code <= kHasCaretaker + 9) return right(r.GetCitizen(), code - kHasCaretaker - 1);
  if (code > kWearsCaretaker && code <= kWearsCaretaker + 9)
    return bot.GetBuildNumber() >= 28 && right(r.GetPrivilege(), code - kWearsCaretaker - 1);
  if (code >= kWalking && code <= kWarping)
    return bot.IsInWorld() && bot.GetBuildNumber() >= 47 && r.GetState() == code - kWalking;
  return false;
}

// IfPersonName (variant 0), IfPersonSession (1), IfPersonCitnum (2), IfPerson (3).
TqvFlow IfPerson(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string operand = Field(rest);
  const int code = TqvActionScript::ParsePersonOperator(Field(rest));
  if (code < 0) return c.IfResult(false, rest);
  TqvRoBot& bot = c.Bot;
  const std::string universe = bot.GetUniverseName();
  const TqvAvatar* record = nullptr;
  bool present = false;
  std::int64_t number;
  const int variant = c.Def->Variant;
  if (variant == 0) {
    record = bot.Avatars->FindByNameAny(c.Script.GetTextArg(operand), universe, present);
  } else if (variant != 3 && c.Script.GetIntegerArg(operand, number)) {
    // No person has a number beyond 32 bits.
    if (number >= INT32_MIN && number <= INT32_MAX) {
      const auto n = static_cast<std::int32_t>(number);
      if (variant == 1) {
        record = bot.Avatars->FindBySessionAny(n, universe, present);
      } else {
        record = bot.Avatars->FindByCitizen(n, universe);
        present = record != nullptr;
      }
    }
  } else if (const TqvASAvatar* person = c.Script.FindAvatarVar(operand)) {
    record = bot.Avatars->FindByKeyAny(GetAvatarKey(*person), present);
    if (!record) {
      record = person;
      present = false;
    }
  } else {
    return c.IfResult(false, rest);
  }

  const bool notForm = IsNotForm(code);
  bool held = false;
  if (record) {
    try {
      held = PersonHolds(bot, *record, present, notForm ? code - 1 : code);
    } catch (const std::bad_alloc&) {
      throw;  // the executor stops the script
    } catch (const std::exception&) {
      held = false;  // a fault fails the positive test
    }
  }
  return c.IfResult(notForm ? !held : held, rest);
}

// Greeted &P: the register marks the person's session greeted, then the
// variable takes the register's record of the person.
TqvFlow Greeted(TqvScriptCall& c) {
  TqvASAvatar* person = c.Script.FindAvatarVar(c.FirstField());
  if (!person) return TqvFlow::Next;
  TqvRoBot& bot = c.Bot;
  bot.Avatars->MarkGreeted(person->GetSession(), bot.GetUniverseName());
  bool present = false;
  if (const TqvAvatar* record = bot.Avatars->FindByKeyAny(GetAvatarKey(*person), present)) person->Assign(record);
  return TqvFlow::Next;
}

}  // namespace

void RegisterConditionCommands(TqvCommandTable& table) {
  table.Add("IfInt", IfNumber, 150, 0);
  table.Add("IfReal", IfNumber, 151, 1);
  table.Add("IfString", IfString, 152, 0);
  table.Add("IfStringExact", IfString, 153, 1);
  table.Add("IfLoc", IfLoc, 154);
  table.Add("IfDateTime", IfDateTime, 155, kFullValue);
  table.Add("IfDate", IfDateTime, 155, kCalendarDate);
  table.Add("IfTime", IfDateTime, 155, kTimeOfDay);
  table.Add("IfIsLeapYear", IfLeapYear, 156, 0);
  table.Add("IfIsNotLeapYear", IfLeapYear, 156, 1);
  table.Add("IfPersonName", IfPerson, 157, 0);
  table.Add("IfPersonSession", IfPerson, 157, 1);
  table.Add("IfPersonCitnum", IfPerson, 157, 2);
  table.Add("IfPerson", IfPerson, 157, 3);
  table.Add("Greeted", Greeted, 158);
}

}  // namespace qv
