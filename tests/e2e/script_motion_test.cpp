// Scripts that move their bot and act on people, on the simulated universe
// with the manual clock (512 ms ticks): To and two walks, ejecting a tourist,
// teleporting a visitor into another world, warping the bot there, going to a
// person, random jumps, and To over sloped ground.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/geometry.h"
#include "core/location.h"
#include "core/text.h"
#include "people/avatar_register.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "world/terrainer.h"

namespace qv {
namespace script_motion_test {
namespace {

using ::testing::ElementsAre;

// Plays short scripts on a single bot and checks the motion they cause, tick by tick where the
// path matters. Start builds the settings with the wanted location, waits until the bot is visible
// and collects its reports; RunScript then writes, loads and starts the lines. Results are read
// from two sides: the bot's own target state, and what the simulator holds as instance state,
// transcripts, inboxes and ejections. A derived fixture lays sloped terrain before the module is
// made and waits until the bot knows the ground. Start has to come before anything that uses the
// guide.
std::string Settings(const std::string& location) {
  return "[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
         "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
         "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nLocation=" +
         location + "\r\n";
}

class ScriptMotionTest : public qvtest::CrewTest {
 protected:
  ScriptMotionTest() { AddDemoUniverse({1001}); }
  // The crew goes offline after this fixture's members are gone: its reports must not reach them.
  ~ScriptMotionTest() override {
    // The pointer is still null if Start did not get as far as fetching the bot.
    if (guide_) guide_->SetOnBotMessage(nullptr);
  }

  void Start(const std::string& location = "0n 0w 0a 0") {
    MakeModule(Settings(location));
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    // Only the text of a report is kept; the ejection test searches these texts.
    guide_->SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&, int,
                                   TDateTime) { messages_.push_back(text); });
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
    RunFor(4);  // the speech hold-off after the entry has run down
  }

  // Positions are in centimetres, north and west positive, so ns 1000 is 10 m north. Yaw is in
  // tenths of a degree. The call returns once the guide's register lists the visitor, so a script
  // started next can find the session.
  int Visit(const std::string& name, sim::VisitorKind kind, int citizen, int ns, int we, int yaw = 0,
            const std::string& world = "Park") {
    sim::VisitorPlan v;
    v.name = name;
    v.kind = kind;
    v.citizen = citizen;
    v.privilege = citizen;
    v.z = ns;
    v.x = we;
    v.yaw = yaw;
    const sim::EnterResult entered = driver_.Enter("Demo", world, v);
    EXPECT_EQ(entered.rc, 0) << name;
    EXPECT_GE(RunUntil([&] { return guide_->Avatars->FindBySession(entered.session, "Demo") != nullptr; }, 10), 0);
    return entered.session;
  }

  // Each call overwrites the same file. The script's current line counts from 0 at the first of
  // the given lines, below the [Script] heading.
  void RunScript(const std::vector<std::string>& lines) {
    std::string text = "[Head]\r\nType=Script\r\n[Script]\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    ASSERT_TRUE(guide_->LoadScript(dir_.Write("motion.txt", text)));
    ASSERT_TRUE(guide_->StartScript());
  }

