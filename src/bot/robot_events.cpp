// The bot's handlers of clicks on avatars and objects, object selections,
// URLs, teleports of the bot, console messages and the answers of the world's
// ejection database. Each records the session, notes the contact while the
// session is suspended, answers where the settings ask for it and raises the
// script's event.
#include <exception>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_state.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/ejections.h"
#include "people/owner_register.h"
#include "people/presence.h"
#include "people/session_registers.h"
#include "platform/aw/aw.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "script/script_values.h"
#include "world/rwx.h"
#include "world/rwx_collection.h"

namespace qv {

namespace {

// The session is recorded; a suspended bot notes who reached it anyway.
void NoteContact(TqvRoBot& bot, int session, const std::string& code) {
  bot.UpdateSession(session);
  // The code text is appended straight after the world name, so callers pass it with its own
  // leading comma and space.
  if (bot.IsSuspended()) bot.LogTechMessage(bot.BotName + " contacted " + bot.TargetState->World + code);
}

// Whether the clicker is told whom he clicked, by the WhisperAvClicks level.
bool TellsClicks(const TqvRoBot& bot, const std::string& clickerKey) {
  // Levels 1 to 3 widen the circle: main owner, then owners, then owners and temporary bosses.
  // Level 0 and other values tell nobody.
  switch (bot.WhisperAvClicks) {
    case 1: return bot.Owners->IsMainOwnerKey(clickerKey);
    case 2: return bot.Owners->IsOwnerKey(clickerKey);
    case 3: return bot.Owners->IsOwnerKey(clickerKey) || bot.Owners->IsTempBossKey(clickerKey);
    default: return false;
  }
}

// The script's event person and object of an object click or selection, and
// the event: both known, or only the avatar (the object then by its number,
// or, for a selection, left as it was with result -1).
void RaiseObjectEvent(TqvRoBot& bot, const TqvAvatar* avatar, TqvRWX* object, std::int32_t number, int eventId) {
  // The avatar is dereferenced without a check and ActionScript must exist, so callers return
  // early when either is missing. Only the object may be null.
  TqvActionScript& script = *bot.ActionScript;
  try {
    if (object != nullptr) {
      // The session is set on the caller's record itself, and before the Assign below, so that the
      // script's event object is filled from a record that already names the clicker or selector.
      object->SetSession(avatar->GetSession());
      script.TargetDefined = true;
      script.EventPerson().CopyFrom(avatar);
      script.EventObject().Clear();
      script.EventObject().Assign(object);
      script.EventResult = 0;
    } else {
      script.TargetDefined = false;
      script.EventPerson().CopyFrom(avatar);
      if (eventId == kEventOnObjectClick) {
        script.EventObject().Clear();
        script.EventObject().SetNumber(number);
        script.EventResult = 0;
      } else {
        script.EventResult = -1;
      }
    }
    // Played inside the try, after the event fields are set in either branch. Only exceptions
    // derived from std::exception are held back here.
    bot.PlayScript(eventId);
  } catch (const std::exception&) {
    // The script's troubles end the handler, not the delivery.
  }
}

// A URL as the script gets it: web and mail addresses completed, the other
// schemes kept, anything else taken for a web address.
std::string NormalizeReceivedUrl(const std::string& url) {
  // Both helpers work on this copy, and the mail form is tried only when the web form was not
  // accepted.
  std::string text = url;
  if (NormalizeWebUrl(text) || NormalizeMailAddress(text)) return text;
  static const char* const kKeptSchemes[] = {"ftp://",  "news:",     "gopher://",   "telnet://",
                                             "res://",  "file:///",  "javascript:", "https://"};
  // Lower case serves the comparison only; the text goes back with its own capitals, because paths
  // can depend on them.
  const std::string lower = LowerCase(text);
  for (const char* scheme : kKeptSchemes)
    if (StartsStr(scheme, lower)) return text;
  // Searched anywhere in the text, not just at the start, so an address with words before it gets
  // no second prefix.
  if (lower.find("http://") != std::string::npos) return text;
  return "http://" + text;
}

}  // namespace

// ---- clicks and selections ---------------------------------------------------------------------------

void TqvRoBot::OnAvatarClick(int, int session, int clickerSession, int clickedSession, const std::string& clickerName,
                             const std::string& clickedName) {
  NoteContact(*this, session, ", code EventAvatarClick-" + IntToStr(clickerSession));
  const std::string universe = GetUniverseName();
  const bool clickedMe = clickedSession == SessionNumber;
  // The name is settled in steps: the bot's own name in brackets, else the trimmed name from the
  // event, else the address register. It can still end up empty, which the spoken comment below
  // allows for.
  std::string targetName = Trim(clickedName);
  if (clickedMe)
    targetName = "[" + BotName + "]";
  else if (targetName.empty() && Facilities)
    Facilities->AddressRegister().GetName(clickedSession, universe, targetName);

  bool present = false;
  const TqvAvatar* target = clickedMe ? GetOwnAvatar() : Avatars->FindBySessionAny(clickedSession, universe, present);
  const TqvAvatar* clicker = Avatars->FindBySessionAny(clickerSession, universe, present);
  // Only a click on the bot itself leads to identification, and it runs before the script event
  // and the owner check, which both use the same clicker.
  if (clickedMe && clicker != nullptr) IdentifyAvatar(clicker, 0);

  // The script hears of the click only when the clicker is known; an unknown target is still
  // reported, with TargetDefined false.
  if (ActionScript && clicker != nullptr) {
    TqvActionScript& script = *ActionScript;
    try {
      TqvAvatar& targetPerson = script.TargetPerson();
      // The script keeps this person between events, so it is cleared first. Otherwise fields that
      // the branch for an unknown target does not set could carry over from an earlier click.
      targetPerson.Clear();
      if (target != nullptr) {
        script.TargetDefined = true;
        targetPerson.Assign(target);
      } else {
        script.TargetDefined = false;
        targetPerson.SetSession(clickedSession);
        targetPerson.SetName(targetName);
        // The click brings no coordinates, so an unknown target gets the position held in the
        // bot's TargetState.
        targetPerson.CopyPosition(TargetState.get(), true);
        if (Facilities) {
          // The register is asked for a citizen number only when the name passes as a citizen's;
          // otherwise the number is 0.
          targetPerson.SetCitizen(IsCitizenName(targetName) ? Facilities->CitnumRegister().GetCitizen(clickedSession,
                                                                                                       universe)
                                                            : 0);
          // The address is filled in only while the bot can eject; otherwise it is 0.
          targetPerson.SetAddress(CanEject() ? Facilities->AddressRegister().GetAddress(clickedSession, universe) : 0);
        }
      }
      script.EventPerson().CopyFrom(clicker);
      script.EventResult = 0;
      PlayScript(kEventOnAvatarClick);
    } catch (const std::exception&) {
      // The script's troubles end its part only.
    }
  }

  // Independent of the script: this needs both avatars, and the text takes the target's name from
  // the avatar, not the bracketed or looked-up targetName.
  if (target != nullptr && clicker != nullptr && TellsClicks(*this, GetAvatarKey(*clicker))) {
    std::string text = Language->GetText(clickedMe ? "Say_YouClickedOnMe" : "Say_YouClickedOnTarget");
    text = ReplaceAll(text, "{target_name}", target->GetName());
    if (ArrivalAsConMsg)
      MessageToAvatar(clicker, text);
    else
      WhisperToAvatar(clicker, text);
  }

  // The spoken comment needs neither avatar, since it works with the names alone. An empty target
  // name selects the "someone" phrases.
  if (Chat->AvatarClickComments) {
    std::string text;
    if (clickedMe)
      text = Language->RandomClickedOnMe(Language->GetText("Say_ClickedOnMe"));
    else if (targetName.empty())
      text = Language->RandomClickedOnSomeone(Language->GetText("Say_ClickedOnSomeone"));
    else
      text = Language->RandomClickedOnTarget(Language->GetText("Say_ClickedOnTarget"));
    text = ReplaceAll(text, "{source_name}", clickerName);
    text = ReplaceAll(text, "{target_name}", targetName);
    Say(text);
  }
}

void TqvRoBot::OnObjectClick(int, int session, int avatarSession, int cellX, int cellZ, int objectNumber,
                             const std::string&, TqvRWX* record) {
  NoteContact(*this, session, ", code EventObjectClick-" + IntToStr(avatarSession));
  if (!ActionScript) return;
  bool present = false;
  const TqvAvatar* avatar = Avatars->FindBySessionAny(avatarSession, GetUniverseName(), present);
  if (avatar == nullptr) return;
  // A record handed in by the caller wins over the survey. The key takes cellZ before cellX, the
  // reverse of this handler's parameters.
  TqvRWX* object = record != nullptr ? record : SurveyCollection().FindByKey(cellZ, cellX, objectNumber);
  RaiseObjectEvent(*this, avatar, object, objectNumber, kEventOnObjectClick);
}

void TqvRoBot::OnObjectSelect(int, int session, int avatarSession, int cellX, int cellZ, int objectNumber,
                              const std::string&) {
  NoteContact(*this, session, ", code EventObjectSelect-" + IntToStr(avatarSession));
  if (!ActionScript) return;
  bool present = false;
  const TqvAvatar* avatar = Avatars->FindBySessionAny(avatarSession, GetUniverseName(), present);
  if (avatar == nullptr) return;
  // A selection brings no record, so the survey is always asked; a null answer is passed on and
  // gives the script result -1.
  RaiseObjectEvent(*this, avatar, SurveyCollection().FindByKey(cellZ, cellX, objectNumber), objectNumber,
                   kEventOnObjectSelect);
}

// ---- URLs -------------------------------------------------------------------------------------------------

void TqvRoBot::OnUrl(int, int session, int senderSession, const std::string& senderName, const std::string& url,
                     const std::string& target, const std::string& postData, bool threeD) {
  NoteContact(*this, session, ", code EventURL-" + IntToStr(senderSession));
  const std::string normalized = NormalizeReceivedUrl(url);
  std::string report = "Received URL from " + senderName + " s# " + IntToStr(senderSession) + ": " + normalized;
  if (!target.empty()) report += ", to Target \"" + target + "\"";
  if (threeD) report += ", to 3D viewer";
  if (!postData.empty()) report += ", with POST \"" + postData + "\"";
  report += " ";
  RaiseMessage(report, senderName, 17);
  WriteLogLine(report, true, true, true);
  // The report and the log line above are made whether or not a script is loaded.
  if (!ActionScript) return;
  TqvActionScript& script = *ActionScript;
  script.EventResult = 0;
  // The script receives the completed address, the same one as in the report, not the raw text.
  script.EventURL.URL = normalized;
  script.EventURL.TargetFrame = target;
  script.EventURL.PostData = postData;
  script.EventURL.Viewer3D = threeD;
  script.EventURL.Number = 0;
  PlayScript(kEventOnURL);
}

// ---- the world moves the bot ---------------------------------------------------------------------------

void TqvRoBot::OnTeleport(int, int session, int ns, int we, int altitude, int yaw, const std::string& world, bool) {
  NoteContact(*this, session, ", code EventTeleport");
  TqvLocation place;
  // An empty world name means a move within the present world, so TargetState's world is used.
  place.SetPositionYawWorld(ns, we, altitude, yaw, world.empty() ? TargetState->World : world);
  // The universe stays the bot's own. The place is a local, so its pointer is valid only during
  // this call.
  TravelTo(GetUniverseName(), &place);
}

// ---- console messages -------------------------------------------------------------------------------------

void TqvRoBot::OnConsoleMessage(int, int session, int red, int green, int blue, bool bold, bool italics,
                                const std::string& text) {
  const std::int32_t colour = MakeColor(red, green, blue);
  // Bold is bit 1 and italics bit 2, so a message with both has style 3.
  const int style = (bold ? 1 : 0) | (italics ? 2 : 0);
  NoteContact(*this, session, ", code EventConsoleMessage");
  RaiseMessage(text, ":    - message received: ", 36);
  WriteLogLine(TimeToHmsText(VrtNow()) + "\t" + text, false, true, true);
  if (!ActionScript) return;
  TqvActionScript& script = *ActionScript;
  TqvAwPerson& speaker = script.ChatPerson();
  // The event brings no speaker, so person and name are emptied; a script would otherwise see
  // those of an earlier chat event.
  speaker.Clear();
  script.EventName.clear();
  script.EventText = text;
  // Heard over no world channel.
  speaker.SetLastLine(text, VrtNow(), 3);
  script.SetEventConMsgStyle(style);
  script.SetEventConMsgColor(colour);
  script.EventResult = 0;
  PlayScript(kEventOnConsoleMessage);
}

// ---- the world's ejection database ---------------------------------------------------------------------

// While a scan runs, each answer files one record and asks for the next; 66 ends the list.
void TqvRoBot::OnEjectionEntry(int rc, int, int session, int address, int type, int creationTime, int expiryTime,
                               const std::string& comment) {
  UpdateSession(session);
  TqvEjections& ejections = Presence->Ejections;
  // The listener is optional, so each notice goes through this check.
  auto notice = [this](const char* what) {
    if (OnEjectionNotice) OnEjectionNotice(BotNumber, what);
  };
  // Tested before the general failure check, because the end of the list is itself a nonzero code.
  if (rc == AW_RC_NO_SUCH_EJECTION) {
    ejections.ScanRunning = false;
    notice("end");
    return;
  }
  if (rc != 0) return;
  // Outside a scan an answer is only announced; it is neither filed nor followed by another
  // lookup.
  if (!ejections.ScanRunning) {
    notice("entry");
    return;
  }
  // Two limits apply: records held and answers received. Counting answers ends the scan even if
  // the record count stops growing. The counter goes up only while the first limit is not reached.
  if (ejections.Count() >= TqvEjections::kMaxRecords || ++ejections.ScanAnswers > TqvEjections::kMaxRecords) {
    ejections.ClearLookupQueue();
    LogTechMessage(BotName + ": the ejection list of " + CurrentWorld + " holds more than " +
                   IntToStr(TqvEjections::kMaxRecords) + " records; the scan stops there");
    return;
  }
  // The list takes ownership of the record. The constructor wants the times and comment before
  // address and type, unlike this handler's parameters.
  ejections.Add(std::make_unique<TqvEjected>(CurrentWorld, LoggedInUniverse, creationTime, expiryTime, comment,
                                             address, type));
  notice("entry");
  // The address and type just received are the point from which the next record is asked for.
  ejections.QueueLookup(address, type);
}

void TqvRoBot::OnEjectResult(int rc, int, int session, int, int) {
  UpdateSession(session);
  if (!OnEjectionNotice) return;
  // Failure takes precedence. On success the answer does not say what was done, so LastWasRemoval
  // must still describe the request being answered.
  OnEjectionNotice(BotNumber, rc != 0 ? "failed" : Presence->Ejections.LastWasRemoval ? "removed" : "added");
}

void TqvRoBot::ResetEjectionScan() {
  // Emptied before the notice, so that lookups a listener queues in response are not wiped.
  Presence->Ejections.ClearLookupQueue();
  if (OnEjectionNotice) OnEjectionNotice(BotNumber, "reset");
}

}  // namespace qv
