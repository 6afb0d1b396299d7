// What a bot may do in its world: the rights its owner holds there and what
// the world's server build supports, from WorldAttributes as they stand at each
// call; and the crew's sharing of identities and addresses those rights allow.
#include <exception>

#include "bot/attribute_facts.h"
#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/session_registers.h"

namespace qv {

// ---- predicates -----------------------------------------------------------------------------------

bool TqvRoBot::IsCaretaker() const {
  // Out of the world the answer is no, even for owner 1; in it, owner 1 counts as caretaker
  // without the capability.
  return IsInWorld() && (WorldFacts().CaretakerCapability || GetOwnerCitizen() == 1);
}

// A caretaker passes without holding the eject right, and CanTeleport and CanQueryAddresses
// inherit that.
bool TqvRoBot::CanEject() const {
  return IsInWorld() && (Language->HasRight(GetOwnerCitizen(), "EjectRight") || IsCaretaker());
}

// The build limit is separate from the right: a caretaker on build 22 can eject and send URLs but
// not teleport.
bool TqvRoBot::CanTeleport() const { return CanEject() && WorldFacts().BuildNumber >= 23; }

bool TqvRoBot::CanSendUrl() const { return IsCaretaker() && WorldFacts().BuildNumber >= 21; }

// Not a pure test: a no also clears AllAddressesQueried, so the flag does not outlast a spell in
// which asking was impossible.
bool TqvRoBot::CanQueryAddresses() {
  bool can = (CanEject() || IsCaretaker()) && IsInWorld() && WorldFacts().BuildNumber >= 21 && !OldWorldBuild21;
  if (!can) AllAddressesQueried = false;
  return can;
}

bool TqvRoBot::CanSendConsoleMessage() const { return IsCaretaker() && GetBuildNumber() >= 39; }

bool TqvRoBot::CanWhisper() const {
  if (!IsInWorld() || !WorldFacts().AllowCitizenWhisper || GetBuildNumber() < 19) return false;
  // Global mode stands in for visibility here; CanSpeak makes no such exception.
  return IsVisible() || IsGlobalModeActive();
}

bool TqvRoBot::CanSpeak() const { return IsVisible() && HoldsKeptRight(TqvRightScopes::kSpeak, GetOwnerCitizen()); }

bool TqvRoBot::HasPublicSpeakerRight() const {
  return HoldsKeptRight(TqvRightScopes::kPublicSpeaker, GetOwnerCitizen()) && IsInWorld();
}

// Answers from scopes kept per state of the world's attributes, so repeated calls need not work
// the right out again. kNames is indexed by the Right value, so its order must follow that enum.
bool TqvRoBot::HoldsKeptRight(TqvRightScopes::Right right, std::int32_t citizen) const {
  static constexpr const char* kNames[TqvRightScopes::kRights] = {"PublicSpeakerRight", "SpeakRight"};
  TqvRightScopes& kept = Hearing.Rights;
  const std::uint64_t changes = WorldAttributes.Changes();
  if (!kept.Holds(changes)) {
    // Stays false until every scope is filled; a failure halfway then leaves nothing marked as
    // known.
    kept.known = false;
    for (int r = 0; r < TqvRightScopes::kRights; ++r)
      kept.scope[r] = static_cast<TqvRightScopes::Scope>(Language->RightScope(kNames[r]));
    kept.changes = changes;
    kept.known = true;
  }
  // Only kSome depends on who asks: kEveryone gives true for any citizen, and any other scope
  // gives false without a look-up.
  if (kept.scope[right] != TqvRightScopes::kSome) return kept.scope[right] == TqvRightScopes::kEveryone;
  return Language->HasRight(citizen, kNames[right]);
}

bool TqvRoBot::HasEminentDomainRight() const {
  return Language->HasRight(GetOwnerCitizen(), "EminentDomainRight") && IsInWorld();
}

bool TqvRoBot::CanDeleteAllObjects() const { return IsCaretaker() && AllowWorldDestruction; }

// Privilege 1 is never ejectable, and a caretaker bot spares its own owner's. With owner 500, a
// caretaker gets false for 500 and true for 501; a bot that is no caretaker gets true for both.
bool TqvRoBot::IsEjectablePrivilege(std::int32_t privilege) const {
  return privilege != 1 && !(IsCaretaker() && privilege == GetOwnerCitizen());
}

bool TqvRoBot::IsEjectableAvatar(const TqvAvatar* avatar) const {
  return avatar != nullptr && IsEjectablePrivilege(avatar->GetPrivilege());
}

// ---- addresses and identities ---------------------------------------------------------------------

void TqvRoBot::QueryAddress(const TqvAvatar* avatar) {
  if (!avatar || !IsInWorld() || !Facilities) return;
  // The request goes out under this bot's instance with a bare session number, so an avatar from
  // another universe or world is dropped here.
  if (!SameText(avatar->GetUniverse(), LoggedInUniverse) || !SameText(avatar->World, CurrentWorld)) return;
  Facilities->QueueAddressRequest(SdkInstance, avatar->GetSession(), avatar->GetName());
}

void TqvRoBot::QueryAllAddresses() {
  for (int i = 0; i < Avatars->Count(); ++i) {
    TqvAvatar* avatar = Avatars->GetAvatar(i);
    if (!avatar) continue;
    // Address 0 means not known yet; a known one goes straight to the host look-up without a new
    // request.
    if (avatar->GetAddress() != 0)
      ResolveAvatarHost(avatar);
    else
      QueryAddress(avatar);
  }
}

void TqvRoBot::IdentifyFromRegister(TqvAvatar* avatar) {
  if (!avatar || !Facilities) return;
  try {
    if (!avatar->IsUnnumberedCitizen() || avatar->GetSession() == 0) return;
    // The register's answer is stored before it is tested, and is passed on only if it turned the
    // avatar into a numbered citizen.
    avatar->SetCitizen(Facilities->CitnumRegister().GetCitizen(avatar->GetSession(), avatar->GetUniverse()));
    if (avatar->IsNumberedCitizen()) ApplyCitizenIdentity(avatar->GetCitizen(), avatar->GetSession(), false);
  } catch (const std::exception&) {
    // Identification is a courtesy; it tries again on the next look-up.
  }
}

void TqvRoBot::ShareIdentityWithCrew(const TqvAvatar* avatar) {
  if (!avatar || !avatar->IsNumberedCitizen() || !Facilities) return;
  RunReported("ShareIdentityWithCrew", [&] {
    for (int slot = 0; slot < Facilities->SlotCount(); ++slot) {
      TqvRoBot* bot = Facilities->BotBySlot(slot);
      if (!bot || bot == this) continue;
      // Sessions are numbered per universe: elsewhere the same number is someone else.
      if (!SameText(bot->GetUniverseName(), avatar->GetUniverse())) continue;
      bot->ApplyCitizenIdentity(avatar->GetCitizen(), avatar->GetSession(), false);
    }
  });
}

void TqvRoBot::ShareAddressWithCrew(const TqvAvatar* avatar) {
  if (!avatar || avatar->GetAddress() == 0 || !Facilities) return;
  RunReported("ShareAddressWithCrew", [&] {
    for (int slot = 0; slot < Facilities->SlotCount(); ++slot) {
      TqvRoBot* bot = Facilities->BotBySlot(slot);
      // The receiving bot's own right to eject decides, not this bot's; CanEject also rules out
      // bots that are in no world.
      if (!bot || bot == this || !bot->CanEject()) continue;
      // The world must match as well as the universe, which is stricter than the sharing of
      // identities.
      if (!SameText(bot->GetUniverseName(), avatar->GetUniverse()) ||
          !SameText(bot->TargetState->World, avatar->World))
        continue;
      bot->ApplyAddressResult(0, avatar->GetAddress(), avatar->GetSession(), avatar->GetName());
    }
  });
}

}  // namespace qv