  // What the guide said in a world, from the given transcript entry on.
  std::vector<std::string> Said(const std::string& world = "Park", size_t from = 0) const {
    std::vector<std::string> out;
    const std::vector<sim::TranscriptEntry> t = driver_.Transcript("Demo", world);
    for (size_t i = from; i < t.size(); ++i)
      if (t[i].kind == sim::TranscriptKind::Say && t[i].actor == "[Guide]") out.push_back(t[i].text);
    return out;
  }
  std::vector<sim::TranscriptEntry> Of(const std::string& world, sim::TranscriptKind kind) const {
    std::vector<sim::TranscriptEntry> out;
    for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", world))
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  // A fresh copy of the simulator's view on each call, whereas Place gives a live reference to the
  // bot's own target state. Comparing the two shows whether a move has been sent.
  sim::InstanceState Seen() const { return driver_.Instance(guide_->SdkInstance); }
  TqvLocation& Place() { return *guide_->TargetState; }

  TqvRoBot* guide_ = nullptr;
  std::vector<std::string> messages_;
};

// The walking fixture: To in steps of 35.84 units, then a walk out and a walk back.
TEST_F(ScriptMotionTest, ToStepsThenTwoWalksEachEndingWithItsEvent) {
  Start();
  RunScript({"OnWalkCompleteEvent Arrived", "To 0.100n 0.000w 0.00a", "Say reached", "Walk 0.100n 0.100w 0.00a:home",
             "Pitch 200", "Walk 0.000n 0.000w 0.00a:back", "Say walking back", "Wait 3600", "End", "Event Arrived",
             "Say arrived", "EndEvent"});
  std::vector<double> ns;
  int reachedTick = 0;
  // The tick of the first spoken line is kept, which shows how long after the arrival the script
  // goes on.
  for (int tick = 1; tick <= 5; ++tick) {
    Round();
    ns.push_back(Place().GetNSFloat());
    if (reachedTick == 0 && !Said().empty()) reachedTick = tick;
  }
  // A step of 35.84 units in a 512 ms tick is 70 units a second. A third full step would reach
  // 107.52, so tick 3 stops at the target, 100.
  EXPECT_NEAR(ns[0], 35.84, 1e-9);
  EXPECT_NEAR(ns[1], 71.68, 1e-9);
  EXPECT_DOUBLE_EQ(ns[2], 100);
  EXPECT_DOUBLE_EQ(ns[3], 100) << "the snap, in tick 4";
  EXPECT_EQ(reachedTick, 5);
  EXPECT_THAT(Said(), ElementsAre("reached"));

  // The first walk starts in tick 6, Pitch follows, and the second Walk waits on its line.
  Round();
  Round();
  // 200 degrees is 2000 tenths, which as a signed tilt is 2000 - 3600 = -1600.
  EXPECT_EQ(Place().GetTiltSigned(), -1600);
  // The tests see mode 4 during a Walk, 2 while going to a person and 0 at rest.
  EXPECT_EQ(guide_->MotionMode, 4);
  Round();
  EXPECT_EQ(guide_->ActionScript->GetCurrentLine(), 5);
  ASSERT_GE(RunUntil([&] { return guide_->MotionMode == 0; }, 10), 0);
  EXPECT_EQ(guide_->ActionScript->GetCurrentLine(), 5) << "waiting until the first walk has arrived";
  EXPECT_EQ(Place().GetNS(), 100);
  EXPECT_EQ(Place().GetWE(), 100);
  EXPECT_EQ(guide_->ActionScript->EventText, "home") << "the walk's tag";

  ASSERT_GE(RunUntil([&] { return Said().size() == 4; }, 10), 0);
  // The first "arrived" stands before "walking back": the event block speaks before the main body
  // gets past the second Walk.
  EXPECT_THAT(Said(), ElementsAre("reached", "arrived", "walking back", "arrived"));
  EXPECT_EQ(guide_->ActionScript->EventText, "back");
  EXPECT_EQ(Seen().z, 0);
  EXPECT_EQ(Seen().x, 0);
  RunFor(5);
  EXPECT_EQ(Said().size(), 4u) << "each walk ends once";
}

TEST_F(ScriptMotionTest, ATouristWithoutNumberIsEjectedBySessionAndName) {
  Start();
  const int tom = Visit("Tom", sim::VisitorKind::Tourist, 0, 3000, 0);
  // A condition and its command share one line, so the session is fetched only if the person was
  // found. Eject takes the session, the name and the seconds.
  RunScript({"Var &p, %s, $n", "IfGetPresentSession &p " + std::to_string(tom) + " GetSession %s &p", "GetName $n &p",
             "Eject %s $n 60", "Wait 3600", "End"});
  ASSERT_GE(RunUntil([&] { return !driver_.Ejections("Demo", "Park").empty(); }, 5), 0);
  const std::vector<sim::Ejection> ejections = driver_.Ejections("Demo", "Park");
  ASSERT_EQ(ejections.size(), 1u);
  EXPECT_EQ(ejections[0].expiry - ejections[0].creation, 60);
  EXPECT_THAT(driver_.VisibleAvatars("Demo", "Park"), ElementsAre("[Guide]")) << "he left";
  // The list also holds the bot's other reports, so the ejection is searched for by its word. The
  // check for the end has to come before the iterator is read.
  const auto report = std::find_if(messages_.begin(), messages_.end(),
                                   [](const std::string& m) { return m.find(" EJECTS ") != std::string::npos; });
  ASSERT_NE(report, messages_.end());
  EXPECT_EQ(*report, "Guide EJECTS for 1 minute 0 seconds session # " + std::to_string(tom) + ": \"Tom\"") << "no citizen number";
}

TEST_F(ScriptMotionTest, AvTeleportSendsAVisitorIntoTheLocationsWorld) {
  Start();
  const int ann = Visit("Ann", sim::VisitorKind::Citizen, 2002, 3000, 0);
  // The part before the colon is the position and the part after it the world. 1n is 1000 units
  // and 2w is 2000, which arrive as the teleport's Z and X.
  RunScript({"Var &p", "IfGetPresentSession &p " + std::to_string(ann) + " AvTeleport &p \"1n 2w:Harbour\"",
             "Wait 3600", "End"});
  RunFor(2);
  const std::vector<sim::InboxEntry> inbox = driver_.Inbox(ann);
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].kind, sim::InboxKind::Teleport);
  EXPECT_EQ(inbox[0].text, "Harbour");
  EXPECT_EQ(inbox[0].attrs.at(AW_TELEPORT_Z).i, 1000);
  EXPECT_EQ(inbox[0].attrs.at(AW_TELEPORT_X).i, 2000);
}

