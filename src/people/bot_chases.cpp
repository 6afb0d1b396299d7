// The bot's three person records (the followed person, the watch target and
// the chase target), the crew's searches for people, travel of this bot or
// another crew bot to a place in any world of any universe, and the three
// chases that keep up with a followed person who leaves the world: after a
// crew bot, to where another crew bot sees the person, and after the owner's
// local browser.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/geometry.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "core/universe_profiles.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/browser_collection.h"
#include "people/motion_state.h"
#include "people/owner_register.h"

namespace qv {

namespace {

// The catch-up after a resume counts as moving for this long.
constexpr double kResumeMoveSeconds = 3;
// Altitudes the browser chase tries, one a poll, near the spot where the owner's browser is.
constexpr std::int32_t kSearchAltitudes[9] = {0, 15000, -15000, 30000, -30000, 10000, -10000, 20000, -20000};
// The search counts one poll without a height first, then one poll per height.
constexpr std::uint32_t kSearchSteps = 10;
// Within this many units (both ways) of the browser's spot the height search runs.
constexpr std::int32_t kSearchRange = 2000;

bool HasAvatarKey(const TqvAwPerson& person) { return IsAvatarKey(GetAvatarKey(person)); }

void MotionChanged(TqvRoBot& bot) {
  if (bot.OnMotionChanged) bot.OnMotionChanged(bot.BotNumber);
}

TDateTime SecondsAhead(TDateTime from, double seconds) { return from + seconds / kSecondsPerDay; }

// The crew in slot order; a bot without a central is its own crew.
std::vector<TqvRoBot*> Crew(TqvRoBot& self) {
  std::vector<TqvRoBot*> crew;
  if (self.Facilities == nullptr) {
    crew.push_back(&self);
    return crew;
  }
  for (int slot = 0; slot < self.Facilities->SlotCount(); ++slot)
    if (TqvRoBot* bot = self.Facilities->BotBySlot(slot)) crew.push_back(bot);
  return crew;
}

// The bot's login data for another universe: host, port and privilege
// password, its owners with the citizen as main owner, and the name.
void SwitchUniverse(TqvRoBot& bot, const std::string& universe, std::int32_t citizen) {
  const std::string host = bot.UniverseHostFor(universe);
  const std::int32_t port = bot.UniversePortFor(universe);
  const std::string password = bot.PrivilegePasswordFor(universe);
  const std::string owners = bot.OwnerListFor(universe);
  bot.SetUniverseHost(host);
  bot.SetUniversePort(port);
  bot.SetPrivilegePassword(password);
  const TqvOwnerListReading listed = bot.Owners->ResetOwners(citizen, password, "", universe, owners);
  if (listed.overLimit > 0) bot.NoteTrouble("Owners of " + universe + ": " + OwnerLimitText(listed));
  bot.SetUniverseName(universe);
}

// The bot's target place in that world; leaving the current world first when it changes.
void SetDestination(TqvRoBot& bot, const TqvLocation& place, const std::string& world) {
  bot.TargetState->CopyPosition(&place, false);
  bot.TargetState->SetWorld(world);
  bot.WorldChangePending = bot.TargetWorldDiffers() || bot.TargetUniverseDiffers();
  if (bot.WorldChangePending && bot.IsInWorld()) bot.ExpelRequest = true;
  bot.ScheduleApply(true, BotStateWorldVisible, SecondsAhead(VrtNow(), 1));
}

}  // namespace

// ---- the three person records ------------------------------------------------------------------------

bool TqvRoBot::HasFollowTarget() const { return HasAvatarKey(FollowMotion->Person()); }
bool TqvRoBot::HasWatchTarget() const { return HasAvatarKey(*WatchTarget); }
bool TqvRoBot::HasChaseTarget() const { return HasAvatarKey(*ChasePerson); }

bool TqvRoBot::IsFollowing(const std::string& key) const {
  return HasFollowTarget() && GetAvatarKey(FollowMotion->Person()) == key;
}
bool TqvRoBot::IsWatchTarget(const std::string& key) const {
  return HasWatchTarget() && GetAvatarKey(*WatchTarget) == key;
}
bool TqvRoBot::IsChaseTarget(const std::string& key) const {
  return HasChaseTarget() && GetAvatarKey(*ChasePerson) == key;
}

bool TqvRoBot::IsFollowTargetPresent() const {
  return HasFollowTarget() && Avatars->IsKeyPresent(GetAvatarKey(FollowMotion->Person()));
}

bool TqvRoBot::IsWanderingAroundTarget() const { return HasFollowTarget() && std::abs(MotionMode) == 1; }
bool TqvRoBot::IsBlimpingAroundTarget() const { return HasFollowTarget() && std::abs(MotionMode) == 3; }
bool TqvRoBot::IsJoiningTarget() const {
  return HasFollowTarget() && std::abs(MotionMode) == 2 && FollowMotion->GetFollowKind() == 1 &&
         !Motion->StopOnArrival;
}

bool TqvRoBot::ClearFollowTarget() {
  const bool was = HasFollowTarget();
  FollowMotion->Person().Clear();
  MotionChanged(*this);
  return was;
}

bool TqvRoBot::ClearWatchTarget() {
  const bool was = HasWatchTarget();
  WatchTarget->Clear();
  MotionChanged(*this);
  return was;
}

bool TqvRoBot::ClearChaseTarget() {
  const bool was = HasChaseTarget();
  ChasePerson->Clear();
  MotionChanged(*this);
  return was;
}

void TqvRoBot::CentreOnFollowTarget() {
  if (!HasFollowTarget()) return;
  const TqvAvatar* person = Avatars->FindByKey(GetAvatarKey(FollowMotion->Person()));
  if (person != nullptr) MotionCentre->SetPosition(person->GetNS(), person->GetWE(), person->GetAltitude() + ToAtLevel);
}

bool TqvRoBot::ResumeFollowing() {
  if (!IsFollowTargetPresent()) return false;
  FollowCatchUp = true;
  BotChaseOn = false;
  ProgramChaseOn = false;
  BrowserChaseOn = false;
  Motion->FollowMoveUntil = SecondsAhead(LocalNow(), kResumeMoveSeconds);
  return true;
}

bool TqvRoBot::StopFollowing() {
  const bool present = IsFollowTargetPresent();
  BrowserChaseOn = false;
  ProgramChaseOn = false;
  BotChaseOn = false;
  FollowCatchUp = false;
  Motion->StopOnArrival = false;
  if (MotionMode == 2) SetMotionMode(0);
  ClearFollowTarget();
  MotionChanged(*this);
  return present;
}

void TqvRoBot::SetupFollowMotion(std::int32_t kind, std::int32_t facingMode, std::int32_t angle) {
  TqvBotMotion& follow = *FollowMotion;
  follow.SetFollowKind(kind);
  follow.SetFacingMode(facingMode);
  follow.SetStep(ToStepH);
  follow.SetHurry(JoinHurry);
  follow.SetDistance(ToAtDistance);
  follow.SetAngle(angle >= 0 ? angle : ToAtAngle);
  follow.SetFacing(ToAtFacing);
  follow.SetLevel(ToAtLevel);
  follow.SetTerrainSensing(ToTerrainOn);
  follow.SetTerrainMinAlt(ToTerrainMinAltitude);
  follow.SetTerrainMaxAlt(ToTerrainMaxAltitude);
}

void TqvRoBot::StartFollowing(const TqvAvatar& person, std::int32_t kind, std::int32_t facingMode, std::int32_t angle,
                              bool stopOnArrival) {
  // The person may be a record that stopping the motion clears: keep a copy.
  TqvAwPerson copy;
  copy.CopyFrom(&person);
  StopMotion();
  FollowMotion->Person().CopyFrom(&copy);
  SetMotionMode(2);
  TqvMotionState& m = *Motion;
  m.FollowMoving = false;
  m.StopOnArrival = stopOnArrival;
  m.FollowDistance = 0;
  SetupFollowMotion(kind, facingMode, angle);
}

bool TqvRoBot::CatchUpWithFollowed() {
  std::int32_t avatarNumber = 0, gesture = 0;
  if (!IsInWorld() ||
      !GetAvatarPosition(GetAvatarKey(FollowMotion->Person()), *MotionDestination, avatarNumber, gesture))
    return false;
  TargetState->SetLevel(BotStateWorldVisible);
  ResumeFollowing();
  return true;
}

// ---- the crew's searches ---------------------------------------------------------------------------------

TqvAvatar* TqvRoBot::FindCrewAvatarByName(std::string& name, const std::string& universe, bool exactOnly,
                                          std::string& botName) {
  for (TqvRoBot* bot : Crew(*this)) {
    std::string typed = name, key;
    bot->Avatars->FindByNameFuzzy(typed, universe, key, false, exactOnly);
    if (!IsAvatarKey(key)) continue;
    bool present = false;
    TqvAvatar* record = bot->Avatars->FindByKeyAny(key, present);
    if (record == nullptr) continue;
    name = typed;
    botName = bot->BotName;
    return record;
  }
  return nullptr;
}

TqvAvatar* TqvRoBot::FindCrewAvatarByKey(const std::string& key, int* slot) {
  for (TqvRoBot* bot : Crew(*this)) {
    TqvAvatar* record = bot->Avatars->FindByKey(key);
    if (record == nullptr) continue;
    if (slot != nullptr) *slot = bot->BotNumber;
    return record;
  }
  return nullptr;
}

bool TqvRoBot::IsCrewBotInUniverse(const std::string& botName, const std::string& key, int& slot,
                                   const std::string& universe) const {
  if (!IsCrewBotKey(key) || Facilities == nullptr) return false;
  const std::int32_t citizen = CitizenNumberOfKey(key);
  int found = -1;
  if (citizen == 0 || !Facilities->FindBotSlot(botName, found)) return false;
  const TqvRoBot* crew = Facilities->BotBySlot(found);
  const TqvUniProfile& profiles = Facilities->Profiles();
  if (crew == nullptr || !profiles.HasProfile(crew->Profile) || profiles.GetCitizen(crew->Profile, universe) != citizen)
    return false;
  slot = found;
  return true;
}

// ---- travel ------------------------------------------------------------------------------------------------

bool TqvRoBot::TravelTo(const std::string& universeName, const TqvLocation* place) {
  if (place == nullptr) return false;
  const std::string universe = universeName;
  const bool otherUniverse = !SameText(universe, GetUniverseName());
  if (SdkInstance != 0) SaveFallbackState();
  if (otherUniverse) {
    const std::int32_t citizen = OwnerCitizenFor(universe);
    if (citizen <= 0) return false;
    // The session logs out first.
    if (IsLoggedIn()) DestroyRequest = true;
    const bool followingOwner = Owners->IsMainOwnerKey(GetAvatarKey(FollowMotion->Person()));
    SwitchUniverse(*this, universe, citizen);
    if (followingOwner) {
      // The owner is followed into the universe as the citizen he logs in with there.
      TqvAwPerson& person = FollowMotion->Person();
      person.Clear();
      person.SetName(IntToStr(citizen));
      person.SetCitizen(citizen);
      person.SetUniverse(universe);
      MotionChanged(*this);
    }
  }
  SetDestination(*this, *place, place->World);
  return true;
}

bool TqvRoBot::SendCrewBotTo(std::string& botName, const TqvLocation* place) {
  if (!IsInWorld() || place == nullptr || Facilities == nullptr) return false;
  int slot = -1;
  if (!Facilities->FindBotSlot(botName, slot)) return false;
  TqvRoBot* other = Facilities->BotBySlot(slot);
  if (other == nullptr) return false;
  botName = other->BotName;
  other->SaveFallbackState();
  const std::string universe = GetUniverseName();
  if (!SameText(other->GetUniverseName(), universe)) {
    const std::int32_t citizen = other->OwnerCitizenFor(universe);
    if (citizen <= 0) return false;
    if (other->IsLoggedIn()) other->DestroyRequest = true;
    SwitchUniverse(*other, universe, citizen);
  }
  SetDestination(*other, *place, CurrentWorld);
  return true;
}

bool TqvRoBot::CallCrewBot(std::string& botName) {
  MotionProbe->Assign(TargetState.get());
  MotionProbe->MoveAlongHeading(2, 90, 0);
  return SendCrewBotTo(botName, MotionProbe.get());
}

// ---- chases -------------------------------------------------------------------------------------------------

void TqvRoBot::StartBotChase(const std::string& botName) {
  BotChaseOn = true;
  Motion->ChasedBotName = botName;
}

void TqvRoBot::StepBotChase() {
  TqvRoBot* other = Facilities ? Facilities->BotByName(Motion->ChasedBotName) : nullptr;
  if (other == nullptr || !other->IsInWorld() || other->IsSuspended()) return;
  FollowMotion->Person().CopyFrom(other->GetOwnAvatar());
  // 3 m in front of the chased bot, facing it.
  TqvLocation& probe = *MotionProbe;
  probe.Assign(other->TargetState.get());
  probe.MoveAlongHeading(3, 0, 0);
  probe.SetYawFloat(probe.YawTowards(*other->TargetState));
  if (TravelTo(other->GetUniverseName(), &probe)) BotChaseOn = false;
  MotionChanged(*this);
}

void TqvRoBot::StepProgramChase() {
  if (!HasFollowTarget()) return;
  int slot = -1;
  const TqvAvatar* seen = FindCrewAvatarByKey(GetAvatarKey(FollowMotion->Person()), &slot);
  if (seen == nullptr) return;
  // 5 m from the person, 20 degrees off its heading, facing the way from here to it.
  TqvLocation& probe = *MotionProbe;
  probe.CopyPosition(seen, true);
  const TqvRoBot* seer = Facilities ? Facilities->BotBySlot(slot) : this;
  if (probe.World.empty() && seer != nullptr) probe.SetWorld(seer->CurrentWorld);
  probe.MoveAlongHeading(5, 20, 0);
  probe.SetYawFloat(TargetState->YawTowards(*seen));
  if (TravelTo(seen->GetUniverse(), &probe)) {
    BrowserChaseOn = false;
    ProgramChaseOn = false;
  }
}

void TqvRoBot::StartBrowserChase() {
  if (Facilities == nullptr || !HasFollowTarget() || !Owners->IsMainOwnerKey(GetAvatarKey(FollowMotion->Person())))
    return;
  TqvMotionState& m = *Motion;
  BrowserChaseOn = true;
  m.ChaseHeightStep = 0;
  m.LastEnteredWorld.clear();
  m.ChasePollTime = 0;
  m.ChasePollInterval = 5;
  SaveFallbackState();
  TargetState->SetLevel(BotStateWorldVisible);
  m.ChaseStartAltitude = TargetState->GetAltitude();
  MotionChanged(*this);
}

void TqvRoBot::StartBrowserJoin(const std::string& world) {
  if (Facilities == nullptr) return;
  TqvMotionState& m = *Motion;
  m.JoinWorld = world;
  BrowserJoinOn = true;
  BrowserChaseOn = false;
  m.ChaseHeightStep = 0;
  m.LastEnteredWorld.clear();
  m.ChasePollTime = 0;
  m.ChasePollInterval = 10;
}

bool TqvRoBot::StepBrowserChase() {
  if (Facilities == nullptr || ApplyRequest) return false;
  TqvMotionState& m = *Motion;
  const TDateTime now = LocalNow();
  // Half a millisecond to spare: a clock that moved on by the interval has reached it.
  if (now < SecondsAhead(m.ChasePollTime, m.ChasePollInterval - 0.0005)) return false;
  m.ChasePollTime = now;

  // Where the owner's browser is: universe, world and place from its window title.
  TqvBrowserCollection& browsers = Facilities->Browsers();
  std::string browserTitle, worldTitle, placeText;
  if (!browsers.ReadBrowserCaption(browserTitle, worldTitle, placeText)) return false;
  const std::string universe = browsers.UniverseForTitle(browserTitle);
  const std::string world = universe.empty() ? std::string() : WorldNameOfTitle(universe, worldTitle);
  if (universe.empty() || world.empty()) {
    m.ChasePollInterval = 10;
    return false;
  }
  // The spot 12 m in front of the browser's user, facing him.
  TqvLocation& probe = *MotionProbe;
  probe.Clear();
  probe.ParseCoords(placeText);
  probe.MoveAlongHeading(12, 0, 0);
  const std::int32_t spotNS = probe.GetNS(), spotWE = probe.GetWE();
  const std::int32_t spotYaw = NormalizeTenths(probe.GetYaw() + 1800);

  if (BrowserChaseOn) {
    if (SameText(world, m.LastEnteredWorld)) {
      m.ChasePollInterval = 10;
      return false;
    }
    WorldChangePending = !SameText(world, CurrentWorld) || !SameText(universe, LoggedInUniverse);
    if (IsInWorld() && !WorldChangePending && TargetState->GetLevel() != BotStateWorldVisible) {
      TargetState->SetLevel(BotStateWorldVisible);
      StateChangeNeeded = true;
      return true;
    }
    bool searching = false;
    if (IsInWorld() && !WorldChangePending && std::abs(static_cast<std::int64_t>(spotNS) - TargetState->GetNS()) <= kSearchRange &&
        std::abs(static_cast<std::int64_t>(spotWE) - TargetState->GetWE()) <= kSearchRange && Avatars->AllIdentified()) {
      // Near the spot and the owner is not among the people seen: look for him at other heights.
      const std::uint32_t step = m.ChaseHeightStep++;
      if (step >= kSearchSteps) {
        RestoreFallbackState();
        BrowserChaseOn = false;
        ScheduleApply(true, 0, SecondsAhead(VrtNow(), 1));
        return true;
      }
      if (step >= 1) TargetState->SetAltitude(kSearchAltitudes[step - 1]);
      searching = step >= 1;
    }
    probe.SetPositionYawWorld(spotNS, spotWE, TargetState->GetAltitude(), spotYaw, world);
    // A height tried is no place the bot came from: the search ends where the chase began.
    TqvUniState kept;
    if (searching) kept.Assign(FallbackState.get());
    const bool moved = TravelTo(universe, &probe);
    if (searching) FallbackState->Assign(&kept);
    m.ChasePollInterval = moved ? 30 : 10;
    return true;
  }

  // A browser join: once the browser shows the join world, join the person who asked.
  if (!BrowserJoinOn || !SameText(world, m.JoinWorld) || !SameText(universe, GetUniverseName())) return false;
  TqvAwPerson& followed = FollowMotion->Person();
  if (IsFollowTargetPresent()) WhisperDeparture(GetAvatarKey(followed));
  const TqvAwPerson& chased = *ChasePerson;
  const std::string name = chased.GetName(), chasedUniverse = chased.GetUniverse();
  const std::int32_t citizen = chased.GetCitizen();
  followed.Clear();
  followed.SetName(name);
  followed.SetCitizen(citizen);
  followed.SetSession(citizen);
  followed.SetUniverse(chasedUniverse);
  ClearChaseTarget();
  m.FollowMoving = false;
  m.StopOnArrival = false;
  m.FollowDistance = 0;
  SetupFollowMotion(1, 2, -1);
  SetMotionMode(2);
  BrowserJoinOn = false;
  StartBrowserChase();
  MotionChanged(*this);
  return true;
}

}  // namespace qv
