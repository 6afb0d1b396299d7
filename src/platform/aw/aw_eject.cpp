// Ejecting an avatar from the world, and the world's list of ejections.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "platform/aw/sim_platform.h"

// Eject right or caretaker. The avatar leaves (event 2 to everyone else, a bot
// also loses the world with 466), and its address stays out for the duration.
int aw_world_eject(void) {
  sim::Call call("aw_world_eject");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  const int session = call.Take(*inst, AW_EJECT_SESSION, sim::AttrType::Int).i;
  const int seconds = call.Take(*inst, AW_EJECT_DURATION, sim::AttrType::Int).i;
  int rc = 0;
  if (p.TakeFault("aw_world_eject", inst->id, rc)) return call.Done(rc);
  if (rc = sim::WorldRefusal(*inst); rc != 0) return call.Done(rc);
  sim::World& world = *inst->world;
  const sim::Avatar* self = world.FindAvatar(inst->session);
  if (self == nullptr) return call.Done(AW_RC_WORLD_NOT_SET);
  const sim::Avatar* target = world.FindAvatar(session);
  if (target == nullptr || target == self) return call.Done(AW_RC_NO_SUCH_SESSION);
  if (!world.Capability(AW_WORLD_EJECT_CAPABILITY, inst->citizen)) {
    return call.Done(AW_RC_NOT_ALLOWED);
  }
  p.Eject(world, *self, session, seconds);
  return call.Done(0);
}

// ---- the world's ejection list (caretakers only) ---------------------------------------

namespace {

using sim::AttrType;
using sim::Value;

// Entries are listed in the order of (type, address as unsigned); one entry per pair.
bool Before(int typeA, std::int32_t addressA, int typeB, std::int32_t addressB) {
  if (typeA != typeB) return typeA < typeB;
  return static_cast<std::uint32_t>(addressA) < static_cast<std::uint32_t>(addressB);
}

// The caller's world when the instance is in it as a caretaker, else the refusal.
int ListRefusal(const sim::Instance& inst) {
  if (int rc = sim::WorldRefusal(inst); rc != 0) return rc;
  return inst.world->IsCaretaker(inst.citizen) ? 0 : AW_RC_NOT_ALLOWED;
}

// Callback 18 with the type and address of the request.
int AnswerChange(sim::Call& call, sim::Instance& inst, int rc, int type, std::int32_t address) {
  sim::AttrMap attrs;
  attrs[AW_EJECTION_TYPE] = Value::Int(type);
  attrs[AW_EJECTION_ADDRESS] = Value::Int(address);
  return call.Done(call.platform().Answer(inst, AW_CALLBACK_WORLD_EJECT_RESULT, rc, std::move(attrs)));
}

}  // namespace

// Adds an entry, or replaces the one of the same type and address.
int aw_world_ejection_add(void) {
  sim::Call call("aw_world_ejection_add");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  const int type = call.Take(*inst, AW_EJECTION_TYPE, AttrType::Int).i;
  const std::int32_t address = call.Take(*inst, AW_EJECTION_ADDRESS, AttrType::Int).i;
  const std::int32_t expiry = call.Take(*inst, AW_EJECTION_EXPIRATION_TIME, AttrType::Int).i;
  const std::string comment = call.Take(*inst, AW_EJECTION_COMMENT, AttrType::String).s;
  int rc = 0;
  if (p.TakeFault("aw_world_ejection_add", inst->id, rc)) return call.Done(rc);
  if (rc = ListRefusal(*inst); rc != 0) return call.Done(rc);
  std::vector<sim::Ejection>& list = inst->world->ejections;
  std::erase_if(list, [&](const sim::Ejection& e) { return e.type == type && e.address == address; });
  sim::Ejection e;
  e.type = type;
  e.address = address;
  e.creation = sim::UnixNow();
  e.expiry = expiry;
  e.comment = comment;
  list.push_back(e);
  return AnswerChange(call, *inst, 0, type, address);
}

// Removes the entries of that type and address; 66 when there is none.
int aw_world_ejection_delete(void) {
  sim::Call call("aw_world_ejection_delete");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  const int type = call.Take(*inst, AW_EJECTION_TYPE, AttrType::Int).i;
  const std::int32_t address = call.Take(*inst, AW_EJECTION_ADDRESS, AttrType::Int).i;
  int rc = 0;
  if (p.TakeFault("aw_world_ejection_delete", inst->id, rc)) return call.Done(rc);
  if (rc = ListRefusal(*inst); rc != 0) return call.Done(rc);
  std::size_t removed = std::erase_if(inst->world->ejections, [&](const sim::Ejection& e) {
    return e.type == type && e.address == address;
  });
  return AnswerChange(call, *inst, removed > 0 ? 0 : AW_RC_NO_SUCH_EJECTION, type, address);
}

// Callback 17 with the first entry after the given type and address; 66 after the last.
int aw_world_ejection_next(void) {
  sim::Call call("aw_world_ejection_next");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  const int type = call.Take(*inst, AW_EJECTION_TYPE, AttrType::Int).i;
  const std::int32_t address = call.Take(*inst, AW_EJECTION_ADDRESS, AttrType::Int).i;
  int rc = 0;
  if (p.TakeFault("aw_world_ejection_next", inst->id, rc)) return call.Done(rc);
  if (rc = ListRefusal(*inst); rc != 0) return call.Done(rc);
  const sim::Ejection* next = nullptr;
  for (const sim::Ejection& e : inst->world->ejections) {
    if (!Before(type, address, e.type, e.address)) continue;
    if (next == nullptr || Before(e.type, e.address, next->type, next->address)) next = &e;
  }
  sim::AttrMap attrs;
  attrs[AW_EJECTION_TYPE] = Value::Int(next != nullptr ? next->type : type);
  attrs[AW_EJECTION_ADDRESS] = Value::Int(next != nullptr ? next->address : address);
  attrs[AW_EJECTION_CREATION_TIME] = Value::Int(next != nullptr ? next->creation : 0);
  attrs[AW_EJECTION_EXPIRATION_TIME] = Value::Int(next != nullptr ? next->expiry : 0);
  attrs[AW_EJECTION_COMMENT] = Value::Text(next != nullptr ? next->comment : "");
  return call.Done(p.Answer(*inst, AW_CALLBACK_WORLD_EJECTION, next != nullptr ? 0 : AW_RC_NO_SUCH_EJECTION,
                            std::move(attrs)));
}