TEST_F(ScriptMotionTest, AWarpToAnotherWorldLeavesEntersAndHoldsTheScriptTwoSeconds) {
  Start();
  RunScript({"Warp \"1n 2w:Harbour\"", "Say there", "Wait 3600", "End"});
  Round();
  const TDateTime warped = clock_.UtcNow();
  const double waited = RunUntil([&] { return guide_->ActionScript->GetCurrentLine() >= 2; }, 10);
  ASSERT_GE(waited, 0);
  // Both times are taken after a round: the line after Warp ran in a round at least 2 s after the warp.
  EXPECT_GE((clock_.UtcNow() - warped) * 86400, 2.0 - 1e-6) << "the main body waited at least 2 s";
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && guide_->CurrentWorld == "Harbour"; }, 10), 0);
  const std::vector<sim::TranscriptEntry> left = Of("Park", sim::TranscriptKind::Leave);
  const std::vector<sim::TranscriptEntry> entered = Of("Harbour", sim::TranscriptKind::Enter);
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(entered.size(), 1u);
  EXPECT_EQ(left[0].actor, "[Guide]");
  EXPECT_EQ(entered[0].actor, "[Guide]");
  // The sequence numbers order entries across worlds: the bot has to leave Park before it enters
  // Harbour.
  EXPECT_LT(left[0].seq, entered[0].seq);
  EXPECT_EQ(Seen().z, 1000);
  EXPECT_EQ(Seen().x, 2000);
}

TEST_F(ScriptMotionTest, GoingToAPersonStopsThirtyDegreesRoundAtTheJoinDistance) {
  Start();
  // Ann stands 10 m north of the guide, facing north.
  const int ann = Visit("Ann", sim::VisitorKind::Citizen, 2002, 1000, 0, 0);
  RunScript({"OnJoinCompleteEvent Joined", "Var &p",
             "IfGetPresentSession &p " + std::to_string(ann) + " IfGoToPerson &p Say hi", "Wait 3600", "End",
             "Event Joined", "Say joined", "EndEvent"});
  Round();
  EXPECT_THAT(Said(), ElementsAre("hi")) << "said in the same run";
  ASSERT_EQ(guide_->MotionMode, 2);
  ASSERT_GE(RunUntil([&] { return guide_->MotionMode == 0; }, 60), 0);
  RunFor(5);
  EXPECT_THAT(Said(), ElementsAre("hi", "joined")) << "the join-complete event once";
  // The point 2 m from Ann at 30 degrees west of her heading.
  const double a = DegreesToRadians(30);
  const sim::InstanceState s = Seen();
  EXPECT_NEAR(s.z, 1000 + 200 * std::cos(a), 6);
  EXPECT_NEAR(s.x, 200 * std::sin(a), 6);
  EXPECT_NEAR(s.yaw, 1800 + 300, 20) << "facing Ann";
}

TEST_F(ScriptMotionTest, RandomMotionWithAWaitJumpsOnceEveryWaitSeconds) {
  Start();
  RunScript({"RandomWait 5", "RandomHStep 2", "RandomHRadius 100", "RandomMove", "Wait 3600", "End"});
  std::vector<double> jumps;
  int lastNS = Seen().z, lastWE = Seen().x;
  const TDateTime start = clock_.UtcNow();
  while ((clock_.UtcNow() - start) * 86400 < 21) {
    Round();
    const sim::InstanceState s = Seen();
    if (s.z != lastNS || s.x != lastWE) {
      jumps.push_back((clock_.UtcNow() - start) * 86400);
      // Two metres are 200 units. Positions are read as whole units, so rounding at both ends can
      // shift each axis by up to 1, about 1.41 together, which the tolerance covers.
      EXPECT_NEAR(std::hypot(s.z - lastNS, s.x - lastWE), 200, 1.5) << "a jump of the whole step";
      lastNS = s.z;
      lastWE = s.x;
    }
  }
  ASSERT_GE(jumps.size(), 4u);
  // Jumps are noticed only after a round, so the gaps are whole ticks: 10 ticks make 5.12 s and 9
  // make 4.61 s, both within 0.6 of 5.
  for (size_t i = 1; i < jumps.size(); ++i) EXPECT_NEAR(jumps[i] - jumps[i - 1], 5, 0.6) << "jump " << i;
}

// ---- over sloped ground ------------------------------------------------------------------------------------------

