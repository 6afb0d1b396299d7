// Worlds, universes and what happens to the avatars in them.
#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"
#include "platform/aw/sim_platform.h"

namespace sim {

namespace {


// The right a capability flag stands for.
int RightOfCapability(int attr) {
  // An attribute outside these five gives 0, which Capability takes as "no right to look up": only
  // a caretaker holds such a capability.
  switch (attr) {
    case AW_WORLD_PUBLIC_SPEAKER_CAPABILITY: return AW_WORLD_PUBLIC_SPEAKER_RIGHT;
    case AW_WORLD_EJECT_CAPABILITY: return AW_WORLD_EJECT_RIGHT;
    case AW_WORLD_BUILD_CAPABILITY: return AW_WORLD_BUILD_RIGHT;
    case AW_WORLD_SPEAK_CAPABILITY: return AW_WORLD_SPEAK_RIGHT;
    case AW_WORLD_EMINENT_DOMAIN_CAPABILITY: return AW_WORLD_EMINENT_DOMAIN_RIGHT;
    default: return 0;
  }
}

}  // namespace

// LoseWorld stores the answer as the instance's suspended flag. With that flag a lost link makes
// Session() report AW_SESSION_SUSPENDED and WorldRefusal() report a missing connection.
bool IsSuspendingReason(int reason) {
  return reason == 27 || reason == 429 || reason == 439 || reason == 471 || reason == 489;
}

// The clock counts in days, so half a day after the epoch gives 0.5 * 86400 = 43200. Rounding to
// the nearest second keeps a floating-point result just below a whole second from losing that
// second.
std::int32_t UnixNow() {
  double seconds = (qv::CurrentClock().UtcNow() - qv::kUnixEpochDays) * 86400.0;
  return static_cast<std::int32_t>(std::llround(seconds));
}

// Each instance gets an address of its own, so ejecting one bot does not keep
// the others out.
std::int32_t InstanceAddress(int instance) {
  // Only the low 16 bits of the id count: instance 258 is 1 * 256 + 2 and gets 10.0.1.2.
  return qv::DottedQuadToAddr("10.0." + qv::IntToStr((instance >> 8) & 0xFF) + "." +
                              qv::IntToStr(instance & 0xFF));
}

// Gives 0 when the instance is in a world. A suspended loss is told apart from every other state,
// where no world is set.
int WorldRefusal(const Instance& inst) {
  if (inst.link == WorldLink::Entered) return 0;
  if (inst.link == WorldLink::Lost && inst.suspended) return AW_RC_NO_CONNECTION;
  return AW_RC_WORLD_NOT_SET;
}

// ---- World ---------------------------------------------------------------------

// Citizen 1 administers the universe and is caretaker everywhere.
bool World::IsCaretaker(int citizen) const {
  if (citizen == 1) return true;
  // Zero or a negative number is never a caretaker, even if the list holds it.
  return citizen > 0 && std::find(caretakers.begin(), caretakers.end(), citizen) != caretakers.end();
}

// The right's text is a list of tokens split at commas and blanks. A token with a "*" in it admits
// everyone, citizen 0 included; otherwise a token must equal the citizen's number as text. For "3,
// 17" and citizen 17 the tokens are "3", an empty one and "17", and the last one matches. A right
// the world does not have admits nobody.
bool World::HasRight(int right, int citizen) const {
  auto it = attrs.find(right);
  if (it == attrs.end()) return false;
  const std::string number = qv::IntToStr(citizen);
  std::string token;
  auto matches = [&]() {
    return token.find('*') != std::string::npos || (citizen > 0 && token == number);
  };
  // The added comma closes the last token, so it is tested in the loop like the others.
  for (char c : it->second.s + ",") {
    if (c == ',' || qv::IsBlankChar(c)) {
      if (matches()) return true;
      token.clear();
    } else {
      token += c;
    }
  }
  return false;
}

// A caretaker holds every capability.
bool World::Capability(int attr, int citizen) const {
  if (IsCaretaker(citizen)) return true;
  int right = RightOfCapability(attr);
  return right != 0 && HasRight(right, citizen);
}

// Probes the index first and falls back to a scan of the list. The index is only a hint, since
// adding or removing avatars does not update it here. The pointer leads into the avatars list, so
// it must not be kept across a change of that list. Gives nullptr for an unknown session.
Avatar* World::FindAvatar(int session) {
  if (session != 0 && !avatarIndex_.empty()) {
    const std::size_t mask = avatarIndex_.size() - 1;
    // The table's size is a power of two, so the mask picks the first slot: session 21 in 16 slots
    // starts at 5, then tries 6, 7 and so on, wrapping at the end.
    for (std::size_t k = static_cast<unsigned>(session) & mask;; k = (k + 1) & mask) {
      const AvatarSlot& slot = avatarIndex_[k];
      if (slot.session == 0) break;
      if (slot.session != session) continue;
      // A slot counts only if the avatar at its position still has this session. With sessions 5,
      // 6, 7 indexed and 5 removed, the slot of 6 still says position 1, where 7 now stands; the
      // scan below then finds 6 and renews the index.
      if (slot.index < avatars.size() && avatars[slot.index].session == session) return &avatars[slot.index];
      break;
    }
  }
  for (Avatar& a : avatars) {
    if (a.session != session) continue;
    // Found where the index did not know it: the list has changed since.
    IndexAvatars();
    // Still valid here: indexing rebuilds the table only and does not move the avatars.
    return &a;
  }
  return nullptr;
}

// Rebuilds the whole table from session number to list position, with collisions moved on to the
// next free slot.
void World::IndexAvatars() {
  // At most half full, so a probe always ends at an empty slot.
  std::size_t size = 16;
  while (size < 2 * avatars.size()) size *= 2;
  // Sizes double from 16: 20 avatars need at least 40 slots and so get 64.
  avatarIndex_.assign(size, AvatarSlot{});
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < avatars.size(); ++i) {
    const int session = avatars[i].session;
    // Session 0 marks an empty slot, so an avatar with that number cannot be indexed and is found
    // by the scan alone.
    if (session == 0) continue;
    std::size_t k = static_cast<unsigned>(session) & mask;
    while (avatarIndex_[k].session != 0 && avatarIndex_[k].session != session) k = (k + 1) & mask;
    // When two avatars share a session the first keeps the slot, which is also the one the scan
    // would return.
    if (avatarIndex_[k].session == 0) avatarIndex_[k] = AvatarSlot{session, static_cast<std::uint32_t>(i)};
  }
}

