// sim::Driver: how tests (and the demo) set up the simulated universe, make
// things happen on the server side and watch what the system did. Constructing
// one installs a fresh Platform for its lifetime, so tests never share state.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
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

enum class VisitorKind { Tourist, Citizen, Bot };

// Who a visitor is and how it appears.
struct VisitorPlan {
  std::string name;  // without marks: the kind adds the quotes or brackets
  VisitorKind kind = VisitorKind::Citizen;
  int citizen = 0;
  int privilege = 0;
  std::string address;  // dotted IPv4; empty = an address of its own
  int browserBuild = 500;
  int x = 0, y = 0, z = 0, yaw = 0, tilt = 0;
  int avatar = 0, gesture = 0, state = 0;
};

// The outcome of a visitor's entry: rc 0 and its session, or the refusal.
struct EnterResult {
  int rc = 0;
  int session = 0;
};

// An object a visitor clicks or selects, as the events describe it.
struct ClickedObject {
  int number = 0;
  int x = 0, y = 0, z = 0, yaw = 0, tilt = 0, roll = 0;
  std::string model, description, action;
  int owner = 0;
  int timestamp = 0;  // unix seconds
};

struct ConsoleStyle {
  int red = 0, green = 0, blue = 0;
  bool bold = false, italic = false;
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
  // Users per user-list answer; 0 = all at once.
  void SetUserListPageSize(int size);
  // Sectors listed per property-query answer; 0 = all. The answer after a
  // limited round says the query is not complete.
  void SetQueryRoundSectors(int sectors);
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
  // The instance hears one terrain-node event (27) with the node's attributes.
  void SendTerrainNode(int instance, const TerrainNode& node);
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
  // The next callback (event) of that number for the instance (0 = any) is never delivered.
  void DropNextCallback(int callback, int instance = 0);
  void DropNextEvent(int event, int instance = 0);
  // Callbacks (events) of that number queued from now on are delivered no
  // earlier than `ms` later on the clock's tick count; 0 ends the delay.
  void DelayCallback(int callback, std::int64_t ms);
  void DelayEvent(int event, std::int64_t ms);

  // ---- visitors: avatars the driver moves, named by their session. The bots'
  // instances hear what they do; what is sent to them lands in their inbox.
  // A session unknown (or, for the actions, no longer present) throws.
  EnterResult Enter(const std::string& universe, const std::string& world, const VisitorPlan& v);
  void Move(int session, int x, int y, int z, int yaw);
  void Gesture(int session, int gesture);
  void Say(int session, const std::string& text);
  // Only the target hears it.
  void Whisper(int session, int to, const std::string& text);
  // A public speaker's message to the whole world (chat type 1).
  void Broadcast(int session, const std::string& text);
  void ClickAvatar(int session, int clicked);
  void ClickObject(int session, const ClickedObject& object);
  void SelectObject(int session, const ClickedObject& object);
  void SendUrl(int session, int to, const std::string& url, const std::string& target = {},
               const std::string& post = {}, bool viewer3d = false);
  // The visitor sends the avatar `to` (a bot or another visitor) to a place:
  // a bot hears event 23, a visitor finds it in its inbox. An empty world is
  // the visitor's own.
  void Teleport(int session, int to, const std::string& world, int x, int y, int z, int yaw, bool warp = false);
  // To one avatar, or with `to` 0 to everyone else in the world.
  void ConsoleMessage(int session, int to, const std::string& text, const ConsoleStyle& style = {});
  void Leave(int session);

  // ---- objects (a world's objects come back in number order)
  // Puts an object into the world without telling anyone (set-up); its
  // number, a free one when the object's is 0 or taken.
  int PlaceObject(const std::string& universe, const std::string& world, const SimObject& object);
  // A visitor builds (everyone in its world hears event 7), changes (events 8
  // and 7) or deletes (event 8) an object; the new object's number. An object
  // that is not there throws.
  int VisitorBuild(int session, SimObject object);
  int VisitorChange(int session, int number, SimObject object);
  void VisitorDelete(int session, int number);
  // The next object request of the instance (0 = any) reaches the world and
  // is refused there: its answer (callback 2) carries rc and nothing changes.
  void RefuseNextObject(int rc, int instance = 0);
  std::vector<SimObject> Objects(const std::string& universe, const std::string& world) const;
  // The world's store, for its cell and sector sequences.
  const ObjectStore& WorldObjects(const std::string& universe, const std::string& world) const;

