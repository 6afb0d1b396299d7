// Who the people around the bot are: citizen look-ups by name and the owners'
// names, the answers to them by the purpose they were asked for, crew bots
// recognised by their greeting, and addresses learned.
#include <exception>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/owner_register.h"
#include "people/presence_rules.h"
#include "people/session_registers.h"
#include "script/action_script.h"
#include "script/script_events.h"

namespace qv {

namespace {

// The follow, chase and watch targets that were the person under its old key
// take the identity; one that already has the new key takes only the name
// when nameForNewKey.
void RetargetIdentity(TqvRoBot& bot, const TqvAvatar& record, const std::string& oldKey, std::int32_t citizen,
                      bool crewBot, bool nameForNewKey) {
  const std::string universe = bot.GetUniverseName();
  // The record already carries its new identity, so this is the new key; oldKey has to be the one
  // the register reported from before the change.
  const std::string newKey = GetAvatarKey(record);
  TqvAwPerson* targets[] = {&bot.FollowMotion->Person(), bot.ChasePerson.get(), bot.WatchTarget.get()};
  for (TqvAwPerson* target : targets) {
    const std::string key = GetAvatarKey(*target);
    // The key alone does not decide it: the target must also belong to the bot's current universe.
    // The key was read above, before the setters below can alter it.
    if (key == oldKey && target->GetUniverse() == universe) {
      target->SetCitizen(citizen);
      target->SetName(record.GetName());
      target->SetUniverse(universe);
      if (crewBot) target->MarkCrewBot();
      // Only a running follow (mode 2) has a destination to refresh. It is read again from the
      // record's own coordinates, then the follow resumes towards it; chase and watch targets need
      // just the identity.
      if (target == &bot.FollowMotion->Person() && bot.MotionMode == 2) {
        std::string place = record.FormatCoords();
        bot.MotionDestination->ParseCoords(place);
        bot.ResumeFollowing();
      }
    } else if (nameForNewKey && key == newKey) {
      target->SetName(record.GetName());
    }
  }
}

// The answer of a look-up made for a chat line goes back the way the line came.
void DeliverLookupAnswer(TqvRoBot& bot, const std::string& routeWord, const TqvCitnumRequest& request,
                         const std::string& text, bool allLogs) {
  // The word is the tail of the request's purpose. A word with no route code ends here and nothing
  // is said or logged.
  int route = 0;
  if (!RouteCodeOfWord(routeWord, route)) return;
  // Routes 0 and -1 are spoken by the bot itself, so it raises the message and writes the log line
  // here. Other codes are sent on with the request's extra value and text.
  if (route == 0 || route == -1) {
    bot.RaiseMessage(text, bot.BotName, bot.HasPublicSpeakerRight() ? 5 : 4);
    bot.WriteLogLine(TimeToHmsText(VrtNow()) + "\t" + text, allLogs, true, true);
    return;
  }
  bot.SendByRouteCode(route, request.ExtraValue, request.ExtraText, text);
}

// Works on its own copy of the text. With Name "Rover" and Citizen 42, "{citname} is {citnum}"
// becomes "Rover is 42"; {p} takes the extra text carried by the request.
std::string FillLookupText(std::string text, const TqvCitnumRequest& request) {
  text = ReplaceAll(text, "{citname}", request.Name);
  text = ReplaceAll(text, "{citnum}", IntToStr(request.Citizen));
  return ReplaceAll(text, "{p}", request.ExtraText);
}

// The caller must have checked that the purpose starts with the prefix, since substr throws when
// the prefix is longer than the purpose. "say_rights_whisper" without "say_rights_" leaves
// "whisper".
std::string TagRest(const std::string& purpose, const std::string& prefix) {
  return purpose.substr(prefix.size());
}

}  // namespace

// ---- requests -------------------------------------------------------------------------------

bool TqvRoBot::IdentifyByName(std::int32_t session, std::int32_t attempts, const std::string& name,
                              const std::string& universe) {
  // The request is made out for the bot's current universe, so a name from another one is refused.
  // False means that nothing was queued, which the retry after a failed look-up relies on for its
  // wording.
  if (!Facilities || !IsCitizenName(name) || !IsLoggedIn() || !SameText(universe, GetUniverseName())) return false;
  // Citizen 0 stands for the number still to be found. The session travels along so that the
  // answer can be applied to the right record, and the purpose selects the branch of
  // AnswerCitizenRequest that does it.
  auto request = std::make_unique<TqvCitnumRequest>(BotNumber, GetUniverseName(), name, 0, session, "", "citnum_list");
  request->Attempts = attempts;
  return Facilities->QueueCitizenRequest(request);
}

bool TqvRoBot::IdentifyAvatar(const TqvAvatar* avatar, std::int32_t attempts) {
  if (avatar == nullptr) return false;
  return IdentifyByName(avatar->GetSession(), attempts, avatar->GetName(), avatar->GetUniverse());
}

// Here the number is known and the name is wanted, the reverse of IdentifyByName. Each answer
// comes back under "login_owner" and ends in SetOwnerName; empty places in the register are
// skipped.
void TqvRoBot::RequestOwnerNames() {
  if (!Facilities) return;
  for (int i = 0; i < Owners->Count(); ++i) {
    const TqvAvatar* owner = Owners->Owner(i);
    if (owner == nullptr) continue;
    auto request =
        std::make_unique<TqvCitnumRequest>(BotNumber, GetUniverseName(), "", owner->GetCitizen(), 0, "", "login_owner");
    Facilities->QueueCitizenRequest(request);
  }
}

// ---- identities -----------------------------------------------------------------------------

TqvAvatar* TqvRoBot::ApplyCitizenIdentity(std::int32_t citizen, std::int32_t session, bool crewBot) {
  const TDateTime now = VrtNow();
  const std::string universe = GetUniverseName();
  bool changed = false;
  std::string oldKey;
  // Both calls report through changed whether the identity is new, and through oldKey the key the
  // person had before. The follow, chase and watch targets can still be found only by that old
  // key.
  TqvAvatar* record = crewBot ? Avatars->SetBotCitizen(citizen, session, changed, oldKey, universe)
                              : Avatars->SetCitizen(citizen, session, changed, oldKey, universe);
  // A repeated answer that changes nothing stops here, so the person is not announced or greeted a
  // second time. The caller still gets the record.
  if (record == nullptr || !changed) return record;

  const std::string newKey = GetAvatarKey(*record);
  const std::string name = record->GetName();
  const std::int32_t recordSession = record->GetSession();
  // An answer for someone who left meanwhile is kept for his return; nobody is greeted now.
  const bool present = Avatars->FindBySession(recordSession, universe) == record;
  if (Facilities) Facilities->CitnumRegister().Store(recordSession, citizen, name, universe);
  NotePeople(*this, name + " identified as #" + IntToStr(citizen), 17, now);
  if (present && CanEject()) CheckAutoEject(record);
  Owners->SetTempBossCitizen(citizen, name, crewBot, universe);
  // Runs before the tracking call below, so the targets already hold the new identity when the new
  // key is passed on.
  RetargetIdentity(*this, *record, oldKey, citizen, crewBot, true);
  TrackTargetByKey(newKey);
  if (OnMotionChanged) OnMotionChanged(BotNumber);
  if (present) {
    AnnouncePerson(*this, *record, TqvAnnounceCase::Identity, false, now);
    GreetIdentified(*this, *record);
  }
  // The list is told even when the person has left, because the stored record changed all the
  // same.
  NotifyAvatarListChanged(record, newKey);
  return record;
}

// The quiet counterpart of ApplyCitizenIdentity for a crew bot: it sets the owner's number and
// updates the targets, but announces and greets nobody. True means that the identity really
// changed.
bool TqvRoBot::IdentifyCrewBot(std::int32_t ownerCitizen, std::int32_t session) {
  if (ownerCitizen == 0) return false;
  const std::string universe = GetUniverseName();
  bool present = false;
  TqvAvatar* record = Avatars->FindBySessionAny(session, universe, present);
  // The record must be a bot whose number is unset or already the owner's. For owner 42, a record
  // with 0 or 42 passes and one with 43 is refused.
  if (record == nullptr || !record->IsBot() || (record->GetCitizen() != 0 && record->GetCitizen() != ownerCitizen))
    return false;
  bool changed = false;
  std::string oldKey;
  record = Avatars->SetBotCitizen(ownerCitizen, session, changed, oldKey, universe);
  if (!changed || record == nullptr) return false;
  Owners->SetTempBossCitizen(ownerCitizen, record->GetName(), true, universe);
  RetargetIdentity(*this, *record, oldKey, ownerCitizen, true, false);
  NotifyAvatarListChanged(nullptr, "");
  if (OnMotionChanged) OnMotionChanged(BotNumber);
  return true;
}

// ---- addresses --------------------------------------------------------------------------------

void TqvRoBot::AddressResult(int rc, int session, const std::string& name, int address) {
  // Stored before the avatar record is looked at, so a successful answer is kept even when no
  // record is found for the session.
  if (rc == 0 && Facilities) Facilities->AddressRegister().Store(session, address, name, GetUniverseName());
  TqvAvatar* record = ApplyAddressResult(rc, address, session, name);
  // A failed query also returns null, so the sharing and the script event below happen only for a
  // successful answer with a record.
  if (record == nullptr) return;
  ResolveAvatarHost(record);
  ShareAddressWithCrew(record);
  if (ActionScript) {
    ActionScript->EventResult = rc;
    ActionScript->EventName = name;
    ActionScript->EventSession = session;
    ActionScript->EventAddress = address != 0 ? AddrToDottedQuad(address) : std::string();
    ActionScript->TargetPerson().Assign(record);
    ActionScript->TargetDefined = true;
    PlayScript(kEventOnAddress);
  }
}

TqvAvatar* TqvRoBot::ApplyAddressResult(int reason, std::int32_t address, std::int32_t session,
                                        const std::string& name) {
  const TDateTime now = VrtNow();
  // A failure is only noted; the record keeps the address it had.
  if (reason != 0) {
    NotePeople(*this, name + " = ip query failed, reason " + ReasonOf(*this, reason), 16, now);
    return nullptr;
  }
  bool changed = false;
  TqvAvatar* record = Avatars->SetAddress(address, session, changed, GetUniverseName());
  if (record) ResolveAvatarHost(record);
  if (changed) {
    if (ActionScript && record) {
      ActionScript->EventPerson().CopyFrom(record);
      ActionScript->EventResult = 0;
      // The avatar-change handler learns that an address came.
      RunScriptEvent(*this, kEventOnAvatarChange, 302);
    }
    NotePeople(*this, name + " = ip " + AddrToDottedQuad(address), 17, now);
    if (record) NotifyAvatarListChanged(record, GetAvatarKey(*record));
  }
  // Returned for an unchanged address too, so AddressResult still raises its own event then, while
  // the avatar-change event above needs a new address.
  return record;
}

// ---- answers of citizen look-ups --------------------------------------------------------------

namespace {

// Completes the request with the half that was asked for, judges the answer, then acts by purpose.
// The request is altered on the way, so the branches read the completed name and number from it.
void AnswerCitizenRequest(TqvRoBot& bot, TqvCitnumRequest& request, int rc, std::int32_t citizen,
                          const std::string& url, const std::string& name) {
  const TDateTime now = VrtNow();
  const std::string universe = bot.GetUniverseName();
  bool valid = false;
  // The answer must repeat what was asked: a request for 42 answered with 43 is invalid even when
  // rc is 0. For a look-up by name, the answered spelling is taken only when valid, so a retry
  // still uses the name asked for.
  if (request.IsByNumber()) {
    request.Name = name;
    valid = rc == 0 && citizen == request.Citizen;
  } else {
    request.Citizen = citizen;
    valid = rc == 0 && SameText(name, request.Name);
    if (valid) request.Name = name;
  }
  const std::string& purpose = request.Purpose;

  if (purpose == "login_owner") {
    if (valid) {
      bot.Owners->SetOwnerName(request.Citizen, request.Name, universe);
      return;
    }
    // Asked again while attempts are left, so the "re-sending" is true.
    auto again = std::make_unique<TqvCitnumRequest>(bot.BotNumber, universe, "", request.Citizen, 0, "", "login_owner");
    // The count is carried over; a fresh request would otherwise lose track of the attempts
    // already made.
    again->Attempts = request.Attempts;
    const bool queued = bot.Facilities && bot.Facilities->QueueCitizenRequest(again);
    // With rc 0 the answer failed only because the number did not match, and there is no reason
    // code to translate.
    const std::string reason = rc != 0 ? ReasonOf(bot, rc) : std::string("Timed out");
    const std::string text = IntToStr(request.Citizen) +
                             (queued ? ": re-sending, owner name query failed, reason "
                                     : ": owner name query failed at " + IntToStr(request.Attempts) + ", reason ") +
                             reason;
    NotePeople(bot, text, 16, now);
    return;
  }

  if (StartsStr("citnum_list", purpose)) {
    if (valid) {
      // ExtraValue is the session IdentifyByName put in. The record can be null, and it also comes
      // back when nothing changed, so the sharing and the script event below do not depend on a
      // new identity.
      TqvAvatar* record = bot.ApplyCitizenIdentity(request.Citizen, request.ExtraValue, false);
      if (record) bot.ShareIdentityWithCrew(record);
      if (bot.ActionScript && record) {
        bot.ActionScript->EventPerson().CopyFrom(record);
        bot.ActionScript->EventResult = 0;
        RunScriptEvent(bot, kEventOnAvatarChange, 301);
      }
      return;
    }
    // Queuing can also be refused because the bot has logged out or changed universe meanwhile;
    // the text then reports the final failure instead of a re-send.
    const bool queued = bot.IdentifyByName(request.ExtraValue, request.Attempts, request.Name, request.Universe);
    const std::string text =
        queued ? request.Name + ": re-sending " + IntToStr(request.Attempts + 1) + ", citnum query failed, reason " +
                     ReasonOf(bot, rc)
               : name + ": citnum query failed at " + IntToStr(request.Attempts) + ", reason " + ReasonOf(bot, rc);
    NotePeople(bot, text, 16, now);
    return;
  }

  if (StartsStr("say_citattributes_", purpose)) {
    std::string text;
    if (valid) {
      // The wording with a link needs both a build above 27 and a non-empty url: build 28 with a
      // url gets it, build 27 does not.
      text = bot.Language->GetText(bot.GetUniBuildNumber() > 27 && !url.empty() ? "Say_IsCitizen31url"
                                                                                 : "Say_IsCitizen");
      text = ReplaceAll(FillLookupText(text, request), "{citurl}", url);
    } else {
      text = FillLookupText(
          bot.Language->GetText(request.IsByNumber() ? "Say_IsNotCitizenNumber" : "Say_IsNotCitizenName"), request);
    }
    DeliverLookupAnswer(bot, TagRest(purpose, "say_citattributes_"), request, text, true);
    return;
  }

  if (StartsStr("say_rights_", purpose)) {
    int route = 0;
    if (!RouteCodeOfWord(TagRest(purpose, "say_rights_"), route)) return;
    // An invalid answer is passed on as citizen 0, with the name, the extra values and the route
    // unchanged.
    bot.SayCitizenRights(valid ? request.Citizen : 0, request.Name, request.ExtraValue, request.ExtraText, route);
    return;
  }

  if (StartsStr("message_", purpose)) {
    const std::string route = TagRest(purpose, "message_");
    // This is the recorded message's own destination, not a copy, so the name and number set below
    // stay with the message. It must exist when such an answer arrives.
    TqvAvatar& addressee = *bot.RecordedMessage->Destination;
    if (valid) {
      addressee.SetName(request.Name);
      addressee.SetCitizen(request.Citizen);
      DeliverLookupAnswer(bot, route, request, FillLookupText(bot.Language->GetText("Say_IsCitizen"), request), false);
    } else {
      // After a failed look-up only a whisper's addressee is still filled in; for the other routes
      // the destination stays as it was.
      if (route == "whisper") {
        addressee.SetName(request.Name);
        addressee.SetCitizen(request.Citizen);
      }
      DeliverLookupAnswer(bot, route, request, FillLookupText(bot.Language->GetText("Say_IsNotCitizen"), request),
                          true);
    }
    return;
  }

  // Purposes not handled above go to the callback with the answer as received, and the valid flag
  // tells whether it matched the request.
  if (bot.OnCitizenAttributes)
    bot.OnCitizenAttributes(bot.BotNumber, rc, valid ? 1 : 0, request.ExtraText, purpose, universe, name, citizen);
}

}  // namespace

void TqvRoBot::CitizenAttributesResult(int rc, int citizen, const std::string& text39, const std::string& url,
                                       const std::string& name) {
  // The pending request is released whatever follows, so the central can send the next one.
  std::unique_ptr<TqvCitnumRequest> request = Facilities ? Facilities->TakePendingCitizenRequest() : nullptr;
  auto raiseScriptEvent = [&](int result) {
    if (!ActionScript) return;
    ActionScript->EventResult = result;
    ActionScript->EventCitizen = citizen;
    ActionScript->EventName = name;
    ActionScript->EventPerson().SetLastLine(text39, VrtNow(), 3);
    ActionScript->EventText = text39;
    PlayScript(kEventOnCitizenAttributes);
  };
  // A failure reaches the script before the request is handled, a success only afterwards, when
  // the registers already hold the new identity. Without a pending request the script event is
  // still raised.
  if (rc != 0) raiseScriptEvent(rc);
  if (request) AnswerCitizenRequest(*this, *request, rc, citizen, url, name);
  if (rc == 0) raiseScriptEvent(0);
}

}  // namespace qv
