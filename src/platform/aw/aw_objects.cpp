// Building: adding, loading, changing and deleting objects, and clicking one.
// A request that reaches the world gets an object number at once (attribute
// 209 right after the call) and its answer later through callback 2, which
// carries the same number; a request refused by the world is answered there
// too, with its reason. Everyone in the world, the builder included, hears
// what changed (events 7 and 8).
#include "core/numbers.h"
#include "platform/aw/sim_platform.h"

namespace {

using sim::AttrType;
using sim::Value;

// What a request carried about the new object.
sim::SimObject TakeObject(sim::Call& call, sim::Instance& inst, bool withOwner, bool withTimestamp) {
  sim::SimObject o;
  o.x = call.Take(inst, AW_OBJECT_X, AttrType::Int).i;
  o.y = call.Take(inst, AW_OBJECT_Y, AttrType::Int).i;
  o.z = call.Take(inst, AW_OBJECT_Z, AttrType::Int).i;
  o.yaw = call.Take(inst, AW_OBJECT_YAW, AttrType::Int).i;
  o.tilt = call.Take(inst, AW_OBJECT_TILT, AttrType::Int).i;
  o.roll = call.Take(inst, AW_OBJECT_ROLL, AttrType::Int).i;
  o.model = call.Take(inst, AW_OBJECT_MODEL, AttrType::String).s;
  o.description = call.Take(inst, AW_OBJECT_DESCRIPTION, AttrType::String).s;
  o.action = call.Take(inst, AW_OBJECT_ACTION, AttrType::String).s;
  if (withOwner) o.owner = call.Take(inst, AW_OBJECT_OWNER, AttrType::Int).i;
  if (withTimestamp) o.timestamp = call.Take(inst, AW_OBJECT_BUILD_TIMESTAMP, AttrType::Int).i;
  return o;
}

// A failure the caller sees at once: no number and no answer follows.
int FailAtOnce(sim::Call& call, sim::Instance& inst, int rc) {
  inst.results[AW_OBJECT_NUMBER] = Value::Int(0);
  return call.Done(rc);
}

// Why the request cannot reach the world now (0 when it can).
int ImmediateRefusal(sim::Call& call, sim::Instance& inst, const char* name) {
  int rc = 0;
  if (call.platform().TakeFault(name, inst.id, rc)) return rc;
  return sim::WorldRefusal(inst);
}

// The world's answer to a request known by `number`: callback 2 (the call
// itself then succeeds), or, without that callback, the call's own result.
// The answer is queued before the events of the change it makes.
int Answer(sim::Call& call, sim::Instance& inst, int rc, int number) {
  sim::AttrMap attrs;
  attrs[AW_OBJECT_NUMBER] = Value::Int(number);
  int result = call.platform().Answer(inst, AW_CALLBACK_OBJECT_RESULT, rc, attrs);
  inst.results[AW_OBJECT_NUMBER] = Value::Int(number);
  return result;
}

// The world's refusal: the answer carries the reason.
int Refuse(sim::Call& call, sim::Instance& inst, int rc, int number) {
  return call.Done(Answer(call, inst, rc, number));
}

// A refusal injected by the driver, taken after the request reached the world.
bool InjectedRefusal(sim::Call& call, sim::Instance& inst, int& rc) {
  return call.platform().TakeFault(sim::kObjectRefusal, inst.id, rc);
}

// Another owner's object may be changed or deleted only with eminent domain
// (a caretaker has it).
bool MayTouch(const sim::World& world, int citizen, int owner) {
  return owner == citizen || world.Capability(AW_WORLD_EMINENT_DOMAIN_CAPABILITY, citizen);
}

int AddOrLoad(const char* name, bool load) {
  sim::Call call(name);
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::SimObject object = TakeObject(call, *inst, load, load);
  if (int rc = ImmediateRefusal(call, *inst, name); rc != 0) return FailAtOnce(call, *inst, rc);
  sim::World& world = *inst->world;
  const int number = world.objects.ReserveNumber();
  int rc = 0;
  if (InjectedRefusal(call, *inst, rc)) return Refuse(call, *inst, rc, number);
  // Loading keeps another owner and an old timestamp: caretakers only.
  const bool allowed = load ? world.IsCaretaker(inst->citizen)
                            : world.Capability(AW_WORLD_BUILD_CAPABILITY, inst->citizen);
  if (!allowed) return Refuse(call, *inst, AW_RC_NO_BUILD_RIGHTS, number);
  object.number = number;
  if (!load) {
    object.owner = inst->citizen;
    object.timestamp = sim::UnixNow();
  }
  object.session = inst->session;
  const int result = Answer(call, *inst, 0, number);
  sim::BuildObject(call.platform(), world, std::move(object));
  return call.Done(result);
}

}  // namespace

