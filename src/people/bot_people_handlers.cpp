// The bot's handlers of people who change, leave and talk, the script's scan
// of the people around the bot, and the targets that follow people: the watch
// target the bot turns to and the person it follows.
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/geometry.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_line.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/avatars_dat.h"
#include "people/aw_person.h"
#include "people/presence.h"
#include "people/presence_rules.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "script/script_host.h"

namespace qv {

namespace {

// The part of a ghost note on how the session went and the name it came with.
std::string GhostNoteTail(bool globalMode, const std::string& name) {
  std::string text = globalMode ? " timed out on server" : " timed out on server or out of range";
  text += name.empty() ? ", no avatar name received" : ", avatar name received " + name;
  return text;
}

// After a departure: once the register keeps as many departed people as it
// may, the earliest are forgotten, and one of them who comes back is greeted
// and announced as new.
void NoteDepartedRoom(TqvRoBot& bot) {
  NoteRegisterListRoom(bot, bot.Presence->DepartedFull, bot.Avatars->DepartedCount(),
                       TqvAvatarRegister::kMaxDepartedRecords,
                       "people left within the hour; the earliest of them are forgotten, so one who comes back is "
                       "greeted as new",
                       "departed people", "departures");
}

}  // namespace

void TqvRoBot::ChatEvent(int, int ownSession, int speakerSession, const std::string& speakerName,
                         const std::string& message, int chatType) {
  UpdateSession(ownSession);
  if (IsSuspended())
    NotePeople(*this, BotName + " contacted " + CurrentWorld + ", code EventChat-" + IntToStr(speakerSession), 20,
               VrtNow());
  OfferTriviaAnswer(speakerSession, speakerName, message, chatType);
  ProcessChatLine(speakerSession, chatType, chatType == 1 ? 1 : 0, message, speakerName);
}

void TqvRoBot::WarmForMove(bool objects) const {
  if (objects) {
    if (AvatarsDat) __builtin_prefetch(&AvatarsDat->Avatars);
    if (ActionScript) ActionScript->WarmEventEntry(kEventOnAvatarChange);
    return;
  }
  // What AvatarChanged, HasAvatarList, AnnouncePerson and the target
  // comparison read before any work is found.
  for (const void* field : {static_cast<const void*>(&SessionNumber), static_cast<const void*>(&LoggedInUniverse),
                            static_cast<const void*>(&WorldSuspended), static_cast<const void*>(&loggedIn_),
                            static_cast<const void*>(&AvatarsDat), static_cast<const void*>(&OnAvatarListChanged),
                            static_cast<const void*>(&SayAnnounce), static_cast<const void*>(&SayAnnounceConMsg),
                            static_cast<const void*>(&watchHead_)})
    __builtin_prefetch(field);
}

void TqvRoBot::AvatarChanged(int instance, int ownSession, int session, const std::string& eventName, int ns, int we,
                             int altitude, int yaw, int tilt, int avatarNumber, int gesture, int state) {
  AvatarChanged(
      instance, ownSession, session, [&eventName] { return eventName; }, ns, we, altitude, yaw, tilt, avatarNumber,
      gesture, state);
}

void TqvRoBot::AvatarChanged(int instance, int ownSession, int session,
                             const std::function<std::string()>& readEventName, int ns, int we, int altitude, int yaw,
                             int tilt, int avatarNumber, int gesture, int state) {
  // Every move of everyone comes here, and most write no time: the clock is
  // read once, when the first time is written.
  std::optional<TDateTime> nowRead;
  auto now = [&nowRead] { return nowRead ? *nowRead : *(nowRead = VrtNow()); };
  const std::string universe = LoggedInUniverse;
  UpdateSession(ownSession);
  if (IsSuspended())
    NotePeople(*this, BotName + " contacted " + CurrentWorld + ", code EventAvatarChange-" + IntToStr(session), 20,
               now());

  // The bot's own avatar was changed by someone else: it keeps what it was given.
  if (session == SessionNumber) {
    AvatarNumber = avatarNumber;
    Gesture = gesture;
    // The gesture sequence is emptied here once gesture sequences exist.
    std::string text = Format("%s was modified externally: avatar %d, gesture %d", BotName, avatarNumber, gesture);
    RaiseMessage(text, "", 16);
    WriteLogLine(TimeToHmsText(now()) + "\t" + text, true, true, true);
    return;
  }

  TqvAvatar* record = Avatars->UpdateAvatar(session, ns, we, altitude, yaw, tilt, avatarNumber, gesture,
                                            static_cast<std::uint8_t>(state), universe);
  if (record != nullptr) {
    if (HasAvatarList()) record->SetAvatarName(GetAvatarTypeName(record->GetAvatarNumber()));
    // The key is made only for a listener: every movement of everyone comes here.
    if (OnAvatarListChanged) NotifyAvatarListChanged(record, GetAvatarKey(*record));
  } else {
    // A change for a session nobody told the bot about is an arrival.
    const std::string eventName = readEventName();
    std::int32_t citizen = 0, privilege = 0, address = 0, build = 0;
    std::string name = eventName;
    if (const TqvAvatar* copy = Avatars->FindSuperseded(session, universe)) {
      citizen = copy->GetCitizen();
      privilege = copy->GetPrivilege();
      address = copy->GetAddress();
      build = copy->GetBrowserBuild();
      if (name.empty()) name = copy->GetName();
    }
    // A full list refuses the arrival and says so once: a line at every move
    // of every person refused would flood the log.
    if (Avatars->Count() < TqvAvatarRegister::kMaxPresentRecords)
      NotePeople(*this,
                 BotName + (IsGlobalModeActive() ? " in Global Mode" : "") +
                     " received AvatarChange for session number " + IntToStr(session) + ", avatar name received " +
                     eventName + "; not in database, rechannelling to AvatarAdd",
                 20, now());
    AvatarArrived(instance, ownSession, session, citizen, privilege, address, build, name, ns, we, altitude, yaw,
                  tilt, avatarNumber, gesture, state, false);
    record = Avatars->FindBySession(session, universe);
  }
  // The watch and follow targets take the person's key as it was before his
  // handler ran. Without a handler to run the record stays as it is, so its key
  // is made afterwards and only when it may be the key of the person watched or
  // followed (nobody's key is never tracked).
  TqvAvatar* const moved = record;
  std::string key;
  bool haveKey = false;
  const bool handled = record && ActionScript && ScriptEventRuns(ActionScript.get(), kEventOnAvatarChange);
  if (handled) {
    key = GetAvatarKey(*record);
    haveKey = true;
  }

  if (record && ActionScript) {
    RunReported("OnAvatarChangeEvent", [&] {
      // A script without lines reads no event person; a script loaded later
      // hears of everyone from his next event.
      if (handled || ActionScript->Count() > 0) ActionScript->EventPerson().CopyFrom(record);
      ActionScript->EventResult = 0;
      PlayScript(kEventOnAvatarChange);
    });
    record = Avatars->FindBySession(session, universe);
  }

  if (!haveKey && moved) {
    if (!targetHeadsKept_) {
      // Both records live as long as the bot.
      WatchTarget->KeepIdentityHeadIn(&watchHead_);
      FollowMotion->Person().KeepIdentityHeadIn(&followHead_);
      targetHeadsKept_ = true;
    }
    if (AvatarKeysMayMatch(*moved, watchHead_) || AvatarKeysMayMatch(*moved, followHead_)) {
      key = GetAvatarKey(*moved);
      haveKey = true;
    }
  }
  if (haveKey) TrackTarget(ns, we, key, gesture, avatarNumber, yaw, altitude);
  // Moving into the announcement area announces a person.
  if (record && AnnouncesAnyone(*this)) AnnouncePerson(*this, *record, TqvAnnounceCase::Change, false, now());
}

void TqvRoBot::AvatarDeparted(int, int ownSession, int session, const std::string& eventName) {
  const TDateTime now = VrtNow();
  const std::string universe = LoggedInUniverse;
  UpdateSession(ownSession);
  if (IsSuspended())
    NotePeople(*this, BotName + " contacted " + CurrentWorld + ", code EventAvatarDelete-" + IntToStr(session), 20,
               now);

  if (session == SessionNumber) {
    if (eventName.empty())
      NotePeople(*this,
                 Format("[%s] leaving now with session number %d and without avatar name is the rejected ghost of %s",
                        BotName, session, BotName),
                 20, now);
    else
      NotePeople(*this,
                 Format("%s leaving now with session number %d is the rejected ghost of %s", eventName, session,
                        BotName),
                 20, now);
    return;
  }

  bool duplicate = false, ghost = false;
  std::string name, key, coords;
  std::int32_t address = 0, citizen = 0, privilege = 0;
  TqvAvatar* record = Avatars->FindBySession(session, universe);
  if (record != nullptr) {
    if (record->GetAddCount() > 1) {
      // The session was reported more than once: it stays until its last report goes.
      record->SetAddCount(record->GetAddCount() - 1);
      duplicate = true;
      NotePeople(*this,
                 BotName + " notes: duplicate ghost session number " + IntToStr(session) +
                     GhostNoteTail(IsGlobalModeActive(), eventName) +
                     (record->GetName().empty() ? ", no name in present database"
                                                : ", in present database " + record->GetName()),
                 20, now);
    } else {
      record = Avatars->RemoveAvatar(session, universe);
      NoteDepartedRoom(*this);
    }
  }
  if (record != nullptr) {
    name = record->GetName();
    key = GetAvatarKey(*record);
    address = record->GetAddress();
    citizen = record->GetCitizen();
    privilege = record->GetPrivilege();
    coords = record->FormatCoordsShort();
  } else {
    ghost = true;
    std::string text = BotName + " notes: ghost session number " + IntToStr(session) +
                       GhostNoteTail(IsGlobalModeActive(), eventName);
    name = eventName;
    if (const TqvAvatar* copy = Avatars->FindSuperseded(session, universe)) {
      text += copy->GetName().empty() ? ", no name in rejected database" : ", in rejected database " + copy->GetName();
      if (!copy->GetName().empty()) name = copy->GetName();
      key = GetAvatarKey(*copy);
      address = copy->GetAddress();
      citizen = copy->GetCitizen();
      privilege = copy->GetPrivilege();
      coords = copy->FormatCoordsShort();
    } else {
      text += ", not in database";
      key = Avatars->NobodyKey();
      coords = "?";
    }
    NotePeople(*this, text, 20, now);
  }
  if (name.empty()) name = "? s# " + IntToStr(session);

  if (Identify && CanQueryAddresses() && !AllAddressesQueried) {
    QueryAllAddresses();
    AllAddressesQueried = true;
  }
  NotifyAvatarListChanged(nullptr, "");

  std::string text = duplicate ? "Duplicate ghost avatar " : ghost ? "Ghost avatar " : "";
  text += name + " exits s# " + IntToStr(session);
  if (address != 0) text += "=" + AddrToDottedQuad(address);
  if (citizen > 0) text += " #" + IntToStr(citizen);
  if (privilege > 0 && privilege != citizen) text += " (#" + IntToStr(privilege) + ")";
  text += " @ " + coords;
  NotePeople(*this, text, 17, now);
  WriteLogLine(TimeToHmsText(now) + "\t" + name + " exits.", true, false, false);

  if (!duplicate && !ghost) {
    if (ActionScript) {
      RunReported("OnAvatarDeleteEvent", [&] {
        ActionScript->EventPerson().CopyFrom(record);
        ActionScript->EventResult = 0;
        PlayScript(kEventOnAvatarDelete);
      });
    }

    if (key == GetAvatarKey(FollowMotion->Person())) {
      if (MotionMode > 0 && IsInWorld()) {
        int slot = -1;
        TqvRoBot* crew = nullptr;
        if (IsCrewBotInUniverse(name, key, slot, universe) && Facilities) crew = Facilities->BotBySlot(slot);
        if (crew != nullptr) {
          StartBotChase(crew->BotName);
        } else {
          ProgramChaseOn = true;
          StartBrowserChase();
        }
      }
      FollowCatchUp = false;
    }

    if (ArrivalWhisper > 0 && DepartureWhisper) {
      std::string notice = OwnerNoticeTime(*this) + ReplaceAll(Language->GetText("ExitsP"), "{p}", name);
      TellOwners(*this, notice, ArrivalWhisper == 1, ArrivalWhisper > 2, ArrivalAsConMsg, true);
    }

    if (SayBye) {
      const std::string stripped = StripNameMarks(name);
      const std::string shown = IsCrewBotKey(key) ? stripped : name;
      std::string bye = Language->RandomBye("Bye " + EscapeVisitorText(name));
      Say(FillPersonTemplate(*this, bye, shown, stripped, true));
    }
  }

  Avatars->ReleaseSuperseded(session, universe, true);
}

// ---- the script's scan -------------------------------------------------------------------------

void TqvRoBot::ScanAvatars(double radius) {
  if (!ActionScript) return;
  const bool everyone = std::fabs(radius) < 0.0000001;
  // One person's scan failing does not stop the others'.
  for (int i = 0; i < Avatars->Count(); ++i) {
    TqvAvatar* record = Avatars->GetAvatar(i);
    if (record == nullptr || !(everyone || record->IsWithinRadius(TargetState.get(), radius))) continue;
    RunReported("OnAvatarScanEvent", [&] {
      ActionScript->EventPerson().CopyFrom(record);
      ActionScript->EventResult = 0;
      PlayScript(kEventOnAvatarScan);
      DrainScriptEvents();
    });
  }
  RunReported("OnAvatarScanCompleteEvent", [&] {
    ActionScript->EventResult = 0;
    PlayScript(kEventOnAvatarScanComplete);
    DrainScriptEvents();
  });
}

// ---- targets that follow people ------------------------------------------------------------------

bool TqvRoBot::GetAvatarPosition(const std::string& key, TqvLocation& location, std::int32_t& avatarNumber,
                                 std::int32_t& gesture) {
  try {
    const TqvAvatar* record = Avatars->FindByKey(key);
    if (record == nullptr) return false;
    record->CopyTo(&location);
    avatarNumber = record->GetAvatarNumber();
    gesture = record->GetGesture();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TqvRoBot::TrackTargetByKey(const std::string& key) {
  if (key != GetAvatarKey(*WatchTarget) && key != GetAvatarKey(FollowMotion->Person())) return;
  const TqvAvatar* record = Avatars->FindByKey(key);
  if (record == nullptr) return;
  TrackTarget(record->GetNS(), record->GetWE(), key, record->GetGesture(), record->GetAvatarNumber(),
              record->GetYaw(), record->GetAltitude());
}

void TqvRoBot::TrackTarget(std::int32_t ns, std::int32_t we, const std::string& key, std::int32_t gesture,
                           std::int32_t avatarNumber, std::int32_t yaw, std::int32_t altitude) {
  if (!IsAvatarKey(key)) return;
  const std::string followKey = GetAvatarKey(FollowMotion->Person());
  const double dNS = static_cast<double>(ns) - TargetState->GetNSFloat();
  const double dWE = static_cast<double>(we) - TargetState->GetWEFloat();

  if (key == GetAvatarKey(*WatchTarget) && key != followKey) {
    double angle = 0, distance = 0;
    PolarFromRect(angle, distance, dNS, dWE);
    if (Round(distance) != 0) {
      const std::int32_t bearing = NormalizeTenths(RadiansToTenths(angle));
      if (!WatchTarget->GetLookAway()) {
        TargetState->SetYaw(bearing);
      } else {
        std::int32_t apart = std::abs(TargetState->GetYaw() - bearing) % 3600;
        if (std::min(apart, 3600 - apart) < 1300) TargetState->SetYaw(bearing + 1800);
      }
      StateChangeNeeded = true;
    }
  }

  if (key != followKey) return;
  const bool wandering = IsWanderingAroundTarget();
  MotionMode = wandering ? 1 : IsBlimpingAroundTarget() ? 3 : 2;
  BrowserChaseOn = false;
  const std::int32_t level = altitude + ToAtLevel;
  if (wandering) {
    MotionCentre->SetPosition(ns, we, level);
    const double reach = std::fabs(static_cast<double>(MotionRadiusH)) + std::fabs(static_cast<double>(MotionStepH));
    const double away = std::hypot(dNS, dWE);
    if (Fly && away > reach) {
      // Pulled straight towards the person onto the edge of the wander area.
      TargetState->SetNS(Round32(ns - dNS * reach / away));
      TargetState->SetWE(Round32(we - dWE * reach / away));
      StateChangeNeeded = true;
    }
    CentreOnFollowTarget();
    return;
  }
  const double dAltitude = static_cast<double>(level) - TargetState->GetAltitudeFloat();
  if (std::sqrt(dNS * dNS + dWE * dWE + dAltitude * dAltitude) > 1000) {
    TargetState->SetAltitude(level);
    StateChangeNeeded = true;
  }
  MotionDestination->SetPositionYaw(ns, we, altitude, yaw);
  FollowMotion->SetTargetAvatarType(avatarNumber);
  FollowMotion->SetTargetGesture(gesture);
  ResumeFollowing();
}

void TqvRoBot::RenameTargets(const TqvAvatar* avatar) {
  if (avatar == nullptr || avatar->GetCitizen() <= 0) return;
  const std::string key = GetAvatarKey(*avatar);
  TqvAwPerson& followed = FollowMotion->Person();
  if (GetAvatarKey(followed) == key) {
    followed.SetName(avatar->GetName());
    if (MotionMode == 2) {
      MotionDestination->CopyPosition(avatar, false);
      ResumeFollowing();
    }
  }
  for (TqvAwPerson* target : {ChasePerson.get(), WatchTarget.get()})
    if (GetAvatarKey(*target) == key) target->SetName(avatar->GetName());
}

}  // namespace qv
