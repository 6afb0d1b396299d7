// The bot's target and fallback states, its login data per universe, its owner
// accessors, its links to the central and its name and crew record.
#include "bot/robot.h"

#include "bot/bot_central.h"
#include "core/numbers.h"
#include "core/text.h"
#include "core/universe_profiles.h"
#include "people/avatar.h"
#include "people/owner_register.h"

namespace qv {

namespace {

// The central's profile store when it holds the bot's profile; nullptr otherwise.
TqvUniProfile* BotProfiles(const TqvRoBot& bot) {
  // Callers get nullptr both without a central and without a stored profile, so one check covers
  // the two cases.
  if (!bot.Facilities) return nullptr;
  TqvUniProfile& profiles = bot.Facilities->Profiles();
  return profiles.HasProfile(bot.Profile) ? &profiles : nullptr;
}

// Owner numbers may come with empty items (records of other universes); a
// citizen list stops reading at the first empty item, so they are dropped.
std::string WithoutEmptyItems(const std::string& commaList) {
  // Traced with ",12,,,7,": the loop shrinks each run of commas to one, giving ",12,7,", and the
  // two deletions leave "12,7". The loop must come first, for only then is a single comma per end
  // enough.
  std::string text = commaList;
  while (Pos(",,", text) > 0) text = ReplaceAll(text, ",,", ",");
  if (StartsStr(",", text)) Delete(text, 1, 1);
  if (EndsStr(",", text)) Delete(text, static_cast<std::int64_t>(text.size()), 1);
  return text;
}

// The name rules of a bot: no control characters, none of the characters the
// platform or the files reserve, no runs of blanks or points, no leading point.
std::string CleanBotName(const std::string& name) {
  // The steps build on each other: "Bob .. [x]" loses its brackets, then the points after the
  // blank, which leaves two blanks, and these shrink to one: "Bob x".
  static const std::string kRemoved = "*?<>/\\[]_:;,={}|";
  std::string clean;
  for (char c : Trim(name)) {
    // The cast matters where char is signed: bytes from 128 up would count as negative and be
    // dropped as control characters.
    if (static_cast<unsigned char>(c) < 32 || kRemoved.find(c) != std::string::npos) continue;
    clean += c;
  }
  while (Pos(" .", clean) > 0) clean = ReplaceAll(clean, " .", " ");
  while (Pos("  ", clean) > 0) clean = ReplaceAll(clean, "  ", " ");
  while (Pos("..", clean) > 0) clean = ReplaceAll(clean, "..", ".");
  // Runs of points are already down to one, so one deletion is enough here.
  if (StartsStr(".", clean)) Delete(clean, 1, 1);
  return clean;
}

}  // namespace

// ---- the target state --------------------------------------------------------------------

// The target state keeps its name in the bot (TargetUniverseName).
const std::string& TqvRoBot::GetUniverseName() const { return TargetUniverseName(); }
void TqvRoBot::SetUniverseName(const std::string& name) { TargetState->SetName(name); }
const std::string& TqvRoBot::GetUniverseHost() const { return TargetState->GetHost(); }
void TqvRoBot::SetUniverseHost(const std::string& host) { TargetState->SetHost(host); }
std::int32_t TqvRoBot::GetUniversePort() const { return TargetState->GetPort(); }
void TqvRoBot::SetUniversePort(std::int32_t port) { TargetState->SetPort(port); }
const std::string& TqvRoBot::GetPrivilegePassword() const { return TargetState->GetPassword(); }
void TqvRoBot::SetPrivilegePassword(const std::string& password) { TargetState->SetPassword(password); }
std::uint8_t TqvRoBot::GetAvatarState() const { return TargetState->GetAvatarState(); }

bool TqvRoBot::TargetUniverseDiffers() const {
  const std::string& target = GetUniverseName();
  // An empty name on either side means unknown and counts as no difference. Letter case is
  // ignored.
  return !LoggedInUniverse.empty() && !target.empty() && !SameText(LoggedInUniverse, target);
}

bool TqvRoBot::TargetWorldDiffers() const {
  const std::string& target = TargetState->World;
  return !CurrentWorld.empty() && !target.empty() && !SameText(CurrentWorld, target);
}

// Copies the target state and then sets the citizen list from the owner register, so that the
// fallback holds the owners as they are now. The list is set after the copy, which could otherwise
// replace it.
void TqvRoBot::SaveFallbackState() {
  FallbackState->Assign(TargetState.get());
  std::string owners;
  Owners->OwnerNumbersText(GetUniverseName(), owners);
  FallbackState->SetCitizenList(WithoutEmptyItems(owners));
}

// Puts back the target state only; the owner register is not called, although the saved citizen
// list came from it.
void TqvRoBot::RestoreFallbackState() { TargetState->Assign(FallbackState.get()); }

// ---- login data per universe -----------------------------------------------------------------

std::int32_t TqvRoBot::OwnerCitizenFor(const std::string& universe) const {
  if (universe.empty()) return 0;
  // For the target universe the bot's present owner goes first. A citizen number of 0 means none,
  // and the stored profile is asked instead.
  if (SameText(universe, GetUniverseName())) {
    std::int32_t citizen = GetOwnerCitizen();
    if (citizen != 0) return citizen;
  }
  TqvUniProfile* profiles = BotProfiles(*this);
  return profiles ? profiles->GetCitizen(Profile, universe) : 0;
}

std::string TqvRoBot::UniverseHostFor(const std::string& universe) const {
  if (universe.empty()) return "";
  // An empty host in the target state falls through to the central's store. That store is asked by
  // universe alone, so the bot needs no profile of its own here.
  if (SameText(universe, GetUniverseName()) && !GetUniverseHost().empty()) return GetUniverseHost();
  return Facilities ? Facilities->Profiles().GetHost(universe) : "";
}

std::int32_t TqvRoBot::UniversePortFor(const std::string& universe) const {
  if (universe.empty()) return 0;
  // Unlike the host, the target's port is returned as it stands, even when it is 0.
  if (SameText(universe, GetUniverseName())) return GetUniversePort();
  return Facilities ? Facilities->Profiles().GetPort(universe) : 0;
}

std::string TqvRoBot::OwnerListFor(const std::string& universe) const {
  if (universe.empty()) return "";
  if (SameText(universe, GetUniverseName())) {
    // The register's text is handed out unaltered and may hold empty items; SaveFallbackState
    // removes them for its own use.
    std::string owners;
    Owners->OwnerNumbersText(universe, owners);
    return owners;
  }
  TqvUniProfile* profiles = BotProfiles(*this);
  return profiles ? profiles->GetCitizenList(Profile, universe) : "";
}

std::string TqvRoBot::PrivilegePasswordFor(const std::string& universe) const {
  if (universe.empty()) return "";
  if (SameText(universe, GetUniverseName()) && !GetPrivilegePassword().empty()) return GetPrivilegePassword();
  TqvUniProfile* profiles = BotProfiles(*this);
  // The stored password is found by universe and citizen, and the citizen is the one in the bot's
  // profile, not the present owner.
  return profiles ? profiles->FindPassword(universe, profiles->GetCitizen(Profile, universe)) : "";
}

// ---- owners -------------------------------------------------------------------------------------

std::string TqvRoBot::GetOwnerName() const { return Owners->GetOwnerName(); }
// Read from the hearing facts, not from the owner register as the name and key are.
std::int32_t TqvRoBot::GetOwnerCitizen() const { return Hearing.Owner.citizen; }
std::string TqvRoBot::GetOwnerKey() const { return Owners->GetOwnerKey(); }
void TqvRoBot::FreeFromBoss() { Owners->FreeBot(); }
void TqvRoBot::ResetTempBoss() { Owners->ResetTempBoss(); }

// ---- the central's folders and the links ----------------------------------------------------------

std::string TqvRoBot::GetObjectsPath() const { return Facilities ? Facilities->ObjectsPath() : ""; }
std::string TqvRoBot::GetTerrainPath() const { return Facilities ? Facilities->TerrainPath() : ""; }
std::string TqvRoBot::GetPreferencesPath() const { return Facilities ? Facilities->PreferencesPath() : ""; }
std::string TqvRoBot::GetUserPath() const { return Facilities ? Facilities->UserPath() : ""; }
std::string TqvRoBot::GetDownloadsPath() const { return Facilities ? Facilities->DownloadsPath() : ""; }

void TqvRoBot::SetCentral(TqvBotCentral* central) {
  Facilities = central;
  // The bot enters itself under its number, so BotNumber has to be set before the central is. With
  // nullptr only the link is dropped.
  if (Facilities) Facilities->PutBot(BotNumber, this);
}

void TqvRoBot::SetReasonTexts(TMededeling* texts) { ReasonTexts = texts; }

// ---- name and crew record ------------------------------------------------------------------------

void TqvRoBot::SetBotName(const std::string& name) {
  std::string clean = CleanBotName(name);
  // Only a nameless bot is numbered; equal names are allowed otherwise.
  if (clean.empty() && Facilities) {
    std::string candidate = clean;
    int slot = -1;
    // Starts with the empty name; if another bot has it, "1", "2" and so on are tried until one is
    // free. A name found in the bot's own slot also ends the search, so the bot does not collide
    // with itself.
    for (int n = 1; Facilities->FindBotSlot(candidate, slot) && slot != BotNumber; ++n)
      candidate = clean + IntToStr(n);
    clean = candidate;
  }
  if (clean == BotName) return;
  // Raised while BotName still holds the old name, so a listener can see both. OnNameChanged
  // follows once the bot and the central have the new one.
  if (OnNameChanging) OnNameChanging(BotNumber, clean);
  BotName = clean;
  if (Facilities) Facilities->RegisterBotName(BotNumber, clean);
  if (OnNameChanged) OnNameChanged(BotNumber, clean);
}

// Refills one object that the bot owns and returns a plain pointer to it. Callers must not delete
// it, and the next call overwrites what they read.
TqvAvatar* TqvRoBot::GetOwnAvatar() {
  // The copy comes first because the lines below replace parts of it with the bot's live values.
  OwnAvatar->Assign(TargetState.get());
  OwnAvatar->SetName("[" + BotName + "]");
  OwnAvatar->SetUniverse(GetUniverseName());
  OwnAvatar->SetSession(SessionNumber);
  OwnAvatar->SetCitizen(GetOwnerCitizen());
  OwnAvatar->SetAvatarNumber(AvatarNumber);
  OwnAvatar->SetGesture(Gesture);
  OwnAvatar->SetState(GetAvatarState());
  return OwnAvatar.get();
}

bool TqvRoBot::SupportsConsoleMessages(const TqvAvatar* avatar) {
  if (!avatar) return false;
  // The needed build depends on the kind of visitor: with build 300 a bot gets console messages, a
  // person's browser does not and is whispered to.
  return avatar->GetBrowserBuild() >= (avatar->IsBot() ? 24 : 414);
}

}  // namespace qv
