/*
 * Runs each test against a simulated universe and records what its bots are told. The constructor
 * sets up the universe, citizens and worlds, and Start, which has to come before any bot is
 * created, installs the handlers. During aw_wait these pass each delivery to Record, which copies
 * its attributes into one shared list that Trace and HeardBy filter by instance. Most helpers
 * select the instance they work for and leave it selected, so a test has to select its own again
 * before calling the API directly. TearDown fails the test if contract violations remain.
 */
#include "aw_fixture.h"

#include "core/numbers.h"

namespace awtest {

namespace {

// Handlers get no context pointer, so all instances share this list. It keeps the order of
// delivery and is emptied before and after each test.
std::vector<Heard> g_heard;

// The attributes a handler of each delivery reads, as the system's dispatch does.
std::vector<int> AttrsOf(bool callback, int number) {
  // Callbacks and events are numbered separately: 1 is the enter callback but also the avatar
  // change event. The lists may name only what a delivery carries, because any other read counts
  // as a violation and fails the test in TearDown.
  if (callback) {
    switch (number) {
      case AW_CALLBACK_WORLD_LIST: return {AW_WORLDLIST_MORE};
      case AW_CALLBACK_USER_LIST: return {AW_USERLIST_MORE};
      case AW_CALLBACK_CITIZEN_ATTRIBUTES: return {26, 27, 37, 40, 39, 38};
      case AW_CALLBACK_ADDRESS: return {187, 197};
      // A delivery without a list is still recorded, with its number and result code but no
      // attributes.
      default: return {};
    }
  }
  switch (number) {
    case AW_EVENT_AVATAR_ADD:
      return {188, 187, 199, 200, 198, 191, 189, 190, 192, 193, 194, 195, 196};
    case AW_EVENT_AVATAR_CHANGE:
      return {188, 187, 191, 189, 190, 192, 193, 194, 195, 196};
    case AW_EVENT_AVATAR_DELETE:
      return {188, 187};
    case AW_EVENT_WORLD_INFO:
      return {239, 241, 240, 242};
    case AW_EVENT_WORLD_DISCONNECT:
      return {251};
    case AW_EVENT_CHAT:
      return {188, 201, 202, 226};
    case AW_EVENT_OBJECT_CLICK:
      // The object record only where the world's build has it.
      if (aw_int(AW_WORLD_BUILD_NUMBER) >= 39) {
        return {187, 188, 203, 204, 209, 222, 224, 212, 210, 211, 213, 214, 215, 216, 217, 218, 209};
      }
      return {187, 188, 203, 204, 209};
    case AW_EVENT_OBJECT_SELECT:
      return {187, 188, 203, 204, 209};
    case AW_EVENT_AVATAR_CLICK:
      return {187, 188, 258, 259};
    case AW_EVENT_URL:
      return {187, 188, 260, 262, 261, 263};
    case AW_EVENT_TELEPORT:
      return {264, 267, 265, 266, 268, 269};
    case AW_EVENT_CONSOLE_MESSAGE:
      return {300, 301, 302, 303, 304, 305};
    default:
      return {};
  }
}

// Has to run inside a handler, while the delivery's instance and attributes are the current ones.
// It copies the values, so tests can look at them after aw_wait has returned.
void Record(bool callback, int number, int rc) {
  Heard h;
  h.instance = aw_instance();
  h.session = aw_session();
  h.callback = callback;
  h.number = number;
  h.rc = rc;
  for (int a : AttrsOf(callback, number)) {
    // The type decides which getter is used. The lookup result is dereferenced at once, so every
    // number listed in AttrsOf must be one the simulator knows.
    switch (sim::FindAttr(a)->type) {
      case sim::AttrType::String: h.attrs[a] = sim::Value::Text(aw_string(a)); break;
      case sim::AttrType::Bool: h.attrs[a] = sim::Value::Bool(aw_bool(a) != 0); break;
      default: h.attrs[a] = sim::Value::Int(aw_int(a)); break;
    }
  }
  g_heard.push_back(h);
}

// A handler is not told which event it serves, so each event gets its own instance of this
// template. Events have no result code and record 0.
template <int N>
void OnEvent() {
  Record(false, N, 0);
}

template <int N>
void OnCallback(int rc) {
  Record(true, N, rc);
}

}  // namespace

// The form the tests compare with, such as "event 6" or "callback 5 rc 0".
std::string Heard::Name() const {
  if (callback) return "callback " + qv::IntToStr(number) + " rc " + qv::IntToStr(rc);
  return "event " + qv::IntToStr(number);
}

int Heard::Int(int attr) const {
  auto it = attrs.find(attr);
  // A missing attribute yields -999 and not 0, since 0 is a value that tests do expect.
  return it == attrs.end() ? -999 : it->second.i;
}

std::string Heard::Text(int attr) const {
  auto it = attrs.find(attr);
  // Keeps a missing attribute distinct from one that was delivered empty.
  return it == attrs.end() ? "<none>" : it->second.s;
}

bool Heard::Has(int attr) const { return attrs.count(attr) != 0; }

AwTest::AwTest() : clock_(45000.5), scopedClock_(clock_) {
  g_heard.clear();
  driver.AddUniverse("Home", kHost, kPort);
  driver.AddCitizen("Home", 5, "Ann", "secret");
  driver.AddCitizen("Home", 6, "Bob", "secret");
  // The list names the caretakers. Only citizen 5 has rights in Park, and Lake has no caretaker;
  // the tests of refusals depend on this.
  driver.AddWorld("Home", "Park", {5});
  driver.AddWorld("Home", "Lake");
}

AwTest::~AwTest() { g_heard.clear(); }

void AwTest::TearDown() {
  std::string all;
  // Gathers all violations into one message, so a single failure shows every one of them.
  for (const std::string& v : driver.Violations()) all += "\n  " + v;
  EXPECT_TRUE(driver.Violations().empty()) << "contract violations:" << all;
}

// A failing ASSERT leaves only this function, and the test that called it goes on.
void AwTest::Start() {
  ASSERT_EQ(aw_init(41), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_AVATAR_ADD, OnEvent<AW_EVENT_AVATAR_ADD>), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_AVATAR_CHANGE, OnEvent<AW_EVENT_AVATAR_CHANGE>), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_AVATAR_DELETE, OnEvent<AW_EVENT_AVATAR_DELETE>), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_UNIVERSE_ATTRIBUTES, OnEvent<AW_EVENT_UNIVERSE_ATTRIBUTES>), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_WORLD_ATTRIBUTES, OnEvent<AW_EVENT_WORLD_ATTRIBUTES>), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_WORLD_INFO, OnEvent<AW_EVENT_WORLD_INFO>), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_WORLD_DISCONNECT, OnEvent<AW_EVENT_WORLD_DISCONNECT>), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_CHAT, OnEvent<AW_EVENT_CHAT>), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_OBJECT_CLICK, OnEvent<AW_EVENT_OBJECT_CLICK>), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_OBJECT_SELECT, OnEvent<AW_EVENT_OBJECT_SELECT>), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_AVATAR_CLICK, OnEvent<AW_EVENT_AVATAR_CLICK>), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_URL, OnEvent<AW_EVENT_URL>), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_TELEPORT, OnEvent<AW_EVENT_TELEPORT>), 0);
  ASSERT_EQ(aw_event_set(AW_EVENT_CONSOLE_MESSAGE, OnEvent<AW_EVENT_CONSOLE_MESSAGE>), 0);
  ASSERT_EQ(aw_callback_set(AW_CALLBACK_LOGIN, OnCallback<AW_CALLBACK_LOGIN>), 0);
  ASSERT_EQ(aw_callback_set(AW_CALLBACK_ENTER, OnCallback<AW_CALLBACK_ENTER>), 0);
  ASSERT_EQ(aw_callback_set(AW_CALLBACK_WORLD_LIST, OnCallback<AW_CALLBACK_WORLD_LIST>), 0);
  ASSERT_EQ(aw_callback_set(AW_CALLBACK_RELOAD_REGISTRY, OnCallback<AW_CALLBACK_RELOAD_REGISTRY>),
            0);
  ASSERT_EQ(aw_callback_set(AW_CALLBACK_CITIZEN_ATTRIBUTES,
                            OnCallback<AW_CALLBACK_CITIZEN_ATTRIBUTES>),
            0);
  ASSERT_EQ(aw_callback_set(AW_CALLBACK_ADDRESS, OnCallback<AW_CALLBACK_ADDRESS>), 0);
  ASSERT_EQ(aw_callback_set(AW_CALLBACK_USER_LIST, OnCallback<AW_CALLBACK_USER_LIST>), 0);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value.
