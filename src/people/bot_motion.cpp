// The bot's own motion: the motion mode, the cyclic gesture sequence, and the
// steps the tick makes in each mode (wandering around a centre, following or
// joining a person, walking to a destination, orbiting on an ellipse), and
// places typed in the bot's language. Every step moves the target state and
// sets the state-change flag; the tick sends the state.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/geometry.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/motion_state.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "world/terrainer.h"

namespace qv {

namespace {

// A gesture sequence holds at most this many pairs; the rest is dropped and reported.
constexpr std::size_t kMaxGesturePairs = 1000;
// Seconds a follow step keeps counting as moving after each step.
constexpr double kFollowMoveSeconds = 1.5;

// Due times are compared with half a millisecond to spare, so a time computed
// as "now + seconds" is reached by a clock that moved on by exactly those seconds.
bool Reached(TDateTime now, TDateTime due) { return now >= due - 0.5 / (kSecondsPerDay * 1000); }

// The altitude held into [ground + low, ground + high]; the ceiling holds only
// when it is not below the floor (a ceiling below the floor means none).
double HoldAboveGround(double altitude, double ground, double low, double high) {
  if (high >= low && altitude > ground + high) altitude = ground + high;
  if (altitude < ground + low) altitude = ground + low;
  return altitude;
}

// The ground under the place (the highest within `cells` cells), the world's offset added.
double GroundUnder(TqvRoBot& bot, const TqvLocation& place, int cells) {
  bool known = true;
  return static_cast<double>(bot.Terrainer->MaxGroundHeight(place, bot.GetTerrainOffsetInt(), known, cells));
}

// Whole tenths 0..3599 of a heading in degrees.
std::int32_t HeadingTenths(double degrees) { return NormalizeTenths(RoundClamped32(degrees * 10)); }

bool SamePlace(const TqvLocation& a, std::int32_t ns, std::int32_t we, std::int32_t altitude, std::int32_t yaw) {
  return a.GetNS() == ns && a.GetWE() == we && a.GetAltitude() == altitude && a.GetYaw() == yaw;
}

}  // namespace

// ---- modes ------------------------------------------------------------------------------------------

void TqvRoBot::SetMotionMode(std::int32_t mode) {
  if (mode == MotionMode) return;
  MotionMode = mode;
  if (OnMotionChanged) OnMotionChanged(BotNumber);
}

bool TqvRoBot::StopMotion() {
  const bool present = StopFollowing();
  SetMotionMode(0);
  KeyMotion->ReleaseAll();
  ClearWatchTarget();
  return present;
}

bool TqvRoBot::ClampToTerrain(TqvLocation& place, bool sensing, std::int32_t maxAlt, std::int32_t minAlt) {
  if (!sensing || !IsTerrainEnabled()) return false;
  place.SetAltitudeFloat(HoldAboveGround(place.GetAltitudeFloat(), GroundUnder(*this, place, 0), minAlt, maxAlt));
  return true;
}

// ---- gesture sequences --------------------------------------------------------------------------------

void TqvRoBot::SetGestureSequence(const std::string& text) {
  TqvMotionState& m = *Motion;
  m.GestureNumbers.clear();
  m.GestureSeconds.clear();
  // Pairs past the cap are only counted, never copied.
  std::size_t total = 0;
  const std::vector<std::string> pairs = SplitTrimmedPieces(text, ',', kMaxGesturePairs, &total);
  // Said once for overlong sequences in a row (a sender repeating its
  // command), their number when a sequence within the limit comes.
  const std::string limit = IntToStr(static_cast<std::int64_t>(kMaxGesturePairs));
  if (total > kMaxGesturePairs) {
    if (m.GestureCut.Begin("cut"))
      LogTechMessage(BotName + ": a gesture sequence of " + IntToStr(static_cast<std::int64_t>(total)) +
                     " pairs was cut to its first " + limit);
  } else if (m.GestureCut.End() && m.GestureCut.Count() > 1) {
    LogTechMessage(BotName + ": " + IntToStr(m.GestureCut.Count()) +
                   " gesture sequences in a row were cut to their first " + limit);
  }
  for (const std::string& pair : pairs) {
    std::string secondsText, gestureText;
    SplitAtFirst(pair, " ", secondsText, gestureText, 1);
    // A word that is not a number counts as 0, which ends the sequence when it is reached.
    auto whole = [](std::string word) {
      double value = 0;
      return CutLeadingNumber(word, value) ? RoundClamped32(value) : 0;
    };
    m.GestureNumbers.push_back(whole(gestureText));
    m.GestureSeconds.push_back(whole(secondsText));
  }
  m.GestureIndex = 0;
  m.GestureDue = LocalNow();
  TickWork.Set(kTickGestures);
}

void TqvRoBot::StepGestureSequence() {
  if (!TickWork.Has(kTickGestures)) return;
  TqvMotionState& m = *Motion;
  if (m.GestureNumbers.empty()) {
    TickWork.Clear(kTickGestures);
    return;
  }
  const TDateTime now = LocalNow();
  if (!Reached(now, m.GestureDue)) return;
  if (m.GestureIndex >= m.GestureNumbers.size()) m.GestureIndex = 0;
  Gesture = m.GestureNumbers[m.GestureIndex];
  m.GestureDue = now + m.GestureSeconds[m.GestureIndex] / kSecondsPerDay;
  m.GestureIndex = (m.GestureIndex + 1) % m.GestureNumbers.size();
  GestureChanged = true;
  StateChangeNeeded = true;
  if (Gesture == 0) {
    // Gesture 0 closes the sequence.
    m.GestureNumbers.clear();
    m.GestureSeconds.clear();
    m.GestureIndex = 0;
    m.GestureDue = now;
  }
}

bool TqvRoBot::NormalizeGestureSequence(std::string& text) {
  std::string rest;
  for (char c : Trim(text))
    if (c != ' ' || rest.empty() || rest.back() != ' ') rest += c;
  std::string out;
  bool valid = false;
  while (!rest.empty()) {
    std::string pair, gestureText, secondsText;
    SplitAtFirst(rest, ",", rest, pair, 1);
    SplitAtFirst(pair, " ", secondsText, gestureText, 1);
    std::int32_t gesture = 0, seconds = 0;
    if (!TryStrToInt(gestureText, gesture) || gesture < 0) break;
    if (gesture == 0) {
      out += out.empty() ? "0" : ",0";
      break;
    }
    if (!TryStrToInt(secondsText, seconds) || seconds <= 0) break;
    out += (out.empty() ? "" : ",") + IntToStr(gesture) + " " + IntToStr(seconds);
    valid = true;
  }
  text = out;
  return valid;
}

// ---- wandering (mode 1) --------------------------------------------------------------------------------

void TqvRoBot::StepWander() {
  const TDateTime now = LocalNow();
  if (MotionWait > 0) {
    // One jump every MotionWait seconds.
    if (!Reached(now, MotionTimeStamp)) return;
    MotionTimeStamp = now + MotionWait / kSecondsPerDay;
  }
  KeyMotion->ReleaseAll();
  const bool jumps = MotionWait != 0;
  const double ms = GetTickElapsedMs();
  TqvLocation& bot = *TargetState;

  // Height: a random climb or drop, brought back into the band above the centre by q a step.
  double q = jumps ? std::fabs(static_cast<double>(MotionStepV)) : std::fabs(ms * MotionStepV / 1000);
  const double altitude = bot.GetAltitudeFloat();
  double z = altitude + (-q + RandomFloat() * (2 * q + 1));
  const double bottom = MotionCentre->GetAltitudeFloat();
  const double top = bottom + MotionRadiusV;
  if (z > top) {
    if (q < 1) q = 10;
    z = altitude > top ? z - q : top;
    if (z < bottom) z = bottom;
  }
  if (z < bottom) {
    if (q < 1) q = 10;
    z = altitude < bottom ? z + q : bottom;
    if (z > bottom) z = bottom;
  }

  // Heading: a random turn plus the steady shift; outside the radius roughly back to the centre.
  const double turn = jumps ? MotionAngleH : ms * MotionAngleH / 1000;
  const double shift = ms * MotionAngleShiftH / 1000;
  const double step = jumps ? MotionStepH : ms * MotionStepH / 1000;
  double heading;
  if (MotionCentre->HorizontalDistanceTo(bot) >= MotionRadiusH)
    heading = MotionCentre->BearingTo(bot) + 170 + RandomFloat() * 21;
  else
    heading = (bot.GetYawFloat() + (-turn + RandomFloat() * (2 * turn + 1)) + shift) / 10;
  heading = NormalizeDegrees(heading);

  const double radians = DegreesToRadians(heading);
  bot.SetNSFloat(bot.GetNSFloat() + step * std::cos(radians));
  bot.SetWEFloat(bot.GetWEFloat() + step * std::sin(radians));
  bot.SetYaw(HeadingTenths(heading));
  bot.SetAltitudeFloat(z);
  ClampToTerrain(bot, GetRandomTerSensing(), GetRandomTerMaxAlt(), GetRandomTerMinAlt());
  StateChangeNeeded = true;
}

// ---- following and joining (mode 2) -------------------------------------------------------------------

void TqvRoBot::StepFollow() {
  if (!FollowCatchUp) return;
  TqvMotionState& m = *Motion;
  const TqvBotMotion& follow = *FollowMotion;
  KeyMotion->ReleaseAll();
  m.FollowMoving = true;
  const bool terrain = IsTerrainEnabled() && follow.GetTerrainSensing();
  const double ms = GetTickElapsedMs();
  TqvLocation& bot = *TargetState;
  const TqvLocation& destination = *MotionDestination;
  const double level = follow.GetLevel();

  double h1 = destination.GetNSFloat() - bot.GetNSFloat();
  double h2 = destination.GetWEFloat() - bot.GetWEFloat();
  double v = destination.GetAltitudeFloat() + level - bot.GetAltitudeFloat();
  double remaining = 0, horizRemaining = 0;
  double azimuth = TenthsFToRadians(bot.GetYawFloat());
  double step = ms * follow.GetStep() / 1000;
  if (follow.GetFollowKind() == 1) {
    // Join: the point at the distance from the person, at its heading plus the angle.
    const double offsetAngle = TenthsFToRadians(destination.GetYawFloat() + follow.GetAngle());
    double o1 = 0, o2 = 0;
    RectFromPolar(o1, o2, offsetAngle, follow.GetDistance());
    const double toPoint = std::sqrt((h1 + o1) * (h1 + o1) + (h2 + o2) * (h2 + o2) + v * v);
    if (follow.GetHurry() != 0 && toPoint >= 500) step = -1;
    ApproachStepWithOffset(h1, h2, v, step, remaining, horizRemaining, azimuth, offsetAngle, follow.GetDistance());
  } else {
    if (follow.GetHurry() != 0) step = -1;
    ApproachStep(h1, h2, v, step, remaining, horizRemaining, azimuth, follow.GetDistance());
  }
  m.FollowDistance = RoundClamped32(remaining);

  const TDateTime now = LocalNow();
  if ((terrain ? horizRemaining : remaining) > kArrivedUnits) {
    m.FollowMoveUntil = std::max(m.FollowMoveUntil, now + kFollowMoveSeconds / kSecondsPerDay);
    bot.MoveBy(h1, h2, v);
    bot.SetYawFloat(RadiansToTenthsF(azimuth));
    ClampToTerrain(bot, terrain, follow.GetTerrainMaxAlt(), follow.GetTerrainMinAlt());
    StateChangeNeeded = true;
    return;
  }
  if (!Reached(now, m.FollowMoveUntil)) return;

  // Arrived: settle, take the facing, and tell the script.
  FollowCatchUp = false;
  const std::int32_t ns = bot.GetNS(), we = bot.GetWE(), altitude = bot.GetAltitude(), yaw = bot.GetYaw();
  if (follow.GetDistance() < 1) {
    bot.SetNSFloat(destination.GetNSFloat());
    bot.SetWEFloat(destination.GetWEFloat());
  }
  if (!ClampToTerrain(bot, terrain, follow.GetTerrainMaxAlt(), follow.GetTerrainMinAlt()))
    bot.SetAltitudeFloat(destination.GetAltitudeFloat() + level);
  if (follow.GetFacingMode() == 1) {
    const TqvAvatar* watched = Avatars->FindByKey(GetAvatarKey(*WatchTarget));
    if (watched != nullptr)
      bot.SetYawFloat(bot.YawTowards(*watched) + (WatchTarget->GetLookAway() ? 1800 : 0));
  } else if (follow.GetFacingMode() == 2) {
    const std::int32_t angle = NormalizeTenths(follow.GetAngle());
    const std::int32_t facing = follow.GetFacing();
    const std::int32_t heading = destination.GetYaw();
    if (angle >= 1 && angle <= 1799)
      bot.SetYaw(NormalizeTenths(heading + facing));
    else if (angle == 0 || angle == 1800)
      bot.SetYaw(NormalizeTenths(std::abs(facing) < 900 ? heading : heading + 1800));
    else
      bot.SetYaw(NormalizeTenths(heading - facing));
  }
  if (!SamePlace(bot, ns, we, altitude, yaw)) StateChangeNeeded = true;
  if (m.StopOnArrival) {
    StopFollowing();
    m.FollowMoving = false;
  }
  if (ActionScript) {
    ActionScript->EventResult = 0;
    PlayScript(kEventOnJoinComplete);
  }
}

// ---- walking (mode 4) -------------------------------------------------------------------------------------

void TqvRoBot::StepWalk() {
  TqvMotionState& m = *Motion;
  TqvLocation& bot = *TargetState;
  const TqvLocation& destination = *MotionDestination;
  const double level = FollowMotion->GetLevel();
  const double step = GetTickElapsedMs() * static_cast<double>(m.WalkSpeed) / 1000;
  const bool terrain = IsTerrainEnabled() && GetWalkTerSensing();
  const std::int32_t low = GetWalkTerMinAlt(), high = GetWalkTerMaxAlt();

  double h1 = destination.GetNSFloat() - bot.GetNSFloat();
  double h2 = destination.GetWEFloat() - bot.GetWEFloat();
  double v = destination.GetAltitudeFloat() + level - bot.GetAltitudeFloat();
  const double horizontal = std::sqrt(h1 * h1 + h2 * h2);
  if (terrain) {
    // A probe one step ahead on the ground shows where this step ends.
    TqvLocation& probe = *MotionProbe;
    probe.Assign(&bot);
    if (horizontal > kArrivedUnits) {
      probe.SetYawFloat(probe.YawTowards(destination));
      probe.MoveAlongHeading(std::min(step, horizontal) / 100, 0, 0);
    }
    ClampToTerrain(probe, terrain, high, low);
    h1 = probe.GetNSFloat() - bot.GetNSFloat();
    h2 = probe.GetWEFloat() - bot.GetWEFloat();
    v = probe.GetAltitudeFloat() - bot.GetAltitudeFloat();
  }
  double taken = step, remaining = 0;
  double azimuth = TenthsFToRadians(bot.GetYawFloat());
  ApproachStepShort(h1, h2, v, taken, remaining, azimuth, 0);
  bot.MoveBy(h1, h2, v);
  StateChangeNeeded = true;
  if (horizontal > kArrivedUnits) {
    bot.SetYawFloat(RadiansToTenthsF(azimuth));
    ClampToTerrain(bot, terrain, high, low);
    return;
  }

  // Arrived.
  bot.SetAltitudeFloat(destination.GetAltitudeFloat() + level);
  if (bot.HorizontalDistanceTo(destination) < 1) {
    bot.SetNSFloat(destination.GetNSFloat());
    bot.SetWEFloat(destination.GetWEFloat());
  }
  ClampToTerrain(bot, terrain, high, low);
  SetMotionMode(0);
  SetWalkTerSensing(false);
  if (ActionScript) {
    ActionScript->EventText = m.WalkLabel;
    ActionScript->EventResult = 0;
    PlayScript(kEventOnWalkComplete);
  }
}

// ---- the blimp (mode 3) -------------------------------------------------------------------------------------

void TqvRoBot::StartBlimp() {
  KeyMotion->ReleaseAll();
  FollowCatchUp = false;
  if (!IsInWorld()) return;
  SetBlimpRadius1(std::abs(GetBlimpRadius1()));
  SetBlimpRadius2(std::abs(GetBlimpRadius2()));
  if (GetBlimpRadius2() > GetBlimpRadius1()) {
    const std::int32_t larger = GetBlimpRadius2();
    SetBlimpRadius2(GetBlimpRadius1());
    SetBlimpRadius1(larger);
  }
  const double major = GetBlimpRadius1(), minor = GetBlimpRadius2();
  if (!BlimpCentre->PlaceEllipseFoci(BlimpFocus1.get(), BlimpFocus2.get(), major, minor) ||
      GetBlimpStep() >= 2 * minor) {
    // No course: a step that would cross the narrow side in one go, or no ellipse.
    if (MotionMode == 3) SetMotionMode(0);
    return;
  }
  TqvLocation& guide = *MotionDestination;
  guide.Assign(TargetState.get());
  guide.SetAltitudeFloat(BlimpCentre->GetAltitudeFloat());
  // Off the centre, the projection starts on the minor axis, which lies on the ellipse.
  guide.ProjectOntoEllipse(BlimpCentre.get(), BlimpFocus1.get(), BlimpFocus2.get(), major, minor / 100);
  SetMotionMode(3);
}

void TqvRoBot::StepBlimp() {
  TqvLocation& bot = *TargetState;
  TqvLocation& guide = *MotionDestination;
  TqvLocation& probe = *MotionProbe;
  const double major = GetBlimpRadius1(), minor = GetBlimpRadius2();
  guide.ProjectOntoEllipse(BlimpCentre.get(), BlimpFocus1.get(), BlimpFocus2.get(), major, minor / 100);
  guide.SetAltitudeFloat(BlimpCentre->GetAltitudeFloat());
  if (IsTerrainEnabled() && GetBlimpTerSensing()) {
    const double ground = GroundUnder(*this, bot, GetBlimpTerCells());
    const double low = GetBlimpTerMinAlt(), high = GetBlimpTerMaxAlt();
    guide.SetAltitudeFloat(HoldAboveGround(guide.GetAltitudeFloat(), ground, low, high));
    if (GetBlimpTerCells() == 0) bot.SetAltitudeFloat(HoldAboveGround(bot.GetAltitudeFloat(), ground, low, high));
  }
  // Steer at a point the guide distance ahead, towards the orbit point.
  probe.Assign(&guide);
  guide.CopyPosition(&bot, false);
  guide.SetAltitudeFloat(probe.GetAltitudeFloat());
  guide.SetYawFloat(guide.YawTowards(probe));
  guide.MoveAlongHeading(GetBlimpGuideDistance() / 100.0, 0, 0);
  bot.StepTowards(guide, GetBlimpStep(), GetTickElapsedMs());
  // Next tick's orbit point: one step along the orbit from where the bot is now.
  guide.CopyPosition(&bot, false);
  guide.SetYawFloat(guide.YawTowards(*BlimpCentre) + (GetBlimpClockwise() ? 900 : -900));
  guide.MoveAlongHeading(GetBlimpStep() / 100.0, 0, 0);
  StateChangeNeeded = true;
}

// ---- places typed in the bot's language ------------------------------------------------------------------

bool TqvRoBot::ParseLocation(std::string& text, TqvLocation& location) {
  const std::string north = Language->GetText("AwN"), south = Language->GetText("AwS");
  const std::string west = Language->GetText("AwW"), east = Language->GetText("AwE");
  // A letter the dialect does not give matches nothing.
  auto is = [](const std::string& suffix, const std::string& letter) {
    return !letter.empty() && suffix == UpperCase(letter);
  };
  enum { kNS, kWE, kAltitude, kYaw, kWorld, kItems };
  bool found[kItems] = {};
  std::int32_t values[kItems] = {};
  std::string world;
  for (const std::string& word : SplitTrimmedPieces(text, ' ')) {
    std::string rest = word;
    double number = 0;
    int item = kItems;
    std::int32_t value = 0;
    if (CutLeadingNumber(rest, number)) {
      const std::string suffix = UpperCase(rest);
      if (is(suffix, north) || is(suffix, south)) {
        item = kNS;
        value = RoundClamped32(std::fabs(number * 1000));
        if (is(suffix, south)) value = -value;
      } else if (is(suffix, west) || is(suffix, east)) {
        item = kWE;
        value = RoundClamped32(std::fabs(number * 1000));
        if (is(suffix, east)) value = -value;
      } else if (suffix == "A") {
        item = kAltitude;
        value = RoundClamped32(number * 100);
      } else if (suffix.empty() || suffix == "\xB0") {
        item = kYaw;
        value = NormalizeTenths(RoundClamped32(number * 10));
      } else {
        continue;
      }
    } else {
      world = Trim(word);
      if (world.empty()) continue;
      item = kWorld;
    }
    if (found[item]) return false;
    found[item] = true;
    values[item] = value;
  }
  if (std::none_of(std::begin(found), std::end(found), [](bool f) { return f; })) return false;

  if (found[kNS]) location.SetNS(values[kNS]);
  if (found[kWE]) location.SetWE(values[kWE]);
  if (found[kAltitude]) location.SetAltitude(values[kAltitude]);
  if (found[kYaw]) location.SetYaw(values[kYaw]);
  if (found[kWorld]) location.SetWorld(world);
  const std::int32_t ns = location.GetNS(), we = location.GetWE();
  text = Trim(FormatFloat("#######0.000", std::fabs(ns / 1000.0)) + (ns < 0 ? south : north) + " " +
              FormatFloat("#######0.000", std::fabs(we / 1000.0)) + (we < 0 ? east : west) + " " +
              FormatFloat("#######0.00a ", location.GetAltitude() / 100.0) +
              FormatFloat("###0.0\xB0 ", location.GetYaw() / 10.0) + location.World);
  return true;
}

}  // namespace qv
