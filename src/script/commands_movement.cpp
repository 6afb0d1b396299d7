// Movement commands: To walks the bot one step per run towards a point while
// the script waits on that line; Walk hands a destination to the bot's walk
// motion (mode 4), whose end runs OnWalkCompleteEvent; PauseWalk and
// ResumeWalk hold and release that walk; six words set how To and each new
// walk follow the ground. AvWarp, AvTeleport and AvSet queue a warp, a
// teleport or an avatar change of another person for the bot's tick, and
// PlaySound and Beep sound on the machine that runs the service.
//
// Lengths are read in metres and kept in hundredths of a metre.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/geometry.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/text.h"
#include "people/motion_state.h"
#include "platform/desktop/sound.h"
#include "script/action_script.h"
#include "script/bot_command_args.h"
#include "script/script_commands.h"
#include "script/script_values.h"

namespace qv {

namespace {

// ---- To ------------------------------------------------------------------------------------------

// To location[:ignored]: one step towards the location plus the script's
// origin. The run ends here whatever happens, unless the location does not
// resolve; the main body stays on the line until the bot has arrived.
TqvFlow To(TqvScriptCall& c) {
  std::string ignored, text;
  SplitAtFirst(c.Args, ":", ignored, text, 1);
  TqvActionScript& s = c.Script;
  TqvLocation place(kWithDoubles);
  if (text.empty() || !s.ResolveLocation(text, place)) return TqvFlow::Next;

  TqvRoBot& bot = c.Bot;
  bot.StopMotion();
  bot.TargetState->SetLevel(BotStateWorldVisible);
  TqvLocation& target = s.WorkLocation;
  target.CopyPosition(&place, false);
  target.AddOffset(&s.Origin);

  TqvLocation& b = *bot.TargetState;
  double dNS = target.GetNSFloat() - b.GetNSFloat();
  double dWE = target.GetWEFloat() - b.GetWEFloat();
  double dAlt = target.GetAltitudeFloat() - b.GetAltitudeFloat();
  const double horizontal = std::hypot(dNS, dWE);
  // Step has no upper bound: the product is taken in 64 bits.
  double step = static_cast<double>(static_cast<std::int64_t>(bot.GetTickElapsedMs()) * s.WalkStep) / 1000;
  double azimuth = TenthsFToRadians(b.GetYawFloat());
  const TqvScriptSettings& set = s.Settings;
  if (set.ToTerSensing && bot.IsTerrainEnabled()) {
    // Aim at the ground one second of travel ahead, or at the target itself when above or below it.
    TqvLocation probe(kWithDoubles);
    if (horizontal > kArrivedUnits) {
      probe.Assign(&b);
      probe.SetYawFloat(probe.YawTowards(target));
      probe.MoveAlongHeading(std::min<double>(s.WalkStep, horizontal) / 100, 0, 0);
    } else {
      probe.Assign(&target);
    }
    bot.ClampToTerrain(probe, true, set.ToTerMaxAlt, set.ToTerMinAlt);
    dNS = probe.GetNSFloat() - b.GetNSFloat();
    dWE = probe.GetWEFloat() - b.GetWEFloat();
    dAlt = probe.GetAltitudeFloat() - b.GetAltitudeFloat();
  }
  double remaining = 0;
  ApproachStepShort(dNS, dWE, dAlt, step, remaining, azimuth, 0);
  b.MoveBy(dNS, dWE, dAlt);

  TqvFlow flow = TqvFlow::EndCall;
  if (horizontal > kArrivedUnits) {
    b.SetYawFloat(RadiansToTenthsF(azimuth));
    if (c.IsMain() && !c.Suspend) flow = TqvFlow::EndCallHere;
  } else {
    b.SetAltitude(target.GetAltitude());
    b.SetNS(target.GetNS());
    b.SetWE(target.GetWE());
  }
  bot.ClampToTerrain(b, set.ToTerSensing, set.ToTerMaxAlt, set.ToTerMinAlt);
  bot.StateChangeNeeded = true;
  return flow;
}

// ---- walks -------------------------------------------------------------------------------------------

bool IsWalking(const TqvRoBot& bot) { return bot.MotionMode == 4 || bot.MotionMode == -4; }

// Walk location[:tag]: the main body waits on the line while a walk runs or
// is paused; otherwise (and always in an event run) a new walk starts.
TqvFlow Walk(TqvScriptCall& c) {
  TqvRoBot& bot = c.Bot;
  if (c.IsMain() && IsWalking(bot)) return TqvFlow::EndCallHere;
  std::string tagText, text;
  SplitAtFirst(c.Args, ":", tagText, text, 1);
  TqvActionScript& s = c.Script;
  std::string tag;
  if (!s.GetAlphaValue(tagText, tag)) tag = Field(tagText);
  TqvLocation place(kWithDoubles);
  if (!text.empty() && s.ResolveLocation(text, place)) {
    bot.StopMotion();
    bot.TargetState->SetLevel(BotStateWorldVisible);
    // Unlike To, the script's origin is not added.
    bot.MotionDestination->CopyPosition(&place, false);
    bot.Motion->WalkSpeed = s.WalkStep;
    bot.Motion->WalkLabel = tag;
    bot.SetWalkTerSensing(s.Settings.WalkTerSensing);
    bot.SetWalkTerMaxAlt(s.Settings.WalkTerMaxAlt);
    bot.SetWalkTerMinAlt(s.Settings.WalkTerMinAlt);
    bot.SetMotionMode(4);
  }
  return TqvFlow::EndMain;
}

TqvFlow PauseWalk(TqvScriptCall& c) {
  if (c.Bot.MotionMode == 4) c.Bot.SetMotionMode(-4);
  return TqvFlow::EndMain;
}

TqvFlow ResumeWalk(TqvScriptCall& c) {
  if (c.Bot.MotionMode == -4) c.Bot.SetMotionMode(4);
  c.Bot.TargetState->SetLevel(BotStateWorldVisible);
  return TqvFlow::EndMain;
}

// ---- terrain following of To and of new walks ----------------------------------------------------

enum TerrainWord { kToSensing, kToMax, kToMin, kWalkSensing, kWalkMax, kWalkMin };

// ToTerSensing, ToTerMaxAlt, ToTerMinAlt, WalkTerSensing, WalkTerMaxAlt, WalkTerMinAlt.
TqvFlow SetTerrainFollowing(TqvScriptCall& c) {
  TqvScriptSettings& set = c.Script.Settings;
  const std::string field = c.FirstField();
  const int word = c.Def->Variant;
  if (word == kToSensing || word == kWalkSensing) {
    bool on = false;
    if (ScriptOnOff(c.Script, field, on)) (word == kToSensing ? set.ToTerSensing : set.WalkTerSensing) = on;
    return TqvFlow::Next;
  }
  double metres = 0;
  if (!c.Script.GetNumberArg(field, metres)) return TqvFlow::Next;
  const std::int32_t units = ScriptRound32(metres, 100);
  switch (word) {
    case kToMax: set.ToTerMaxAlt = units; break;
    case kToMin: set.ToTerMinAlt = units; break;
    case kWalkMax: set.WalkTerMaxAlt = units; break;
    default: set.WalkTerMinAlt = units; break;
  }
  return TqvFlow::Next;
}

// ---- other people ----------------------------------------------------------------------------------

// AvWarp (variant 1) and AvTeleport (0): &person location. The queued entry
// names the person's session; a warp keeps the person's world.
TqvFlow AvTeleport(TqvScriptCall& c) {
  std::string rest = c.Args;
  const TqvASAvatar* person = c.Script.FindAvatarVar(Field(rest));
  TqvLocation place(kWithDoubles);
  if (person == nullptr || !c.Script.ResolveLocation(Field(rest), place)) return TqvFlow::Next;
  const bool warp = c.Def->Variant == 1;
  const std::string world = warp ? std::string() : place.World;
  // The queue line is comma-separated: the coordinates go in their own form,
  // which holds no comma, and a world name with a comma would shift the fields.
  if (world.find(',') != std::string::npos) {
    c.Report("teleport to world " + QuotedForReport(world) + " not queued: a world name holds no comma" +
             c.ErrorInLine());
    return TqvFlow::Next;
  }
  c.Bot.QueueTeleportSession(person->GetSession(), world, nullptr, warp, place.FormatCoords());
  return TqvFlow::Next;
}

// AvSet &person avatar [gesture]: a gesture that is not an integer counts as 0.
TqvFlow AvSet(TqvScriptCall& c) {
  std::string rest = c.Args;
  const TqvASAvatar* person = c.Script.FindAvatarVar(Field(rest));
  std::int64_t avatar = 0, gesture = 0;
  if (person == nullptr || !c.Script.GetIntegerArg(Field(rest), avatar) || !FitsInt32(avatar)) return TqvFlow::Next;
  if (!c.Script.GetIntegerArg(Field(rest), gesture) || !FitsInt32(gesture)) gesture = 0;
  c.Bot.QueueAvatarChange(person, static_cast<std::int32_t>(avatar), static_cast<std::int32_t>(gesture));
  return TqvFlow::Next;
}

// ---- sounds on the host ------------------------------------------------------------------------------

// PlaySound file: an existing file the script may reach, played without waiting.
TqvFlow PlaySound(TqvScriptCall& c) {
  const std::string name = Trim(c.Script.GetTextArg(c.FirstField()));
  if (name.empty()) return TqvFlow::Next;
  const std::string path = c.Bot.ResolveScriptFile(c.ScriptFolder(), name);
  if (FileExists(path) && c.Bot.IsPathAllowed(path)) PlaySoundAsync(path);
  return TqvFlow::Next;
}

TqvFlow Beep(TqvScriptCall&) {
  PlayDefaultBeep();
  return TqvFlow::Next;
}

}  // namespace

void RegisterMovementCommands(TqvCommandTable& table) {
  table.Add("To", To, 300);
  table.Add("ToTerSensing", SetTerrainFollowing, 301, kToSensing);
  table.Add("ToTerMaxAlt", SetTerrainFollowing, 302, kToMax);
  table.Add("ToTerMinAlt", SetTerrainFollowing, 303, kToMin);
  table.Add("Walk", Walk, 304);
  table.Add("PauseWalk", PauseWalk, 305);
  table.Add("ResumeWalk", ResumeWalk, 306);
  table.Add("WalkTerSensing", SetTerrainFollowing, 307, kWalkSensing);
  table.Add("WalkTerMaxAlt", SetTerrainFollowing, 308, kWalkMax);
  table.Add("WalkTerMinAlt", SetTerrainFollowing, 309, kWalkMin);
  table.Add("AvWarp", AvTeleport, 310, 1);
  table.Add("AvTeleport", AvTeleport, 311, 0);
  table.Add("AvSet", AvSet, 312);
  table.Add("PlaySound", PlaySound, 313);
  table.Add("Beep", Beep, 314);
}

}  // namespace qv