int AwTest::Create() {
  int instance = 0;
  EXPECT_EQ(aw_create(kHost, kPort, &instance), 0);
  EXPECT_GT(instance, 0);
  return instance;
}

int AwTest::Login(int instance, int citizen, const std::string& name, const std::string& password) {
  EXPECT_EQ(aw_instance_set(instance), 0);
  aw_int_set(AW_LOGIN_OWNER, citizen);
  aw_string_set(AW_LOGIN_PRIVILEGE_PASSWORD, password.c_str());
  aw_string_set(AW_LOGIN_APPLICATION, "SrvcQvl2 3.614");
  aw_string_set(AW_LOGIN_NAME, name.c_str());
  return aw_login();
}

// Returns only whether the request was sent; the outcome comes through the enter callback during a
// later Wait.
int AwTest::Enter(int instance, const std::string& world, int x, int z) {
  EXPECT_EQ(aw_instance_set(instance), 0);
  aw_int_set(AW_OWN_Y, 0);
  aw_int_set(AW_OWN_YAW, 0);
  aw_int_set(AW_OWN_Z, z);
  aw_int_set(AW_OWN_X, x);
  aw_bool_set(AW_ENTER_GLOBAL, 0);
  return aw_enter(world.c_str());
}

int AwTest::StateChange(int instance, int x, int y, int z, int yaw) {
  EXPECT_EQ(aw_instance_set(instance), 0);
  aw_int_set(AW_OWN_Y, y);
  aw_int_set(AW_OWN_Z, z);
  aw_int_set(AW_OWN_X, x);
  aw_int_set(AW_OWN_YAW, yaw);
  aw_int_set(AW_OWN_TILT, 0);
  aw_int_set(AW_OWN_AVATAR, 3);
  aw_int_set(AW_OWN_GESTURE, 0);
  aw_int_set(AW_OWN_STATE, 1);
  return aw_state_change();
}

