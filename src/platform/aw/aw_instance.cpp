// Instances: one per bot, each with its own attributes, login and world.
#include <memory>

#include "core/numbers.h"
#include "platform/aw/sim_platform.h"

// Creates, destroys and selects bot instances, and reports the selected one and its session. All
// of this turns on the platform's `current` id: creating an instance selects it, and the two
// readers start from that id. The library must be up first. Creation zeroes the caller's output
// before any check, so a failed call leaves no stale id there.
int aw_create(const char* host, int port, int* instance) {
  const std::string hostText = host != nullptr ? host : "";
  sim::Call call("aw_create", hostText + ":" + qv::IntToStr(port));
  if (instance != nullptr) *instance = 0;
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  if (instance == nullptr) return call.Done(AW_RC_NULL_POINTER);
  sim::Platform& p = call.platform();
  int rc = 0;
  if (p.TakeFault("aw_create", 0, rc)) return call.Done(rc);
  sim::Universe* universe = p.FindUniverse(hostText, port);
  if (universe == nullptr) return call.Done(AW_RC_UNABLE_TO_CONTACT_UNIVERSE);

  auto inst = std::make_unique<sim::Instance>();
  inst->id = p.nextInstance++;
  inst->universe = universe;
  *instance = inst->id;
  p.current = inst->id;
  // Ownership passes to the platform and inst is empty afterwards, so its id has to be read before
  // this line.
  p.AddInstance(std::move(inst));
  return call.Done(0);
}

int aw_destroy(void) {
  sim::Call call("aw_destroy");
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  sim::Instance* inst = call.Target();
  if (inst == nullptr) return call.Done(AW_RC_NO_INSTANCE);
  call.platform().DestroyInstance(inst->id);
  return call.Done(0);
}

// A failed selection leaves no instance current, so a following request cannot
// land on the previously selected bot.
int aw_instance_set(int instance) {
  sim::Call call("aw_instance_set", qv::IntToStr(instance), false);
  if (!call.Up()) return AW_RC_NOT_INITIALIZED;
  sim::Platform& p = call.platform();
  if (p.FindInstance(instance) == nullptr) {
    p.current = 0;
    return AW_RC_INVALID_INSTANCE;
  }
  p.current = instance;
  return 0;
}

// 0 means either that the library is not up or that no instance is selected.
int aw_instance(void) {
  sim::Platform* p = sim::UpForRead("aw_instance");
  return p != nullptr ? p->current : 0;
}

int aw_session(void) {
  sim::Platform* p = sim::UpForRead("aw_session");
  return p != nullptr ? p->SessionOf(p->current) : 0;
}