namespace sim {

void CountObjects(World& world) { world.attrs[AW_WORLD_OBJECT_COUNT] = Value::Int(world.objects.Count()); }

AttrMap CellAttrs(const World& world, int x, int z) {
  const int cellX = CellOf(x), cellZ = CellOf(z);
  AttrMap a;
  a[AW_CELL_X] = Value::Int(cellX);
  a[AW_CELL_Z] = Value::Int(cellZ);
  a[AW_CELL_SIZE] = Value::Int(static_cast<int>(world.objects.InCell(cellX, cellZ).size()));
  a[AW_CELL_SEQUENCE] = Value::Int(world.objects.SectorSequence(SectorOfCell(cellX), SectorOfCell(cellZ)));
  return a;
}

void PutRecord(AttrMap& a, const SimObject& o) {
  a[AW_OBJECT_OWNER] = Value::Int(o.owner);
  a[AW_OBJECT_BUILD_TIMESTAMP] = Value::Int(o.timestamp);
  a[AW_OBJECT_Z] = Value::Int(o.z);
  a[AW_OBJECT_X] = Value::Int(o.x);
  a[AW_OBJECT_Y] = Value::Int(o.y);
  a[AW_OBJECT_YAW] = Value::Int(o.yaw);
  a[AW_OBJECT_TILT] = Value::Int(o.tilt);
  a[AW_OBJECT_ROLL] = Value::Int(o.roll);
  a[AW_OBJECT_MODEL] = Value::Text(o.model);
  a[AW_OBJECT_DESCRIPTION] = Value::Text(o.description);
  a[AW_OBJECT_ACTION] = Value::Text(o.action);
  a[AW_OBJECT_NUMBER] = Value::Int(o.number);
}

int BuildObject(Platform& p, World& world, SimObject object) {
  const int session = object.session;
  const int number = world.objects.Add(std::move(object));
  const SimObject& stored = *world.objects.Find(number);
  AttrMap a = CellAttrs(world, stored.x, stored.z);
  a[AW_OBJECT_SESSION] = Value::Int(session);
  PutRecord(a, stored);
  CountObjects(world);
  p.SendToWorld(world, 0, AW_EVENT_OBJECT_ADD, a);
  return number;
}

bool RemoveObject(Platform& p, World& world, int number, int session) {
  const SimObject* object = world.objects.Find(number);
  if (object == nullptr) return false;
  const int x = object->x, z = object->z;
  world.objects.Remove(number);
  AttrMap a = CellAttrs(world, x, z);
  a[AW_OBJECT_SESSION] = Value::Int(session);
  a[AW_OBJECT_NUMBER] = Value::Int(number);
  CountObjects(world);
  p.SendToWorld(world, 0, AW_EVENT_OBJECT_DELETE, a);
  return true;
}

}  // namespace sim

// The owner is the instance's login citizen; the build right (or caretaker) is needed.
int aw_object_add(void) { return AddOrLoad("aw_object_add", false); }

// As add, keeping the owner (222) and timestamp (224) given; caretakers only.
int aw_object_load(void) { return AddOrLoad("aw_object_load", true); }