// The index is left stale on purpose of speed or not at all times in step: FindAvatar checks each
// hit and rebuilds it when needed.
void World::RemoveAvatar(int session) {
  std::erase_if(avatars, [session](const Avatar& a) { return a.session == session; });
}

bool World::IsEjected(std::int32_t address, int citizen, std::int32_t now) const {
  for (const Ejection& e : ejections) {
    // An ejection whose expiry equals the present second is already over.
    if (e.expiry <= now) continue;
    // One field serves both kinds: type 0 holds a network address, any other type a citizen
    // number. The test for a positive citizen keeps number 0 from matching an entry of the second
    // kind.
    if (e.type == 0 ? e.address == address : (citizen > 0 && e.address == citizen)) return true;
  }
  return false;
}

Value DefaultWorldValue(int attr) {
  switch (attr) {
    case AW_WORLD_BUILD_NUMBER: return Value::Int(80);
    case AW_WORLD_CREATION_TIMESTAMP: return Value::Int(UnixNow());
    case AW_WORLD_CELL_LIMIT: return Value::Int(1000);
    case AW_WORLD_MINIMUM_VISIBILITY: return Value::Int(60);
    case AW_WORLD_ENTER_RIGHT: return Value::Text("*");
    case AW_WORLD_SPEAK_RIGHT: return Value::Text("*");
    case AW_WORLD_ALLOW_CITIZEN_WHISPER: return Value::Bool(true);
    case AW_WORLD_ENABLE_TERRAIN: return Value::Bool(true);
    default: {
      // An attribute the table does not know gets the default of an Int.
      const AttrInfo* info = FindAttr(attr);
      return Value::Default(info ? info->type : AttrType::Int);
    }
  }
}

