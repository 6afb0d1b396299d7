// Visitors: avatars the driver makes enter, move and leave, and the anomalies
// of avatar reports a bot has to survive.
#include <gmock/gmock.h>

#include <functional>
#include <stdexcept>

#include "aw_fixture.h"

namespace awtest {
namespace aw_visitor_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(AwTest, VisitorsArriveWithTheNameFormOfTheirKindAndAllTheirDetails) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  ClearHeard();

  // The shown name depends on the kind: a tourist's is put in quotes, a bot's in square brackets,
  // and a citizen's is left as it is.
  struct Case {
    sim::VisitorKind kind;
    const char* name;
    int citizen;
    int privilege;
    const char* shown;
  };
  const Case cases[] = {{sim::VisitorKind::Tourist, "Tom", 0, 0, "\"Tom\""},
                        {sim::VisitorKind::Citizen, "Ann", 5, 0, "Ann"},
                        {sim::VisitorKind::Bot, "Robo", 0, 6, "[Robo]"}};
  std::vector<int> sessions;
  for (const Case& c : cases) {
    sim::VisitorPlan v;
    v.kind = c.kind;
    v.name = c.name;
    v.citizen = c.citizen;
    v.privilege = c.privilege;
    v.browserBuild = 420;
    v.x = 1000;
    v.y = 20;
    v.z = -3000;
    v.yaw = 900;
    v.tilt = 5;
    v.avatar = 7;
    v.gesture = 2;
    v.state = 1;
    // The world is named "park" here and "Park" elsewhere, so this also checks that the driver
    // finds worlds without regard to case.
    sim::EnterResult r = driver.Enter("Home", "park", v);
    ASSERT_EQ(r.rc, 0);
    sessions.push_back(r.session);
  }
  Wait();

  // One event 0 for each entry, in the order of entry. This has to be an ASSERT, since the loop
  // below indexes the first three events and matches them with cases and sessions by position.
  ASSERT_THAT(Trace(guide), ElementsAre("event 0", "event 0", "event 0"));
  for (std::size_t i = 0; i < 3; ++i) {
    Heard h = HeardBy(guide)[i];
    SCOPED_TRACE(cases[i].shown);
    EXPECT_EQ(h.Text(AW_AVATAR_NAME), cases[i].shown);
    EXPECT_EQ(h.Int(AW_AVATAR_SESSION), sessions[i]);
    EXPECT_EQ(h.Int(AW_AVATAR_CITIZEN), cases[i].citizen);
    EXPECT_EQ(h.Int(AW_AVATAR_PRIVILEGE), cases[i].privilege);
    EXPECT_EQ(h.Int(AW_AVATAR_BROWSER_BUILD), 420);
    EXPECT_EQ(h.Int(AW_AVATAR_X), 1000);
    EXPECT_EQ(h.Int(AW_AVATAR_Y), 20);
    EXPECT_EQ(h.Int(AW_AVATAR_Z), -3000);
    EXPECT_EQ(h.Int(AW_AVATAR_YAW), 900);
    EXPECT_EQ(h.Int(AW_AVATAR_TILT), 5);
    EXPECT_EQ(h.Int(AW_AVATAR_NUMBER), 7);
    EXPECT_EQ(h.Int(AW_AVATAR_GESTURE), 2);
    EXPECT_EQ(h.Int(AW_AVATAR_STATE), 1);
  }
  EXPECT_NE(sessions[0], SessionOf(guide));
  EXPECT_THAT(driver.VisibleAvatars("Home", "Park"),
              ElementsAre("[Guide]", "\"Tom\"", "Ann", "[Robo]"));
}

TEST_F(AwTest, ABotEnteringLaterIsToldOfTheVisitorsAlreadyThere) {
  Start();
  int vic = Visit("Park", "Vic");
  int bot = Create();
  Login(bot, 6, "Host");
  Wait();
  ClearHeard();
  ASSERT_EQ(Enter(bot, "Park"), 0);
  Wait();
  // The order matters to a bot: first the result of its own enter, then the world's attributes,
  // then the avatars already present. The index 2 below relies on it.
  ASSERT_THAT(Trace(bot), ElementsAre("callback 1 rc 0", "event 11", "event 0"));
  EXPECT_EQ(HeardBy(bot)[2].Int(AW_AVATAR_SESSION), vic);
}

