// Location commands: read the place of the running bot, of a crew bot or of
// any location into location, text and number variables; turn, move, clear
// and average location variables; read warp texts; and start the citizen and
// address look-ups whose answers come back as script events. None of them
// moves the bot, and none reports anything: a target of the wrong kind or a
// source that cannot be read leaves every variable as it was.
//
// Numbers exchanged with scripts are metres and degrees; locations keep
// hundredths of a metre and tenths of a degree.
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/text.h"
#include "people/session_registers.h"
#include "script/action_script.h"
#include "script/script_commands.h"
#include "script/script_values.h"

namespace qv {

namespace {

// R of a value of units: a value R cannot take is the run's fault; beyond 32
// bits it is held at the ends, as positions are.
std::int32_t RoundUnits(double value) {
  const std::int64_t r = Round(value);
  if (r > INT32_MAX) return INT32_MAX;
  if (r < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(r);
}

// Where a command's optional source points. Each reader tries one kind and
// tells whether the source is of that kind; the caller tries them in the
// command's own order.
class LocationSource {
 public:
  enum Kind { kUnread, kRunningBot, kCrewBot, kVariable, kOperand };

  LocationSource(TqvScriptCall& c, const std::string& text) : c_(c), text_(Trim(text)) {}

  // No source: the running bot.
  bool None() {
    if (!text_.empty()) return false;
    TakeBot(c_.Bot, kRunningBot);
    return true;
  }
  // An integer: the bot in that slot, counted from 1; outside the slots the
  // running bot. An empty slot counts as read but leaves EmptySlot() set.
  bool BotNumber() {
    std::int64_t n;
    if (!c_.Script.GetIntegerArg(text_, n)) return false;
    TqvRoBot* bot = &c_.Bot;
    const TqvBotCentral* central = c_.Bot.Facilities;
    if (central && n >= 1 && n <= central->SlotCount()) bot = central->BotBySlot(static_cast<int>(n - 1));
    if (!bot) {
      emptySlot_ = true;
      return true;
    }
    TakeBot(*bot, kCrewBot);
    return true;
  }
  // A location variable ("@", "&" or "~").
  bool Variable() {
    const TqvLocation* var = c_.Script.GetLocationVar(text_);
    if (!var) return false;
    place_.CopyPosition(var, true);
    kind_ = kVariable;
    return true;
  }
  // A location variable or coordinate text, optionally with ":" and a world.
  bool Operand() {
    if (!c_.Script.ResolveLocation(text_, place_)) return false;
    kind_ = kOperand;
    return true;
  }
  // A number of metres or degrees.
  bool Number(double& value) const { return c_.Script.GetNumberArg(text_, value); }

  // Read, and not an empty slot.
  bool Usable() const { return kind_ != kUnread && !emptySlot_; }
  Kind GetKind() const { return kind_; }
  const TqvLocation& Place() const { return place_; }
  const std::string& Text() const { return text_; }

 private:
  void TakeBot(const TqvRoBot& bot, Kind kind) {
    place_.CopyPosition(bot.TargetState.get(), true);
    kind_ = kind;
  }

  TqvScriptCall& c_;
  std::string text_;
  TqvLocation place_{kWithDoubles};
  Kind kind_ = kUnread;
  bool emptySlot_ = false;
};

// ---- positions ------------------------------------------------------------------------------------

enum PositionWord { kGetLocation, kGetPosition, kGetCoords, kGetRotations };

// GetLocation, GetPosition, GetCoords, GetRotations (code 50).
TqvFlow GetPosition(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Word(rest);
  TqvLocation* loc = c.Script.GetLocationVar(target);
  if (!loc && !c.Script.IsTextVar(target)) return TqvFlow::Next;
  LocationSource s(c, rest);
  if (!(s.None() || s.BotNumber() || s.Operand()) || !s.Usable()) return TqvFlow::Next;
  const TqvLocation& p = s.Place();
  const int word = c.Def->Variant;

  if (loc) {
    switch (word) {
      case kGetLocation: loc->CopyPosition(&p, true); break;
      case kGetPosition: loc->CopyPosition(&p, false); break;
      case kGetCoords:
        loc->SetNSFloat(p.GetNSFloat());
        loc->SetWEFloat(p.GetWEFloat());
        loc->SetAltitudeFloat(p.GetAltitudeFloat());
        break;
      default:
        loc->SetYawFloat(p.GetYawFloat());
        loc->SetTiltFloat(p.GetTiltFloat());
        loc->SetRollFloat(p.GetRollFloat());
        break;
    }
    return TqvFlow::Next;
  }
  // A bot's place is shown in the standard form, an operand's in the automatic one.
  const bool ofBot = s.GetKind() != LocationSource::kOperand;
  std::string text;
  switch (word) {
    case kGetLocation: text = (ofBot ? p.FormatCoords() : p.FormatCoordsAuto()) + " " + p.World; break;
    case kGetPosition: text = ofBot ? p.FormatCoords() : p.FormatCoordsAuto(); break;
    case kGetCoords: text = p.FormatPosition(); break;
    default: text = s.GetKind() == LocationSource::kCrewBot ? p.FormatYaw() : p.FormatRotationsAuto(); break;
  }
  c.Script.SetAlphaVar(target, text);
  return TqvFlow::Next;
}

enum LocationComponent { kNS, kWE, kAltitude, kYaw, kTilt, kRoll };

bool IsAngle(int component) { return component >= kYaw; }

double ComponentOf(const TqvLocation& p, int component) {
  switch (component) {
    case kNS: return p.GetNS();
    case kWE: return p.GetWE();
    case kAltitude: return p.GetAltitude();
    case kYaw: return p.GetYaw();
    case kTilt: return p.GetTilt();
    default: return p.GetRoll();
  }
}

// Copies one component, keeping the fractions a location with doubles has.
void CopyComponent(TqvLocation& to, const TqvLocation& from, int component) {
  switch (component) {
    case kNS: to.SetNSFloat(from.GetNSFloat()); break;
    case kWE: to.SetWEFloat(from.GetWEFloat()); break;
    case kAltitude: to.SetAltitudeFloat(from.GetAltitudeFloat()); break;
    case kYaw: to.SetYawFloat(from.GetYawFloat()); break;
    case kTilt: to.SetTiltFloat(from.GetTiltFloat()); break;
    default: to.SetRollFloat(from.GetRollFloat()); break;
  }
}

// A number of metres or degrees written into one component.
void SetComponent(TqvLocation& to, double value, int component) {
  const std::int32_t units = IsAngle(component) ? RoundUnits(NormalizeDegrees(value) * 10) : RoundUnits(value * 100);
  switch (component) {
    case kNS: to.SetNS(units); break;
    case kWE: to.SetWE(units); break;
    case kAltitude: to.SetAltitude(units); break;
    case kYaw: to.SetYaw(units); break;
    case kTilt: to.SetTilt(units); break;
    default: to.SetRoll(units); break;
  }
}

// GetNS, GetWE, GetAltitude, GetRotation/GetYaw, GetTilt/GetPitch, GetRoll (code 51).
TqvFlow GetLocationComponent(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Word(rest);
  const int component = c.Def->Variant;
  LocationSource s(c, rest);
  if (TqvLocation* loc = c.Script.GetLocationVar(target)) {
    // Into a location a number is a value, never a bot number.
    double value;
    if (s.None() || s.Variable()) {
      CopyComponent(*loc, s.Place(), component);
    } else if (s.Number(value)) {
      SetComponent(*loc, value, component);
    } else if (s.Operand()) {
      CopyComponent(*loc, s.Place(), component);
    }
    return TqvFlow::Next;
  }
  if (!c.Script.IsNumVar(target)) return TqvFlow::Next;
  if (!(s.None() || s.BotNumber() || s.Operand()) || !s.Usable()) return TqvFlow::Next;
  c.Script.SetNumVar(target, ComponentOf(s.Place(), component) / (IsAngle(component) ? 10 : 100));
  return TqvFlow::Next;
}

// GetWorld (code 56): the target and the source are fields.
TqvFlow GetWorld(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Field(rest);
  TqvLocation* loc = c.Script.GetLocationVar(target);
  if (!loc && !c.Script.IsTextVar(target)) return TqvFlow::Next;
  LocationSource s(c, Field(rest));
  std::string world;
  if (s.None() || s.BotNumber() || s.Operand()) {
    if (!s.Usable()) return TqvFlow::Next;
    world = s.Place().World;
  } else {
    // A text without coordinates: its first word.
    std::string words = c.Script.GetTextArg(s.Text()), tail;
    SplitAtFirst(words, " ", tail, world, 1);
  }
  if (loc) {
    loc->SetWorld(world);
  } else {
    c.Script.SetAlphaVar(target, world);
  }
  return TqvFlow::Next;
}

// GetCellNS (variant 0) and GetCellWE (1): the 10-metre cell of a place.
TqvFlow GetCell(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Word(rest);
  if (!c.Script.IsNumVar(target)) return TqvFlow::Next;
  LocationSource s(c, rest);
  if (!(s.None() || s.BotNumber() || s.Variable()) || !s.Usable()) return TqvFlow::Next;
  c.Script.SetNumVarInt(target, c.Def->Variant == 0 ? s.Place().GetCellNS() : s.Place().GetCellWE());
  return TqvFlow::Next;
}

TqvFlow GetTeleport(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Word(rest);
  if (!c.Script.IsTextVar(target)) return TqvFlow::Next;
  LocationSource s(c, rest);
  if (!(s.None() || s.BotNumber() || s.Operand()) || !s.Usable()) return TqvFlow::Next;
  c.Script.SetAlphaVar(target, s.Place().FormatTeleport());
  return TqvFlow::Next;
}

// ---- changing location variables ------------------------------------------------------------------

// LocClear (variant 0): the variable's own clear, which empties an avatar or
// object record entirely; LocClearRotations (1).
TqvFlow LocClear(TqvScriptCall& c) {
  TqvLocation* loc = c.Script.GetLocationVar(Trim(c.Args));
  if (!loc) return TqvFlow::Next;
  if (c.Def->Variant == 0) {
    loc->Clear();
  } else {
    loc->SetYaw(0);
    loc->SetTilt(0);
    loc->SetRoll(0);
  }
  return TqvFlow::Next;
}

// What each word of the turn family does with a number (the axis it turns
// by) and with a location variable (whether it faces it, looks at it).
struct TurnWord {
  const char* word;
  char byAxis;  // 'y', 't', 'r', or 0 for none
  bool faceYaw;
  bool faceTilt;
};

constexpr TurnWord kTurnWords[] = {
    {"LocTurn", 'y', true, false},      {"LocYawBy", 'y', false, false},     {"LocYawTo", 0, true, false},
    {"LocTiltBy", 't', false, false},   {"LocTiltTo", 0, false, true},       {"LocPitchBy", 't', false, false},
    {"LocPitchTo", 0, false, true},     {"LocYawTiltTo", 0, true, true},     {"LocYawPitchTo", 0, true, true},
    {"LocRollBy", 'r', false, false},
};

// The turn family (code 61): a number is tried before a location variable.
TqvFlow LocTurn(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvLocation* loc = c.Script.GetLocationVar(Word(rest));
  if (!loc) return TqvFlow::Next;
  const TurnWord& w = kTurnWords[c.Def->Variant];
  const std::string x = Word(rest);
  double degrees;
  if (c.Script.GetNumberArg(x, degrees)) {
    switch (w.byAxis) {
      case 'y': loc->SetYawFloat(loc->GetYawFloat() + degrees * 10); break;
      case 't': loc->SetTiltFloat(loc->GetTiltFloat() + degrees * 10); break;
      case 'r': loc->SetRollFloat(loc->GetRollFloat() + degrees * 10); break;
    }
  } else if (const TqvLocation* other = c.Script.GetLocationVar(x)) {
    const double yaw = loc->YawTowards(*other);
    const std::int32_t tilt = loc->TiltTowards(*other);
    if (w.faceYaw) loc->SetYawFloat(yaw);
    if (w.faceTilt) loc->SetTilt(tilt);
  }
  return TqvFlow::Next;
}

// LocMove3D (variant 0) D B E and LocMoveZXY (1) N W A; a missing or
// unreadable number counts as 0.
TqvFlow LocMove(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvLocation* loc = c.Script.GetLocationVar(Word(rest));
  if (!loc) return TqvFlow::Next;
  double v[3] = {0, 0, 0};
  for (double& value : v)
    if (!c.Script.GetNumberArg(Word(rest), value)) value = 0;
  if (c.Def->Variant == 0) {
    loc->MoveAlongHeading(v[0], v[1], v[2]);
  } else {
    loc->MoveBy(v[0] * 100, v[1] * 100, v[2] * 100);
  }
  return TqvFlow::Next;
}

// GetWarpString @l source: position and yaw always, tilt and roll only when
// the source has either, the world when it names one.
TqvFlow GetWarpString(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvLocation* loc = c.Script.GetLocationVar(Word(rest));
  if (!loc) return TqvFlow::Next;
  LocationSource s(c, rest);
  if (!s.Operand()) return TqvFlow::Next;
  const TqvLocation& p = s.Place();
  for (int component : {kNS, kWE, kAltitude, kYaw}) CopyComponent(*loc, p, component);
  if (p.GetTilt() != 0 || p.GetRoll() != 0) {
    CopyComponent(*loc, p, kTilt);
    CopyComponent(*loc, p, kRoll);
  }
  if (!p.World.empty()) loc->SetWorld(p.World);
  return TqvFlow::Next;
}

// LocMidPoint @l P1 P2 ...: the plain mean of the positions and of the yaws
// (not a circular mean: 3590 and 10 give 1800); tilt, roll and world stay.
TqvFlow LocMidPoint(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvLocation* loc = c.Script.GetLocationVar(Field(rest));
  if (!loc) return TqvFlow::Next;
  double ns = 0, we = 0, altitude = 0, yaw = 0;
  int n = 0;
  for (;;) {
    const std::string field = Field(rest);
    TqvLocation p(kWithDoubles);
    if (field.empty() || !c.Script.ResolveLocation(field, p)) break;
    ns += p.GetNS();
    we += p.GetWE();
    altitude += p.GetAltitude();
    yaw += p.GetYaw();
    ++n;
  }
  if (n == 0) return TqvFlow::Next;
  loc->SetNS(RoundUnits(ns / n));
  loc->SetWE(RoundUnits(we / n));
  loc->SetAltitude(RoundUnits(altitude / n));
  loc->SetYaw(RoundUnits(yaw / n));
  return TqvFlow::Next;
}

// ---- citizen and address look-ups --------------------------------------------------------------------

// GetCitizenAttributes A B: "$" fields take the last answer's name, "%" fields its number.
TqvFlow GetCitizenAttributes(TqvScriptCall& c) {
  std::string rest = c.Args;
  for (int i = 0; i < 2; ++i) {
    const std::string field = Field(rest);
    if (c.Script.IsTextVar(field)) {
      c.Script.SetAlphaVar(field, c.Script.EventName);
    } else if (c.Script.IsNumVar(field)) {
      c.Script.SetNumVarInt(field, c.Script.EventCitizen);
    }
  }
  return TqvFlow::Next;
}

// Queues a citizen look-up for this bot and its universe; the answer runs
// OnCitizenAttributesEvent. The queue is the crew's, shared with the chat's
// look-ups, and takes no more from a script than from the chat: a script
// asking in a loop would otherwise grow it without end.
void QueueScriptCitizenLookup(TqvScriptCall& c, const std::string& name, std::int32_t citizen) {
  TqvRoBot& bot = c.Bot;
  if (!bot.IsLoggedIn() || !bot.Facilities) return;
  if (bot.Facilities->CitizenQueueFull()) {
    if (!c.Script.CitizenQueueFullReported)
      c.Script.ReportLimit("the citizen look-up of " + (name.empty() ? IntToStr(citizen) : QuotedForReport(name)) +
                           " is not queued, " + IntToStr(kMaxWaitingCitizenLookups) + " look-ups are waiting" +
                           c.ErrorInLine());
    c.Script.CitizenQueueFullReported = true;
    return;
  }
  c.Script.CitizenQueueFullReported = false;
  auto request =
      std::make_unique<TqvCitnumRequest>(bot.BotNumber, bot.GetUniverseName(), name, citizen, 0, "", "action_script");
  bot.Facilities->QueueCitizenRequest(request);
}

TqvFlow QueryCitnum(TqvScriptCall& c) {
  const std::string name = c.Script.GetTextArg(c.FirstField());
  if (!name.empty()) QueueScriptCitizenLookup(c, name, 0);
  return TqvFlow::Next;
}

TqvFlow QueryCitname(TqvScriptCall& c) {
  std::int64_t n;
  if (c.Script.GetIntegerArg(c.FirstField(), n) && n >= 1 && n <= INT32_MAX)
    QueueScriptCitizenLookup(c, "", static_cast<std::int32_t>(n));
  return TqvFlow::Next;
}

// QueryAddress &P: the answer runs OnAddressEvent.
TqvFlow QueryAddress(TqvScriptCall& c) {
  const TqvASAvatar* person = c.Script.FindAvatarVar(c.FirstField());
  if (person && c.Bot.IsInWorld()) c.Bot.QueryAddress(person);
  return TqvFlow::Next;
}

}  // namespace

void RegisterLocationCommands(TqvCommandTable& table) {
  table.Add("GetLocation", GetPosition, 50, kGetLocation);
  table.Add("GetPosition", GetPosition, 50, kGetPosition);
  table.Add("GetCoords", GetPosition, 50, kGetCoords);
  table.Add("GetRotations", GetPosition, 50, kGetRotations);
  table.Add("GetNS", GetLocationComponent, 51, kNS);
  table.Add("GetWE", GetLocationComponent, 51, kWE);
  table.Add("GetAltitude", GetLocationComponent, 51, kAltitude);
  table.Add("GetRotation", GetLocationComponent, 51, kYaw);
  table.Add("GetYaw", GetLocationComponent, 51, kYaw);
  table.Add("GetTilt", GetLocationComponent, 51, kTilt);
  table.Add("GetPitch", GetLocationComponent, 51, kTilt);
  table.Add("GetRoll", GetLocationComponent, 51, kRoll);
  table.Add("GetWorld", GetWorld, 56);
  table.Add("GetCellNS", GetCell, 57, 0);
  table.Add("GetCellWE", GetCell, 58, 1);
  table.Add("GetTeleport", GetTeleport, 59);
  table.Add("LocClear", LocClear, 60, 0);
  table.Add("LocClearRotations", LocClear, 60, 1);
  for (int i = 0; i < static_cast<int>(std::size(kTurnWords)); ++i) table.Add(kTurnWords[i].word, LocTurn, 61, i);
  table.Add("LocMove3D", LocMove, 62, 0);
  table.Add("LocMoveZXY", LocMove, 62, 1);
  table.Add("GetWarpString", GetWarpString, 63);
  table.Add("LocMidPoint", LocMidPoint, 64);
  table.Add("GetCitizenAttributes", GetCitizenAttributes, 65);
  table.Add("QueryCitnum", QueryCitnum, 66);
  table.Add("QueryCitname", QueryCitname, 67);
  table.Add("QueryAddress", QueryAddress, 68);
}

}  // namespace qv