// The world gates of the system are open: a build above 62, speech for all,
// citizen whispers and terrain.
void FillWorldDefaults(World& world) {
  for (const auto& [number, info] : AllAttrs()) {
    // The name is kept in World::name and capabilities are worked out for each citizen, so
    // MirroredValue answers both without a stored value.
    if (!info.Has(kWorld) || number == AW_WORLD_NAME || info.Has(kCapability)) continue;
    world.attrs[number] = DefaultWorldValue(number);
  }
}

// ---- Universe -----------------------------------------------------------------------

void FillUniverseDefaults(Universe& universe) {
  for (const auto& [number, info] : AllAttrs()) {
    // The time is computed whenever it is read, so a stored value would only grow old.
    if (!info.Has(kUniverse) || number == AW_UNIVERSE_TIME) continue;
    universe.attrs[number] = Value::Default(info.type);
  }
  // These come after the loop, which would otherwise overwrite them with the plain defaults of
  // their types.
  universe.attrs[AW_UNIVERSE_BUILD_NUMBER] = Value::Int(80);
  universe.attrs[AW_UNIVERSE_ALLOW_TOURISTS] = Value::Bool(true);
  universe.attrs[AW_UNIVERSE_USERLIST_ENABLED] = Value::Bool(true);
}

// Gives the first match or nullptr; the universe keeps ownership of the world.
World* Universe::FindWorld(const std::string& name) const {
  for (const auto& w : worlds) {
    if (qv::SameText(w->name, name)) return w.get();
  }
  return nullptr;
}

int Universe::NewSession() {
  // AW_SESSION_SUSPENDED is what Session() reports for a suspended instance, so no real session
  // may have that number.
  if (nextSession == AW_SESSION_SUSPENDED) ++nextSession;
  return nextSession++;
}

std::int32_t Universe::UniverseTime() const {
  // Zero stands for a time not known yet.
  if (!timeKnown) return 0;
  return static_cast<std::int32_t>(UnixNow() + timeOffsetSeconds);
}

// The session as reported outside, which can differ from the stored one: 0 before login and the
// suspended mark after a suspending loss. The stored number stays unchanged, and avatars are
// looked up by that.
int Instance::Session() const {
  if (!loggedIn) return 0;
  if (link == WorldLink::Lost && suspended) return AW_SESSION_SUSPENDED;
  return session;
}

// ---- Platform: worlds and avatars ------------------------------------------------------

std::vector<Instance*> Platform::InstancesIn(const World& world) const {
  std::vector<Instance*> result;
  CollectInstancesIn(world, result);
  return result;
}

// Empties the result first, so a caller can reuse one vector. The instances come in ascending
// order of id, because Link inserts them that way.
void Platform::CollectInstancesIn(const World& world, std::vector<Instance*>& result) const {
  result.clear();
  for (int id : world.entered) result.push_back(FindInstance(id));
}

// The map is taken, not copied: one block for everyone the send reaches.
void Platform::SendToWorld(const World& world, int exceptInstance, int event, AttrMap attrs) {
  SendToWorld(world, exceptInstance, event, SharedAttrs(std::move(attrs)));
}

void Platform::SendToWorld(const World& world, int exceptInstance, int event, SharedAttrs attrs) {
  // One send for every instance it reaches (a pending drop may swallow
  // one's delivery), read off the world's list: no instance is touched.
  QueuedSend* send = nullptr;
  for (int id : world.entered) {
    // The order of the tests matters: TakeDrop is not called for the excepted instance, so a drop
    // pending for it is not used up.
    if (id == exceptInstance || TakeDrop(false, event, id)) continue;
    // A send is opened only when there is a receiver for it, and another when the last is full:
    // kInstances + 1 receivers take two sends with the same attributes.
    if (send == nullptr || send->count == QueuedSend::kInstances) send = &Open(false, event, 0, attrs, true);
    send->instances[send->count++] = id;
  }
}

void Platform::AnnounceWorld(const World& world) {
  for (Instance* inst : InstancesIn(world)) {
    QueueEvent(inst->id, AW_EVENT_WORLD_ATTRIBUTES, {}, true);
  }
}

