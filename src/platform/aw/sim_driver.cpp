/*
 * Sets up, steers and inspects one simulated platform, which the driver owns and makes the current
 * one for as long as it lives. Set-up calls fill in universes, citizens and worlds; later changes
 * to attributes or caretakers are stored first and then announced through the platform. Faults,
 * drops and delays are only recorded here, in lists the platform holds. Observers read the same
 * state, mostly as copies. An unknown universe, world or citizen raises std::invalid_argument, so
 * universes must be added before their worlds and citizens.
 */
#include "platform/aw/sim_driver.h"

#include <stdexcept>

#include "core/numbers.h"

namespace sim {

// The platform is turned strict before it becomes current, so no call can reach it in the lenient
// state. The one it displaces is remembered for the destructor.
Driver::Driver() : platform_(std::make_unique<Platform>()) {
  platform_->strict = true;
  previous_ = SetCurrentPlatform(platform_.get());
}

// The body runs before platform_ is destroyed, so the current pointer is moved away while the old
// platform still exists. Nested drivers must end in reverse order of creation; otherwise a
// platform that is already gone could be put back.
Driver::~Driver() { SetCurrentPlatform(previous_); }

// Const, yet it returns a modifiable universe: constness of the driver doesn't reach through the
// owning pointer. Observers and setters can therefore share it.
Universe& Driver::U(const std::string& name) const {
  Universe* u = platform_->UniverseByName(name);
  if (u == nullptr) throw std::invalid_argument("no universe " + name);
  return *u;
}

// An unknown universe throws inside U, so the message tells which of the two names was wrong.
World& Driver::W(const std::string& universe, const std::string& world) const {
  World* w = U(universe).FindWorld(world);
  if (w == nullptr) throw std::invalid_argument("no world " + world + " in " + universe);
  return *w;
}

// ---- set-up ---------------------------------------------------------------------

void Driver::AddUniverse(const std::string& name, const std::string& host, int port) {
  if (platform_->UniverseByName(name) != nullptr) {
    throw std::invalid_argument("universe " + name + " exists");
  }
  auto u = std::make_unique<Universe>();
  u->name = name;
  u->host = host;
  u->port = port;
  // Defaults are filled in before the universe joins the list, so it is complete once look-ups can
  // find it.
  FillUniverseDefaults(*u);
  platform_->universes.push_back(std::move(u));
}

void Driver::AddCitizen(const std::string& universe, int number, const std::string& name,
                        const std::string& privilegePassword) {
  Citizen c;
  c.number = number;
  c.name = name;
  c.privilegePassword = privilegePassword;
  // An existing citizen with this number is replaced as a whole, where AddUniverse and AddWorld
  // throw on a duplicate.
  U(universe).citizens[number] = c;
}

// Hands out the stored record itself, so edits take effect at once and nothing is announced.
Citizen& Driver::EditCitizen(const std::string& universe, int number) {
  Universe& u = U(universe);
  auto it = u.citizens.find(number);
  if (it == u.citizens.end()) throw std::invalid_argument("no citizen " + qv::IntToStr(number));
  return it->second;
}

void Driver::AddWorld(const std::string& universe, const std::string& world,
                      std::vector<int> caretakers) {
  Universe& u = U(universe);
  // World names need to be unique only within their universe.
  if (u.FindWorld(world) != nullptr) throw std::invalid_argument("world " + world + " exists");
  auto w = std::make_unique<World>();
  w->name = world;
  w->caretakers = std::move(caretakers);
  FillWorldDefaults(*w);
  u.worlds.push_back(std::move(w));
}

void Driver::SetCaretakers(const std::string& universe, const std::string& world,
                           std::vector<int> caretakers) {
  World& w = W(universe, world);
  w.caretakers = std::move(caretakers);
  // Must follow the assignment, so that what is announced is the new list.
  platform_->AnnounceWorld(w);
}

void Driver::SetUniverseTime(const std::string& universe, bool known, std::int64_t offsetSeconds) {
  Universe& u = U(universe);
  u.timeKnown = known;
  u.timeOffsetSeconds = offsetSeconds;
}

void Driver::SetWorldListPageSize(int size) {
  // Zero and negative sizes both become 0. Without the test, -1 would turn into a huge unsigned
  // page size.
  platform_->worldListPageSize = size > 0 ? static_cast<std::size_t>(size) : 0;
}

void Driver::SetUserListPageSize(int size) {
  platform_->userListPageSize = size > 0 ? static_cast<std::size_t>(size) : 0;
}

void Driver::SetStrict(bool on) { platform_->strict = on; }

// ---- attribute changes ---------------------------------------------------------------

void Driver::SetWorldValue(const std::string& universe, const std::string& world, int attr,
                           Value v) {
  const AttrInfo* info = FindAttr(attr);
  // The null test has to come first, as the others read the entry. The name is kept in World::name
  // and capabilities are computed, so neither belongs in attrs. kReadOnly is deliberately not a
  // reason to refuse: it binds requests, while this acts for the server.
  if (info == nullptr || !info->Has(kWorld) || info->Has(kCapability) || attr == AW_WORLD_NAME) {
    throw std::invalid_argument("not a stored world attribute: " + qv::IntToStr(attr));
  }
  // Types must match exactly, with no conversion: an Int value of 1 for a flag attribute throws.
  // Both checks come before the world is touched, so a refused change leaves it as it was and
  // announces nothing.
  if (info->type != v.type) {
    throw std::invalid_argument("world attribute " + qv::IntToStr(attr) + " is " +
                                AttrTypeName(info->type));
  }
  World& w = W(universe, world);
  w.attrs[attr] = std::move(v);
  platform_->AnnounceWorld(w);
}

void Driver::SetWorldInt(const std::string& universe, const std::string& world, int attr,
                         int value) {
  SetWorldValue(universe, world, attr, Value::Int(value));
}

void Driver::SetWorldBool(const std::string& universe, const std::string& world, int attr,
                          bool value) {
  SetWorldValue(universe, world, attr, Value::Bool(value));
}

void Driver::SetWorldFloat(const std::string& universe, const std::string& world, int attr,
                           float value) {
  SetWorldValue(universe, world, attr, Value::Float(value));
}

void Driver::SetWorldString(const std::string& universe, const std::string& world, int attr,
                            const std::string& value) {
  SetWorldValue(universe, world, attr, Value::Text(value));
}

void Driver::SetUniverseValue(const std::string& universe, int attr, Value v) {
  const AttrInfo* info = FindAttr(attr);
  // The clock is worked out on reading; SetUniverseTime is the way to change it.
  if (info == nullptr || !info->Has(kUniverse) || attr == AW_UNIVERSE_TIME) {
    throw std::invalid_argument("not a stored universe attribute: " + qv::IntToStr(attr));
  }
  if (info->type != v.type) {
    throw std::invalid_argument("universe attribute " + qv::IntToStr(attr) + " is " +
                                AttrTypeName(info->type));
  }
  Universe& u = U(universe);
  u.attrs[attr] = std::move(v);
  platform_->AnnounceUniverse(u);
}

void Driver::SetUniverseInt(const std::string& universe, int attr, int value) {
  SetUniverseValue(universe, attr, Value::Int(value));
}

void Driver::SetUniverseBool(const std::string& universe, int attr, bool value) {
  SetUniverseValue(universe, attr, Value::Bool(value));
}

void Driver::SetUniverseString(const std::string& universe, int attr, const std::string& value) {
  SetUniverseValue(universe, attr, Value::Text(value));
}

// ---- server-side happenings -------------------------------------------------------------

void Driver::Disconnect(int instance, int reason) {
  // Qualified with sim:: because the member function Instance hides the type of that name inside
  // this class.
  sim::Instance* inst = platform_->FindInstance(instance);
  if (inst == nullptr) throw std::invalid_argument("no instance " + qv::IntToStr(instance));
  platform_->LoseWorld(*inst, reason);
}

void Driver::SendTerrainNode(int instance, const TerrainNode& node) {
  // The event is queued by number alone, so the instance is checked here to make a wrong one fail
  // at once.
  if (platform_->FindInstance(instance) == nullptr) {
    throw std::invalid_argument("no instance " + qv::IntToStr(instance));
  }
  AttrMap attrs = TerrainNodeAttrs(node);
  platform_->QueueEvent(instance, AW_EVENT_TERRAIN_DATA, std::move(attrs), false);
}

void Driver::StopWorld(const std::string& universe, const std::string& world, int reason) {
  World& w = W(universe, world);
  // Marked as stopped before any instance loses the world, so whatever LoseWorld does already sees
  // it that way.
  w.running = false;
  for (sim::Instance* inst : platform_->InstancesIn(w)) platform_->LoseWorld(*inst, reason);
}

void Driver::StartWorld(const std::string& universe, const std::string& world) {
  World& w = W(universe, world);
  w.running = true;
  for (const auto& [id, inst] : platform_->instances) {
    // Picks the instances that lost this very world and are suspended; worlds are compared by
    // address, so one with the same name in another universe doesn't count. The event carries no
    // values of its own.
    if (inst->link == WorldLink::Lost && inst->suspended && inst->world == &w) {
      platform_->QueueEvent(id, AW_EVENT_WORLD_ATTRIBUTES, {}, true);
    }
  }
}

void Driver::RefuseNextLogin(int rc, int instance) { FailNext("aw_login", rc, instance); }

void Driver::RefuseNextEntry(int rc, int instance) { FailNext("aw_enter", rc, instance); }

void Driver::FailNext(const std::string& call, int rc, int instance) {
  // Appends, so calling twice leaves two entries. The call is named by its text, as in "aw_login",
  // and nothing here checks the spelling.
  platform_->faults.push_back(Fault{call, rc, instance});
}

void Driver::DropNextCallback(int callback, int instance) {
  // The leading true marks a callback and false an event, which keeps equal numbers of the two
  // kinds apart. The delays below use the same pair as their key.
  platform_->drops.push_back(Drop{true, callback, instance});
}

void Driver::DropNextEvent(int event, int instance) {
  platform_->drops.push_back(Drop{false, event, instance});
}

void Driver::DelayCallback(int callback, std::int64_t ms) {
  // A new delay replaces the earlier one for that callback, and a negative one counts as 0.
  platform_->delays[{true, callback}] = ms > 0 ? ms : 0;
}

void Driver::DelayEvent(int event, std::int64_t ms) {
  platform_->delays[{false, event}] = ms > 0 ? ms : 0;
}

// ---- observation -------------------------------------------------------------------------

bool Driver::Initialized() const { return platform_->initialized; }

std::vector<int> Driver::InstanceIds() const {
  std::vector<int> ids;
  for (const auto& [id, inst] : platform_->instances) ids.push_back(id);
  return ids;
}

bool Driver::HasInstance(int id) const { return platform_->FindInstance(id) != nullptr; }

// Builds a snapshot by value, which doesn't follow later changes.
InstanceState Driver::Instance(int id) const {
  const sim::Instance* inst = platform_->FindInstance(id);
  if (inst == nullptr) throw std::invalid_argument("no instance " + qv::IntToStr(id));
  InstanceState s;
  s.id = id;
  s.universe = inst->universe->name;
  s.loggedIn = inst->loggedIn;
  s.session = inst->Session();
  s.citizen = inst->citizen;
  s.loginName = inst->loginName;
  s.application = inst->application;
  // Filled in whenever the instance still refers to a world, so a suspended instance shows a name
  // here while inWorld is false.
  s.world = inst->world != nullptr ? inst->world->name : "";
  s.inWorld = inst->link == WorldLink::Entered;
  s.suspended = inst->link == WorldLink::Lost && inst->suspended;
  s.globalMode = inst->globalMode;
  // Position and appearance come from the avatar in the world. Outside a world, or when no avatar
  // has this session, those fields keep their initial values.
  if (s.inWorld) {
    if (const Avatar* a = inst->world->FindAvatar(inst->session)) {
      s.visible = a->visible;
      s.x = a->x;
      s.y = a->y;
      s.z = a->z;
      s.yaw = a->yaw;
      s.tilt = a->tilt;
      s.avatar = a->type;
      s.gesture = a->gesture;
      s.state = a->state;
    }
  }
  return s;
}

Value Driver::WorldAttr(const std::string& universe, const std::string& world, int attr) const {
  const World& w = W(universe, world);
  // The name lives outside attrs, so the search below would not be the place to find it.
  if (attr == AW_WORLD_NAME) return Value::Text(w.name);
  auto it = w.attrs.find(attr);
  if (it == w.attrs.end()) throw std::invalid_argument("not a stored world attribute");
  return it->second;
}

Value Driver::UniverseAttr(const std::string& universe, int attr) const {
  const Universe& u = U(universe);
  if (attr == AW_UNIVERSE_TIME) return Value::Int(u.UniverseTime());
  auto it = u.attrs.find(attr);
  if (it == u.attrs.end()) throw std::invalid_argument("not a universe attribute");
  return it->second;
}

std::vector<std::string> Driver::VisibleAvatars(const std::string& universe,
                                                const std::string& world) const {
  std::vector<std::string> names;
  for (const Avatar& a : W(universe, world).avatars) {
    if (a.visible) names.push_back(a.name);
  }
  return names;
}

// Returns false for an unknown instance as well as for an attribute that isn't set, and leaves
// value untouched in both cases.
bool Driver::PendingAttr(int instance, int attr, Value& value) const {
  const sim::Instance* inst = platform_->FindInstance(instance);
  if (inst == nullptr) return false;
  auto it = inst->set.find(attr);
  if (it == inst->set.end()) return false;
  value = it->second;
  return true;
}

std::vector<CallRecord> Driver::Calls(const std::string& name) const {
  std::vector<CallRecord> result;
  for (const LoggedCall& c : platform_->calls) {
    // An empty name selects every call; otherwise the match is exact, case included. The order of
    // the log is kept.
    if (name.empty() || c.name == name) result.push_back(c.Record());
  }
  return result;
}

const DeliveryLog& Driver::Deliveries() const { return platform_->deliveries; }

void Driver::ForgetRecords() { platform_->ForgetRecords(); }

const std::vector<std::string>& Driver::Violations() const { return platform_->violations; }

std::vector<std::string> Driver::TakeViolations() {
  std::vector<std::string> taken;
  // Swapping with an empty list takes and clears in one step, so a second call returns nothing
  // until new violations are recorded.
  taken.swap(platform_->violations);
  return taken;
}

}  // namespace sim
