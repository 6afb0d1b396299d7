// Login, world entry, exit and the avatar's state. Refusals of a login or an
// entry come back through the login and enter callbacks.
#include "core/numbers.h"
#include "platform/aw/sim_platform.h"

namespace {

using sim::AttrType;
using sim::Value;

// Takes an unsigned char because a plain char may be signed, and bytes from 0x80 up would then be
// negative and fail the last test.
bool IsNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c >= 0x80;
}

// Bot names: letters (any byte from 128 up counts as one), digits and single
// inner blanks.
int CheckBotName(const std::string& name) {
  if (name.empty()) return AW_RC_NAME_TOO_SHORT;
  // The whole name is scanned before blanks are judged, so " a!" is reported as non-alphanumeric
  // and not as a misplaced blank.
  for (unsigned char c : name) {
    if (!IsNameChar(c)) return AW_RC_NAME_NONALPHANUMERIC;
  }
  // "a b" passes, while " a" and "a  b" stop here. A name of one blank also gets this code, since
  // the leading blank is tested before the trailing one.
  if (name.front() == ' ' || name.find("  ") != std::string::npos) return AW_RC_NAME_INVALID_BLANK;
  if (name.back() == ' ') return AW_RC_NAME_ENDS_WITH_BLANK;
  return 0;
}

// Goes through the instances of the whole platform, so both universe and citizen must match. The
// instance now logging in is not counted, because aw_login sets loggedIn only after the checks.
int LoggedInBots(const sim::Platform& p, const sim::Universe& u, int citizen) {
  int count = 0;
  for (const auto& [id, inst] : p.instances) {
    if (inst->universe == &u && inst->loggedIn && inst->citizen == citizen) ++count;
  }
  return count;
}

// The first failing check decides the code: a wrong password hides that the citizen is disabled or
// expired, and the name is examined only once the citizen is accepted.
int CheckLogin(const sim::Platform& p, const sim::Universe& u, int owner,
               const std::string& password, const std::string& name) {
  auto it = u.citizens.find(owner);
  if (it == u.citizens.end()) return AW_RC_NO_SUCH_ACTING_CITIZEN;
  const sim::Citizen& citizen = it->second;
  if (citizen.privilegePassword != password) return AW_RC_ACTING_PASSWORD_INVALID;
  if (!citizen.enabled) return AW_RC_CITIZEN_DISABLED;
  if (citizen.expired) return AW_RC_CITIZENSHIP_EXPIRED;
  if (int rc = CheckBotName(name); rc != 0) return rc;
  // With a limit of 3, a login passes while two bots are in and is refused once three are. A limit
  // of 0 or less means no limit.
  if (citizen.botLimit > 0 && LoggedInBots(p, u, owner) >= citizen.botLimit) {
    return AW_RC_BOT_LIMIT_EXCEEDED;
  }
  return 0;
}

// Why an instance cannot act in its world right now.
int NotInWorldReason(const sim::Instance& inst) {
  // Both conditions are needed: a lost link that is not suspended counts as having no world set.
  if (inst.link == sim::WorldLink::Lost && inst.suspended) return AW_RC_NO_CONNECTION;
  return AW_RC_WORLD_NOT_SET;
}

}  // namespace

int aw_login(void) {
  sim::Call call("aw_login");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  // The attributes are taken before any outcome is decided, so a refused login has taken them as
  // well.
  const int owner = call.Take(*inst, AW_LOGIN_OWNER, AttrType::Int).i;
  const std::string password = call.Take(*inst, AW_LOGIN_PRIVILEGE_PASSWORD, AttrType::String).s;
  const std::string application = call.Take(*inst, AW_LOGIN_APPLICATION, AttrType::String).s;
  const std::string name = call.Take(*inst, AW_LOGIN_NAME, AttrType::String).s;

  int rc = 0;
  // A repeated login is refused before TakeFault is asked, so it does not use up an injected
  // fault. When a fault is taken, its rc stands and CheckLogin is skipped.
  if (inst->loggedIn) {
    rc = AW_RC_INVALID_REQUEST;
  } else if (!p.TakeFault("aw_login", inst->id, rc)) {
    rc = CheckLogin(p, *inst->universe, owner, password, name);
  }
  if (rc != 0) return call.Done(p.Answer(*inst, AW_CALLBACK_LOGIN, rc));

  inst->loggedIn = true;
  // The new session number must be in place before KeepSession receives the instance.
  inst->session = inst->universe->NewSession();
  p.KeepSession(*inst);
  inst->citizen = owner;
  inst->loginName = name;
  inst->application = application;
  // The universe announces itself before it answers the login.
  p.QueueEvent(inst->id, AW_EVENT_UNIVERSE_ATTRIBUTES, {}, false);
  return call.Done(p.Answer(*inst, AW_CALLBACK_LOGIN, 0));
}

