// The library calls, instances and delivery.
#include <gmock/gmock.h>

#include <functional>
#include <stdexcept>

#include "aw_fixture.h"

namespace awtest {
namespace aw_library_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Every call that returns a reason code, with harmless arguments.
std::vector<std::pair<const char*, std::function<int()>>> ReasonCalls() {
  // The arrays are static because the returned lambdas use them after this function has ended.
  static int sequence3[3][3] = {};
  static int sequence5[5][5] = {};
  // The aw_create entry starts its number at 9 and answers -1 unless the call has set it to 0, so
  // the one comparison of reason codes also checks that a failed create clears its output.
  return {
      {"aw_term", [] { return aw_term(); }},
      {"aw_wait", [] { return aw_wait(0); }},
      {"aw_event_set", [] { return aw_event_set(AW_EVENT_CHAT, nullptr); }},
      {"aw_callback_set", [] { return aw_callback_set(AW_CALLBACK_LOGIN, nullptr); }},
      {"aw_create", [] { int i = 9; int rc = aw_create("home.example", 6670, &i); return i == 0 ? rc : -1; }},
      {"aw_destroy", [] { return aw_destroy(); }},
      {"aw_instance_set", [] { return aw_instance_set(1); }},
      {"aw_int_set", [] { return aw_int_set(AW_LOGIN_OWNER, 5); }},
      {"aw_string_set", [] { return aw_string_set(AW_LOGIN_NAME, "x"); }},
      {"aw_bool_set", [] { return aw_bool_set(AW_ENTER_GLOBAL, 1); }},
      {"aw_float_set", [] { return aw_float_set(AW_WORLD_GRAVITY, 1.0f); }},
      {"aw_data_set", [] { return aw_data_set(AW_TERRAIN_NODE_HEIGHTS, "ab", 2); }},
      {"aw_login", [] { return aw_login(); }},
      {"aw_enter", [] { return aw_enter("Park"); }},
      {"aw_exit", [] { return aw_exit(); }},
      {"aw_state_change", [] { return aw_state_change(); }},
      {"aw_world_attributes_change", [] { return aw_world_attributes_change(); }},
      {"aw_universe_attributes_change", [] { return aw_universe_attributes_change(); }},
      {"aw_world_reload_registry", [] { return aw_world_reload_registry(); }},
      {"aw_world_list", [] { return aw_world_list(); }},
      {"aw_say", [] { return aw_say("hi"); }},
      {"aw_query", [] { return aw_query(0, 0, sequence3); }},
      {"aw_query_5x5", [] { return aw_query_5x5(0, 0, sequence5); }},
      {"aw_user_list", [] { return aw_user_list(); }},
  };
}

// The getters return no reason code, so they are checked for neutral answers instead: 0, an empty
// string and a non-null pointer. A failed ASSERT in here leaves only this helper, not the test
// that called it.
void ExpectAllNotInitialized() {
  for (const auto& [name, call] : ReasonCalls()) {
    EXPECT_EQ(call(), AW_RC_NOT_INITIALIZED) << name;
  }
  EXPECT_EQ(aw_instance(), 0);
  EXPECT_EQ(aw_session(), 0);
  EXPECT_EQ(aw_int(AW_WORLD_BUILD_NUMBER), 0);
  ASSERT_NE(aw_string(AW_WORLD_NAME), nullptr);
  EXPECT_STREQ(aw_string(AW_WORLD_NAME), "");
  EXPECT_EQ(aw_bool(AW_WORLD_ENABLE_TERRAIN), 0);
  EXPECT_EQ(aw_float(AW_WORLD_GRAVITY), 0.0f);
  // Starting at 7 shows that aw_data itself writes the length 0.
  unsigned int length = 7;
  ASSERT_NE(aw_data(AW_TERRAIN_NODE_HEIGHTS, &length), nullptr);
  EXPECT_EQ(length, 0u);
}

TEST_F(AwTest, EveryCallBeforeInitAnswersNotInitialized) { ExpectAllNotInitialized(); }

TEST_F(AwTest, EveryCallAfterTermAnswersNotInitialized) {
  Start();
  int bot = Bot(5, "Guide", "Park", true);
  ASSERT_EQ(aw_term(), 0);
  EXPECT_FALSE(driver.Initialized());
  EXPECT_FALSE(driver.HasInstance(bot));
  ExpectAllNotInitialized();
}

// The login of b is still unanswered when aw_term runs. After the second aw_init neither that
// answer nor any handler may come back, so the login of c can be checked only through the driver's
// own view of the instance.
TEST_F(AwTest, TermEndsInstancesAndHandlersAndInitStartsAfresh) {
  Start();
  int a = Bot(5, "Guide", "Park", true);
  int b = Create();
  Login(b, 6, "Host");  // its answer is still queued
  ASSERT_EQ(aw_term(), 0);
  EXPECT_THAT(driver.VisibleAvatars("Home", "Park"), IsEmpty());

  ASSERT_EQ(aw_init(41), 0);
  EXPECT_EQ(aw_instance_set(a), AW_RC_INVALID_INSTANCE);
  int c = Create();
  EXPECT_GT(c, b) << "instance numbers are never reused";
  ClearHeard();
  Login(c, 5, "Guide");
  Wait();
  EXPECT_THAT(Trace(b), IsEmpty());
  EXPECT_THAT(Trace(c), IsEmpty()) << "handlers are gone after aw_term";
  EXPECT_TRUE(driver.Instance(c).loggedIn);
}

// Each refusal is both returned and recorded. The test takes the violations out itself because the
// fixture checks that none was recorded.
TEST_F(AwTest, UnknownEventAndCallbackNumbersAreRefused) {
  Start();
  EXPECT_EQ(aw_event_set(10, nullptr), AW_RC_INVALID_ARGUMENT);
  EXPECT_EQ(aw_callback_set(3, nullptr), AW_RC_INVALID_ARGUMENT);
  std::vector<std::string> violations = driver.TakeViolations();
  ASSERT_EQ(violations.size(), 2u);
  EXPECT_THAT(violations[0], HasSubstr("unknown event 10"));
  EXPECT_THAT(violations[1], HasSubstr("unknown callback 3"));
}

TEST_F(AwTest, AnUninstalledCallbackIsNotCalled) {
  Start();
  int bot = Create();
  Login(bot, 5, "Guide");
  // The handler is removed after the login was requested but before the wait, so what counts is
  // the handler installed at delivery time. The event still appears in the driver's list, ahead of
  // the login callback, marked as not handled.
  ASSERT_EQ(aw_event_set(AW_EVENT_UNIVERSE_ATTRIBUTES, nullptr), 0);
  Wait();
  EXPECT_THAT(Trace(bot), ElementsAre("callback 0 rc 0"));
  const auto& deliveries = driver.Deliveries();
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_FALSE(deliveries[0].handled);
  EXPECT_TRUE(deliveries[1].handled);
}

TEST_F(AwTest, CreateFindsTheUniverseByHostAndPort) {
  driver.AddUniverse("Other", "other.example", 5000);
  Start();
  int instance = 9;
  EXPECT_EQ(aw_create("nowhere.example", 6670, &instance), AW_RC_UNABLE_TO_CONTACT_UNIVERSE);
  EXPECT_EQ(instance, 0);
  EXPECT_EQ(aw_create("home.example", 5000, &instance), AW_RC_UNABLE_TO_CONTACT_UNIVERSE);
  // Port 6670 does not belong to this host either, so the answer shows that the missing output
  // pointer is reported before the universe is looked up.
  EXPECT_EQ(aw_create("other.example", 6670, nullptr), AW_RC_NULL_POINTER);

  // The host matches in any letter case, but the port has to match too. A null or blank host
  // selects Home instead, and for the blank one even port 1 will do.
  ASSERT_EQ(aw_create("OTHER.example", 5000, &instance), 0);
  EXPECT_EQ(driver.Instance(instance).universe, "Other");
  EXPECT_EQ(aw_instance(), instance) << "the new instance is current";
  int defaultOne = 0;
  ASSERT_EQ(aw_create(nullptr, 6670, &defaultOne), 0);
  EXPECT_EQ(driver.Instance(defaultOne).universe, "Home");
  ASSERT_EQ(aw_create("  ", 1, &defaultOne), 0);
  EXPECT_EQ(driver.Instance(defaultOne).universe, "Home");

  // The variable still holds the number of the instance made above, so the 0 afterwards shows that
  // an injected failure clears the output as well.
  driver.FailNext("aw_create", AW_RC_NO_CONNECTION);
  EXPECT_EQ(aw_create("home.example", 6670, &instance), AW_RC_NO_CONNECTION);
  EXPECT_EQ(instance, 0);
}

TEST_F(AwTest, CallsAfterDestroyFail) {
  Start();
  int a = Bot(5, "Guide", "Park", true);
  int b = Bot(6, "Host", "Park", true);
  ClearHeard();
  ASSERT_EQ(aw_instance_set(a), 0);
  ASSERT_EQ(aw_destroy(), 0);
  // Destroying the current instance selects no other one, although b is still alive. Calls that
  // work on the current instance then answer AW_RC_NO_INSTANCE, while naming the dead number
  // answers AW_RC_INVALID_INSTANCE.
  EXPECT_EQ(aw_instance(), 0);
  EXPECT_EQ(aw_login(), AW_RC_NO_INSTANCE);
  EXPECT_EQ(aw_destroy(), AW_RC_NO_INSTANCE);
  EXPECT_EQ(aw_instance_set(a), AW_RC_INVALID_INSTANCE);
  EXPECT_EQ(aw_int_set(AW_OWN_X, 1), AW_RC_NO_INSTANCE);
  Wait();
  EXPECT_THAT(Trace(b), ElementsAre("event 2"));
  EXPECT_FALSE(driver.HasInstance(a));
}

TEST_F(AwTest, AFailedSelectionLeavesNoInstanceCurrent) {
  Start();
  int a = Create();
  ASSERT_EQ(aw_instance(), a);
  // A refused selection does not keep the previous one: a stays alive but has to be selected again
  // before the next call.
  EXPECT_EQ(aw_instance_set(a + 100), AW_RC_INVALID_INSTANCE);
  EXPECT_EQ(aw_instance(), 0);
  EXPECT_EQ(aw_login(), AW_RC_NO_INSTANCE);
  EXPECT_EQ(aw_instance_set(0), AW_RC_INVALID_INSTANCE);
}

// The login answer is already queued when its instance goes. It is discarded without even being
// listed among the driver's deliveries.
TEST_F(AwTest, DeliveriesOfADestroyedInstanceAreDropped) {
  Start();
  int bot = Create();
  Login(bot, 5, "Guide");
  ASSERT_EQ(aw_destroy(), 0);
  Wait();
  EXPECT_THAT(Trace(bot), IsEmpty());
  EXPECT_THAT(driver.Deliveries(), IsEmpty());
}

// Handlers for the re-entrancy tests.
int g_requestsInHandler = 0;
// The counter lets only the first call send a request: it sees 0 and logs a second instance in,
// the next call sees 1 and just counts. Without that limit each answer would cause another login.
// The aw_create also changes the current instance while the handler runs.
void LoginAgainInHandler(int) {
  if (g_requestsInHandler++ == 0) {
    int other = 0;
    aw_create("home.example", 6670, &other);
    aw_int_set(AW_LOGIN_OWNER, 6);
    aw_string_set(AW_LOGIN_PRIVILEGE_PASSWORD, "secret");
    aw_string_set(AW_LOGIN_NAME, "Second");
    aw_login();
  }
}

TEST_F(AwTest, WhatAHandlerCausesArrivesAtTheNextWait) {
  Start();
  // The counter is a global that outlives a test, so it has to be reset here.
  g_requestsInHandler = 0;
  ASSERT_EQ(aw_callback_set(AW_CALLBACK_LOGIN, LoginAgainInHandler), 0);
  int bot = Create();
  Login(bot, 5, "Guide");
  Wait();
  // One wait delivers only what was queued before it began: the count is 1 now, and 2 after the
  // second wait has delivered the login made in the handler.
  EXPECT_EQ(g_requestsInHandler, 1);
  EXPECT_EQ(aw_instance(), bot) << "the selection before aw_wait comes back";
  Wait();
  EXPECT_EQ(g_requestsInHandler, 2);
}

void WaitInHandler(int) { aw_wait(0); }

TEST_F(AwTest, WaitingInsideAHandlerIsAViolation) {
  Start();
  ASSERT_EQ(aw_callback_set(AW_CALLBACK_LOGIN, WaitInHandler), 0);
  Login(Create(), 5, "Guide");
  Wait();
  std::vector<std::string> violations = driver.TakeViolations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_THAT(violations[0], HasSubstr("inside an event or callback handler"));
}

void ThrowingHandler() { throw std::runtime_error("handler failed"); }

// The universe attributes event comes before the login callback, so its exception stops aw_wait
// with the callback still queued. The next wait delivers just that callback; the event that threw
// is not repeated.
TEST_F(AwTest, AHandlerExceptionLeavesTheRestForTheNextWait) {
  Start();
  ASSERT_EQ(aw_event_set(AW_EVENT_UNIVERSE_ATTRIBUTES, ThrowingHandler), 0);
  int bot = Create();
  Login(bot, 5, "Guide");
  EXPECT_THROW(aw_wait(0), std::runtime_error);
  EXPECT_THAT(Trace(bot), IsEmpty());
  Wait();
  EXPECT_THAT(Trace(bot), ElementsAre("callback 0 rc 0"));
  ASSERT_EQ(aw_instance_set(bot), 0);
  // Reading a delivery's attribute outside a handler gives 0 and records a violation, which would
  // stay behind if the exception had left the delivery attached.
  EXPECT_EQ(aw_int(AW_AVATAR_SESSION), 0) << "no delivery is attached any more";
  EXPECT_THAT(driver.TakeViolations(), ElementsAre(HasSubstr("aw_int(187)")));
}

TEST_F(AwTest, CallsNotSimulatedYetAnswerNotAvailable) {
  Start();
  int bot = Bot(5, "Guide", "Park", true);
  ASSERT_EQ(aw_instance_set(bot), 0);
  EXPECT_EQ(aw_terrain_delete_all(), AW_RC_NOT_AVAILABLE);
  EXPECT_THAT(driver.TakeViolations(), ElementsAre(HasSubstr("aw_terrain_delete_all is not available")));
}

TEST(AwSectorTest, SectorHoldsEightCellsAroundItsCentre) {
  // Sector s holds the cells 8s-4 to 8s+3, which is floor((cell + 4) / 8). Cell 11 gives floor(15
  // / 8) = 1 and cell 12 gives 2. Cell -5 gives floor(-1 / 8) = -1, where a division that
  // truncates would wrongly give 0.
  const std::pair<int, int> cases[] = {{0, 0},   {3, 0},   {4, 1},    {11, 1},  {12, 2},
                                       {-4, 0},  {-5, -1}, {-12, -1}, {-13, -2}, {-1, 0}};
  for (auto [cell, sector] : cases) EXPECT_EQ(aw_sector_from_cell(cell), sector) << cell;
}

}  // namespace
}  // namespace aw_library_test
}  // namespace awtest
