// World and universe attributes, the registry reload and the world list.
#include "core/numbers.h"
#include "platform/aw/sim_platform.h"

namespace {

// Status of a world in the world list.
constexpr int kWorldListRunning = 1;
constexpr int kWorldListStopped = 3;

// Moves the attributes of one kind the caller set into `target`, recording them
// as taken by the call. The request consumes them whatever its outcome.
void TakeMirrored(sim::Call& call, sim::Instance& inst, unsigned kind, sim::AttrMap* target) {
  for (auto it = inst.set.begin(); it != inst.set.end();) {
    const sim::AttrInfo* info = sim::FindAttr(it->first);
    if (info != nullptr && info->Has(kind)) {
      call.Took(it->first, it->second);
      if (target != nullptr) (*target)[it->first] = it->second;
      it = inst.set.erase(it);
    } else {
      ++it;
    }
  }
}

int InWorldReason(const sim::Instance& inst) {
  if (inst.link == sim::WorldLink::Entered) return 0;
  if (inst.link == sim::WorldLink::Lost && inst.suspended) return AW_RC_NO_CONNECTION;
  return AW_RC_WORLD_NOT_SET;
}

}  // namespace

// Caretakers only; everyone in the world then hears the new attributes, the
// writer included.
int aw_world_attributes_change(void) {
  sim::Call call("aw_world_attributes_change");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  sim::AttrMap changes;
  TakeMirrored(call, *inst, sim::kWorld, &changes);
  int rc = 0;
  if (p.TakeFault("aw_world_attributes_change", inst->id, rc)) return call.Done(rc);
  if (int reason = InWorldReason(*inst); reason != 0) return call.Done(reason);
  sim::World& world = *inst->world;
  if (!world.IsCaretaker(inst->citizen)) return call.Done(AW_RC_NOT_ALLOWED);
  for (auto& [number, value] : changes) world.attrs[number] = value;
  p.AnnounceWorld(world);
  return call.Done(0);
}

// Citizen 1 only; every instance logged in to the universe hears the change.
int aw_universe_attributes_change(void) {
  sim::Call call("aw_universe_attributes_change");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  sim::AttrMap changes;
  TakeMirrored(call, *inst, sim::kUniverse, &changes);
  int rc = 0;
  if (p.TakeFault("aw_universe_attributes_change", inst->id, rc)) return call.Done(rc);
  if (!inst->loggedIn) return call.Done(AW_RC_NOT_LOGGED_IN);
  if (inst->citizen != 1) return call.Done(AW_RC_NOT_ALLOWED);
  for (auto& [number, value] : changes) inst->universe->attrs[number] = value;
  p.AnnounceUniverse(*inst->universe);
  return call.Done(0);
}

int aw_world_reload_registry(void) {
  sim::Call call("aw_world_reload_registry");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  int rc = 0;
  if (p.TakeFault("aw_world_reload_registry", inst->id, rc)) return call.Done(rc);
  if (int reason = InWorldReason(*inst); reason != 0) return call.Done(reason);
  if (!inst->world->IsCaretaker(inst->citizen)) return call.Done(AW_RC_NOT_ALLOWED);
  return call.Done(p.Answer(*inst, AW_CALLBACK_RELOAD_REGISTRY, 0));
}

// One page of worlds (event 12 each), then callback 8 saying whether more
// follow; the next call continues after a page that said so.
int aw_world_list(void) {
  sim::Call call("aw_world_list");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  int rc = 0;
  if (p.TakeFault("aw_world_list", inst->id, rc)) return call.Done(rc);
  if (!inst->loggedIn) return call.Done(AW_RC_NOT_LOGGED_IN);

  const auto& worlds = inst->universe->worlds;
  std::size_t first = inst->worldListCursor < worlds.size() ? inst->worldListCursor : 0;
  std::size_t end = worlds.size();
  if (p.worldListPageSize > 0 && first + p.worldListPageSize < end) end = first + p.worldListPageSize;
  for (std::size_t i = first; i < end; ++i) {
    const sim::World& w = *worlds[i];
    sim::AttrMap attrs;
    attrs[AW_WORLDLIST_NAME] = sim::Value::Text(w.name);
    attrs[AW_WORLDLIST_STATUS] = sim::Value::Int(w.running ? kWorldListRunning : kWorldListStopped);
    attrs[AW_WORLDLIST_USERS] = sim::Value::Int(w.running ? static_cast<int>(w.avatars.size()) : 0);
    attrs[AW_WORLDLIST_RATING] = w.attrs.at(AW_WORLD_RATING);
    p.QueueEvent(inst->id, AW_EVENT_WORLD_INFO, std::move(attrs), false);
  }
  const bool more = end < worlds.size();
  inst->worldListCursor = more ? end : 0;
  sim::AttrMap result;
  result[AW_WORLDLIST_MORE] = sim::Value::Bool(more);
  return call.Done(p.Answer(*inst, AW_CALLBACK_WORLD_LIST, 0, std::move(result)));
}

// The universe's users (everyone shown in its running worlds) a page at a
// time: callback 33 says whether more follow, and the next call continues
// after a page that said so. The entries themselves are not delivered; only
// universes whose user list is enabled (or citizen 1) may ask.
int aw_user_list(void) {
  sim::Call call("aw_user_list");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  sim::Platform& p = call.platform();
  int rc = 0;
  if (p.TakeFault("aw_user_list", inst->id, rc)) return call.Done(rc);
  if (!inst->loggedIn) return call.Done(AW_RC_NOT_LOGGED_IN);
  const auto enabled = inst->universe->attrs.find(AW_UNIVERSE_USERLIST_ENABLED);
  const bool allowed = (enabled != inst->universe->attrs.end() && enabled->second.i != 0) || inst->citizen == 1;
  if (!allowed) return call.Done(AW_RC_NOT_ALLOWED);

  std::size_t users = 0;
  for (const auto& w : inst->universe->worlds) {
    if (!w->running) continue;
    for (const sim::Avatar& a : w->avatars)
      if (a.visible) ++users;
  }
  std::size_t first = inst->userListCursor < users ? inst->userListCursor : 0;
  std::size_t end = users;
  if (p.userListPageSize > 0 && first + p.userListPageSize < end) end = first + p.userListPageSize;
  const bool more = end < users;
  inst->userListCursor = more ? end : 0;
  sim::AttrMap result;
  result[AW_USERLIST_MORE] = sim::Value::Bool(more);
  return call.Done(p.Answer(*inst, AW_CALLBACK_USER_LIST, 0, std::move(result)));
}
