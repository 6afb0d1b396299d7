// Motion end to end on the simulated universe with the manual clock (512 ms
// ticks): wandering, following, stepping by chat, gestures, the blimp, the
// program chase into another world, calling a crew bot and the browser chase's
// height search. Positions are read from the universe after the ticks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/location.h"
#include "core/random.h"
#include "people/browser_collection.h"
#include "people/motion_state.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "platform/desktop/window_enumeration.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"

namespace qv {
namespace motion_test {
namespace {

using ::testing::ElementsAre;

// Each block ties a command to the line that triggers it and to its numbered replies. The tests
// compare these replies word for word, so a changed text here needs the same change in the
// expectations. A trigger ending in {space} takes an argument; "follow me" has none, which is why
// "follow me now" is answered with "?".
const char* kDialogue =
    "[Head]\r\nType=Chat\r\n"
    "[Common]\r\nTITLE=Motion\r\nAwN=n\r\nAwS=s\r\nAwW=w\r\nAwE=e\r\nDEPARTUREWHISPER=Bye {p}.\r\n"
    "[Owner]\r\n"
    "cmd={do_random_there}\r\nhear=random there\r\nsay1=Around {coords}.\r\n"
    "cmd={do_random_here}\r\nhear=random here\r\nsay0=Where are you?\r\nsay1=Around {coords}.\r\n"
    "cmd={do_follow_me}\r\nhear=follow me\r\nsay1=Coming.\r\nsay2=On my way.\r\nsay3=I cannot find you.\r\n"
    "cmd={do_follow_x}\r\nhear=follow person{space}\r\nsay0=Who?\r\nsay1=Following.\r\nsay3=Gone.\r\n"
    "cmd={do_stop_following}\r\nhear=stop following\r\nsay0=I follow nobody.\r\nsay1=Stopped.\r\n"
    "cmd={do_move_front}\r\nhear=move front{space}\r\nsay0=How far?\r\nsay1=Moved {distance} m.\r\n"
    "cmd={do_move_back}\r\nhear=move back{space}\r\nsay0=How far?\r\nsay1=Moved {distance} m.\r\n"
    "cmd={do_corner}\r\nhear=corner\r\nsay1=Cornered.\r\n"
    "cmd={do_set_pitch}\r\nhear=set pitch{space}\r\nsay0=Which pitch?\r\nsay1=Pitch {degree}.\r\n"
    "cmd={do_gesture}\r\nhear=gesture{space}\r\nsay0=Which?\r\nsay1=Gestures {gesture}.\r\n"
    "cmd={do_set_blimp_radius}\r\nhear=set blimp radius{space}\r\nsay0=Which?\r\nsay1=Radius {radius1} m.\r\n"
    "say2=Radii {radius1} m and {radius2} m.\r\n"
    "cmd={do_set_blimp_step}\r\nhear=set blimp step{space}\r\nsay1=Step {step} m.\r\n"
    "cmd={do_blimp_there}\r\nhear=orbit here\r\nsay1=Orbiting {coords}.\r\n"
    "cmd={do_call}\r\nhear=call{space}\r\nsay0=Who?\r\nsay1=Calling {target_name}.\r\nsay2=Later.\r\n";

// The tests rely on these numbers: the guide starts at 12.345n 6.789w, which the universe shows as
// z 12345 and x 6789, and wanders with a radius of 1000 and a height of 500. Bot1 becomes Bot(0)
// and Bot2 becomes Bot(1). The text ends inside [Bot2], so anything appended lands in that section
// unless it opens its own.
const char* kSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n"
    "[Files]\r\nChatPath=.\\Chat\r\n"
    "[Dialogs]\r\nDefaultDialog=Motion\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nLocation=12.345n 6.789w 0a 0\r\nDialog=Motion\r\nLimitedHear=0\r\n"
    "MotionRadiusH=1000\r\nMotionRadiusV=500\r\nMotionStepH=200\r\nMotionStepV=100\r\nRandomTerrainON=0\r\n"
    "[Bot2]\r\nBotName=Host\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Harbour\r\nLocation=50n 50w 0a 0\r\nDialog=Motion\r\n";

// Windows the desktop double shows.
class FakeWindows : public TWindowEnumerator {
 public:
  std::vector<TDesktopWindow> TopLevelWindows() const override { return windows; }
  // Filled by the test; TopLevelWindows hands out a copy, so a later change here shows at the next
  // call.
  std::vector<TDesktopWindow> windows;
};

class MotionTest : public qvtest::CrewTest {
 protected:
  // Universe, citizens and dialogue are prepared here, before Start builds the module that uses
  // them. The second citizen is needed for the test that follows somebody other than the owner.
  MotionTest() {
    AddDemoUniverse({1001});
    driver_.AddCitizen("Demo", 1002, "Ann", "ann");
    dir_.Write("Chat/dialog0.txt", kDialogue);
  }
  // The window double is a local of the test body and is already gone when the fixture is
  // destroyed, so the pointer to it is cleared before the base class destructor runs. The guide is
  // null if the test never got as far as fetching it in Start.
  ~MotionTest() override {
    if (guide_ != nullptr) guide_->Facilities->Browsers().SetWindowEnumerator(nullptr);
  }