class SlopeTest : public ScriptMotionTest {
 protected:
  SlopeTest() {
    driver_.SetWorldInt("Demo", "Park", AW_WORLD_BUILD_NUMBER, 39);
    driver_.SetWorldFloat("Demo", "Park", AW_WORLD_TERRAIN_OFFSET, 1.5f);
    // Flat at 1 m, then from cell 30 north a rise of half a metre every 10 m.
    driver_.SetTerrain("Demo", "Park", -64, -64, 128, 94, 100, 1);
    // The flat block covers rows -64 to 29, so this loop joins it without a gap. Row 35 lies at
    // 100 + 5 * 50 = 350 units and row 50 at 1100.
    for (int z = 30; z < 64; ++z) driver_.SetTerrain("Demo", "Park", -64, z, 128, 1, 100 + (z - 30) * 50, 1);
  }
  void StartOnSlope(const std::string& location) {
    Start(location);
    // The ground has to be known before a script starts, or the first ticks would have no height
    // to be checked against. The flag is set anew on each try because the call takes it by
    // reference; 150 is the world's offset of 1.5 in units.
    ASSERT_GE(RunUntil(
                  [&] {
                    bool known = true;
                    guide_->Terrainer->MaxGroundHeight(Place(), 150, known, 0);
                    return known && !guide_->Terrainer->IsBusy();
                  },
                  60),
              0);
  }
  // The ground under the guide, the world's offset added.
  double Ground() {
    bool known = true;
    const double ground = guide_->Terrainer->MaxGroundHeight(Place(), guide_->GetTerrainOffsetInt(), known, 0);
    EXPECT_TRUE(known);
    return ground;
  }
};

TEST_F(SlopeTest, ToOnTheGroundKeepsTheBotOnTheGroundPlusTheOffsetEveryTick) {
  StartOnSlope("35n 5w 0a 0");
  // With both limits at 0 the bot has no room above or below the ground, so each tick can ask for
  // exact equality.
  RunScript({"ToTerSensing on", "ToTerMaxAlt 0", "ToTerMinAlt 0", "To 50n 5w 0a", "Say there", "Wait 3600", "End"});
  std::set<int> altitudes;
  // The way from 35n to 50n is 15000 units, about 419 steps of 35.84. The limit of 2000 ticks only
  // ends a run that does not arrive.
  for (int tick = 0; tick < 2000 && Said().empty(); ++tick) {
    Round();
    ASSERT_EQ(Place().GetAltitudeFloat(), Ground()) << "tick " << tick;
    // The simulator has to hold the same height in the same tick, not one tick later.
    ASSERT_EQ(Seen().y, Place().GetAltitude()) << "tick " << tick;
    altitudes.insert(Place().GetAltitude());
  }
  EXPECT_THAT(Said(), ElementsAre("there"));
  EXPECT_GT(altitudes.size(), 20u) << "it climbed the slope";
  EXPECT_EQ(Place().GetNS(), 50000);
}

TEST_F(SlopeTest, WithAMaximumBelowTheMinimumOnlyTheMinimumHolds) {
  // From below the ground: lifted to at least 5 m above it, never capped at 2 m.
  StartOnSlope("35n 5w 0a 0");
  RunScript({"ToTerSensing on", "ToTerMaxAlt 2", "ToTerMinAlt 5", "To 50n 5w 0a", "Say there", "Wait 3600", "End"});
  for (int tick = 0; tick < 2000 && Said().empty(); ++tick) {
    Round();
    // Five metres are 500 units. Under way the bot may be up to 20 units higher than that; on
    // arrival the height has to be exact.
    ASSERT_GE(Place().GetAltitudeFloat(), Ground() + 500) << "tick " << tick;
    ASSERT_LT(Place().GetAltitudeFloat(), Ground() + 520) << "tick " << tick;
  }
  EXPECT_THAT(Said(), ElementsAre("there"));
  EXPECT_EQ(Place().GetAltitudeFloat(), Ground() + 500);
}

TEST_F(SlopeTest, WithAMaximumBelowTheMinimumAHighBotIsNotPulledDown) {
  StartOnSlope("35n 5w 30a 0");
  RunScript({"ToTerSensing on", "ToTerMaxAlt 2", "ToTerMinAlt 5", "To 50n 5w 30a", "Say there", "Wait 3600", "End"});
  for (int tick = 0; tick < 2000 && Said().empty(); ++tick) {
    Round();
    // 30a is 3000 units. The highest ground on the way is 1100 + 150 = 1250, so the minimum asks
    // for no more than 1750 and does not lift the bot. A maximum of 2 m, if it were applied, would
    // pull it down to 1450 there.
    ASSERT_EQ(Place().GetAltitude(), 3000) << "tick " << tick;
  }
  EXPECT_THAT(Said(), ElementsAre("there"));
}

}  // namespace
}  // namespace script_motion_test
}  // namespace qv
