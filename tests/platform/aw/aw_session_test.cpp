// Login, entry, exit, state changes and lost world connections.
#include <gmock/gmock.h>

#include <functional>

#include "aw_fixture.h"

namespace awtest {
namespace aw_session_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Login only queues its results; they are delivered inside Wait, event 9 first and the callback
// after it.
TEST_F(AwTest, LoginAnnouncesTheUniverseBeforeItsCallback) {
  Start();
  int bot = Create();
  ASSERT_EQ(Login(bot, 5, "Guide"), 0);
  EXPECT_THAT(Trace(bot), IsEmpty()) << "nothing arrives outside aw_wait";
  Wait();
  EXPECT_THAT(Trace(bot), ElementsAre("event 9", "callback 0 rc 0"));

  std::vector<Heard> heard = HeardBy(bot);
  // The session is noted as each entry is heard, so this shows that it is already valid during the
  // event, before the callback reports success.
  EXPECT_GT(heard[0].session, 0);
  EXPECT_NE(heard[0].session, AW_SESSION_SUSPENDED);
  EXPECT_EQ(heard[1].session, heard[0].session);
  sim::InstanceState state = driver.Instance(bot);
  EXPECT_TRUE(state.loggedIn);
  EXPECT_EQ(state.citizen, 5);
  EXPECT_EQ(state.loginName, "Guide");
  EXPECT_EQ(state.application, "SrvcQvl2 3.614");
}

TEST_F(AwTest, TwoLoginsGetDifferentStableSessions) {
  Start();
  int a = Create();
  int b = Create();
  Login(a, 5, "Guide");
  Login(b, 6, "Host");
  Wait();
  // aw_session answers for the current instance, so each one is selected before it is asked.
  ASSERT_EQ(aw_instance_set(a), 0);
  int sessionA = aw_session();
  ASSERT_EQ(aw_instance_set(b), 0);
  int sessionB = aw_session();
  EXPECT_NE(sessionA, sessionB);
  Wait();
  ASSERT_EQ(aw_instance_set(a), 0);
  EXPECT_EQ(aw_session(), sessionA);
}

// One refused login: the credentials handed to Login and the code the callback must bring. The
// text in what also becomes the test's name, so it has to stay unique within the suite.
struct Refusal {
  const char* what;
  int citizen;
  const char* name;
  const char* password;
  int rc;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

class LoginRefusalTest : public AwTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(LoginRefusalTest, ComesBackThroughTheLoginCallback) {
  const Refusal& r = GetParam();
  // These three citizens are added for every case, and each case logs in as the one it needs.
  // Citizen 7 is disabled, 8 has expired and 9 may have one bot at a time.
  driver.AddCitizen("Home", 7, "Cid", "pw");
  driver.EditCitizen("Home", 7).enabled = false;
  driver.AddCitizen("Home", 8, "Dee", "pw");
  driver.EditCitizen("Home", 8).expired = true;
  driver.AddCitizen("Home", 9, "Eve", "pw");
  driver.EditCitizen("Home", 9).botLimit = 1;
  Start();
  // The limit of 1 has to be used up first, so another bot of citizen 9 logs in and stays.
  if (r.rc == AW_RC_BOT_LIMIT_EXCEEDED) {
    int first = Create();
    ASSERT_EQ(Login(first, 9, "First", "pw"), 0);
    Wait();
    ClearHeard();
  }
  int bot = Create();
  // The injected case uses a valid name and password, so the refusal can come only from the
  // driver.
  if (r.rc == 429) driver.RefuseNextLogin(429, bot);