void Platform::AnnounceUniverse(const Universe& universe) {
  for (const auto& [id, inst] : instances) {
    // Being logged in is enough; the instance need not be in a world.
    if (inst->universe == &universe && inst->loggedIn) {
      QueueEvent(id, AW_EVENT_UNIVERSE_ATTRIBUTES, {}, false);
    }
  }
}

AttrMap Platform::AvatarAttrs(const Avatar& avatar, int event) {
  AttrMap a;
  FillAvatarAttrs(a, avatar, event);
  return a;
}

SharedAttrs Platform::SharedAvatarAttrs(const Avatar& avatar, int event) {
  AttrMap& scratch = ScratchAttrs();
  FillAvatarAttrs(scratch, avatar, event);
  return SharedAttrs::Copy(scratch);
}

namespace {

// Each layout lists the attributes in the order FillAvatarAttrs sets them for its event. A change
// to one needs the same change in the other.
constexpr AttrLayout kAvatarGoneLayout{AW_AVATAR_SESSION, AW_AVATAR_NAME};
constexpr AttrLayout kAvatarChangeLayout{AW_AVATAR_SESSION, AW_AVATAR_NAME, AW_AVATAR_X,    AW_AVATAR_Y,
                                         AW_AVATAR_Z,       AW_AVATAR_YAW,  AW_AVATAR_TILT, AW_AVATAR_NUMBER,
                                         AW_AVATAR_GESTURE, AW_AVATAR_STATE};
constexpr AttrLayout kAvatarAddLayout{AW_AVATAR_SESSION,       AW_AVATAR_NAME,    AW_AVATAR_X,        AW_AVATAR_Y,
                                      AW_AVATAR_Z,             AW_AVATAR_YAW,     AW_AVATAR_TILT,     AW_AVATAR_NUMBER,
                                      AW_AVATAR_GESTURE,       AW_AVATAR_STATE,   AW_AVATAR_BROWSER_BUILD,
                                      AW_AVATAR_CITIZEN,       AW_AVATAR_PRIVILEGE};

}  // namespace

void Platform::FillAvatarAttrs(AttrMap& a, const Avatar& avatar, int event) {
  // Any event other than add and delete gets the attributes of a change.
  const AttrLayout& layout = event == AW_EVENT_AVATAR_ADD      ? kAvatarAddLayout
                             : event == AW_EVENT_AVATAR_DELETE ? kAvatarGoneLayout
                                                               : kAvatarChangeLayout;
  a.reserve(layout.size());
  a[AW_AVATAR_SESSION] = Value::Int(avatar.session);
  a[AW_AVATAR_NAME] = Value::Text(avatar.name);
  if (event == AW_EVENT_AVATAR_DELETE) {
    a.Follow(layout);
    return;
  }
  a[AW_AVATAR_X] = Value::Int(avatar.x);
  a[AW_AVATAR_Y] = Value::Int(avatar.y);
  a[AW_AVATAR_Z] = Value::Int(avatar.z);
  a[AW_AVATAR_YAW] = Value::Int(avatar.yaw);
  a[AW_AVATAR_TILT] = Value::Int(avatar.tilt);
  a[AW_AVATAR_NUMBER] = Value::Int(avatar.type);
  a[AW_AVATAR_GESTURE] = Value::Int(avatar.gesture);
  a[AW_AVATAR_STATE] = Value::Int(avatar.state);
  if (event == AW_EVENT_AVATAR_ADD) {
    a[AW_AVATAR_BROWSER_BUILD] = Value::Int(avatar.browserBuild);
    a[AW_AVATAR_CITIZEN] = Value::Int(avatar.citizen);
    a[AW_AVATAR_PRIVILEGE] = Value::Int(avatar.privilege);
  }
  a.Follow(layout);
}

