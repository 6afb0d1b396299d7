// Look-ups answered through callbacks on the asking instance: citizens by name
// or number (callback 5) and avatar addresses (callback 16). A failed look-up
// still carries every attribute, empty, so the answer reads the same way.
#include "core/numbers.h"
#include "core/text.h"
#include "platform/aw/sim_platform.h"

namespace {

using sim::Value;

sim::AttrMap CitizenAttrs(const sim::Citizen* c) {
  sim::AttrMap a;
  a[AW_CITIZEN_NUMBER] = Value::Int(c != nullptr ? c->number : 0);
  a[AW_CITIZEN_NAME] = Value::Text(c != nullptr ? c->name : "");
  a[AW_CITIZEN_VALUE] = Value::Int(c != nullptr ? c->value : 0);
  a[AW_CITIZEN_FLAG] = Value::Bool(c != nullptr && c->flag);
  a[AW_CITIZEN_TEXT] = Value::Text(c != nullptr ? c->text : "");
  a[AW_CITIZEN_URL] = Value::Text(c != nullptr ? c->url : "");
  return a;
}

// Finds the citizen with `match` and answers through callback 5.
template <typename Match>
int CitizenLookup(const char* name, std::string args, const Match& match) {
  sim::Call call(name, std::move(args));
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  int rc = 0;
  if (p.TakeFault(name, inst->id, rc)) return call.Done(rc);
  if (!inst->loggedIn) return call.Done(AW_RC_NOT_LOGGED_IN);
  const sim::Citizen* found = nullptr;
  for (const auto& [number, citizen] : inst->universe->citizens) {
    if (match(citizen)) {
      found = &citizen;
      break;
    }
  }
  return call.Done(p.Answer(*inst, AW_CALLBACK_CITIZEN_ATTRIBUTES,
                            found != nullptr ? 0 : AW_RC_NO_SUCH_CITIZEN, CitizenAttrs(found)));
}

}  // namespace

// Names match ignoring case; the answer gives the stored spelling.
int aw_citizen_attributes_by_name(const char* name) {
  if (name == nullptr) {
    sim::Call call("aw_citizen_attributes_by_name");
    return call.Done(call.Up() ? AW_RC_NULL_POINTER : AW_RC_NOT_INITIALIZED);
  }
  const std::string wanted = name;
  return CitizenLookup("aw_citizen_attributes_by_name", wanted,
                       [&wanted](const sim::Citizen& c) { return qv::SameText(c.name, wanted); });
}

int aw_citizen_attributes_by_number(int citizen) {
  return CitizenLookup("aw_citizen_attributes_by_number", qv::IntToStr(citizen),
                       [citizen](const sim::Citizen& c) { return c.number == citizen; });
}

// The address of an avatar in the caller's world.
int aw_address(int session) {
  sim::Call call("aw_address", qv::IntToStr(session));
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  int rc = 0;
  if (p.TakeFault("aw_address", inst->id, rc)) return call.Done(rc);
  if (rc = sim::WorldRefusal(*inst); rc != 0) return call.Done(rc);
  const sim::Avatar* avatar = inst->world->FindAvatar(session);
  sim::AttrMap attrs;
  attrs[AW_AVATAR_SESSION] = Value::Int(session);
  attrs[AW_AVATAR_ADDRESS] = Value::Int(avatar != nullptr ? avatar->address : 0);
  return call.Done(p.Answer(*inst, AW_CALLBACK_ADDRESS,
                            avatar != nullptr ? 0 : AW_RC_NO_SUCH_SESSION, std::move(attrs)));
}