  EXPECT_EQ(Login(bot, r.citizen, r.name, r.password), 0) << "never refused at once";
  Wait();
  // The callback stands alone: a refused login does not announce the universe with event 9.
  EXPECT_THAT(Trace(bot), ElementsAre("callback 0 rc " + std::to_string(r.rc)));
  EXPECT_FALSE(driver.Instance(bot).loggedIn);
  ASSERT_EQ(aw_instance_set(bot), 0);
  EXPECT_EQ(aw_session(), 0);
}

// The name cases use citizen 5 with the right password, so only the name can be at fault. The
// literal 59 must equal AW_RC_BOT_LIMIT_EXCEEDED, because the test body uses that constant to
// decide whether to log in a first bot.
INSTANTIATE_TEST_SUITE_P(
    Reasons, LoginRefusalTest,
    ::testing::Values(Refusal{"unknown citizen", 77, "Guide", "secret", 42},
                      Refusal{"wrong password", 5, "Guide", "wrong", 43},
                      Refusal{"disabled", 7, "Guide", "pw", 77},
                      Refusal{"expired", 8, "Guide", "pw", 1},
                      Refusal{"punctuation", 5, "Tour-Guide", "secret", 108},
                      Refusal{"leading blank", 5, " Guide", "secret", 109},
                      Refusal{"double blank", 5, "Tour  Guide", "secret", 109},
                      Refusal{"trailing blank", 5, "Guide ", "secret", 111},
                      Refusal{"no name", 5, "", "secret", 113},
                      Refusal{"bot limit", 9, "Second", "pw", 59},
                      Refusal{"injected", 5, "Guide", "secret", 429}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "unknown
      // citizen" becomes "unknown_citizen".
      std::string name = info.param.what;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

// With no callback registered, aw_login's result comes back as the return value, and the instance
// that failed can try again at once. Event 9 still waits for Wait, and no callback entry appears.
TEST_F(AwTest, WithoutALoginCallbackTheLoginAnswersAtOnce) {
  Start();
  ASSERT_EQ(aw_callback_set(AW_CALLBACK_LOGIN, nullptr), 0);
  int bot = Create();
  EXPECT_EQ(Login(bot, 5, "Guide", "wrong"), AW_RC_ACTING_PASSWORD_INVALID);
  EXPECT_EQ(Login(bot, 5, "Guide"), 0);
  EXPECT_TRUE(driver.Instance(bot).loggedIn);
  Wait();
  EXPECT_THAT(Trace(bot), ElementsAre("event 9"));
}

TEST_F(AwTest, EntryGivesCallbackThenWorldAttributesThenThoseAlreadyThere) {
  // One visible and one invisible bot are in Park beforehand; the single event 0 below must be the
  // visible one.
  Start();
  int ann = Bot(5, "Guide", "Park", true);
  int invisible = Bot(6, "Ghost", "Park", false);
  ClearHeard();

  int bot = Create();
  Login(bot, 6, "Host");
  Wait();
  ClearHeard();
  // Entered as "park" but reported as "Park" below: the world is found regardless of case, and the
  // state holds its own spelling.
  ASSERT_EQ(Enter(bot, "park", 300, 400), 0);
  Wait();
  EXPECT_THAT(Trace(bot), ElementsAre("callback 1 rc 0", "event 11", "event 0"));
  // Index 2 is the event 0, after the callback and the world attributes.
  Heard add = HeardBy(bot)[2];
  ASSERT_EQ(aw_instance_set(ann), 0);
  EXPECT_EQ(add.Int(AW_AVATAR_SESSION), aw_session());
  // A bot is shown with its name in brackets and citizen 0; the citizen it logged in as, here 5,
  // appears as the privilege.
  EXPECT_EQ(add.Text(AW_AVATAR_NAME), "[Guide]");
  EXPECT_EQ(add.Int(AW_AVATAR_CITIZEN), 0);
  EXPECT_EQ(add.Int(AW_AVATAR_PRIVILEGE), 5);
  EXPECT_EQ(add.Int(AW_AVATAR_BROWSER_BUILD), 41);
  EXPECT_EQ(add.Int(AW_AVATAR_X), 100);
  EXPECT_EQ(add.Int(AW_AVATAR_Z), 200);
  EXPECT_EQ(add.Int(AW_AVATAR_NUMBER), 3);
  EXPECT_EQ(add.Int(AW_AVATAR_STATE), 1);
  EXPECT_THAT(Trace(ann), IsEmpty()) << "an invisible newcomer is not announced";
  EXPECT_THAT(Trace(invisible), IsEmpty());

  sim::InstanceState state = driver.Instance(bot);
  EXPECT_TRUE(state.inWorld);
  EXPECT_EQ(state.world, "Park");
  // Entering alone does not make an instance visible; that takes a state change.
  EXPECT_FALSE(state.visible);
  EXPECT_EQ(state.x, 300);
  EXPECT_EQ(state.z, 400);
}

// Here rc is both the expected answer and the switch that selects the obstacle the test sets up.
// The text in what has no blanks, so it can serve as the test name unchanged.
struct EntryRefusal {
  const char* what;
  int rc;
};

void PrintTo(const EntryRefusal& r, std::ostream* os) { *os << r.what; }

class EntryRefusalTest : public AwTest, public ::testing::WithParamInterface<EntryRefusal> {};

TEST_P(EntryRefusalTest, ComesBackThroughTheEnterCallback) {
  const int rc = GetParam().rc;
  Start();
  int bot = Create();
  // The case for a missing login skips this step; the others need a login, or they would be
  // refused for that reason instead.
  if (rc != AW_RC_NOT_LOGGED_IN) {
    Login(bot, 6, "Host");
    Wait();
    ClearHeard();
  }
  // Citizen 6 can normally enter Lake, so each case adds exactly one obstacle. The right "5, 7",
  // for instance, leaves out 6.
  std::string world = "Lake";
  if (rc == AW_RC_NO_SUCH_WORLD) world = "Nowhere";
  if (rc == AW_RC_WORLD_NOT_RUNNING) driver.StopWorld("Home", "Lake");
  if (rc == AW_RC_NOT_WELCOME) driver.SetWorldString("Home", "Lake", AW_WORLD_ENTER_RIGHT, "5, 7");
  if (rc == AW_RC_EJECTED) driver.RefuseNextEntry(AW_RC_EJECTED);

  EXPECT_EQ(Enter(bot, world), 0) << "never refused at once";
  Wait();
  EXPECT_THAT(Trace(bot), ElementsAre("callback 1 rc " + std::to_string(rc)));
  EXPECT_FALSE(driver.Instance(bot).inWorld);
}

// The literals must equal the AW_RC constants compared in the test body. If 27 were not
// AW_RC_NO_SUCH_WORLD, the bot would head for Lake, get in, and the test would fail.
INSTANTIATE_TEST_SUITE_P(Reasons, EntryRefusalTest,
                         ::testing::Values(EntryRefusal{"NotLoggedIn", 31},
                                           EntryRefusal{"NoSuchWorld", 27},
                                           EntryRefusal{"NotRunning", 489},
                                           EntryRefusal{"NotInEnterRight", 467},
                                           EntryRefusal{"Injected", 466}),
                         [](const auto& info) { return std::string(info.param.what); });

// Citizen 5 is a caretaker of Park. The right is changed before the bot arrives because it is
// entry that is being tested.
TEST_F(AwTest, CaretakersEnterWhateverTheEnterRightSays) {
  Start();
  driver.SetWorldString("Home", "Park", AW_WORLD_ENTER_RIGHT, "");
  int bot = Bot(5, "Guide", "Park", false);
  EXPECT_TRUE(driver.Instance(bot).inWorld);
}

TEST_F(AwTest, AnInstanceHearsNoEchoOfItsOwnStateChanges) {
  Start();
  int a = Bot(5, "Guide", "Park", false);
  int b = Bot(6, "Host", "Park", false);
  ClearHeard();

  // Until this call the bot is invisible, so the other one hears the first change as an arrival,
  // event 0, and only the second as a change, event 1.
  ASSERT_EQ(StateChange(a, 10, 20, 30, 900), 0);
  Wait();
  ASSERT_EQ(StateChange(a, 11, 21, 31, 1800), 0);
  Wait();
  EXPECT_THAT(Trace(a), IsEmpty());
  EXPECT_THAT(Trace(b), ElementsAre("event 0", "event 1"));
  Heard change = HeardBy(b)[1];
  EXPECT_EQ(change.Int(AW_AVATAR_X), 11);
  EXPECT_EQ(change.Int(AW_AVATAR_Y), 21);
  EXPECT_EQ(change.Int(AW_AVATAR_Z), 31);
  EXPECT_EQ(change.Int(AW_AVATAR_YAW), 1800);
  EXPECT_TRUE(driver.Instance(a).visible);
  EXPECT_THAT(driver.VisibleAvatars("Home", "Park"), ElementsAre("[Guide]"));

  // Clearing here makes the departure the first entry for b, which the index 0 below relies on.
  ClearHeard();
  ASSERT_EQ(aw_instance_set(a), 0);
  ASSERT_EQ(aw_exit(), 0);
  Wait();
  EXPECT_THAT(Trace(a), IsEmpty());
  EXPECT_THAT(Trace(b), ElementsAre("event 2"));
  EXPECT_EQ(HeardBy(b)[0].Text(AW_AVATAR_NAME), "[Guide]");
}

// Nobody was told of the arrival, so a departure event would name an avatar the others do not
// know.
TEST_F(AwTest, OnlyVisibleAvatarsAreSeenLeaving) {
  Start();
  int a = Bot(5, "Guide", "Park", false);
  int b = Bot(6, "Host", "Park", false);
  ClearHeard();
  ASSERT_EQ(aw_instance_set(a), 0);
  ASSERT_EQ(aw_exit(), 0);
  Wait();
  EXPECT_THAT(Trace(b), IsEmpty());
}

TEST_F(AwTest, ExitDropsWhatTheWorldHadQueuedForTheInstance) {
  Start();
  Bot(5, "Guide", "Park", true);
  int bot = Create();
  Login(bot, 6, "Host");
  Wait();
  ClearHeard();
  ASSERT_EQ(Enter(bot, "Park"), 0);
  // Enter has left bot as the current instance, so this exits the right one. It must come before
  // Wait: the event 11 and event 0 queued by the entry are then dropped, while the answer to the
  // entry itself is still delivered.
  ASSERT_EQ(aw_exit(), 0);
  Wait();
  EXPECT_THAT(Trace(bot), ElementsAre("callback 1 rc 0"));
  EXPECT_EQ(aw_exit(), AW_RC_WORLD_NOT_SET);
  EXPECT_EQ(aw_state_change(), AW_RC_WORLD_NOT_SET);
}

// No aw_exit is called; entering Lake takes the avatar out of Park, and b hears the same event 2
// as after an exit.
TEST_F(AwTest, EnteringAnotherWorldLeavesTheFirst) {
  Start();
  int a = Bot(5, "Guide", "Park", true);
  int b = Bot(6, "Host", "Park", false);
  ClearHeard();
  ASSERT_EQ(Enter(a, "Lake"), 0);
  Wait();
  EXPECT_THAT(Trace(b), ElementsAre("event 2"));
  EXPECT_EQ(driver.Instance(a).world, "Lake");
  EXPECT_THAT(driver.VisibleAvatars("Home", "Park"), IsEmpty());
}

TEST_F(AwTest, ASuspendingDisconnectSuspendsTheSessionUntilExit) {
  Start();
  int a = Bot(5, "Guide", "Park", true);
  int b = Bot(6, "Host", "Park", true);
  ASSERT_EQ(aw_instance_set(a), 0);
  // Taken before the connection is lost, to show later that aw_exit brings back this very session
  // and not a new one.
  const int session = aw_session();
  ClearHeard();

  driver.Disconnect(a, AW_RC_CONNECTION_LOST);
  Wait();
  EXPECT_THAT(Trace(a), ElementsAre("event 13"));
  EXPECT_EQ(HeardBy(a)[0].Int(AW_DISCONNECT_REASON), AW_RC_CONNECTION_LOST);
  EXPECT_EQ(HeardBy(a)[0].session, AW_SESSION_SUSPENDED);
  EXPECT_THAT(Trace(b), ElementsAre("event 2"));
  EXPECT_TRUE(driver.Instance(a).suspended);
  ASSERT_EQ(aw_instance_set(a), 0);
  // While suspended, the instance is refused for lack of a connection, not with
  // AW_RC_WORLD_NOT_SET as after an ordinary exit.
  EXPECT_EQ(StateChange(a, 0, 0, 0), AW_RC_NO_CONNECTION);

  EXPECT_EQ(aw_exit(), 0);
  EXPECT_EQ(aw_session(), session);
  EXPECT_FALSE(driver.Instance(a).suspended);
  EXPECT_EQ(Enter(a, "Park"), 0);
  Wait();
  // The record was not cleared since the disconnect, so event 13 still leads. The event 0 at the
  // end is b, which stayed visible in Park.
  EXPECT_THAT(Trace(a), ElementsAre("event 13", "callback 1 rc 0", "event 11", "event 0"));
}

// The event is the same 13 as for a lost connection, but the reason decides what follows: after an
// ejection the session is not suspended and still reads as before.
TEST_F(AwTest, AnEjectionPutsTheInstanceOutButKeepsItsSession) {
  Start();
  int a = Bot(6, "Host", "Park", true);
  ASSERT_EQ(aw_instance_set(a), 0);
  const int session = aw_session();
  ClearHeard();
  driver.Disconnect(a, AW_RC_EJECTED);
  Wait();
  EXPECT_THAT(Trace(a), ElementsAre("event 13"));
  EXPECT_EQ(HeardBy(a)[0].session, session);
  sim::InstanceState state = driver.Instance(a);
  EXPECT_FALSE(state.inWorld);
  EXPECT_FALSE(state.suspended);
  EXPECT_THAT(driver.VisibleAvatars("Home", "Park"), IsEmpty());
  ASSERT_EQ(aw_instance_set(a), 0);
  // Exit is accepted here although the instance is already out of the world, whereas a second exit
  // after an ordinary one gives AW_RC_WORLD_NOT_SET.
  EXPECT_EQ(aw_exit(), 0);
}

TEST_F(AwTest, AStoppedWorldSuspendsThoseInItAndCallsThemBackWhenItStarts) {
  Start();
  int a = Bot(5, "Guide", "Park", true);
  int elsewhere = Bot(6, "Host", "Lake", true);
  ClearHeard();

  driver.StopWorld("Home", "Park");
  Wait();
  EXPECT_THAT(Trace(a), ElementsAre("event 13"));
  EXPECT_EQ(HeardBy(a)[0].Int(AW_DISCONNECT_REASON), AW_RC_CONNECTION_LOST);
  EXPECT_THAT(Trace(elsewhere), IsEmpty());

  driver.StartWorld("Home", "Park");
  Wait();
  EXPECT_THAT(Trace(a), ElementsAre("event 13", "event 11"));
  // The session is still suspended when event 11 arrives: the start of the world tells the
  // instance that it is back, but does not itself lift the suspension.
  EXPECT_EQ(HeardBy(a)[1].session, AW_SESSION_SUSPENDED);
}

TEST_F(AwTest, StateChangeTakesTheAttributesSetJustBefore) {
  Start();
  int a = Bot(5, "Guide", "Park", false);
  ASSERT_EQ(StateChange(a, 1, 2, 3, 4), 0);
  std::vector<sim::CallRecord> calls = driver.Calls("aw_state_change");
  // Exactly one call also shows that bringing in an invisible bot makes no state change of its
  // own.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].instance, a);
  // The call record keeps the attributes as they stood when the call was made, so no Wait is
  // needed before reading them.
  EXPECT_EQ(calls[0].attrs.at(AW_OWN_X).i, 1);
  EXPECT_EQ(calls[0].attrs.at(AW_OWN_Y).i, 2);
  EXPECT_EQ(calls[0].attrs.at(AW_OWN_Z).i, 3);
  EXPECT_EQ(calls[0].attrs.at(AW_OWN_YAW).i, 4);
  EXPECT_EQ(calls[0].attrs.at(AW_OWN_STATE).i, 1);
}

// aw_session follows every change of the login and the world link, for
// each instance on its own, as the universe's own record of it says.
TEST_F(AwTest, TheSessionAnswerFollowsLoginAndWorldLink) {
  Start();
  const int a = Create();
  const int b = Create();
  int session = 0;
  // Checks the client's answer against the driver's record, so the two cannot drift apart
  // unnoticed. An instance that can no longer be selected must be expected to answer 0.
  auto expect = [&](const char* when, int instance, int answer) {
    if (aw_instance_set(instance) != 0) {
      EXPECT_EQ(answer, 0) << when;
      EXPECT_EQ(aw_session(), 0) << when << ": no instance is current";
      return;
    }
    EXPECT_EQ(aw_session(), answer) << when;
    EXPECT_EQ(driver.Instance(instance).session, answer) << when;
  };
  expect("created", a, 0);
  ASSERT_EQ(Login(a, 5, "Guide"), 0);
  ASSERT_EQ(Login(b, 6, "Host"), 0);
  Wait();
  ASSERT_EQ(aw_instance_set(a), 0);
  // Taken from the driver's record, so the first check below compares aw_session with a value it
  // did not supply itself.
  session = driver.Instance(a).session;
  ASSERT_GT(session, 0);
  expect("logged in", a, session);
  const int other = driver.Instance(b).session;
  ASSERT_NE(other, session);
  // Each step starts from the state the one before it left, so their order matters. "entered
  // again", for example, shows that entering another world ends a suspension without an exit.
  const struct {
    const char* what;
    // A fatal assertion in one of these leaves only the lambda; the session checks after it still
    // run.
    std::function<void()> change;
    bool suspended;
  } steps[] = {
      {"entered", [&] { ASSERT_EQ(Enter(a, "Park"), 0); }, false},
      {"lost with a suspending reason", [&] { driver.Disconnect(a, AW_RC_CONNECTION_LOST); }, true},
      {"entered again", [&] { ASSERT_EQ(Enter(a, "Lake"), 0); }, false},
      {"ejected", [&] { driver.Disconnect(a, AW_RC_EJECTED); }, false},
      {"entered after the ejection", [&] { ASSERT_EQ(Enter(a, "Park"), 0); }, false},
      {"suspended again", [&] { driver.Disconnect(a, AW_RC_CONNECTION_LOST); }, true},
      {"exited", [&] { ASSERT_EQ(aw_instance_set(a), 0); ASSERT_EQ(aw_exit(), 0); }, false},
  };
  // Instance b logs in but enters no world, and is checked after each step to show that nothing
  // done to a touches its session.
  for (const auto& step : steps) {
    step.change();
    Wait();
    expect(step.what, a, step.suspended ? AW_SESSION_SUSPENDED : session);
    expect(step.what, b, other);
  }
  ASSERT_EQ(aw_instance_set(a), 0);
  ASSERT_EQ(aw_destroy(), 0);
  // The destroyed instance cannot be selected, so this takes the early branch of expect, where
  // aw_session must give 0 with no current instance.
  expect("destroyed", a, 0);
  expect("the other after the destruction", b, other);
}

}  // namespace
}  // namespace aw_session_test
}  // namespace awtest