  // ---- terrain (cells by their world cell numbers: X west-east, Z north-south)
  // Sets a rectangle of cells to a height and texture without telling anyone
  // (set-up). A world whose TerrainTimestamp is 0 gets the clock's.
  void SetTerrain(const std::string& universe, const std::string& world, int cellX, int cellZ, int width,
                  int depth, int height, int texture = 0);
  // The same while the world runs: everyone in it hears event 30 for each page touched.
  void ChangeTerrain(const std::string& universe, const std::string& world, int cellX, int cellZ, int width,
                     int depth, int height, int texture = 0);
  // The whole terrain was set anew: TerrainTimestamp goes up and the world hears event 11.
  void ChangeWholeTerrain(const std::string& universe, const std::string& world);
  // Nodes an aw_terrain_query answer carries at most (0 = a whole page) and
  // nodes one aw_terrain_next gives.
  void SetTerrainAnswerSizes(const std::string& universe, const std::string& world, int perQuery, int perNext);
  // The world's page, nullptr when it was never set.
  const TerrainPage* FindTerrainPage(const std::string& universe, const std::string& world, int pageX,
                                     int pageZ) const;

  // ---- anomalies a real universe produces now and then, sent to every
  // instance in the world (but the avatar's own)
  // Event 0 again for an avatar already announced.
  void DuplicateAdd(int session);
  // Event 0 for a present avatar, without its name.
  void AddWithoutName(int session);
  // Event 2 for a session that is not present.
  void GhostDelete(const std::string& universe, const std::string& world, int session,
                   const std::string& name);
  // Event 1 for a session nobody was told about.
  void ChangeUnknown(const std::string& universe, const std::string& world, int session,
                     const VisitorPlan& v);

  // ---- observation
  bool Initialized() const;
  std::vector<int> InstanceIds() const;
  bool HasInstance(int id) const;
  InstanceState Instance(int id) const;
  // What the instance has set for its next request (aw_int_set ... aw_data_set);
  // false when that attribute is not set.
  bool PendingAttr(int instance, int attr, Value& value) const;
  Value WorldAttr(const std::string& universe, const std::string& world, int attr) const;
  Value UniverseAttr(const std::string& universe, int attr) const;
  // Names of the visible avatars in a world, in order of arrival.
  std::vector<std::string> VisibleAvatars(const std::string& universe,
                                          const std::string& world) const;
  // Who entered, left, said, whispered, broadcast or sent what in a world, oldest first.
  std::vector<TranscriptEntry> Transcript(const std::string& universe,
                                          const std::string& world) const;
  std::vector<InboxEntry> Inbox(int session) const;
  std::vector<Ejection> Ejections(const std::string& universe, const std::string& world) const;
  std::vector<Botgram> Botgrams(const std::string& universe) const;
  // The requests made, oldest first; only those of one name when given.
  std::vector<CallRecord> Calls(const std::string& name = {}) const;
  // The most recent deliveries, oldest first.
  const DeliveryLog& Deliveries() const;
  const std::vector<std::string>& Violations() const;
  std::vector<std::string> TakeViolations();
  // Empties the calls, deliveries, transcripts, botgrams and inboxes seen so
  // far and forgets the visitors who have left (their sessions become
  // unknown), so that a long run keeps only the universe itself.
  void ForgetRecords();

 private:
  Universe& U(const std::string& name) const;
  World& W(const std::string& universe, const std::string& world) const;
  void SetWorldValue(const std::string& universe, const std::string& world, int attr, Value v);
  void SetUniverseValue(const std::string& universe, int attr, Value v);
  // A visitor by session: only those still present when `present`.
  Visitor& FindVisitor(int session, bool present) const;
  Avatar& VisitorAvatar(int session) const;
  // A present avatar of a visitor or a bot, with its world.
  std::pair<World*, Avatar*> FindPresent(int session) const;
  void ObjectEvent(int event, int session, const ClickedObject& object);

  std::unique_ptr<Platform> platform_;
  Platform* previous_;
};

}  // namespace sim