  // Brings both bots into their worlds and must come before anything that uses guide_ or host_.
  // The return type is void because the ASSERT macros need it.
  void Start(const std::string& extra = "") {
    MakeModule(kSettings + extra);
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    host_ = Module().Bot(1);
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && host_->IsVisible(); }, 30), 0);
    RunFor(4);  // the speech hold-off after the entry has run down
  }

  // Puts a visitor into a world and returns the session that later Say, Move and Leave calls need.
  // Positions are in centimetres with x counting west and z north, and yaw is in tenths of a
  // degree: 0 faces north, 900 west.
  int Enter(const std::string& name, int citizen, const std::string& world, int x, int z, int yaw = 0) {
    sim::VisitorPlan v;
    v.name = name;
    v.kind = sim::VisitorKind::Citizen;
    v.citizen = citizen;
    v.privilege = citizen;
    v.x = x;
    v.z = z;
    v.yaw = yaw;
    sim::EnterResult entered = driver_.Enter("Demo", world, v);
    EXPECT_EQ(entered.rc, 0) << name;
    return entered.session;
  }

  // What a bot did in a world since mark: "SAY text", "WHISPER target: text", "ENTER", "LEAVE".
  std::vector<std::string> Did(const std::string& bot, const std::string& world, size_t mark = 0) const {
    std::vector<std::string> out;
    std::vector<sim::TranscriptEntry> t = driver_.Transcript("Demo", world);
    // The mark is an index into this world's transcript, so a mark taken in one world means
    // nothing in another.
    for (size_t i = mark; i < t.size(); ++i) {
      const sim::TranscriptEntry& e = t[i];
      // Bots stand in the transcript with their name in brackets, "[Guide]" for Guide; visitors
      // and the other bot are skipped.
      if (e.actor != "[" + bot + "]") continue;
      switch (e.kind) {
        case sim::TranscriptKind::Say: out.push_back("SAY " + e.text); break;
        case sim::TranscriptKind::Whisper: out.push_back("WHISPER " + e.target + ": " + e.text); break;
        case sim::TranscriptKind::Enter: out.push_back("ENTER"); break;
        case sim::TranscriptKind::Leave: out.push_back("LEAVE"); break;
        // Other kinds of entry are dropped, so that exact ElementsAre lists don't depend on them.
        default: break;
      }
    }
    return out;
  }
  // Only the entries and exits.
  std::vector<std::string> Moves(const std::string& bot, const std::string& world, size_t mark) const {
    std::vector<std::string> out;
    for (const std::string& e : Did(bot, world, mark))
      if (e == "ENTER" || e == "LEAVE") out.push_back(e);
    return out;
  }
  // The current length is the index of the next entry, so Did with this mark returns only what
  // comes afterwards.
  size_t Mark(const std::string& world = "Park") const { return driver_.Transcript("Demo", world).size(); }

  // The owner says the line to the guide; what the guide said in the next two seconds.
  std::vector<std::string> Says(int session, const std::string& text) {
    // Taken before the line is spoken, so that no reply can be missed. Both the mark and the
    // result are for the Park, so this works only while the guide is there.
    const size_t mark = Mark();
    driver_.Say(session, "Guide, " + text);
    RunFor(2);
    return Did("Guide", "Park", mark);
  }

