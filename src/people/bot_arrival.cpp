// A person appears near the bot: the bot decides whether this is an arrival,
// a repeated report or an old ghost session, files the person, learns who it
// is, ejects it when its rules say so, logs it, tells the owners and the
// script, and greets and announces it.
#include <exception>
#include <string>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/owner_register.h"
#include "people/presence.h"
#include "people/presence_rules.h"
#include "people/session_registers.h"
#include "platform/desktop/sound.h"
#include "script/action_script.h"
#include "script/script_events.h"

namespace qv {

namespace {


// A full list of present people refuses an arrival: the bot does not greet
// or track him. Said once; the end is said once the list has a tenth of its
// room to spare, so a crowd at the bound does not say it at every departure.
void NotePresentRefused(TqvRoBot& bot, const std::string& name) {
  // Each refusal passes through here, but only the one that opens the episode is reported;
  // NotePresentFiled later gives their number.
  if (bot.Presence->PresentFull.Begin("full"))
    bot.Report(Severity::Warning,
               bot.BotName + ": " + IntToStr(TqvAvatarRegister::kMaxPresentRecords) + " people present; " +
                   QuotedForReport(name) + " and later arrivals are not filed, greeted or tracked until people leave");
}

void NotePresentFiled(TqvRoBot& bot) {
  const int limit = TqvAvatarRegister::kMaxPresentRecords;
  EpisodeReport& full = bot.Presence->PresentFull;
  // With room for 200 the end is said at 180 or fewer. End() stands last because it closes the
  // episode, which must stay open until there is room.
  if (full.Active() && bot.Avatars->Count() <= limit - limit / 10 && full.End())
    bot.Report(Severity::Warning, bot.BotName + ": " + IntToStr(bot.Avatars->Count()) +
                                      " people present, arrivals are filed again; " + IntToStr(full.Count()) +
                                      " were refused while the list was full");
}

// After an arrival: sessions replaced by newer ones of the same people wait
// as copies for their departures; once the register keeps as many as it may,
// the earliest are forgotten. Said when that starts and once there is room.
void NoteSupersededRoom(TqvRoBot& bot) {
  NoteRegisterListRoom(bot, bot.Presence->SupersededFull, bot.Avatars->SupersededCount(),
                       TqvAvatarRegister::kMaxSupersededRecords,
                       "replaced sessions wait for their departures; the earliest of them are forgotten, so one that "
                       "comes back counts as a new arrival",
                       "replaced sessions", "arrivals");
}

std::string IdentityText(const TqvAvatar& record) {
  std::string text;
  if (record.GetAddress() != 0) text += "=" + GetAvatarAddressText(record);
  if (record.GetCitizen() > 0) text += " #" + IntToStr(record.GetCitizen());
  // A privilege number equal to the citizen number is left out: citizen 12 with privilege 40 reads
  // " #12 (#40)", with privilege 12 just " #12".
  if (record.GetPrivilege() > 0 && record.GetPrivilege() != record.GetCitizen())
    text += " (#" + IntToStr(record.GetPrivilege()) + ")";
  return text;
}

}  // namespace

// Settles the event's name and numbers first, then files them with AddArrival; the later steps
// work on the record that returns. Three reports end early: one with the bot's own session number,
// one refused by a full list, and an older session of somebody who is here with a newer one.
// Identity and address come before the ejection check, and the script runs before greeting and
// announcement, so it can still change who is there.
void TqvRoBot::AvatarArrived(int, int ownSession, int session, int citizen, int privilege, int address,
                             int browserBuild, const std::string& eventName, int ns, int we, int altitude, int yaw,
                             int tilt, int avatarNumber, int gesture, int state, bool addEvent) {
  const TDateTime now = VrtNow();
  // A copy, so that the lookup after the script still uses the universe the arrival was filed
  // under.
  const std::string universe = LoggedInUniverse;
  UpdateSession(ownSession);
  if (IsSuspended())
    NotePeople(*this, BotName + " contacted " + CurrentWorld + ", code EventAvatarAdd-" + IntToStr(session), 20, now);

  // Universes before build 28 send no citizen numbers worth reading.
  if (GetUniBuildNumber() < 28) citizen = 0;
  // Below, 0 stands for "no number" and the tests ask only for 0 or above 0, so negative values
  // are brought to 0.
  if (citizen < 0) citizen = 0;
  if (privilege < 0) privilege = 0;

  std::string name = eventName;
  if (session == SessionNumber) {
    if (name.empty())
      NotePeople(*this,
                 Format("[%s] entering now with session number %d and without avatar name is the ghost of %s, rejected",
                        BotName, session, BotName),
                 20, now);
    else
      NotePeople(*this, Format("%s entering now with session number %d is the ghost of %s, rejected", name, session,
                               BotName),
                 20, now);
    return;
  }

  if (name.empty()) {
    NotePeople(*this, Format("%s received %s %sfor session number %d without an avatar name!", BotName,
                             addEvent ? "AvatarAdd" : "AvatarChange", IsGlobalModeActive() ? "in GlobalMode " : "",
                             session),
               20, now);
    bool present = false;
    // The session number is the only lead left: first the register's records, where present tells
    // whether the person is still here, then the replaced sessions. When neither has a name the
    // arrival goes on with an empty one, which is why known below tests for that.
    const TqvAvatar* known = Avatars->FindBySessionAny(session, universe, present);
    if (known == nullptr) known = Avatars->FindSuperseded(session, universe);
    if (known != nullptr) {
      name = known->GetName();
      std::string text = BotName +
                         (name.empty() ? " did not find in database name for session number "
                                       : " recovered from database avatar name for session number ") +
                         IntToStr(session) + ": " + name +
                         Format(". Citizen # received %d, in database %d; privs # received %d, in database %d",
                                citizen, known->GetCitizen(), privilege, known->GetPrivilege());
      if (present) text += ". This avatar is already present!";
      NotePeople(*this, text, 20, now);
    } else {
      NotePeople(*this, BotName + " does not have the session number " + IntToStr(session) + " in its database.", 20,
                 now);
    }
  }

  // Each number fills in for the other: citizen 12 without privilege gets privilege 12, and a bot
  // with privilege 40 but no citizen number gets citizen 40, its owner. This follows the name
  // recovery because IsBotName needs the name.
  if (citizen > 0 && privilege == 0) privilege = citizen;
  if (IsBotName(name) && citizen == 0 && privilege > 0) citizen = privilege;

  // Has to be read before AddArrival files this session; afterwards the answer would come from the
  // new record. It decides at the end whether a foreign bot is greeted.
  const bool knownBefore = Avatars->GetCitizenBySession(session, universe) > 0;
  if (Facilities) Facilities->CitnumRegister().Store(session, citizen, name, universe);

  std::int32_t previous = 0;
  TqvAvatar* record = Avatars->AddArrival(session, citizen, privilege, address, browserBuild, ns, we, altitude, yaw,
                                          tilt, avatarNumber, gesture, name, CurrentWorld, universe,
                                          static_cast<std::uint8_t>(state), addEvent, IsGlobalModeActive(), previous);
  if (record == nullptr) {
    NotePresentRefused(*this, name);
    return;
  }
  // The departure of the person this arrival brings back, if any.
  const TDateTime lastDeparture = Avatars->LastMergedDeparture();
  // previous is the session number this arrival took the place of, 0 for none. For session 70, a
  // previous 70 is a repeated report of the same session, while 65 is an older session replaced by
  // this one.
  const bool replaced = previous > 0;
  const bool ghostReplaced = replaced && previous != session;
  if (!replaced) NotePresentFiled(*this);
  NoteSupersededRoom(*this);

  // The register kept another session for this person, so the reported one is out of date and
  // nothing more is done for it.
  if (record->GetSession() != session) {
    NotePeople(*this,
               name + " with ghost session number " + IntToStr(session) +
                   " tries to enter: rejected, is here with newer session number " + IntToStr(record->GetSession()),
               16, now);
    return;
  }

  if (HasAvatarList()) record->SetAvatarName(GetAvatarTypeName(record->GetAvatarNumber()));
  if (record->GetCitizen() > 0) RenameTargets(record);

  if (record->IsUnnumberedCitizen()) {
    // The register may supply the missing citizen number; only a number really found is passed on
    // to the crew.
    IdentifyFromRegister(record);
    if (record->IsNumberedCitizen()) ShareIdentityWithCrew(record);
  }

  // Addresses matter only to a bot that may eject.
  if (CanEject()) {
    // The address register's entry for this session replaces whatever AddArrival stored, with 0
    // when there are no Facilities. Only a known address is shared with the crew.
    record->SetAddress(Facilities ? Facilities->AddressRegister().GetAddress(session, universe) : 0);
    if (record->GetAddress() != 0) ShareAddressWithCrew(record);
  } else {
    record->SetAddress(0);
  }
  if (Identify && CanQueryAddresses()) {
    // The first arrival to get here asks for all addresses at once; later ones ask for a single
    // person, and only while his address is still 0.
    if (!AllAddressesQueried) {
      QueryAllAddresses();
      AllAddressesQueried = true;
    } else if (record->GetAddress() == 0) {
      QueryAddress(record);
    }
  }
  ResolveAvatarHost(record);

  // People the bot already has to do with: owners and bosses, the one it follows or watches, and
  // those who left earlier. They are identified even with Identify off.
  const bool known = !name.empty() &&
                     (Owners->IsOwnerOrBossName(name) || SameText(name, FollowMotion->Person().GetName()) ||
                      SameText(name, WatchTarget->GetName()) || Avatars->IsDepartedName(name, universe));
  if (record->IsUnnumberedCitizen() && (Identify || known)) IdentifyAvatar(record, 0);

  // A bot of this crew is known by its session in the universe of this bot.
  if (record->IsBot() && !record->CitizenKnown() && Facilities) {
    RunReported("AvatarArrived (crew bot)", [&] {
      TqvRoBot* crew = Facilities->BotByName(StripNameMarks(name));
      // The name alone is not enough: session number and universe must match too, so another bot
      // that bears a crew bot's name does not get its owner's number.
      if (crew && crew != this && crew->SessionNumber == session && SameText(crew->LoggedInUniverse, universe))
        ApplyCitizenIdentity(crew->GetOwnerCitizen(), session, true);
    });
  }

  // Carried down to the announcement and the greeting, which both take it into account.
  bool ejected = CanEject() && CheckAutoEject(record);

  if (IsCaretaker() && EnableMinimumBrowserBuild && (record->IsTourist() || record->IsCitizen()) &&
      record->GetBrowserBuild() < MinimumBrowserBuild) {
    // The template is expanded before the person's values go in, so his name does not pass through
    // ExpandTemplate. The message is sent even by a bot that cannot eject, and before any ejection
    // is queued.
    std::string text = ExpandTemplate(MinimumBrowserBuildAnnounce);
    text = ReplaceAll(text, "{p}", name);
    text = ReplaceAll(text, "{f}", StripNameMarks(name));
    text = ReplaceAll(text, "{pb}", IntToStr(record->GetBrowserBuild()));
    text = ReplaceAll(text, "{mb}", IntToStr(MinimumBrowserBuild));
    if (CanSendConsoleMessage())
      ConsoleMessageToAvatar(record, text, AnnounceConMsgColor, AnnounceConMsgBold, AnnounceConMsgItalics, false);
    else
      WhisperToAvatar(record, text);
    if (CanEject() && EnableMinimumBrowserBuildEject && IsEjectableAvatar(record)) {
      QueueEjectAvatar(record, 20);
      ejected = true;
    }
  }

  // Made after the identifying steps, so that it comes from the record as they left it.
  const std::string key = GetAvatarKey(*record);
  TrackTarget(record->GetNS(), record->GetWE(), key, record->GetGesture(), record->GetAvatarNumber(),
              record->GetYaw(), record->GetAltitude());
  NotifyAvatarListChanged(record, key);

  NotePeople(*this,
             name + " enters s# " + IntToStr(session) + IdentityText(*record) + " @ " + record->FormatCoordsShort(),
             17, now);
  WriteLogLine(TimeToHmsText(now) + "\t" + name + " enters.", true, false, false);

  if (replaced) {
    if (ghostReplaced)
      NotePeople(*this,
                 name + " with ghost session number " + IntToStr(previous) + " replaced by new session number " +
                     IntToStr(session) + " in database, ghost rejected",
                 16, now);
    else
      NotePeople(*this,
                 name + " with duplicate ghost session number " + IntToStr(previous) +
                     " replaced in database, ghost rejected",
                 16, now);
  }

  // Times are in days, so the difference is turned into seconds: 0.001 day is 86.4 seconds and
  // counts as long gone, 0.0005 day is 43.2 and does not.
  const bool longGone = (now - lastDeparture) * kSecondsPerDay > 60;
  if (ArrivalAlert && !replaced && longGone && (now - Presence->LastAlertTime) * kSecondsPerDay > 5) {
    RunReported("AvatarArrived (alert)", [&] {
      if (FileExists(ArrivalWav)) {
        PlaySoundAsync(ArrivalWav);
        // Set only when a sound was started, so a missing file does not begin the five seconds of
        // silence between alerts.
        Presence->LastAlertTime = now;
      }
    });
  }

  // Owners hear of a return within a minute only when DepartureWhisper is on; a replaced session
  // is no arrival to them. ArrivalWhisper 0 turns the notice off, while 1 and values above 2 each
  // set a flag of TellOwners.
  if ((CanWhisper() || CanSendConsoleMessage()) && ArrivalWhisper > 0 && (longGone || DepartureWhisper) &&
      !replaced) {
    std::string text = OwnerNoticeTime(*this) + ReplaceAll(Language->GetText("EntersP"), "{p}", name);
    TellOwners(*this, text, ArrivalWhisper == 1, ArrivalWhisper > 2, ArrivalAsConMsg, false);
  }

  NoteTriviaPlayer(name, citizen, session);

  if (ActionScript) {
    if (replaced) {
      // The script sees a replacement as a departure followed by an arrival. For a repeated
      // session the old person is the record itself; otherwise it is the copy kept of the replaced
      // session, or the new record if that copy is gone.
      const TqvAvatar* old = previous == session ? record : Avatars->FindSuperseded(previous, universe);
      ActionScript->EventPerson().CopyFrom(old ? old : record);
      ActionScript->EventResult = 0;
      PlayScript(kEventOnAvatarDelete);
    }
    ActionScript->EventPerson().CopyFrom(record);
    // Reset before each event, so the result of the departure handler does not carry over into
    // this one.
    ActionScript->EventResult = 0;
    PlayScript(kEventOnAvatarAdd);
    // What the script did may have moved the person on.
    record = Avatars->FindBySession(session, universe);
    // The script's actions took the person off the list, so nobody is left to greet or announce.
    if (record == nullptr) return;
  }

  // Only bots outside the crew whose session had no citizen number on file before this event, and
  // only once their greeting time has come.
  if (record->IsBot() && !record->IsCrewBot() && !knownBefore && record->EffectiveGreetTime() <= now &&
      (CanWhisper() || OldWorldBuild19))
    GreetForeignBot(*this, *record);

  AnnouncePerson(*this, *record, TqvAnnounceCase::Arrival, ejected, now);
  GreetArrival(*this, *record, ejected);
}

// Goes through everybody present for foreign bots whose greeting time has passed. Unlike
// AvatarArrived, it does not ask whether the session was known before, so bots passed over there
// can still be greeted here.
void TqvRoBot::GreetPresentBots() {
  if (!IsInWorld() || !(CanWhisper() || OldWorldBuild19)) return;
  const TDateTime now = VrtNow();
  for (int i = 0; i < Avatars->Count(); ++i) {
    TqvAvatar* record = Avatars->GetAvatar(i);
    if (record && record->IsBot() && !record->IsCrewBot() && record->EffectiveGreetTime() < now)
      GreetForeignBot(*this, *record);
  }
}

}  // namespace qv