// The old object (219 number, 220 X, 221 Z) is replaced by the new one, which
// gets a new number; owner 222 is the new owner.
int aw_object_change(void) {
  sim::Call call("aw_object_change");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  const int oldNumber = call.Take(*inst, AW_OBJECT_OLD_NUMBER, AttrType::Int).i;
  const int oldX = call.Take(*inst, AW_OBJECT_OLD_X, AttrType::Int).i;
  const int oldZ = call.Take(*inst, AW_OBJECT_OLD_Z, AttrType::Int).i;
  sim::SimObject object = TakeObject(call, *inst, true, false);
  if (int rc = ImmediateRefusal(call, *inst, "aw_object_change"); rc != 0) return FailAtOnce(call, *inst, rc);
  sim::World& world = *inst->world;
  const int number = world.objects.ReserveNumber();
  int rc = 0;
  if (InjectedRefusal(call, *inst, rc)) return Refuse(call, *inst, rc, number);
  if (!world.Capability(AW_WORLD_BUILD_CAPABILITY, inst->citizen)) {
    return Refuse(call, *inst, AW_RC_NO_BUILD_RIGHTS, number);
  }
  const sim::SimObject* old = world.objects.FindInCell(oldNumber, oldX, oldZ);
  if (old == nullptr) return Refuse(call, *inst, AW_RC_NO_SUCH_OBJECT, number);
  if (!MayTouch(world, inst->citizen, old->owner)) return Refuse(call, *inst, AW_RC_NOT_DELETE_OWNER, number);
  if (!MayTouch(world, inst->citizen, object.owner)) return Refuse(call, *inst, AW_RC_CANT_CHANGE_OWNER, number);
  const int result = Answer(call, *inst, 0, number);
  sim::RemoveObject(call.platform(), world, oldNumber, inst->session);
  object.number = number;
  object.timestamp = sim::UnixNow();
  object.session = inst->session;
  sim::BuildObject(call.platform(), world, std::move(object));
  return call.Done(result);
}

// 209 number, 212 Z and 210 X name the object; the answer carries the number.
int aw_object_delete(void) {
  sim::Call call("aw_object_delete");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  const int number = call.Take(*inst, AW_OBJECT_NUMBER, AttrType::Int).i;
  const int x = call.Take(*inst, AW_OBJECT_X, AttrType::Int).i;
  const int z = call.Take(*inst, AW_OBJECT_Z, AttrType::Int).i;
  int rc = ImmediateRefusal(call, *inst, "aw_object_delete");
  if (rc != 0) return call.Done(rc);
  sim::World& world = *inst->world;
  if (InjectedRefusal(call, *inst, rc)) return Refuse(call, *inst, rc, number);
  const sim::SimObject* object = world.objects.FindInCell(number, x, z);
  if (object == nullptr) return Refuse(call, *inst, AW_RC_NO_SUCH_OBJECT, number);
  if (!MayTouch(world, inst->citizen, object->owner)) return Refuse(call, *inst, AW_RC_NOT_DELETE_OWNER, number);
  const int result = Answer(call, *inst, 0, number);
  sim::RemoveObject(call.platform(), world, number, inst->session);
  return call.Done(result);
}

// The others in the world hear the click (event 18), with the object's record
// in worlds of build 39 and later.
int aw_object_click(void) {
  sim::Call call("aw_object_click");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  const int number = call.Take(*inst, AW_OBJECT_NUMBER, AttrType::Int).i;
  const int x = call.Take(*inst, AW_OBJECT_X, AttrType::Int).i;
  const int z = call.Take(*inst, AW_OBJECT_Z, AttrType::Int).i;
  int rc = ImmediateRefusal(call, *inst, "aw_object_click");
  if (rc != 0) return call.Done(rc);
  sim::World& world = *inst->world;
  const sim::SimObject* object = world.objects.FindInCell(number, x, z);
  if (object == nullptr) return call.Done(AW_RC_NO_SUCH_OBJECT);
  const sim::Avatar* self = world.FindAvatar(inst->session);
  sim::AttrMap a;
  a[AW_AVATAR_SESSION] = Value::Int(inst->session);
  a[AW_AVATAR_NAME] = Value::Text(self != nullptr ? self->name : inst->loginName);
  a[AW_CELL_X] = Value::Int(sim::CellOf(object->x));
  a[AW_CELL_Z] = Value::Int(sim::CellOf(object->z));
  if (world.attrs[AW_WORLD_BUILD_NUMBER].i >= 39) sim::PutRecord(a, *object);
  a[AW_OBJECT_NUMBER] = Value::Int(number);
  call.platform().SendToWorld(world, inst->id, AW_EVENT_OBJECT_CLICK, a);
  return call.Done(0);
}