TEST_F(AwTest, AVisitorsMovesAndGesturesAreChangesAndItsLeavingADelete) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  // The second bot stands in another world and shows that avatar events stay within the world
  // where they happen.
  int away = Bot(6, "Away", "Lake", true);
  int vic = Visit("Park", "Vic");
  Wait();
  ClearHeard();

  driver.Move(vic, 500, 10, 600, 1800);
  driver.Gesture(vic, 4);
  driver.Leave(vic);
  // All three actions are queued before this one Wait, so the events must keep their order and
  // each must carry the values of its own moment: the move still reports gesture 0 although the
  // gesture has already been made.
  Wait();

  ASSERT_THAT(Trace(guide), ElementsAre("event 1", "event 1", "event 2"));
  EXPECT_THAT(Trace(away), IsEmpty());
  Heard moved = HeardBy(guide)[0];
  EXPECT_EQ(moved.Int(AW_AVATAR_SESSION), vic);
  EXPECT_EQ(moved.Int(AW_AVATAR_X), 500);
  EXPECT_EQ(moved.Int(AW_AVATAR_Y), 10);
  EXPECT_EQ(moved.Int(AW_AVATAR_Z), 600);
  EXPECT_EQ(moved.Int(AW_AVATAR_YAW), 1800);
  EXPECT_EQ(moved.Int(AW_AVATAR_GESTURE), 0);
  Heard gestured = HeardBy(guide)[1];
  EXPECT_EQ(gestured.Int(AW_AVATAR_GESTURE), 4);
  EXPECT_EQ(gestured.Int(AW_AVATAR_X), 500) << "the position stays";
  EXPECT_EQ(HeardBy(guide)[2].Text(AW_AVATAR_NAME), "Vic");

  EXPECT_THAT(driver.VisibleAvatars("Home", "Park"), ElementsAre("[Guide]"));
  std::vector<sim::TranscriptEntry> transcript = driver.Transcript("Home", "Park");
  // The three entries are the guide's enter, then the visitor's enter and leave. Moves and
  // gestures leave no entry.
  ASSERT_EQ(transcript.size(), 3u);
  EXPECT_EQ(transcript[1].kind, sim::TranscriptKind::Enter);
  EXPECT_EQ(transcript[2].kind, sim::TranscriptKind::Leave);
  EXPECT_EQ(transcript[2].actor, "Vic");
  // A visitor who has left can no longer act, and trying it throws, but its inbox can still be
  // read until the records are forgotten.
  EXPECT_THROW(driver.Say(vic, "still here?"), std::invalid_argument);
  EXPECT_TRUE(driver.Inbox(vic).empty()) << "the record outlives the visit";
}

TEST_F(AwTest, ABotThatLeavesOrLosesTheWorldIsInTheTranscript) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  int hidden = Bot(6, "Hidden", "Park", false);
  ASSERT_EQ(aw_instance_set(hidden), 0);
  ASSERT_EQ(aw_exit(), 0);
  // A lost connection counts as leaving: the guide never calls aw_exit, yet the transcript gets
  // its Leave entry.
  driver.Disconnect(guide, AW_RC_CONNECTION_LOST);
  std::vector<sim::TranscriptEntry> transcript = driver.Transcript("Home", "Park");
  ASSERT_EQ(transcript.size(), 2u) << "an invisible bot neither enters nor leaves";
  EXPECT_EQ(transcript[0].kind, sim::TranscriptKind::Enter);
  EXPECT_EQ(transcript[1].kind, sim::TranscriptKind::Leave);
  EXPECT_EQ(transcript[1].actor, "[Guide]");
}

