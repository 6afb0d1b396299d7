// sim::Driver: how tests (and the demo) set up the simulated universe, make
// things happen on the server side and watch what the system did. Constructing
// one installs a fresh Platform for its lifetime, so tests never share state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/aw/sim_platform.h"

namespace sim {

// An instance as the universe sees it.
struct InstanceState {
  int id = 0;
  std::string universe;
  bool loggedIn = false;
  int session = 0;  // as aw_session reports it
  int citizen = 0;
  std::string loginName;
  std::string application;
  std::string world;      // entered or lost; empty when none
  bool inWorld = false;   // entered and connected
  bool suspended = false;
  bool visible = false;
  bool globalMode = false;
  int x = 0, y = 0, z = 0, yaw = 0, tilt = 0;
  int avatar = 0, gesture = 0, state = 0;
};

class Driver {
 public:
  // Installs a fresh Platform in strict mode; the previous one comes back on destruction.
  Driver();
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  Platform& platform() { return *platform_; }

  // ---- set-up (names of universes and worlds ignore case)
  // The first universe added is the default one (aw_create without a host).
  void AddUniverse(const std::string& name, const std::string& host, int port);
  // An enabled citizen without a bot limit; EditCitizen changes the rest.
  void AddCitizen(const std::string& universe, int number, const std::string& name,
                  const std::string& privilegePassword);
  Citizen& EditCitizen(const std::string& universe, int number);
  void AddWorld(const std::string& universe, const std::string& world,
                std::vector<int> caretakers = {});
  void SetCaretakers(const std::string& universe, const std::string& world,
                     std::vector<int> caretakers);
  void SetUniverseTime(const std::string& universe, bool known, std::int64_t offsetSeconds = 0);
  // Worlds per world-list page; 0 = all at once.
  void SetWorldListPageSize(int size);
  void SetStrict(bool on);

  // ---- attribute changes: a world change sends event 11 to those in the world,
  // a universe change event 9 to those logged in. Read-only ones may be set here.
  void SetWorldInt(const std::string& universe, const std::string& world, int attr, int value);
  void SetWorldBool(const std::string& universe, const std::string& world, int attr, bool value);
  void SetWorldFloat(const std::string& universe, const std::string& world, int attr, float value);
  void SetWorldString(const std::string& universe, const std::string& world, int attr,
                      const std::string& value);
  void SetUniverseInt(const std::string& universe, int attr, int value);
  void SetUniverseBool(const std::string& universe, int attr, bool value);
  void SetUniverseString(const std::string& universe, int attr, const std::string& value);

  // ---- server-side happenings
  // The instance's world connection breaks (event 13 with the reason). A
  // suspending reason keeps the instance suspended until it exits or enters
  // again; any other reason puts it out of the world.
  void Disconnect(int instance, int reason);
  // Every instance in the world is disconnected with the reason.
  void StopWorld(const std::string& universe, const std::string& world,
                 int reason = AW_RC_CONNECTION_LOST);
  // The world runs again; instances suspended from it hear event 11.
  void StartWorld(const std::string& universe, const std::string& world);
  // The next login (or entry) of the instance (0 = any) is refused with rc.
  void RefuseNextLogin(int rc, int instance = 0);
  void RefuseNextEntry(int rc, int instance = 0);
  // The next call of that name (e.g. "aw_create") made for the instance fails with rc.
  void FailNext(const std::string& call, int rc, int instance = 0);

  // ---- observation
  bool Initialized() const;
  std::vector<int> InstanceIds() const;
  bool HasInstance(int id) const;
  InstanceState Instance(int id) const;
  Value WorldAttr(const std::string& universe, const std::string& world, int attr) const;
  Value UniverseAttr(const std::string& universe, int attr) const;
  // Names of the visible avatars in a world, in order of arrival.
  std::vector<std::string> VisibleAvatars(const std::string& universe,
                                          const std::string& world) const;
  // The requests made, oldest first; only those of one name when given.
  std::vector<CallRecord> Calls(const std::string& name = {}) const;
  const std::vector<DeliveryRecord>& Deliveries() const;
  const std::vector<std::string>& Violations() const;
  std::vector<std::string> TakeViolations();

 private:
  Universe& U(const std::string& name) const;
  World& W(const std::string& universe, const std::string& world) const;
  void SetWorldValue(const std::string& universe, const std::string& world, int attr, Value v);
  void SetUniverseValue(const std::string& universe, int attr, Value v);

  std::unique_ptr<Platform> platform_;
  Platform* previous_;
};

}  // namespace sim