  // The guide as the universe sees it.
  sim::InstanceState Seen(const TqvRoBot* bot = nullptr) const {
    // The instance is looked up at every call, so this also works after the guide has entered
    // another world.
    return driver_.Instance((bot ? bot : guide_)->SdkInstance);
  }
  std::string SeenCoords(const TqvRoBot* bot = nullptr) const {
    const sim::InstanceState s = Seen(bot);
    TqvLocation place;
    // The universe's z is north-south and its x west-east, hence the swapped order: z 12345 and x
    // 6789 read as 12.345n 6.789w, and a negative z reads as south. Tilt is left out and has to be
    // checked through Seen.
    place.SetPositionRotations(s.z, s.x, s.y, s.yaw, 0, 0);
    return place.FormatCoords();
  }

  // Both bots come from the module and stay null until Start has run.
  TqvRoBot* guide_ = nullptr;
  TqvRoBot* host_ = nullptr;
};

// ---- wandering -------------------------------------------------------------------------------------------

class WanderTest : public MotionTest, public ::testing::WithParamInterface<int> {};

TEST_P(WanderTest, ARandomMoveStaysWithinItsRadiusAndItsHeightBand) {
  // Seeded before the module starts, so that a failing seed can be run again with the same random
  // numbers.
  SetRandomSeed(GetParam());
  Start();
  const int owner = Enter("DemoOwner", 1001, "Park", 6000, 12000);
  RunFor(2);
  ASSERT_THAT(Says(owner, "random there"), ElementsAre("SAY Around 12.345n 6.789w 0.00a 0.0\xB0."));
  // The place where the guide stood when it was told to wander, as its reply gives it.
  const double centreNS = 12345, centreWE = 6789, centreAltitude = 0;
  double farthest = 0, highest = 0;
  for (int tick = 0; tick < 1000; ++tick) {
    Round();
    // The way covered in one tick at 200 units a second: 102.4 for 512 ms. The guide may overshoot
    // the radius by one such step, which makes the limit below 1103.4.
    const double step = guide_->GetTickElapsedMs() * 200 / 1000.0;
    const sim::InstanceState s = Seen();
    const double away = std::hypot(s.z - centreNS, s.x - centreWE);
    // Positions are whole centimetres: up to one more for the rounding.
    ASSERT_LE(away, 1000 + step + 1) << "tick " << tick;
    // The band reaches upwards only, from the starting height to 500 above it.
    ASSERT_GE(s.y, centreAltitude) << "tick " << tick;
    ASSERT_LE(s.y, centreAltitude + 500) << "tick " << tick;
    farthest = std::max(farthest, away);
    highest = std::max(highest, static_cast<double>(s.y));
  }
  // Without these lower bounds a guide that never moved would pass the loop as well.
  EXPECT_GT(farthest, 900) << "it roamed its whole area";
  EXPECT_GT(highest, 300) << "and its height band";
  EXPECT_EQ(guide_->MotionMode, 1);
}

// Each seed runs as a test of its own.
INSTANTIATE_TEST_SUITE_P(Seeds, WanderTest, ::testing::Values(1, 7, 42, 2026, 987654321));

// ---- following ---------------------------------------------------------------------------------------------

TEST_F(MotionTest, AnOwnerIsFollowedAtTheStepSpeedUntilHeStopsIt) {
  Start();
  const int owner = Enter("DemoOwner", 1001, "Park", 6789, 12345 + 1000);
  RunFor(2);
  EXPECT_THAT(Says(owner, "follow me now"), ElementsAre("SAY ?"));
  EXPECT_EQ(guide_->MotionMode, 0);
  EXPECT_THAT(Says(owner, "follow me"), ElementsAre("SAY Coming."));
  ASSERT_EQ(guide_->MotionMode, 2);
  // He walks 10 m north; the guide catches up at 70 units a second and keeps 2 m away.
  driver_.Move(owner, 6789, 0, 12345 + 2000, 0);
  int previous = Seen().z, ticks = 0;
  // The way is at most 1800 units, 2000 less the 200 kept as distance. At about 35.8 units a tick
  // that takes some 51 ticks, so 200 is reached only if the guide is stuck.
  while (ticks < 200) {
    Round();
    ++ticks;
    const int now = Seen().z;
    // In whole numbers 512 * 70 / 1000 is 35, and one more is allowed for rounding, so 36 units a
    // tick at most.
    EXPECT_LE(now - previous, 512 * 70 / 1000 + 1) << "tick " << ticks;
    previous = now;
    if (!guide_->FollowCatchUp) break;
  }
  EXPECT_LT(ticks, 200);
  const sim::InstanceState s = Seen();
  const double away = std::hypot(s.z - (12345 + 2000), s.x - 6789);
  EXPECT_LE(away, 200 + 5);
  EXPECT_GE(away, 200 - 5);
  EXPECT_EQ(s.yaw, 0) << "it faced the way it went";

  EXPECT_THAT(Says(owner, "stop following"), ElementsAre("SAY Stopped."));
  EXPECT_EQ(guide_->MotionMode, 0);
  // He walks another 20 m away, which would draw the guide along if it were still following.
  driver_.Move(owner, 6789, 0, 12345 + 4000, 0);
  RunFor(5);
  EXPECT_EQ(Seen().z, s.z) << "it stays";
  EXPECT_THAT(Says(owner, "stop following"), ElementsAre("SAY I follow nobody."));
}

