// The simulated universe behind the aw_ calls: one process-wide Platform
// holding universes, worlds, citizens, SDK instances and the queue of events
// and callbacks that aw_wait delivers. The aw_*.cpp files answer the calls on
// it; sim::Driver sets it up and observes it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/aw/aw.h"
#include "platform/aw/sim_attributes.h"

namespace sim {

struct Citizen {
  int number = 0;
  std::string name;
  std::string privilegePassword;
  bool enabled = true;
  bool expired = false;
  int botLimit = 0;  // logged-in bots at once; 0 = no limit
  std::string url;
};

// Someone present in a world: a bot instance's avatar or a visitor.
struct Avatar {
  int session = 0;
  std::string name;  // as others see it: "[bot]", "\"tourist\"" or a citizen name
  int citizen = 0;
  int privilege = 0;
  int instance = 0;  // the SDK instance behind it; 0 for a visitor
  int browserBuild = 0;
  int x = 0, y = 0, z = 0, yaw = 0, tilt = 0;
  int type = 0, gesture = 0, state = 0;
  bool visible = false;  // a bot becomes visible at its first state change
};

struct World {
  std::string name;
  bool running = true;
  AttrMap attrs;  // every world attribute except the name and the capabilities
  std::vector<int> caretakers;
  std::vector<Avatar> avatars;  // in order of arrival

  bool IsCaretaker(int citizen) const;
  // The right list of attribute `right` names the citizen, or holds a "*".
  bool HasRight(int right, int citizen) const;
  // Capability attribute (54, 56, 66, 68, 74, 158) for a citizen.
  bool Capability(int attr, int citizen) const;
  Avatar* FindAvatar(int session);
  void RemoveAvatar(int session);
};

struct Universe {
  std::string name;
  std::string host;
  int port = 0;
  AttrMap attrs;
  std::map<int, Citizen> citizens;
  std::vector<std::unique_ptr<World>> worlds;  // never removed, so pointers stay valid
  bool timeKnown = true;
  std::int64_t timeOffsetSeconds = 0;
  int nextSession = 1;

  World* FindWorld(const std::string& name) const;  // ignoring case
  // A fresh session number: never 0 and never the suspended marker.
  int NewSession();
  // Attribute 18: the universe clock in unix seconds, 0 when unknown.
  std::int32_t UniverseTime() const;
};

// Where an instance stands towards a world.
enum class WorldLink {
  None,     // not in a world
  Entered,  // in `world`, receiving its events
  Lost,     // disconnected from `world` until aw_exit or a new entry
};

struct Delivery;

struct Instance {
  int id = 0;
  Universe* universe = nullptr;
  bool loggedIn = false;
  int session = 0;  // the login session
  int citizen = 0;  // the login owner, whose rights the bot uses
  std::string loginName;
  std::string application;
  WorldLink link = WorldLink::None;
  World* world = nullptr;      // set while Entered or Lost
  World* lastWorld = nullptr;  // the world whose attributes the instance mirrors
  bool suspended = false;      // Lost with a suspending reason
  bool globalMode = false;
  AttrMap set;                 // attributes set by the caller for its next requests
  AttrMap results;             // attributes the last request answered with
  const Delivery* delivery = nullptr;  // the delivery being handled for this instance
  std::size_t worldListCursor = 0;

  // What aw_session reports.
  int Session() const;
};

struct Delivery {
  std::uint64_t seq = 0;
  int instance = 0;
  bool callback = false;
  int number = 0;
  int rc = 0;
  AttrMap attrs;
  bool worldScoped = false;  // dropped when the instance leaves its world
};

struct CallRecord {
  std::string name;
  int instance = 0;  // the current instance when called
  int rc = 0;
  std::string args;  // the call's own arguments as text
  AttrMap attrs;     // the attributes the request took
};

struct DeliveryRecord {
  int instance = 0;
  bool callback = false;
  int number = 0;
  int rc = 0;
  bool handled = false;  // a handler was installed
};

// An injected failure for the next matching call.
struct Fault {
  std::string call;
  int rc = 0;
  int instance = 0;  // 0 = any instance
};

class Platform {
 public:
  Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // ---- library state
  bool initialized = false;
  int build = 0;
  std::thread::id thread;
  std::map<int, AW_EVENT_HANDLER> events;
  std::map<int, AW_CALLBACK_HANDLER> callbacks;
  std::deque<Delivery> queue;
  std::uint64_t nextSeq = 1;
  bool delivering = false;
  std::map<int, std::unique_ptr<Instance>> instances;
  int nextInstance = 1;
  int current = 0;

