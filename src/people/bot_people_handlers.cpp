// The bot's handlers of people's arrivals, changes, departures, chat and
// identification answers. Until the people handling exists, an avatar
// delivery records the bot's own session and an arrival reaches the trivia
// game; a chat line goes to the trivia game and the chat-line processor.
#include <memory>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/owner_register.h"
#include "people/session_registers.h"
#include "script/action_script.h"
#include "script/script_events.h"

namespace qv {

void TqvRoBot::AvatarArrived(int, int ownSession, int session, int citizen, int, int, int, const std::string& name,
                             int, int, int, int, int, int, int, int, bool) {
  UpdateSession(ownSession);
  NoteTriviaPlayer(name, citizen, session);
}

void TqvRoBot::AvatarChanged(int, int ownSession, int, const std::string&, int, int, int, int, int, int, int, int) {
  UpdateSession(ownSession);
}

void TqvRoBot::AvatarDeparted(int, int ownSession, int, const std::string&) { UpdateSession(ownSession); }

void TqvRoBot::ChatEvent(int, int ownSession, int speakerSession, const std::string& speakerName,
                         const std::string& message, int chatType) {
  UpdateSession(ownSession);
  if (IsSuspended()) {
    std::string text = BotName + " contacted " + CurrentWorld + ", code EventChat-" + IntToStr(speakerSession);
    RaiseMessage(text, "", 20);
    WriteLogLine(TimeToHmsText(VrtNow()) + "\t" + text, false, true, true);
  }
  OfferTriviaAnswer(speakerSession, speakerName, message, chatType);
  ProcessChatLine(speakerSession, chatType, chatType == 1 ? 1 : 0, message, speakerName);
}

// The script hears every answer (OnCitizenAttributesEvent): a failed look-up
// before the request is dealt with, a found one after. What the answer means
// for the request's purpose joins here with the citizen look-ups.
void TqvRoBot::CitizenAttributesResult(int rc, int citizen, const std::string& text39, const std::string&,
                                       const std::string& name) {
  auto tellScript = [&] {
    if (!ActionScript) return;
    ActionScript->EventResult = rc;
    ActionScript->EventCitizen = citizen;
    ActionScript->EventName = name;
    ActionScript->EventText = text39;
    PlayScript(kEventOnCitizenAttributes);
  };
  if (rc != 0) tellScript();
  if (Facilities) Facilities->TakePendingCitizenRequest();
  if (rc == 0) tellScript();
}

void TqvRoBot::AddressResult(int, int, const std::string&, int) {}

// ---- identification requests -------------------------------------------------------------------

bool TqvRoBot::IdentifyByName(std::int32_t session, std::int32_t attempts, const std::string& name,
                              const std::string& universe) {
  if (!Facilities || !IsCitizenName(name) || !IsLoggedIn() || !SameText(universe, GetUniverseName())) return false;
  auto request = std::make_unique<TqvCitnumRequest>(BotNumber, GetUniverseName(), name, 0, session, "", "citnum_list");
  request->Attempts = attempts;
  return Facilities->QueueCitizenRequest(request);
}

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

// The follow, chase and watch targets take the crew identity with the motion handling.
bool TqvRoBot::IdentifyCrewBot(std::int32_t ownerCitizen, std::int32_t session) {
  if (ownerCitizen == 0) return false;
  const std::string universe = GetUniverseName();
  bool present = false;
  TqvAvatar* record = Avatars->FindBySessionAny(session, universe, present);
  if (record == nullptr || !record->IsBot() || (record->GetCitizen() != 0 && record->GetCitizen() != ownerCitizen))
    return false;
  bool changed = false;
  std::string oldKey;
  record = Avatars->SetBotCitizen(ownerCitizen, session, changed, oldKey, universe);
  if (!changed || record == nullptr) return false;
  Owners->SetTempBossCitizen(ownerCitizen, record->GetName(), true, universe);
  NotifyAvatarListChanged(nullptr, "");
  return true;
}

}  // namespace qv