// ---- stepping by chat ---------------------------------------------------------------------------------------

TEST_F(MotionTest, StepsTurnsAndCornersReachTheWorld) {
  Start();
  const int owner = Enter("DemoOwner", 1001, "Park", 0, 0);
  RunFor(2);
  EXPECT_EQ(SeenCoords(), "12.345n 6.789w 0.00a 0.0\xB0");
  // 5 m are 500 units or half a coordinate. The guide faces north, so 12.345n becomes 12.845n.
  EXPECT_THAT(Says(owner, "move front 5"), ElementsAre("SAY Moved 5.00 m."));
  EXPECT_EQ(SeenCoords(), "12.845n 6.789w 0.00a 0.0\xB0");
  // Minus 3 m backwards is 3 m forwards, from 12.845n to 13.145n. The reply repeats the signed
  // number, while MoveDistance holds the forward step, 3.
  EXPECT_THAT(Says(owner, "move back -3"), ElementsAre("SAY Moved -3.00 m."));
  EXPECT_EQ(SeenCoords(), "13.145n 6.789w 0.00a 0.0\xB0");
  EXPECT_EQ(guide_->Motion->MoveDistance, 3);
  // Both coordinates go down to a whole cell of 1000 units: 13145 to 13000 and 6789 to 6000.
  EXPECT_THAT(Says(owner, "corner"), ElementsAre("SAY Cornered."));
  EXPECT_EQ(SeenCoords(), "13.000n 6.000w 0.00a 0.0\xB0");
  // Angles above 180 degrees wrap to negative ones, 270 to -90; the universe shows tenths of a
  // degree, so -900.
  EXPECT_THAT(Says(owner, "set pitch 270"), ElementsAre("SAY Pitch -90.0."));
  EXPECT_EQ(Seen().tilt, -900);

  // From 1.500s the corner of the cell is towards the south.
  guide_->TargetState->SetPositionYaw(-1500, 6789, 0, 900);
  // The target was written directly and not by a command, so the flag has to be set for the next
  // round to carry it into the world.
  guide_->StateChangeNeeded = true;
  Round();
  EXPECT_THAT(Says(owner, "corner"), ElementsAre("SAY Cornered."));
  // Rounding goes down and not towards zero: -1500 becomes -2000. The yaw of 900 is turned back to
  // 0 as well.
  EXPECT_EQ(SeenCoords(), "2.000s 6.000w 0.00a 0.0\xB0");
}

// ---- gestures and the blimp -------------------------------------------------------------------------------

TEST_F(MotionTest, AGestureSequenceShowsEachGestureInTurnAndEnds) {
  Start();
  const int owner = Enter("DemoOwner", 1001, "Park", 0, 0);
  RunFor(2);
  // Spoken directly and not through Says, which would let two seconds pass before the loop looks
  // at the first gesture. Each pair is a gesture and its seconds; the last gesture has no
  // duration.
  driver_.Say(owner, "Guide, gesture 5 3, 7 2, 0");
  std::vector<std::pair<double, int>> shown;  // seconds after the line, gesture
  int last = Seen().gesture;
  // 24 ticks are about 12.3 s, well beyond the 5 s of the sequence, so an extra gesture at the end
  // would show up too.
  for (int tick = 0; tick < 24; ++tick) {
    Round();
    const int gesture = Seen().gesture;
    if (gesture != last) shown.push_back({tick * 0.512, gesture});
    last = gesture;
  }
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].second, 5);
  EXPECT_EQ(shown[1].second, 7);
  // A change is seen only at a tick, so the measured time may be off by one tick of 0.512 s.
  EXPECT_NEAR(shown[1].first - shown[0].first, 3, 0.52);
  EXPECT_EQ(shown[2].second, 0);
  EXPECT_NEAR(shown[2].first - shown[1].first, 2, 0.52);
  EXPECT_TRUE(guide_->Motion->GestureNumbers.empty());
}