  // ---- the simulated universes
  std::vector<std::unique_ptr<Universe>> universes;  // the first is the default
  std::size_t worldListPageSize = 0;                 // 0 = every world at once
  std::vector<Fault> faults;

  // ---- observation
  std::deque<CallRecord> calls;
  std::vector<DeliveryRecord> deliveries;
  std::vector<std::string> violations;
  std::size_t violationCount = 0;
  bool strict = true;

  // ---- text buffers of aw_string and aw_data
  std::string stringBuffers[2];
  int stringTurn = 0;
  std::string dataBuffers[2];
  int dataTurn = 0;

  Instance* FindInstance(int id) const;
  Instance* Current() const { return FindInstance(current); }
  Universe* FindUniverse(const std::string& host, int port) const;
  Universe* UniverseByName(const std::string& name) const;

  // Records a contract violation (strict mode).
  void Violation(const std::string& text);
  void LogCall(CallRecord record);
  // True (and the rule is used up) when a fault is pending for the call.
  bool TakeFault(const std::string& call, int instance, int& rc);

  // ---- deliveries
  void Queue(int instance, bool callback, int number, int rc, AttrMap attrs, bool worldScoped);
  void QueueEvent(int instance, int event, AttrMap attrs, bool worldScoped) {
    Queue(instance, false, event, 0, std::move(attrs), worldScoped);
  }
  // The outcome of a request answered by `callback`: queued when the callback is
  // installed (the call then returns 0), otherwise kept as the request's results
  // and returned as its result.
  int Answer(Instance& inst, int callback, int rc, AttrMap attrs = {});
  void Purge(int instance, bool worldScopedOnly);
  // Runs the deliveries queued before this call (aw_wait).
  void Deliver();

  // ---- worlds and avatars
  // Instances in `world` receiving its events, in instance order.
  std::vector<Instance*> InstancesIn(const World& world) const;
  void SendToWorld(const World& world, int exceptInstance, int event, const AttrMap& attrs);
  // Event 11 to everyone in the world (after any change of its attributes).
  void AnnounceWorld(const World& world);
  // Event 9 to every instance logged in to the universe.
  void AnnounceUniverse(const Universe& universe);
  // Attributes of an avatar event: 0 (add), 1 (change) or 2 (delete).
  static AttrMap AvatarAttrs(const Avatar& avatar, int event);
  // The instance leaves its world (or forgets the one it lost).
  void LeaveWorld(Instance& inst);
  // The world connection breaks with a reason: event 13 to the instance.
  void LoseWorld(Instance& inst, int reason);
  void DestroyInstance(int id);

  // ---- attribute values as an instance sees them
  Value MirroredValue(const Instance* inst, const AttrInfo& info) const;
};

// The installed platform, or a process default one.
Platform& CurrentPlatform();
// Installs a platform (not owned); returns the previous one (nullptr = the default).
Platform* SetCurrentPlatform(Platform* platform);

bool IsSuspendingReason(int reason);
Value DefaultWorldValue(int attr);
void FillWorldDefaults(World& world);
void FillUniverseDefaults(Universe& universe);

// One aw_ call: checks that the library is up and on its thread, and logs the
// outcome of the requests.
class Call {
 public:
  Call(const char* name, std::string args = {}, bool logged = true);
  bool Up() const { return platform_.initialized; }
  Platform& platform() { return platform_; }
  // The current instance; a new request clears its previous results.
  Instance* Target();
  void Took(int attr, const Value& value) { record_.attrs[attr] = value; }
  // A request attribute set on the instance, or the type's empty value.
  Value Take(Instance& inst, int attr, AttrType type);
  int Done(int rc);

 private:
  Platform& platform_;
  CallRecord record_;
  bool logged_;
};

// The answer of a call the stand-in does not simulate yet.
int NotAvailable(const char* name);

}  // namespace sim