namespace {

// Takes the instance's avatar out of its world; those present see it go.
void RemoveInstanceAvatar(Platform& p, Instance& inst) {
  if (inst.link != WorldLink::Entered || inst.world == nullptr) return;
  World& world = *inst.world;
  Avatar* avatar = world.FindAvatar(inst.session);
  if (avatar == nullptr) return;
  // Copied because removal destroys what the pointer refers to, while the event and the transcript
  // still need the avatar's data.
  Avatar gone = *avatar;
  world.RemoveAvatar(gone.session);
  // An avatar that is not visible goes without an event or a transcript line.
  if (gone.visible) {
    p.SendToWorld(world, inst.id, AW_EVENT_AVATAR_DELETE, Platform::SharedAvatarAttrs(gone, AW_EVENT_AVATAR_DELETE));
    p.Note(world, TranscriptKind::Leave, gone, nullptr, {});
  }
}

}  // namespace

// Keeps the world's entered list in step with the link. The id must leave the old world's list
// before inst.world is overwritten, or the old list could no longer be reached.
void Platform::Link(Instance& inst, WorldLink link, World* world, bool suspended) {
  if (inst.link == WorldLink::Entered && inst.world != nullptr) std::erase(inst.world->entered, inst.id);
  inst.link = link;
  inst.world = world;
  inst.suspended = suspended;
  if (link == WorldLink::Entered && world != nullptr) {
    std::vector<int>& entered = world->entered;
    // Inserting at the lower bound keeps the ids ascending: 7 goes between 5 and 9.
    entered.insert(std::lower_bound(entered.begin(), entered.end(), inst.id), inst.id);
  }
  KeepSession(inst);
}

void Platform::LeaveWorld(Instance& inst) {
  // The avatar goes first, since its removal needs the link and the world that Link clears below.
  RemoveInstanceAvatar(*this, inst);
  Purge(inst.id, true);
  Link(inst, WorldLink::None, nullptr, false);
}

void Platform::LoseWorld(Instance& inst, int reason) {
  // An instance with no link has nothing to take down and just gets the event.
  if (inst.link != WorldLink::None) {
    RemoveInstanceAvatar(*this, inst);
    Purge(inst.id, true);
    // The world pointer is kept for a lost link, but the id leaves the entered list, so sends to
    // that world no longer reach the instance.
    Link(inst, WorldLink::Lost, inst.world, IsSuspendingReason(reason));
  }
  AttrMap attrs;
  attrs[AW_DISCONNECT_REASON] = Value::Int(reason);
  // Queued after the purge above, so the purge cannot take this event away.
  QueueEvent(inst.id, AW_EVENT_WORLD_DISCONNECT, std::move(attrs), false);
}

void Platform::DestroyInstance(int id) {
  Instance* inst = FindInstance(id);
  if (inst == nullptr) return;
  // Runs while the instance still exists, because leaving sends events and changes the world's
  // list.
  LeaveWorld(*inst);
  Purge(id, false);
  // The lookup entries are cleared before the erase, so none of them points to a destroyed
  // instance.
  instanceById[static_cast<std::size_t>(id)] = nullptr;
  sessionById[static_cast<std::size_t>(id)] = 0;
  instances.erase(id);
  if (current == id) current = 0;
}

// Universe attributes come from the instance's universe, the rest from a world. Without an
// instance, a source or a stored value the answer is the default of the attribute's type.
Value Platform::MirroredValue(const Instance* inst, const AttrInfo& info) const {
  if (info.Has(kUniverse)) {
    if (inst == nullptr || inst->universe == nullptr) return Value::Default(info.type);
    if (info.number == AW_UNIVERSE_TIME) return Value::Int(inst->universe->UniverseTime());
    auto it = inst->universe->attrs.find(info.number);
    return it != inst->universe->attrs.end() ? it->second : Value::Default(info.type);
  }
  // Reads lastWorld rather than world: Link does not clear it, so values can still be read after
  // the link is gone.
  const World* world = inst != nullptr ? inst->lastWorld : nullptr;
  if (world == nullptr) return Value::Default(info.type);
  if (info.number == AW_WORLD_NAME) return Value::Text(world->name);
  if (info.Has(kCapability)) return Value::Bool(world->Capability(info.number, inst->citizen));
  auto it = world->attrs.find(info.number);
  return it != world->attrs.end() ? it->second : Value::Default(info.type);
}

}  // namespace sim