TEST_F(AwTest, AVisitorsEntryIsRefusedLikeABots) {
  // The right lists citizen 6 alone, so the tourist and citizen 5 are turned away and Bob gets in.
  driver.SetWorldString("Home", "Lake", AW_WORLD_ENTER_RIGHT, "6");
  sim::VisitorPlan tourist;
  tourist.kind = sim::VisitorKind::Tourist;
  tourist.name = "Tom";
  EXPECT_EQ(driver.Enter("Home", "Lake", tourist).rc, AW_RC_NOT_WELCOME);
  sim::VisitorPlan bob;
  bob.name = "Bob";
  bob.citizen = 6;
  EXPECT_EQ(driver.Enter("Home", "Lake", bob).rc, 0);
  sim::VisitorPlan ann;
  ann.name = "Ann";
  ann.citizen = 5;
  EXPECT_EQ(driver.Enter("Home", "Lake", ann).rc, AW_RC_NOT_WELCOME);
  EXPECT_EQ(driver.Enter("Home", "Park", ann).rc, 0) << "caretakers always enter";
  driver.StopWorld("Home", "Park");
  EXPECT_EQ(driver.Enter("Home", "Park", bob).rc, AW_RC_WORLD_NOT_RUNNING);
  // A refusal by the world comes back as a return code, while a plan or name that makes no sense
  // to the driver throws. A stopped world is the first case, an unknown one the second.
  EXPECT_THROW(driver.Enter("Home", "Nowhere", bob), std::invalid_argument);
  // Lake lets citizen 6 in, so the exception can only come from the address, which has three parts
  // instead of four.
  bob.address = "1.2.3";
  EXPECT_THROW(driver.Enter("Home", "Lake", bob), std::invalid_argument);
}

enum class About { Visitor, Bot, Nobody };  // Nobody: session 777

