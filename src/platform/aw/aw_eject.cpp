// Ejecting an avatar from the world.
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