int aw_enter(const char* world) {
  // Building a std::string from a null pointer is undefined, so a null name becomes an empty one
  // and goes through the ordinary lookup.
  const std::string worldName = world != nullptr ? world : "";
  sim::Call call("aw_enter", worldName);
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  const int x = call.Take(*inst, AW_OWN_X, AttrType::Int).i;
  const int y = call.Take(*inst, AW_OWN_Y, AttrType::Int).i;
  const int z = call.Take(*inst, AW_OWN_Z, AttrType::Int).i;
  const int yaw = call.Take(*inst, AW_OWN_YAW, AttrType::Int).i;
  const bool global = call.Take(*inst, AW_ENTER_GLOBAL, AttrType::Bool).i != 0;

  int rc = 0;
  sim::World* target = nullptr;
  if (!p.TakeFault("aw_enter", inst->id, rc)) {
    target = inst->universe->FindWorld(worldName);
    if (!inst->loggedIn) {
      rc = AW_RC_NOT_LOGGED_IN;
    } else if (target == nullptr) {
      rc = AW_RC_NO_SUCH_WORLD;
    } else if (!target->running) {
      rc = AW_RC_WORLD_NOT_RUNNING;
    } else if (target->IsEjected(sim::InstanceAddress(inst->id), 0, sim::UnixNow())) {
      // Ejection is tested ahead of the caretaker exemption, so a caretaker whose address is
      // ejected is refused too.
      rc = AW_RC_EJECTED;
    } else if (!target->IsCaretaker(inst->citizen) &&
               !target->HasRight(AW_WORLD_ENTER_RIGHT, inst->citizen)) {
      rc = AW_RC_NOT_WELCOME;
    }
  }
  if (rc != 0) return call.Done(p.Answer(*inst, AW_CALLBACK_ENTER, rc));

  // The previous world is left only after the new entry has passed every check; a refused entry
  // keeps the instance where it was.
  if (inst->link != sim::WorldLink::None) p.LeaveWorld(*inst);
  p.Link(*inst, sim::WorldLink::Entered, target, false);
  inst->lastWorld = target;
  inst->globalMode = global;

  sim::Avatar own;
  own.session = inst->session;
  // A login name "Guide" appears as "[Guide]". CheckBotName rejects brackets, so they cannot come
  // from the login name itself.
  own.name = "[" + inst->loginName + "]";
  own.privilege = inst->citizen;
  own.instance = inst->id;
  own.address = sim::InstanceAddress(inst->id);
  own.browserBuild = p.build;
  own.x = x;
  own.y = y;
  own.z = z;
  own.yaw = yaw;
  target->avatars.push_back(own);

  // The answer, then the world's attributes, then whoever is already there.
  const int result = p.Answer(*inst, AW_CALLBACK_ENTER, 0);
  p.QueueEvent(inst->id, AW_EVENT_WORLD_ATTRIBUTES, {}, true);
  for (const sim::Avatar& other : target->avatars) {
    // Avatars that have entered but not yet made a state change are skipped, and so is the
    // instance's own, which is already in the list.
    if (other.visible && other.session != inst->session) {
      p.QueueEvent(inst->id, AW_EVENT_AVATAR_ADD, sim::Platform::AvatarAttrs(other, AW_EVENT_AVATAR_ADD),
                   true);
    }
  }
  return call.Done(result);
}

int aw_exit(void) {
  sim::Call call("aw_exit");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  int rc = 0;
  if (p.TakeFault("aw_exit", inst->id, rc)) return call.Done(rc);
  // Only an instance with no link is refused; a lost link can still be exited. The results here
  // are returned directly, without a callback.
  if (inst->link == sim::WorldLink::None) return call.Done(AW_RC_WORLD_NOT_SET);
  p.LeaveWorld(*inst);
  return call.Done(0);
}

// The first state change shows the avatar to the others (event 0), later ones
// move it (event 1). The instance itself hears no echo.
int aw_state_change(void) {
  sim::Call call("aw_state_change");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  // The new state is collected in a scratch avatar, so a refusal further down leaves the one in
  // the world untouched.
  sim::Avatar next;
  next.x = call.Take(*inst, AW_OWN_X, AttrType::Int).i;
  next.y = call.Take(*inst, AW_OWN_Y, AttrType::Int).i;
  next.z = call.Take(*inst, AW_OWN_Z, AttrType::Int).i;
  next.yaw = call.Take(*inst, AW_OWN_YAW, AttrType::Int).i;
  next.tilt = call.Take(*inst, AW_OWN_TILT, AttrType::Int).i;
  next.type = call.Take(*inst, AW_OWN_AVATAR, AttrType::Int).i;
  next.gesture = call.Take(*inst, AW_OWN_GESTURE, AttrType::Int).i;
  next.state = call.Take(*inst, AW_OWN_STATE, AttrType::Int).i;
  int rc = 0;
  if (p.TakeFault("aw_state_change", inst->id, rc)) return call.Done(rc);
  if (inst->link != sim::WorldLink::Entered) return call.Done(NotInWorldReason(*inst));
  sim::Avatar* avatar = inst->world->FindAvatar(inst->session);
  if (avatar == nullptr) return call.Done(AW_RC_WORLD_NOT_SET);

  // Must be read before visible is set below, or the first change would be sent as a move and the
  // arrival never shown.
  const bool appears = !avatar->visible;
  // Copied field by field because the scratch avatar holds no session, name or privilege;
  // assigning it whole would wipe those set by aw_enter.
  avatar->x = next.x;
  avatar->y = next.y;
  avatar->z = next.z;
  avatar->yaw = next.yaw;
  avatar->tilt = next.tilt;
  avatar->type = next.type;
  avatar->gesture = next.gesture;
  avatar->state = next.state;
  avatar->visible = true;
  if (appears) {
    p.ShowArrival(*inst->world, *avatar);
  } else {
    p.SendToWorld(*inst->world, inst->id, AW_EVENT_AVATAR_CHANGE,
                  sim::Platform::SharedAvatarAttrs(*avatar, AW_EVENT_AVATAR_CHANGE));
  }
  return call.Done(0);
}