TEST_F(MotionTest, BlimpRadiiAreExchangedAndATooLongStepKeepsTheBlimpDown) {
  Start();
  const int owner = Enter("DemoOwner", 1001, "Park", 0, 0);
  RunFor(2);
  // The larger radius comes first whatever the order spoken; 50 m and 20 m are stored as 5000 and
  // 2000 units.
  EXPECT_THAT(Says(owner, "set blimp radius 20 50"), ElementsAre("SAY Radii 50.00 m and 20.00 m."));
  EXPECT_EQ(guide_->GetBlimpRadius1(), 5000);
  EXPECT_EQ(guide_->GetBlimpRadius2(), 2000);
  EXPECT_THAT(Says(owner, "set blimp radius 30 10"), ElementsAre("SAY Radii 30.00 m and 10.00 m."));
  EXPECT_THAT(Says(owner, "set blimp step 20"), ElementsAre("SAY Step 20.00 m."));
  const std::string before = SeenCoords();
  // The reply is the same whether or not the blimp takes off, so the test has to look at the mode
  // and the position.
  EXPECT_THAT(Says(owner, "orbit here"), ElementsAre("SAY Orbiting 12.345n 6.789w 0.00a 0.0\xB0."));
  EXPECT_EQ(guide_->MotionMode, 0) << "a step of 20 m would cross the 10 m side";
  RunFor(3);
  EXPECT_EQ(SeenCoords(), before);

  EXPECT_THAT(Says(owner, "set blimp step 1"), ElementsAre("SAY Step 1.00 m."));
  Says(owner, "orbit here");
  EXPECT_EQ(guide_->MotionMode, 3);
  RunFor(3);
  EXPECT_NE(SeenCoords(), before) << "now it flies";
}

// ---- chases and calls -----------------------------------------------------------------------------------------

TEST_F(MotionTest, AFollowedVisitorIsChasedIntoTheWorldWhereACrewBotSeesHim) {
  Start();
  const int owner = Enter("DemoOwner", 1001, "Park", 0, 0);
  int ann = Enter("Ann", 1002, "Park", 6789, 12345 + 500);
  RunFor(2);
  EXPECT_THAT(Says(owner, "follow person Ann"), ElementsAre("SAY Following."));
  ASSERT_EQ(guide_->MotionMode, 2);

  // Ann goes to the Harbour, 10 m north of Host, facing west.
  const size_t parkMark = Mark("Park"), harbourMark = Mark("Harbour");
  // No round runs between leaving and entering, so she already stands in the Harbour, where Host
  // is, when the guide hears that she left.
  driver_.Leave(ann);
  ann = Enter("Ann", 1002, "Harbour", 50000, 51000, 900);
  // The chase starts and succeeds in the tick that hears her leave.
  ASSERT_GE(RunUntil([&] { return guide_->TargetState->World == "Harbour"; }, 5), 0);
  EXPECT_FALSE(guide_->ProgramChaseOn);
  // 5 m from her at 20 degrees off her heading, facing the way from the Park's spot to her.
  TqvLocation spot;
  spot.SetPositionYawWorld(51000, 50000, 0, 900, "Harbour");
  // The expected spot is worked out with the same location class, in metres and degrees; the
  // comparison allows one unit for rounding.
  spot.MoveAlongHeading(5, 20, 0);
  EXPECT_EQ(guide_->TargetState->World, "Harbour");
  EXPECT_NEAR(guide_->TargetState->GetNS(), spot.GetNS(), 1);
  EXPECT_NEAR(guide_->TargetState->GetWE(), spot.GetWE(), 1);

  // Only the target has changed so far. The guide itself still has to leave the Park and enter the
  // Harbour.
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && guide_->CurrentWorld == "Harbour"; }, 30), 0);
  EXPECT_THAT(Moves("Guide", "Park", parkMark), ElementsAre("LEAVE"));
  EXPECT_THAT(Moves("Guide", "Harbour", harbourMark), ElementsAre("ENTER"));
  const sim::InstanceState s = Seen();
  EXPECT_EQ(s.world, "Harbour");
  EXPECT_NEAR(std::hypot(s.z - 51000, s.x - 50000), 500, 2) << "it entered 5 m from her";
  // Following goes on in the new world.
  ASSERT_GE(RunUntil([&] { return guide_->MotionMode == 2 && guide_->FollowCatchUp; }, 10), 0);
}

