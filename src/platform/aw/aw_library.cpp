// The library calls: start and stop, handler tables and delivery.
#include <algorithm>
#include <array>

#include "core/numbers.h"
#include "platform/aw/sim_platform.h"

namespace {

// Starts and stops the platform, keeps the handler tables and delivers what is queued. aw_init
// must succeed before the other calls do anything; handlers are then registered by number, and
// aw_wait triggers delivery. aw_term undoes it all, so handlers must be set again after a restart.
// Only numbers listed in the two arrays can be given a handler.
constexpr std::array kEvents = {
    AW_EVENT_AVATAR_ADD,     AW_EVENT_AVATAR_CHANGE,  AW_EVENT_AVATAR_DELETE,
    AW_EVENT_CELL_BEGIN,     AW_EVENT_CELL_OBJECT,    AW_EVENT_CELL_END,
    AW_EVENT_CHAT,           AW_EVENT_OBJECT_ADD,     AW_EVENT_OBJECT_DELETE,
    AW_EVENT_UNIVERSE_ATTRIBUTES, AW_EVENT_WORLD_ATTRIBUTES, AW_EVENT_WORLD_INFO,
    AW_EVENT_WORLD_DISCONNECT, AW_EVENT_OBJECT_CLICK, AW_EVENT_OBJECT_SELECT,
    AW_EVENT_AVATAR_CLICK,   AW_EVENT_URL,            AW_EVENT_TELEPORT,
    AW_EVENT_TERRAIN_BEGIN,  AW_EVENT_TERRAIN_DATA,   AW_EVENT_TERRAIN_END,
    AW_EVENT_CONSOLE_MESSAGE, AW_EVENT_TERRAIN_CHANGED};

// A callback missing from this list is refused by aw_callback_set as a violation, so a new one
// must be added here as well.
constexpr std::array kCallbacks = {
    AW_CALLBACK_LOGIN,          AW_CALLBACK_ENTER,           AW_CALLBACK_OBJECT_RESULT,
    AW_CALLBACK_CITIZEN_ATTRIBUTES, AW_CALLBACK_QUERY,       AW_CALLBACK_WORLD_LIST,
    AW_CALLBACK_ADDRESS,        AW_CALLBACK_WORLD_EJECTION,  AW_CALLBACK_WORLD_EJECT_RESULT,
    AW_CALLBACK_DELETE_ALL_OBJECTS, AW_CALLBACK_CELL_RESULT, AW_CALLBACK_RELOAD_REGISTRY,
    AW_CALLBACK_TERRAIN_NEXT,   AW_CALLBACK_TERRAIN_DELETE_ALL, AW_CALLBACK_TERRAIN_LOAD_NODE,
    AW_CALLBACK_USER_LIST};

// A template because the two arrays differ in length and so in type.
template <typename List>
bool Listed(const List& list, int number) {
  return std::find(list.begin(), list.end(), number) != list.end();
}

}  // namespace

int aw_init(int build) {
  sim::Call call("aw_init", qv::IntToStr(build));
  sim::Platform& p = call.platform();
  int rc;
  if (p.TakeFault("aw_init", 0, rc)) return call.Done(rc);
  // A repeated start succeeds but changes nothing: aw_init(10) followed by aw_init(20) leaves
  // build at 10.
  if (p.initialized) return call.Done(0);
  p.initialized = true;
  p.build = build;
  p.thread = sim::ThisThread();
  return call.Done(0);
}

// Every instance goes: its avatar leaves its world and its login ends.
int aw_term(void) {
  sim::Call call("aw_term");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Platform& p = call.platform();
  std::vector<int> ids;
  // The ids are copied first because destroying instances while walking the map could invalidate
  // the loop's iterator.
  for (const auto& [id, inst] : p.instances) ids.push_back(id);
  for (int id : ids) p.DestroyInstance(id);
  // Cleared after the instances are gone, so anything queued by their leaving is dropped too.
  p.queue.clear();
  p.events.Clear();
  p.callbacks.Clear();
  p.current = 0;
  p.initialized = false;
  return call.Done(0);
}

// The time goes only into the call's argument text; Deliver is run once and is given no duration.
int aw_wait(int milliseconds) {
  sim::Call call("aw_wait", qv::IntToStr(milliseconds), false);
  if (!call.Up()) return AW_RC_NOT_INITIALIZED;
  call.platform().Deliver();
  return 0;
}

int aw_event_set(int event, AW_EVENT_HANDLER handler) {
  sim::Call call("aw_event_set", qv::IntToStr(event));
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Platform& p = call.platform();
  int rc;
  if (p.TakeFault("aw_event_set", 0, rc)) return call.Done(rc);
  // An unlisted number leaves the handler table as it was.
  if (!Listed(kEvents, event)) {
    p.Violation("aw_event_set: unknown event " + qv::IntToStr(event));
    return call.Done(AW_RC_INVALID_ARGUMENT);
  }
  p.events.Set(event, handler);
  return call.Done(0);
}

int aw_callback_set(int callback, AW_CALLBACK_HANDLER handler) {
  sim::Call call("aw_callback_set", qv::IntToStr(callback));
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Platform& p = call.platform();
  int rc;
  if (p.TakeFault("aw_callback_set", 0, rc)) return call.Done(rc);
  if (!Listed(kCallbacks, callback)) {
    p.Violation("aw_callback_set: unknown callback " + qv::IntToStr(callback));
    return call.Done(AW_RC_INVALID_ARGUMENT);
  }
  p.callbacks.Set(callback, handler);
  return call.Done(0);
}