// One row of the table for AnomalyTest: how to cause the odd report and what the bots should then
// hear. The row is built before any session exists, so make receives the sessions when the test
// runs.
struct Anomaly {
  const char* what;
  int event;
  // Makes the anomaly about the visitor `vic`, the bot session `bot` or session 777.
  std::function<void(sim::Driver&, int vic, int bot)> make;
  About about;
  const char* name;  // the name the bots are told
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// output. Without it a failing case would be shown as raw bytes.
void PrintTo(const Anomaly& a, std::ostream* os) { *os << a.what; }

class AnomalyTest : public AwTest, public ::testing::WithParamInterface<Anomaly> {};

// Each case runs with two bots and a visitor in Park and one bot in Lake. The guide must hear the
// report exactly once, the bot in Lake not at all, and the host only if the report is not about
// its own avatar.
TEST_P(AnomalyTest, ReachesEveryBotInTheWorldButTheAvatarsOwn) {
  const Anomaly& a = GetParam();
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  int host = Bot(6, "Host", "Park", true);
  int away = Bot(6, "Away", "Lake", true);
  int vic = Visit("Park", "Vic");
  const int hostSession = SessionOf(host);
  Wait();
  ClearHeard();

  a.make(driver, vic, hostSession);
  Wait();
  const std::vector<std::string> once = {"event " + std::to_string(a.event)};
  EXPECT_EQ(Trace(guide), once);
  EXPECT_THAT(Trace(away), IsEmpty());
  EXPECT_EQ(Trace(host), a.about == About::Bot ? std::vector<std::string>{} : once);
  // Trace is compared with EXPECT, which goes on after a failure, so this guards the index on the
  // next line.
  ASSERT_FALSE(HeardBy(guide).empty());
  Heard h = HeardBy(guide)[0];
  EXPECT_EQ(h.Text(AW_AVATAR_NAME), a.name);
  // For About::Nobody the expected session is 777, the number passed to GhostDelete and
  // ChangeUnknown, which no avatar in the world holds.
  const int session = a.about == About::Visitor ? vic : a.about == About::Bot ? hostSession : 777;
  EXPECT_EQ(h.Int(AW_AVATAR_SESSION), session);
  if (a.event == AW_EVENT_AVATAR_CHANGE) {
    EXPECT_EQ(h.Int(AW_AVATAR_X), 4000);
  }
  // The guide, the host and Vic stay visible in each case. A false add, delete or change reaches
  // the bots but must not alter who the driver holds to be present.
  EXPECT_EQ(driver.VisibleAvatars("Home", "Park").size(), 3u) << "nobody came or went";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AnomalyTest,
    ::testing::Values(
        Anomaly{"duplicate add", AW_EVENT_AVATAR_ADD,
                [](sim::Driver& d, int vic, int) { d.DuplicateAdd(vic); }, About::Visitor, "Vic"},
        Anomaly{"duplicate add of a bot", AW_EVENT_AVATAR_ADD,
                [](sim::Driver& d, int, int bot) { d.DuplicateAdd(bot); }, About::Bot, "[Host]"},
        Anomaly{"add without name", AW_EVENT_AVATAR_ADD,
                [](sim::Driver& d, int vic, int) { d.AddWithoutName(vic); }, About::Visitor, ""},
        Anomaly{"ghost delete", AW_EVENT_AVATAR_DELETE,
                [](sim::Driver& d, int, int) { d.GhostDelete("Home", "Park", 777, "Gone"); },
                About::Nobody, "Gone"},
        Anomaly{"unknown change", AW_EVENT_AVATAR_CHANGE,
                [](sim::Driver& d, int, int) {
                  sim::VisitorPlan v;
                  v.name = "Stranger";
                  v.kind = sim::VisitorKind::Tourist;
                  v.x = 4000;
                  d.ChangeUnknown("Home", "Park", 777, v);
                },
                About::Nobody, "\"Stranger\""}),
    [](const auto& info) {
      // Test names may not contain spaces, so "ghost delete" becomes ghost_delete. The names must
      // also differ from one another, which makes what a key as well as a label.
      std::string name = info.param.what;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

// Each universe numbers its own sessions: the driver finds a visitor by its
// session, and refuses one that names visitors of two universes.
TEST_F(AwTest, AVisitorIsFoundByItsSessionAndTwoUniversesSharingOneAreRefused) {
  Start();
  driver.AddUniverse("Away", "away.example", 7770);
  driver.AddWorld("Away", "Yard");
  // No bot is created in this test, so Ann gets the first session of her universe. Bob, the first
  // to enter the other one, then gets the same number, and the clash is certain.
  const int ann = Visit("Park", "Ann", sim::VisitorKind::Tourist);
  const int cid = Visit("Lake", "Cid", sim::VisitorKind::Tourist);
  driver.Say(cid, "hello");
  EXPECT_EQ(driver.Transcript("Home", "Lake").back().actor, "\"Cid\"");

  sim::VisitorPlan bob;
  bob.name = "Bob";
  bob.kind = sim::VisitorKind::Tourist;
  const sim::EnterResult away = driver.Enter("Away", "Yard", bob);
  ASSERT_EQ(away.rc, 0);
  ASSERT_EQ(away.session, ann) << "the first session of each universe";
  EXPECT_THROW(driver.Say(ann, "who?"), std::invalid_argument);
  // Cid's session exists in one universe only, so the clash over Ann's number does not affect him.
  driver.Say(cid, "still me");
  EXPECT_EQ(driver.Transcript("Home", "Lake").back().text, "still me");
}

TEST_F(AwTest, ForgettingTheRecordsKeepsTheUniverseAndThePresentVisitors) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  const int ann = Visit("Park", "Ann", sim::VisitorKind::Citizen, 5);
  const int bob = Visit("Park", "Bob", sim::VisitorKind::Citizen, 6);
  driver.Say(ann, "hello");
  driver.Whisper(bob, ann, "psst");
  driver.Leave(bob);
  Wait();
  // These four checks make sure there is something to forget. Otherwise the empty records below
  // would prove nothing.
  ASSERT_FALSE(driver.Calls().empty());
  ASSERT_FALSE(driver.Deliveries().empty());
  ASSERT_FALSE(driver.Transcript("Home", "Park").empty());
  ASSERT_FALSE(driver.Inbox(ann).empty());

  driver.ForgetRecords();
  EXPECT_THAT(driver.Calls(), IsEmpty());
  EXPECT_THAT(driver.Deliveries(), IsEmpty());
  EXPECT_THAT(driver.Transcript("Home", "Park"), IsEmpty());
  EXPECT_THAT(driver.Inbox(ann), IsEmpty());
  // Ann is still present, so her inbox is emptied but stays readable. Bob left before the records
  // were dropped, and his session is then unknown.
  EXPECT_THROW(driver.Inbox(bob), std::invalid_argument) << "the departed visitor is forgotten";
  EXPECT_THAT(driver.VisibleAvatars("Home", "Park"), ElementsAre("[Guide]", "Ann"));

  // The present visitor and the bot go on as before, and new records are kept.
  ClearHeard();
  driver.Say(ann, "still here");
  Wait();
  EXPECT_THAT(Trace(guide), ElementsAre("event 6"));
  ASSERT_EQ(driver.Transcript("Home", "Park").size(), 1u);
  EXPECT_EQ(driver.Transcript("Home", "Park")[0].text, "still here");
  // The guide is the only bot in the world, so one sentence makes one delivery. The count also
  // shows that nothing older came back.
  EXPECT_EQ(driver.Deliveries().size(), 1u);
}

}  // namespace
}  // namespace aw_visitor_test
}  // namespace awtest