// Each step needs the one before it to be answered, hence the Wait after the login and after
// entering. Without the state change at the end the bot is in the world but not visible. The
// result is an instance id, not a session.
int AwTest::Bot(int citizen, const std::string& name, const std::string& world, bool visible) {
  int id = Create();
  EXPECT_EQ(Login(id, citizen, name), 0);
  Wait();
  EXPECT_EQ(Enter(id, world), 0);
  Wait();
  if (visible) {
    EXPECT_EQ(StateChange(id, 100, 0, 200), 0);
  }
  Wait();
  return id;
}

void AwTest::Wait() { EXPECT_EQ(aw_wait(0), 0); }

// Selects the instance in order to ask, and does not restore the earlier selection.
int AwTest::SessionOf(int instance) {
  EXPECT_EQ(aw_instance_set(instance), 0);
  return aw_session();
}

// Visitors enter through the driver, so they have no instance and no handlers. The result is the
// session number, and what reaches them is read from the driver's inbox.
int AwTest::Visit(const std::string& world, const std::string& name, sim::VisitorKind kind,
                  int citizen) {
  sim::VisitorPlan v;
  v.name = name;
  v.kind = kind;
  v.citizen = citizen;
  sim::EnterResult r = driver.Enter("Home", world, v);
  EXPECT_EQ(r.rc, 0) << name << " enters " << world;
  return r.session;
}

std::vector<std::string> AwTest::Trace(int instance) const {
  std::vector<std::string> names;
  for (const Heard& h : g_heard) {
    if (h.instance == instance) names.push_back(h.Name());
  }
  return names;
}

// Returns copies, so an entry taken from the result stays valid after ClearHeard. Tests check
// Trace first where they go on to index.
std::vector<Heard> AwTest::HeardBy(int instance) const {
  std::vector<Heard> result;
  for (const Heard& h : g_heard) {
    if (h.instance == instance) result.push_back(h);
  }
  return result;
}

// Drops only what has been delivered already. Deliveries still queued arrive with the next Wait,
// so tests wait before clearing.
void AwTest::ClearHeard() { g_heard.clear(); }

}  // namespace awtest
