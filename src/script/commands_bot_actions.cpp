// Bot actions: what a script makes its own bot do and be. Gestures, avatar,
// avatar state and pitch; warps and moves; entering, leaving and logging
// out; the name and login data before login; owners; ejecting, identifying
// and clicking people and sending them web pages; the greeting,
// announcement, hearing and Global Mode settings; and the address data of
// persons. Nothing here talks to the platform: the commands set the bot's
// requests, settings and queues, and the bot's tick carries them out.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "core/universe_profiles.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/owner_register.h"
#include "people/session_registers.h"
#include "script/action_script.h"
#include "script/bot_command_args.h"
#include "script/script_commands.h"
#include "script/script_events.h"
#include "script/script_values.h"
#include "core/dates.h"

namespace qv {

namespace {

// Session requests of these commands are carried out this long after the command.
constexpr double kApplyDelaySeconds = 1;
// A script that sends its bot to another world waits at least this long.
constexpr double kWorldChangeWaitSeconds = 2;

// A whole number that fits 32 bits (a "%" variable or a literal, rounded).
bool GetInt32Arg(const TqvActionScript& s, const std::string& text, std::int32_t& value) {
  // A value outside the 32-bit range is refused, not clamped, and on any failure the caller's
  // variable keeps what it held. Callers rely on this by presetting a default or by testing the
  // result.
  std::int64_t n = 0;
  if (!s.GetIntegerArg(text, n) || !FitsInt32(n)) return false;
  value = static_cast<std::int32_t>(n);
  return true;
}

// A TDateTime counts in days, so the seconds are turned into a fraction of a day: 2 seconds add
// 2/86400, about 0.000023.
TDateTime SecondsFrom(TDateTime from, double seconds) { return from + seconds / kSecondsPerDay; }

// The central's knowledge of a session in the bot's universe: its citizen
// number (0 when unknown) and name.
std::int32_t RegisteredCitizen(TqvRoBot& bot, std::int32_t session) {
  // Session numbers are looked up together with the universe name, as the register is asked for
  // both. A bot without a central gets 0, which callers treat as "not known".
  return bot.Facilities ? bot.Facilities->CitnumRegister().GetCitizen(session, bot.GetUniverseName()) : 0;
}
// Yields an empty string when the bot has no central.
std::string RegisteredName(TqvRoBot& bot, std::int32_t session) {
  std::string name;
  if (bot.Facilities) bot.Facilities->CitnumRegister().GetName(session, bot.GetUniverseName(), name);
  return name;
}

// ---- looks -----------------------------------------------------------------------------------------

// Gesture: one gesture number, a person's gesture, or a sequence of
// "gesture seconds" pairs; the bot's sequence restarts with it.
TqvFlow Gesture(TqvScriptCall& c) {
  // The argument is tried as a number first, then as a person variable, and last as text. A pair
  // list such as "3 10 5 20" is not one whole number, so it ends up in the text branch and is
  // passed on as a sequence.
  const std::string rest = Trim(c.Args);
  std::int32_t gesture = 0;
  std::string sequence;
  if (GetInt32Arg(c.Script, rest, gesture))
    sequence = IntToStr(gesture);
  else if (const TqvASAvatar* person = c.Script.FindAvatarVar(rest))
    sequence = IntToStr(person->GetGesture());
  else
    sequence = c.Script.GetTextArg(rest);
  // Reached from all three branches, so an argument that gives an empty text still replaces the
  // sequence that was set before.
  c.Bot.SetGestureSequence(sequence);
  return TqvFlow::Next;
}

// Takes a number or the avatar number of a person variable. Any other argument leaves AvatarNumber
// as it was.
TqvFlow Avatar(TqvScriptCall& c) {
  const std::string rest = Trim(c.Args);
  std::int32_t number = 0;
  if (GetInt32Arg(c.Script, rest, number))
    c.Bot.AvatarNumber = number;
  else if (const TqvASAvatar* person = c.Script.FindAvatarVar(rest))
    c.Bot.AvatarNumber = person->GetAvatarNumber();
  // Raised whichever branch ran, and without the visibility test that AvatarState and Pitch make.
  c.Bot.StateChangeNeeded = true;
  return TqvFlow::Next;
}

// The position of a word in the table is the state number given to the bot, so "Flying" sets state
// 2. Reordering the table would change what scripts set. Case does not matter, and an unknown word
// changes nothing.
TqvFlow AvatarState(TqvScriptCall& c) {
  static const char* const kStates[] = {"Walking", "Running", "Flying", "Swimming", "Falling", "Jumping", "Warping"};
  const std::string word = Trim(c.Script.GetTextArg(c.FirstField()));
  for (std::uint8_t state = 0; state < std::size(kStates); ++state) {
    if (!SameText(word, kStates[state])) continue;
    c.Bot.SetAvatarState(state);
    // An invisible bot still keeps the new state, but no state change is requested for it.
    if (c.Bot.IsVisible()) c.Bot.StateChangeNeeded = true;
    break;
  }
  return TqvFlow::Yield;
}

// Pitch: a location's tilt or a number of degrees, held in -180..180 degrees.
TqvFlow Pitch(TqvScriptCall& c) {
  // Works in tenths of a degree throughout. A location's tilt is already in that unit, while a
  // plain number is multiplied by 10 and rounded. An argument that is neither ends the command
  // with the pitch unchanged.
  const std::string rest = Trim(c.Args);
  std::int64_t tenths = 0;
  if (const TqvLocation* place = c.Script.GetLocationVar(rest)) {
    tenths = place->GetTilt();
  } else {
    double degrees = 0;
    if (!c.Script.GetNumberArg(rest, degrees)) return TqvFlow::Yield;
    tenths = Round(degrees * 10);
  }
  // The remainder keeps the sign of the value, which is why both ends need a correction. 270
  // degrees is 2700, above 1800, and becomes -900; -200 degrees is -2000 and becomes 1600. Exactly
  // 1800 and -1800 both stay as they are.
  tenths %= 3600;
  if (tenths > 1800) tenths -= 3600;
  if (tenths < -1800) tenths += 3600;
  c.Bot.TargetState->SetTilt(static_cast<std::int32_t>(tenths));
  if (c.Bot.IsVisible()) c.Bot.StateChangeNeeded = true;
  return TqvFlow::Yield;
}

// Step: the script's walk speed, the absolute value in hundredths of a metre a second.
TqvFlow SetWalkStep(TqvScriptCall& c) {
  // Both 1.5 and -1.5 give a step of 150. An argument that is not a number keeps the previous
  // step.
  double metres = 0;
  if (c.Script.GetNumberArg(c.Args, metres)) c.Script.WalkStep = ScriptAbsRound32(metres, 100);
  return TqvFlow::Next;
}

// BotSay, BotMessage, BotWrite: accepted, with nothing to deliver to.
TqvFlow NoEffect(TqvScriptCall&) { return TqvFlow::Next; }

// A word that does not read as on or off leaves the setting alone, as in the other switch commands
// here.
TqvFlow Placeholders(TqvScriptCall& c) {
  bool on = false;
  if (ScriptOnOff(c.Script, c.FirstField(), on)) c.Script.Settings.Placeholders = on;
  return TqvFlow::Next;
}

// ---- people ----------------------------------------------------------------------------------------

// Eject &person seconds | %session $name seconds | %session seconds.
TqvFlow Eject(TqvScriptCall& c) {
  // SplitAtFirst puts the part before the blank into its fourth argument and the remainder into
  // its third. From "%s $n 60" this gives word "%s" and rest "$n 60".
  std::string rest, word;
  SplitAtFirst(c.Args, " ", rest, word, 1);
  TqvActionScript& s = c.Script;
  TqvRoBot& bot = c.Bot;
  std::int64_t seconds = 0;
  // Session 0 is nobody.
  if (const TqvASAvatar* person = s.FindAvatarVar(word)) {
    // Citizen number and name come from the person variable itself; the central's registers are
    // not asked. A duration below 1 second queues nothing.
    if (s.GetIntegerArg(rest, seconds) && seconds >= 1 && person->GetSession() != 0)
      bot.QueueEject(person->GetSession(), person->GetCitizen(), person->GetName(), seconds);
    // Once the word has named a person the command ends here, so a bad duration is never retried
    // as one of the session forms.
    return TqvFlow::Yield;
  }
  std::int32_t session = 0;
  // The session has to come from a "%" variable; a literal number in its place is refused.
  if (!s.IsNumVar(word) || !GetInt32Arg(s, word, session) || session == 0) return TqvFlow::Yield;
  std::string duration, second;
  // The same split again: "$n 60" gives second "$n" and duration "60", while a lone "60" lands in
  // second. That is why the two branches below read the seconds from different variables.
  SplitAtFirst(rest, " ", duration, second, 1);
  std::string name;
  if (s.GetAlphaValue(second, name) && s.GetIntegerArg(duration, seconds) && seconds >= 1) {
    // The name is the script's own, but the citizen number still comes from the register and may
    // be 0 when the session is not known there.
    bot.QueueEject(session, RegisteredCitizen(bot, session), name, seconds);
  } else if (s.GetIntegerArg(second, seconds) && seconds >= 1) {
    // Without a name in the command both facts are taken from the register, and the name may then
    // be empty.
    bot.QueueEject(session, RegisteredCitizen(bot, session), RegisteredName(bot, session), seconds);
  }
  return TqvFlow::Yield;
}

// The citizen number of an unnumbered citizen: from the central's register
// when it knows the session, else (and always when `alwaysAsk`) from the world.
void IdentifyNumber(TqvRoBot& bot, TqvASAvatar& person, bool alwaysAsk) {
  // Persons who already have a number, or who are not citizens, are left alone. Session 0 belongs
  // to nobody, so there is nothing to look up.
  if (!person.IsUnnumberedCitizen() || person.GetSession() == 0) return;
  const std::int32_t citizen = RegisteredCitizen(bot, person.GetSession());
  // With alwaysAsk a known number is set at once and the world is asked as well. Without it, a
  // positive number from the register saves the request.
  if (citizen > 0) person.SetCitizen(citizen);
  if (citizen <= 0 || alwaysAsk) bot.IdentifyAvatar(&person, 0);
}

// The address, for a bot that may eject: from the central's register, else from the world.
void IdentifyAddress(TqvRoBot& bot, TqvASAvatar& person) {
  // An address already held is kept, and a bot that may not eject neither looks one up nor asks
  // for one.
  if (person.GetAddress() != 0 || !bot.CanEject()) return;
  // 0 stands for "no address" in both cases, a missing central and a session the register does not
  // know, and either one leads to the query below.
  const std::int32_t address =
      bot.Facilities ? bot.Facilities->AddressRegister().GetAddress(person.GetSession(), bot.GetUniverseName()) : 0;
  if (address != 0)
    person.SetAddress(address);
  else
    bot.QueryAddress(&person);
}

// Identify &person, or Identify on/off (the bot's setting).
TqvFlow Identify(TqvScriptCall& c) {
  // A person variable is tried before on/off, so the bot's setting changes only when the word
  // names no person. A word that is neither has no effect.
  const std::string word = c.FirstWord();
  if (TqvASAvatar* person = c.Script.FindAvatarVar(word)) {
    IdentifyNumber(c.Bot, *person, false);
    IdentifyAddress(c.Bot, *person);
    return TqvFlow::Yield;
  }
  bool on = false;
  if (ScriptOnOff(c.Script, word, on)) c.Bot.Identify = on;
  return TqvFlow::Yield;
}

// Fills in the number without touching the address. If the bot's owner is citizen 1, the world is
// asked even when the register already has the number.
TqvFlow IdentifyCitizen(TqvScriptCall& c) {
  if (TqvASAvatar* person = c.Script.FindAvatarVar(c.FirstWord()))
    IdentifyNumber(c.Bot, *person, c.Bot.GetOwnerCitizen() == 1);
  return TqvFlow::Yield;
}

// Switches whether the eject list is applied; anything but on or off is ignored.
TqvFlow EjectList(TqvScriptCall& c) {
  bool on = false;
  if (ScriptOnOff(c.Script, c.FirstField(), on)) c.Bot.SetApplyEject(on);
  return TqvFlow::Yield;
}

// SendURL &person url target post 3d | %session $name url target post 3d.
TqvFlow SendUrl(TqvScriptCall& c) {
  // Takes the first word off, as in Eject. What is left in rest then starts with the URL after a
  // person, or with the name after a session.
  std::string rest, word;
  SplitAtFirst(c.Args, " ", rest, word, 1);
  TqvActionScript& s = c.Script;
  std::int32_t session = 0;
  std::string name;
  // In the session form the condition itself cuts the name off rest, so after either form the next
  // field is the URL. Moving that read out of the condition would shift the fields of one form.
  if (const TqvASAvatar* person = s.FindAvatarVar(word)) {
    session = person->GetSession();
    name = person->GetName();
  } else if (!s.IsNumVar(word) || !GetInt32Arg(s, word, session) || !s.GetAlphaValue(Word(rest), name)) {
    return TqvFlow::Yield;
  }
  // Each Field call removes what it returns from rest, so these reads must stay in the order of
  // the command's arguments and in separate statements.
  const std::string url = s.GetTextArg(Field(rest));
  const std::string target = s.GetTextArg(Field(rest));
  const std::string post = s.GetTextArg(Field(rest));
  bool threeD = false;
  // A missing or unreadable flag counts as off and does not stop the page from being queued.
  if (!ScriptOnOff(s, Field(rest), threeD)) threeD = false;
  // A person variable without a session has session 0; its fields are read but nothing is queued.
  if (session != 0) c.Bot.QueueUrl(session, name, url, target, post, threeD);
  return TqvFlow::Yield;
}

// A person variable is a copy that may be out of date, so the avatar is looked up again by session
// among those the bot knows. If found, the variable is refreshed from it and that entry is
// clicked; if not, neither happens.
TqvFlow ClickPerson(TqvScriptCall& c) {
  TqvASAvatar* person = c.Script.FindAvatarVar(c.FirstWord());
  if (person == nullptr) return TqvFlow::Yield;
  TqvRoBot& bot = c.Bot;
  if (const TqvAvatar* present = bot.Avatars->FindBySession(person->GetSession(), bot.GetUniverseName())) {
    person->Assign(present);
    bot.ClickAvatar(present);
  }
  return TqvFlow::Yield;
}

// ---- places and sessions -----------------------------------------------------------------------------

enum WarpWord { kWarp, kWarpLocal, kMoveTo };

// Warp, WarpLocal, MoveTo location: within the world the move is sent at the
// next state step; into another world the session changes world, and the
// main body waits meanwhile.
TqvFlow Warp(TqvScriptCall& c) {
  // The place is resolved before anything is touched, so an unreadable location leaves motion,
  // target and session as they were.
  TqvLocation place(kWithDoubles);
  if (!c.Script.ResolveLocation(c.FirstField(), place)) return TqvFlow::Yield;
  TqvRoBot& bot = c.Bot;
  const int word = c.Def->Variant;
  // Warp and WarpLocal end a running motion first; MoveTo leaves it alone.
  if (word != kMoveTo) bot.StopMotion();
  // Outside a world, "here" is the world the bot is set to enter, so a local warp before entry
  // changes the place of arrival.
  const std::string here = bot.IsInWorld() ? bot.CurrentWorld : bot.TargetState->World;
  // Only Warp follows the world named in the location. WarpLocal and MoveTo use its coordinates in
  // the present world, as does Warp when the location names none.
  const std::string world = word == kWarp && !place.World.empty() ? place.World : here;
  // Has to come before the target is overwritten, or the state to fall back to would already be
  // the new one.
  bot.SaveFallbackState();
  TqvUniState& target = *bot.TargetState;
  // Position and yaw come from the location, while tilt and roll keep the target's values, so a
  // pitch set earlier survives the warp.
  target.SetPositionRotationsFloat(place.GetNSFloat(), place.GetWEFloat(), place.GetAltitudeFloat(),
                                   place.GetYawFloat(), target.GetTiltFloat(), target.GetRollFloat());
  target.SetWorld(world);
  target.SetLevel(BotStateWorldVisible);
  // A bot that is not in a world takes the other branch even if the world names match, because it
  // still has to enter.
  if (bot.IsInWorld() && SameText(world, bot.CurrentWorld)) {
    bot.StateChangeNeeded = true;
  } else {
    TqvActionScript& s = c.Script;
    // The later of the two times wins, so a wait already set for 5 seconds ahead is not cut to 2.
    // The scheduled session request falls due after 1 second, before the script may go on.
    s.WaitUntil = std::max(s.WaitUntil, SecondsFrom(c.NowVrt, kWorldChangeWaitSeconds));
    // The comparison comes after SetWorld and SetLevel, when the target already holds the
    // destination.
    bot.WorldChangePending = bot.TargetWorldDiffers();
    bot.ScheduleApply(true, BotStateWorldVisible, SecondsFrom(c.NowVrt, kApplyDelaySeconds));
  }
  return TqvFlow::Yield;
}

TqvFlow Stop(TqvScriptCall& c) {
  c.Bot.StopMotion();
  return TqvFlow::Next;
}

// A missing or unreadable radius counts as 0 and still requests a scan.
TqvFlow ScanAv(TqvScriptCall& c) {
  double radius = 0;
  if (!c.Script.GetNumberArg(c.FirstField(), radius)) radius = 0;
  // Within the handler of the scan event the command does nothing; otherwise a script scanning
  // from there would keep requesting new scans.
  if (c.EventId != kEventOnAvatarScan) {
    c.Bot.ScanavRadius = radius;
    c.Bot.ScanAvatarsRequested = true;
  }
  return TqvFlow::Yield;
}

// Only marks the call; the command itself neither waits nor stops anything.
TqvFlow Suspend(TqvScriptCall& c) {
  c.Suspend = true;
  return TqvFlow::Next;
}

// Enter (level 4), EnterInvisible (3), EnterUniverse (2) [@place].
TqvFlow Enter(TqvScriptCall& c) {
  // The three commands differ only in the level, which the variant carries and ScheduleApply
  // receives.
  TqvRoBot& bot = c.Bot;
  TqvUniState& target = *bot.TargetState;
  const std::string word = c.FirstWord();
  // Without a word, or with one that is no location variable, the target place stays as set before
  // and the bot enters there. Unlike Warp, a given place also supplies the tilt; roll is kept.
  if (const TqvLocation* place = word.empty() ? nullptr : c.Script.GetLocationVarStrict(word)) {
    target.SetPositionRotationsFloat(place->GetNSFloat(), place->GetWEFloat(), place->GetAltitudeFloat(),
                                     place->GetYawFloat(), place->GetTiltFloat(), target.GetRollFloat());
    // A place without a world moves the point of arrival but keeps the target world.
    if (!place->World.empty()) target.SetWorld(place->World);
  }
  // A bot already in a world asks to leave it at once, while the entry is scheduled a second
  // later, so the leaving comes first.
  if (bot.IsInWorld()) bot.ExpelRequest = true;
  bot.ScheduleApply(true, c.Def->Variant, SecondsFrom(c.NowVrt, kApplyDelaySeconds));
  return TqvFlow::Yield;
}

// Lowers the target to universe level only from a world level: 4 or 3 becomes 2, while a lower
// target is not raised.
TqvFlow Exit(TqvScriptCall& c) {
  TqvRoBot& bot = c.Bot;
  const int level = bot.TargetState->GetLevel();
  if (level == BotStateWorldInvisible || level == BotStateWorldVisible) bot.TargetState->SetLevel(BotStateUniverse);
  // Depends on where the bot is now, not on the target level tested above.
  if (bot.IsInWorld()) bot.ExpelRequest = true;
  return TqvFlow::Yield;
}

// The target drops to the void level even when the bot is not logged in, but there is a session to
// destroy only after login.
TqvFlow Void(TqvScriptCall& c) {
  c.Bot.TargetState->SetLevel(BotStateVoid);
  if (c.Bot.IsLoggedIn()) c.Bot.DestroyRequest = true;
  return TqvFlow::Yield;
}

// A visible bot leaves the world and is scheduled to come back a second later at the invisible
// level. For any other bot no session request is made, yet its motion stops and the main body ends
// all the same.
TqvFlow Vanish(TqvScriptCall& c) {
  TqvRoBot& bot = c.Bot;
  if (bot.IsVisible()) {
    bot.ExpelRequest = true;
    bot.ScheduleApply(true, BotStateWorldInvisible, SecondsFrom(c.NowVrt, kApplyDelaySeconds));
  }
  bot.StopMotion();
  return TqvFlow::EndMain;
}

// Needs no leaving and re-entering, unlike Vanish: the level is raised and a state change
// requested. Outside a world nothing changes, but the main body still ends.
TqvFlow Materialise(TqvScriptCall& c) {
  if (c.Bot.IsInWorld()) {
    c.Bot.TargetState->SetLevel(BotStateWorldVisible);
    c.Bot.StateChangeNeeded = true;
  }
  return TqvFlow::EndMain;
}

// ---- before login ------------------------------------------------------------------------------------

TqvFlow BotName(TqvScriptCall& c) {
  // Ignored once the bot is logged in.
  if (!c.Bot.IsLoggedIn()) c.Bot.SetBotName(c.Script.GetTextArg(c.FirstField()));
  return TqvFlow::Yield;
}

TqvFlow UniverseData(TqvScriptCall& c) {
  // The three fields are read in order whether or not they will be used. A missing or unreadable
  // port becomes 0.
  std::string rest = c.Args;
  TqvActionScript& s = c.Script;
  const std::string name = s.GetTextArg(Field(rest));
  const std::string host = s.GetTextArg(Field(rest));
  std::int32_t port = 0;
  if (!GetInt32Arg(s, Field(rest), port)) port = 0;
  TqvRoBot& bot = c.Bot;
  // Judged as the bot keeps the name, without its quotes and punctuation.
  if (!bot.IsLoggedIn() && !TqvUni::CleanName(name).empty()) {
    bot.SetUniverseName(name);
    bot.SetUniverseHost(host);
    bot.SetUniversePort(port);
  }
  return TqvFlow::Yield;
}

TqvFlow CitizenData(TqvScriptCall& c) {
  // An unreadable citizen number becomes 0 and does not stop the command. After login the fields
  // are read but dropped.
  std::string rest = c.Args;
  TqvActionScript& s = c.Script;
  std::int32_t citizen = 0;
  if (!GetInt32Arg(s, Field(rest), citizen)) citizen = 0;
  const std::string name = s.GetTextArg(Field(rest));
  const std::string password = s.GetTextArg(Field(rest));
  TqvRoBot& bot = c.Bot;
  if (!bot.IsLoggedIn()) {
    bot.SetPrivilegePassword(password);
    // The owner is stored with the universe name as it stands now; a UniverseData command run
    // afterwards is not seen by this call.
    bot.Owners->SetOwner(citizen, password, name, bot.GetUniverseName());
  }
  return TqvFlow::Yield;
}

// ---- owners --------------------------------------------------------------------------------------------

TqvFlow Owners(TqvScriptCall& c) {
  // The bot's own owner data is copied out before ResetOwners replaces the list, then handed back
  // with the script's list so the main owner is part of the new one.
  TqvRoBot& bot = c.Bot;
  const std::int32_t citizen = bot.GetOwnerCitizen();
  const std::string name = bot.GetOwnerName();
  const std::string password = bot.GetPrivilegePassword();
  const std::string universe = bot.GetUniverseName();
  const TqvOwnerListReading listed = bot.Owners->ResetOwners(citizen, password, name, universe, c.Args);
  // Entries beyond the limit are reported as trouble on the bot; the command still goes on.
  if (listed.overLimit > 0) bot.NoteTrouble("Owners: " + OwnerLimitText(listed));
  return TqvFlow::Yield;
}

// Extends the present list, so the main owner's data need not be passed again as in Owners.
TqvFlow OwnersAdd(TqvScriptCall& c) {
  const TqvOwnerListReading listed = c.Bot.Owners->AddOwnerList(c.Args, c.Bot.GetUniverseName());
  if (listed.overLimit > 0) c.Bot.NoteTrouble("OwnersAdd: " + OwnerLimitText(listed));
  return TqvFlow::Yield;
}

TqvFlow ReleaseOwnership(TqvScriptCall& c) {
  c.Bot.FreeFromBoss();
  return TqvFlow::Next;
}

TqvFlow BlockOwnership(TqvScriptCall& c) {
  c.Bot.ResetTempBoss();
  return TqvFlow::Next;
}

// ---- settings --------------------------------------------------------------------------------------------

enum Setting { kGlobalMode, kSayHi, kSayBye, kWhisperHi, kLimitedHear };

// GlobalMode, SayHi, SayBye, WhisperHi, LimitedHear on/off.
TqvFlow SetSwitch(TqvScriptCall& c) {
  // The whole argument must read as on or off; otherwise the setting named by the variant keeps
  // its value.
  bool on = false;
  if (!ScriptOnOff(c.Script, c.Args, on)) return TqvFlow::Next;
  TqvRoBot& bot = c.Bot;
  switch (c.Def->Variant) {
    case kGlobalMode: bot.SetGlobalMode(on); break;
    case kSayHi: bot.SayHi = on; break;
    case kSayBye: bot.SayBye = on; break;
    case kWhisperHi: bot.WhisperHi = on; break;
    // LimitedHear has no case of its own, so a new Setting value without a case would end up here.
    default: bot.SetLimitedHear(on); break;
  }
  return TqvFlow::Next;
}

TqvFlow CancelHiBye(TqvScriptCall& c) {
  c.Bot.SayHi = c.Bot.SayBye = c.Bot.WhisperHi = false;
  return TqvFlow::Next;
}

// CancelAnnounce is told apart from the other two by its value, and the whisper value decides the
// type below.
enum Announce { kCancelAnnounce, kSayAnnounce, kWhisperAnnounce };

// CancelAnnounce, SayAnnounce, WhisperAnnounce [text].
TqvFlow SetAnnounce(TqvScriptCall& c) {
  // An empty text keeps the one stored before, so SayAnnounce without an argument turns the old
  // announcement on again. CancelAnnounce with a text stores it for later use.
  TqvRoBot& bot = c.Bot;
  const std::string text = c.Script.GetTextArg(Trim(c.Args));
  if (!text.empty()) bot.AnnounceText = text;
  const int word = c.Def->Variant;
  bot.SayAnnounce = word != kCancelAnnounce;
  // Type 1 is a whisper and 0 is said aloud. Cancelling leaves the type as it was.
  if (word != kCancelAnnounce) bot.SayAnnounceType = word == kWhisperAnnounce ? 1 : 0;
  return TqvFlow::Next;
}

// The values form pairs of a test and its opposite.
enum ModeTest { kModeOn, kOff, kMay, kMayNot, kHas, kHasNot };

// IfGlobalModeOn/Off, IfMayGlobalMode/IfMayNotGlobalMode, IfHasGlobalMode/IfHasNotGlobalMode.
TqvFlow IfGlobalMode(TqvScriptCall& c) {
  const TqvRoBot& bot = c.Bot;
  // All three conditions must hold, and the build number test excludes 38 itself: 39 passes, 38
  // does not.
  const bool may = bot.IsInWorld() && bot.IsCaretaker() && bot.GetBuildNumber() > 38;
  bool held = false;
  // The first pair tests the bot's own setting, the last pair whether the mode is active, so the
  // two can give different answers.
  switch (c.Def->Variant) {
    case kModeOn: held = bot.GetGlobalMode(); break;
    case kOff: held = !bot.GetGlobalMode(); break;
    case kMay: held = may; break;
    case kMayNot: held = !may; break;
    case kHas: held = bot.IsGlobalModeActive(); break;
    default: held = !bot.IsGlobalModeActive(); break;
  }
  return c.IfResult(held, c.Args);
}

// ---- address data of persons ---------------------------------------------------------------------------

// GetNameSessionAddress $name %session $address: what the last address event left.
TqvFlow GetNameSessionAddress(TqvScriptCall& c) {
  // Each target takes up its field even if it is the wrong kind of variable, so a bad first target
  // does not shift the values for the others.
  std::string rest = c.Args;
  TqvActionScript& s = c.Script;
  s.SetAlphaVar(Field(rest), s.EventName);
  s.SetNumVarInt(Field(rest), s.EventSession);
  s.SetAlphaVar(Field(rest), s.EventAddress);
  return TqvFlow::Next;
}

enum AddressWord { kAddress, kHosts, kHostName };

// GetAddress, GetHosts, GetHost target &person: a "$" target takes the text,
// an "&" target the person's address or host names.
TqvFlow GetAddressData(TqvScriptCall& c) {
  // The target is written first in the command, but nothing is stored until the person has been
  // found.
  std::string rest = c.Args;
  TqvActionScript& s = c.Script;
  const std::string target = Field(rest);
  const TqvASAvatar* person = s.FindAvatarVar(Field(rest));
  if (person == nullptr) return TqvFlow::Next;
  const int word = c.Def->Variant;
  const std::string text = word == kAddress ? GetAvatarAddressText(*person)
                           : word == kHosts ? person->GetHostNames()
                                            : person->GetFirstHostName();
  // A true result means the target was a text variable and the work is done; otherwise it is tried
  // as a person.
  if (s.SetAlphaVar(target, text)) return TqvFlow::Next;
  if (TqvASAvatar* other = s.FindAvatarVar(target)) {
    // GetHost shares the second branch with GetHosts, so a person target receives the whole list
    // of host names and not just the first.
    if (word == kAddress)
      other->SetAddress(person->GetAddress());
    else
      other->SetHostNames(person->GetHostNames());
  }
  return TqvFlow::Next;
}

}  // namespace

// Ties each command word to its function. Where a last argument is given, the function reads it as
// c.Def->Variant, so it must belong to the enum or level that function expects.
void RegisterBotActionCommands(TqvCommandTable& table) {
  table.Add("Gesture", Gesture, 2);
  table.Add("Avatar", Avatar, 3);
  table.Add("Step", SetWalkStep, 4);
  // NoEffect reads no variant, so the three words behave alike.
  table.Add("BotSay", NoEffect, 7, 0);
  table.Add("BotMessage", NoEffect, 7, 1);
  table.Add("BotWrite", NoEffect, 7, 2);
  table.Add("AvatarState", AvatarState, 8);
  table.Add("Placeholders", Placeholders, 9);
  table.Add("Eject", Eject, 10);
  table.Add("Identify", Identify, 11);
  table.Add("EjectList", EjectList, 12);
  table.Add("SendURL", SendUrl, 13);
  table.Add("IdentifyCitizen", IdentifyCitizen, 14);
  table.Add("ClickPerson", ClickPerson, 15);
  table.Add("Pitch", Pitch, 16);
  table.Add("Warp", Warp, 17, kWarp);
  table.Add("WarpLocal", Warp, 18, kWarpLocal);
  table.Add("MoveTo", Warp, 19, kMoveTo);
  table.Add("Stop", Stop, 20);
  table.Add("ScanAv", ScanAv, 21);
  table.Add("Suspend", Suspend, 22);
  // For these three the variant is the session level itself, not a value from an enum in this
  // namespace.
  table.Add("Enter", Enter, 23, BotStateWorldVisible);
  table.Add("EnterInvisible", Enter, 24, BotStateWorldInvisible);
  table.Add("EnterUniverse", Enter, 25, BotStateUniverse);
  table.Add("Exit", Exit, 26);
  table.Add("Void", Void, 27);
  table.Add("BotName", BotName, 28);
  table.Add("UniverseData", UniverseData, 29);
  table.Add("CitizenData", CitizenData, 30);
  table.Add("Owners", Owners, 31);
  table.Add("OwnersAdd", OwnersAdd, 32);
  table.Add("GlobalMode", SetSwitch, 33, kGlobalMode);
  table.Add("IfGlobalModeOn", IfGlobalMode, 34, kModeOn);
  table.Add("IfGlobalModeOff", IfGlobalMode, 35, kOff);
  table.Add("IfMayGlobalMode", IfGlobalMode, 36, kMay);
  table.Add("IfMayNotGlobalMode", IfGlobalMode, 37, kMayNot);
  table.Add("IfHasGlobalMode", IfGlobalMode, 38, kHas);
  table.Add("IfHasNotGlobalMode", IfGlobalMode, 39, kHasNot);
  table.Add("CancelAnnounce", SetAnnounce, 40, kCancelAnnounce);
  table.Add("SayAnnounce", SetAnnounce, 41, kSayAnnounce);
  table.Add("WhisperAnnounce", SetAnnounce, 42, kWhisperAnnounce);
  table.Add("SayHi", SetSwitch, 43, kSayHi);
  table.Add("SayBye", SetSwitch, 44, kSayBye);
  table.Add("WhisperHi", SetSwitch, 45, kWhisperHi);
  table.Add("CancelHiBye", CancelHiBye, 46);
  table.Add("LimitedHear", SetSwitch, 47, kLimitedHear);
  table.Add("ReleaseOwnership", ReleaseOwnership, 48);
  table.Add("BlockOwnership", BlockOwnership, 49);
  table.Add("GetNameSessionAddress", GetNameSessionAddress, 80);
  table.Add("GetAddress", GetAddressData, 81, kAddress);
  table.Add("GetHosts", GetAddressData, 82, kHosts);
  table.Add("GetHost", GetAddressData, 83, kHostName);
  table.Add("Vanish", Vanish, 84);
  table.Add("Materialise", Materialise, 85);
  // The second spelling shares the function and number of the first.
  table.Add("Materialize", Materialise, 85);
}

}  // namespace qv
