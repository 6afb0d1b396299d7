// Motion modes: the commands that switch the bot into random motion (mode 1),
// following or joining a person (mode 2) or a blimp flight (mode 3), set the
// parameters of those motions, and set the person the bot watches. The
// parameters are the bot's own (its settings and the owners' chat commands
// change the same values); a running mode takes a change at once. The random
// and blimp terrain values also have a copy in the script, forwarded to the
// bot only while their mode runs.
//
// Lengths are read in metres (kept in hundredths), angles in degrees (kept in
// tenths), waits in seconds.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/location.h"
#include "core/text.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/owner_register.h"
#include "script/action_script.h"
#include "script/bot_command_args.h"
#include "script/script_commands.h"
#include "script/script_values.h"

namespace qv {

namespace {

constexpr std::int32_t kRandomMode = 1;
constexpr std::int32_t kFollowMode = 2;
constexpr std::int32_t kBlimpMode = 3;

// The first field as a number; false when it is none.
bool FieldNumber(TqvScriptCall& c, double& value) { return c.Script.GetNumberArg(c.FirstField(), value); }
// The first blank-separated word as a number.
bool WordNumber(TqvScriptCall& c, double& value) { return c.Script.GetNumberArg(c.FirstWord(), value); }

// ---- random motion -----------------------------------------------------------------------------

TqvFlow RandomMove(TqvScriptCall& c) {
  // The bot keeps the random terrain values it has: the script's copies are not handed over.
  c.Bot.SetMotionMode(kRandomMode);
  return TqvFlow::Yield;
}

enum RandomParameter { kHAngle, kHShift, kHStep, kHRadius, kVHeight, kVStep, kWait };

// RandomHAngle, RandomHShift (degrees), RandomHStep, RandomHRadius,
// RandomVHeight, RandomVStep (metres), RandomWait (seconds).
TqvFlow SetRandomParameter(TqvScriptCall& c) {
  double value = 0;
  if (!FieldNumber(c, value)) return TqvFlow::Next;
  TqvRoBot& bot = c.Bot;
  switch (c.Def->Variant) {
    case kHAngle: bot.MotionAngleH = ScriptRound32(value, 10); break;
    case kHShift: bot.MotionAngleShiftH = ScriptRound32(value, 10); break;
    case kHStep: bot.MotionStepH = ScriptRound32(value, 100); break;
    case kHRadius: bot.MotionRadiusH = ScriptRound32(value, 100); break;
    case kVHeight: bot.MotionRadiusV = ScriptRound32(value, 100); break;
    case kVStep: bot.MotionStepV = ScriptRound32(value, 100); break;
    default: bot.MotionWait = ScriptRound32(value, 1); break;
  }
  return TqvFlow::Next;
}

// RandomCentre, RandomCenter (variant 0); BlimpCentre, BlimpCenter (1): all
// six values of the location, its world ignored.
TqvFlow SetCentre(TqvScriptCall& c) {
  TqvLocation place(kWithDoubles);
  if (!c.Script.ResolveLocation(c.FirstField(), place)) return TqvFlow::Next;
  (c.Def->Variant == 0 ? c.Bot.MotionCentre : c.Bot.BlimpCentre)->CopyPosition(&place, false);
  return TqvFlow::Next;
}

// ---- terrain copies of the random and blimp motions ----------------------------------------------

enum TerrainValue { kSensing, kMaxAlt, kMinAlt, kCells };

struct TerrainCopy {
  std::int32_t mode;  // the mode whose running motion takes the value too
  bool TqvScriptSettings::*sensing;
  int TqvScriptSettings::*maxAlt;
  int TqvScriptSettings::*minAlt;
  void (TqvRoBot::*setSensing)(bool);
  void (TqvRoBot::*setMaxAlt)(std::int32_t);
  void (TqvRoBot::*setMinAlt)(std::int32_t);
};

constexpr TerrainCopy kRandomTerrain{kRandomMode,
                                     &TqvScriptSettings::RandomTerSensing,
                                     &TqvScriptSettings::RandomTerMaxAlt,
                                     &TqvScriptSettings::RandomTerMinAlt,
                                     &TqvRoBot::SetRandomTerSensing,
                                     &TqvRoBot::SetRandomTerMaxAlt,
                                     &TqvRoBot::SetRandomTerMinAlt};
constexpr TerrainCopy kBlimpTerrain{kBlimpMode,
                                    &TqvScriptSettings::BlimpTerSensing,
                                    &TqvScriptSettings::BlimpTerMaxAlt,
                                    &TqvScriptSettings::BlimpTerMinAlt,
                                    &TqvRoBot::SetBlimpTerSensing,
                                    &TqvRoBot::SetBlimpTerMaxAlt,
                                    &TqvRoBot::SetBlimpTerMinAlt};

// The script's copy takes the value; the bot too while the copy's mode runs.
TqvFlow SetTerrainCopy(TqvScriptCall& c, const TerrainCopy& copy) {
  TqvScriptSettings& set = c.Script.Settings;
  TqvRoBot& bot = c.Bot;
  const bool running = bot.MotionMode == copy.mode;
  const std::string field = c.FirstField();
  const int value = c.Def->Variant;
  if (value == kSensing) {
    bool on = false;
    if (!ScriptOnOff(c.Script, field, on)) return TqvFlow::Next;
    set.*copy.sensing = on;
    if (running) (bot.*copy.setSensing)(on);
    return TqvFlow::Next;
  }
  if (value == kCells) {
    std::int64_t cells = 0;
    if (!c.Script.GetIntegerArg(field, cells)) return TqvFlow::Next;
    set.BlimpTerCells = static_cast<int>(std::clamp<std::int64_t>(cells, 0, std::numeric_limits<std::int32_t>::max()));
    if (running) bot.SetBlimpTerCells(set.BlimpTerCells);
    return TqvFlow::Next;
  }
  double metres = 0;
  if (!c.Script.GetNumberArg(field, metres)) return TqvFlow::Next;
  const std::int32_t units = ScriptRound32(metres, 100);
  if (value == kMaxAlt) {
    set.*copy.maxAlt = units;
    if (running) (bot.*copy.setMaxAlt)(units);
  } else {
    set.*copy.minAlt = units;
    if (running) (bot.*copy.setMinAlt)(units);
  }
  return TqvFlow::Next;
}

TqvFlow SetRandomTerrain(TqvScriptCall& c) { return SetTerrainCopy(c, kRandomTerrain); }
TqvFlow SetBlimpTerrain(TqvScriptCall& c) { return SetTerrainCopy(c, kBlimpTerrain); }

// ---- the blimp -----------------------------------------------------------------------------------------

TqvFlow BlimpMove(TqvScriptCall& c) {
  const TqvScriptSettings& set = c.Script.Settings;
  TqvRoBot& bot = c.Bot;
  bot.SetBlimpTerSensing(set.BlimpTerSensing);
  bot.SetBlimpTerMaxAlt(set.BlimpTerMaxAlt);
  bot.SetBlimpTerMinAlt(set.BlimpTerMinAlt);
  bot.SetBlimpTerCells(set.BlimpTerCells);
  bot.StartBlimp();
  return TqvFlow::Yield;
}

enum BlimpParameter { kRadius1, kRadius2, kStep, kGuide };

// BlimpRadius1, BlimpRadius2, BlimpStep (kept as absolute values, at least 1)
// and BlimpGuideDist (at least 200): metres.
TqvFlow SetBlimpParameter(TqvScriptCall& c) {
  double metres = 0;
  if (!FieldNumber(c, metres)) return TqvFlow::Next;
  TqvRoBot& bot = c.Bot;
  switch (c.Def->Variant) {
    case kRadius1: bot.SetBlimpRadius1(ScriptAbsRound32(metres, 100)); break;
    case kRadius2: bot.SetBlimpRadius2(ScriptAbsRound32(metres, 100)); break;
    case kStep: bot.SetBlimpStep(ScriptAbsRound32(metres, 100)); break;
    default: bot.SetBlimpGuideDistance(ScriptRound32(metres, 100)); break;
  }
  return TqvFlow::Next;
}

// BlimpClockwise (variant 1), BlimpAntiClockwise (0).
TqvFlow SetBlimpDirection(TqvScriptCall& c) {
  c.Bot.SetBlimpClockwise(c.Def->Variant == 1);
  return TqvFlow::Next;
}

// ---- following and joining ---------------------------------------------------------------------------

enum class Found { None, Present, AbsentOwner };

// The person of a "&" variable: present in the bot's register (the variable
// takes the register's record), or else the bot's main owner away from it
// (the variable takes the departed record when one is kept).
Found LookUpPerson(TqvRoBot& bot, TqvASAvatar& person) {
  const std::string key = GetAvatarKey(person);
  if (!IsAvatarKey(key)) return Found::None;
  bool present = false;
  const TqvAvatar* record = bot.Avatars->FindByKeyAny(key, present);
  if (record != nullptr && present) {
    person.Assign(record);
    return Found::Present;
  }
  if (!bot.Owners->IsMainOwnerKey(key)) return Found::None;
  if (record != nullptr) person.Assign(record);
  return Found::AbsentOwner;
}

// How each If...Person word follows: the follow kind (0 follow, 1 join), the
// facing mode (0 own heading, 1 face the person, 2 the person's heading and
// the facing value), the angle (below 0: the bot's own), whether following
// ends on arrival, and whether the bot watches the person.
struct FollowWord {
  std::int32_t kind;
  std::int32_t facing;
  std::int32_t angle;
  bool goTo;
  bool watch;
};

constexpr FollowWord kFollowWords[] = {
    {1, 2, -1, false, false},  // IfJoinPerson
    {1, 1, -1, false, true},   // IfJoinFacePerson
    {0, 0, -1, false, false},  // IfFollowPerson
    {0, 1, -1, false, true},   // IfFollowFacePerson
    {1, 1, 300, true, true},   // IfGoToPerson: 30 degrees round from the person's heading
};

// IfJoinPerson, IfJoinFacePerson, IfFollowPerson, IfFollowFacePerson,
// IfGoToPerson &person command: the test holds when the bot starts after the
// person (present here, or the main owner chased through his browser).
TqvFlow IfFollowPerson(TqvScriptCall& c) {
  std::string rest, word;
  SplitAtFirst(c.Args, " ", rest, word, 1);
  TqvASAvatar* person = c.Script.FindAvatarVar(word);
  if (person == nullptr) return c.IfResult(false, rest);
  TqvRoBot& bot = c.Bot;
  const Found found = LookUpPerson(bot, *person);
  if (found == Found::None) return c.IfResult(false, rest);

  const FollowWord& form = kFollowWords[c.Def->Variant];
  // OnJoinCompleteEvent runs once after each of these commands.
  c.Script.JoinCompleteRan = false;
  bot.StartFollowing(*person, form.kind, form.facing, form.angle, form.goTo);
  if (form.watch) bot.WatchTarget->CopyFrom(person);
  bool held = true;
  if (found == Found::Present) {
    bot.CatchUpWithFollowed();
  } else {
    bot.StartBrowserChase();
    if (!bot.StepBrowserChase()) {
      bot.StopMotion();
      held = false;
    }
  }
  if (bot.OnMotionChanged) bot.OnMotionChanged(bot.BotNumber);
  return c.IfResult(held, rest);
}

enum FollowParameter { kJoinStep, kJoinDistance, kJoinLevel, kJoinAngle, kJoinFacing, kJoinTerMaxAlt, kJoinTerMinAlt };

// The follow parameters; while following (mode 2) the running follow takes
// the value too. Step, distance, level, angle and facing read the first word,
// the terrain heights the first field.
TqvFlow SetFollowParameter(TqvScriptCall& c) {
  const int parameter = c.Def->Variant;
  double value = 0;
  const bool read =
      parameter == kJoinTerMaxAlt || parameter == kJoinTerMinAlt ? FieldNumber(c, value) : WordNumber(c, value);
  if (!read) return TqvFlow::Next;
  TqvRoBot& bot = c.Bot;
  TqvBotMotion& follow = *bot.FollowMotion;
  const bool following = bot.MotionMode == kFollowMode;
  switch (parameter) {
    case kJoinStep:
      // A step below 5 units a second would leave the bot standing.
      bot.ToStepH = std::max(ScriptAbsRound32(value, 100), 5);
      if (following) follow.SetStep(bot.ToStepH);
      break;
    case kJoinDistance:
      bot.ToAtDistance = ScriptAbsRound32(value, 100);
      if (following) follow.SetDistance(bot.ToAtDistance);
      break;
    case kJoinLevel:
      bot.ToAtLevel = ScriptRound32(value, 100);
      if (following) follow.SetLevel(bot.ToAtLevel);
      break;
    case kJoinAngle:
      bot.ToAtAngle = ScriptTenths(value);
      if (following) follow.SetAngle(bot.ToAtAngle);
      break;
    case kJoinFacing:
      bot.ToAtFacing = ScriptTenths(value);
      if (following) follow.SetFacing(bot.ToAtFacing);
      break;
    case kJoinTerMaxAlt:
      bot.ToTerrainMaxAltitude = ScriptRound32(value, 100);
      if (following) follow.SetTerrainMaxAlt(bot.ToTerrainMaxAltitude);
      break;
    default:
      bot.ToTerrainMinAltitude = ScriptRound32(value, 100);
      if (following) follow.SetTerrainMinAlt(bot.ToTerrainMinAltitude);
      break;
  }
  return TqvFlow::Next;
}

// JoinHurry (variant 1), JoinSlow (0).
TqvFlow SetJoinHurry(TqvScriptCall& c) {
  TqvRoBot& bot = c.Bot;
  bot.JoinHurry = c.Def->Variant;
  if (bot.MotionMode == kFollowMode) bot.FollowMotion->SetHurry(bot.JoinHurry);
  return TqvFlow::Next;
}

TqvFlow JoinTerSensing(TqvScriptCall& c) {
  bool on = false;
  if (!ScriptOnOff(c.Script, c.FirstField(), on)) return TqvFlow::Next;
  TqvRoBot& bot = c.Bot;
  bot.ToTerrainOn = on;
  if (bot.MotionMode == kFollowMode) bot.FollowMotion->SetTerrainSensing(on);
  return TqvFlow::Next;
}

// ---- the watched person ----------------------------------------------------------------------------------

// LookAt (variant 0) and Avoid (1) &person: both face the person at once when
// it is present; Avoid turns away when the person next moves.
TqvFlow Watch(TqvScriptCall& c) {
  std::string rest, word;
  SplitAtFirst(c.Args, " ", rest, word, 1);
  TqvASAvatar* person = c.Script.FindAvatarVar(word);
  if (person == nullptr) return TqvFlow::Next;
  TqvRoBot& bot = c.Bot;
  const Found found = LookUpPerson(bot, *person);
  if (found == Found::None) return TqvFlow::Next;
  bot.IdentifyAvatar(person, 0);
  bot.ClearWatchTarget();
  bot.WatchTarget->CopyFrom(person);
  bot.WatchTarget->SetLookAway(c.Def->Variant == 1);
  if (found == Found::Present) {
    TqvLocation& b = *bot.TargetState;
    b.SetYaw(b.YawTowardsPoint(person->GetNSFloat(), person->GetWEFloat(), b.GetYaw()));
    bot.FollowMotion->SetFacingMode(1);
    bot.StateChangeNeeded = true;
  }
  return TqvFlow::Next;
}

TqvFlow StopNoticing(TqvScriptCall& c) {
  c.Bot.ClearWatchTarget();
  return TqvFlow::Next;
}

}  // namespace

void RegisterMotionModeCommands(TqvCommandTable& table) {
  table.Add("RandomMove", RandomMove, 320);
  table.Add("RandomHAngle", SetRandomParameter, 321, kHAngle);
  table.Add("RandomHShift", SetRandomParameter, 322, kHShift);
  table.Add("RandomHStep", SetRandomParameter, 323, kHStep);
  table.Add("RandomHRadius", SetRandomParameter, 324, kHRadius);
  table.Add("RandomVHeight", SetRandomParameter, 325, kVHeight);
  table.Add("RandomVStep", SetRandomParameter, 326, kVStep);
  table.Add("RandomWait", SetRandomParameter, 327, kWait);
  table.Add("RandomCentre", SetCentre, 328, 0);
  table.Add("RandomCenter", SetCentre, 328, 0);
  table.Add("RandomTerSensing", SetRandomTerrain, 329, kSensing);
  table.Add("RandomTerMaxAlt", SetRandomTerrain, 330, kMaxAlt);
  table.Add("RandomTerMinAlt", SetRandomTerrain, 331, kMinAlt);
  table.Add("BlimpMove", BlimpMove, 332);
  table.Add("BlimpRadius1", SetBlimpParameter, 333, kRadius1);
  table.Add("BlimpRadius2", SetBlimpParameter, 334, kRadius2);
  table.Add("BlimpStep", SetBlimpParameter, 335, kStep);
  table.Add("BlimpClockwise", SetBlimpDirection, 336, 1);
  table.Add("BlimpAntiClockwise", SetBlimpDirection, 337, 0);
  table.Add("BlimpCentre", SetCentre, 338, 1);
  table.Add("BlimpCenter", SetCentre, 338, 1);
  table.Add("BlimpTerSensing", SetBlimpTerrain, 339, kSensing);
  table.Add("BlimpTerMaxAlt", SetBlimpTerrain, 340, kMaxAlt);
  table.Add("BlimpTerMinAlt", SetBlimpTerrain, 341, kMinAlt);
  table.Add("BlimpTerCells", SetBlimpTerrain, 342, kCells);
  table.Add("BlimpGuideDist", SetBlimpParameter, 343, kGuide);
  table.Add("IfJoinPerson", IfFollowPerson, 344, 0);
  table.Add("IfJoinFacePerson", IfFollowPerson, 345, 1);
  table.Add("IfFollowPerson", IfFollowPerson, 346, 2);
  table.Add("IfFollowFacePerson", IfFollowPerson, 347, 3);
  table.Add("IfGoToPerson", IfFollowPerson, 348, 4);
  table.Add("JoinStep", SetFollowParameter, 349, kJoinStep);
  table.Add("JoinDistance", SetFollowParameter, 350, kJoinDistance);
  table.Add("JoinLevel", SetFollowParameter, 351, kJoinLevel);
  table.Add("JoinAngle", SetFollowParameter, 352, kJoinAngle);
  table.Add("JoinFacing", SetFollowParameter, 353, kJoinFacing);
  table.Add("JoinHurry", SetJoinHurry, 354, 1);
  table.Add("JoinSlow", SetJoinHurry, 355, 0);
  table.Add("JoinTerSensing", JoinTerSensing, 356);
  table.Add("JoinTerMaxAlt", SetFollowParameter, 357, kJoinTerMaxAlt);
  table.Add("JoinTerMinAlt", SetFollowParameter, 358, kJoinTerMinAlt);
  table.Add("LookAt", Watch, 359, 0);
  table.Add("Avoid", Watch, 360, 1);
  table.Add("StopNoticing", StopNoticing, 361);
}

}  // namespace qv