TEST_F(MotionTest, ACalledCrewBotComesFromItsWorldToTwoMetresFromTheSpeaker) {
  Start();
  const int owner = Enter("DemoOwner", 1001, "Park", 1000, 3000, 900);
  RunFor(2);
  const size_t harbourMark = Mark("Harbour");
  // The name is spoken in lower case and without brackets, and still finds [Host].
  EXPECT_THAT(Says(owner, "call host"), ElementsAre("SAY Calling [Host]."));
  ASSERT_GE(RunUntil([&] { return host_->IsVisible() && host_->CurrentWorld == "Park"; }, 30), 0);
  RunFor(2);
  EXPECT_THAT(Moves("Host", "Harbour", harbourMark), ElementsAre("LEAVE"));
  const sim::InstanceState s = Seen(host_);
  EXPECT_EQ(s.world, "Park");
  // 2 m are 200 units. Only the distance is checked, not the side on which the bot arrives.
  EXPECT_NEAR(std::hypot(s.z - 3000, s.x - 1000), 200, 1);
}

// ---- the browser chase --------------------------------------------------------------------------------------------

TEST_F(MotionTest, NearTheBrowsersSpotTheChaseSearchesTheHeightsThenGoesBack) {
  Start();
  // The owner's browser, showing the Park just north of the guide.
  dir_.Write("Browser/AWORLD.INI", "[Settings]\r\n");
  // Message 46 is the pattern of the window title and 163 the browser's name in it. The title
  // given to the fake window below has to fit both, or the browser's world and place can't be read
  // from it.
  dir_.Write("Browser/Messages/Default.awm", "45\tGround Zero\r\n46\t%s - %s at %s facing %s\r\n163\tActive Worlds\r\n");
  TqvBrowserCollection& browsers = guide_->Facilities->Browsers();
  browsers.AddBrowserFolder(dir_.File("Browser"));
  browsers.LoadBrowserTitles(dir_.Write("BrowserTitles.txt", "Demo,Active Worlds\r\n"));
  FakeWindows windows;
  windows.windows = {{"Alphaworld", "Active Worlds - Park at 12N 7W facing N"}};
  browsers.SetWindowEnumerator(&windows);

  const int owner = Enter("DemoOwner", 1001, "Park", 6789, 12345 + 300);
  RunFor(2);
  ASSERT_THAT(Says(owner, "follow me"), ElementsAre("SAY Coming."));
  // Noted before the owner leaves, because the chase moves the target and has to end here again.
  const std::string start = guide_->TargetState->FormatCoords();
  driver_.Leave(owner);
  ASSERT_GE(RunUntil([&] { return guide_->BrowserChaseOn; }, 5), 0);
  std::vector<int> heights;
  std::uint32_t step = guide_->Motion->ChaseHeightStep;
  ASSERT_GE(RunUntil(
                [&] {
                  if (guide_->Motion->ChaseHeightStep != step) {
                    step = guide_->Motion->ChaseHeightStep;
                    if (step >= 2 && step <= 10) {
                      // This runs the clock inside the condition of RunUntil, so each height has
                      // to last longer than these two seconds for the next step not to be missed.
                      RunFor(2);  // the move is applied a second later
                      heights.push_back(Seen().y);
                    }
                  }
                  return !guide_->BrowserChaseOn;
                },
                400),
            0);
  // Steps 2 to 10 give nine heights in centimetres: the ground first, then each height above and
  // below zero, with 150 m and 300 m tried before 100 m and 200 m.
  EXPECT_THAT(heights, ElementsAre(0, 15000, -15000, 30000, -30000, 10000, -10000, 20000, -20000));
  RunFor(2);
  EXPECT_EQ(guide_->TargetState->FormatCoords(), start) << "back where the chase began";
  // The target alone would not show that the guide really went back, so its place in the universe
  // is compared too.
  EXPECT_EQ(SeenCoords(), start);
}

}  // namespace
}  // namespace motion_test
}  // namespace qv
