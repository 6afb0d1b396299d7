// The motion-mode commands on a bot of its own: the random, blimp and follow
// parameters with their conversions and limits, the script's terrain copies
// and when they reach the bot, the blimp's start, following and joining a
// person, and the watched person.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/exceptions.h"
#include "core/location.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/motion_state.h"
#include "people/owner_register.h"
#include "script/action_script.h"
#include "script/script_values.h"
#include "script_bot.h"

namespace qv {
namespace script_motion_modes_test {
namespace {

using qvtest::ScriptBot;

// Fixture for scripts that change the bot's motion settings. The bot starts outside any world with
// motion mode 0, so tests that need a flight or random movement to start call PutInPark first.
class MotionModesTest : public ::testing::Test {
 protected:
  TqvRoBot& Bot() { return b_.Bot(); }
  TqvActionScript& S() { return b_.Script(); }
  // Runs the lines in one slice, under Suspend.
  void RunSlice(std::vector<std::string> lines) {
    lines.insert(lines.begin(), "Suspend");
    lines.push_back("Do");
    lines.push_back("Wait 3600");
    // The Wait before it holds the script there, so it does not run into End and the checks see
    // the bot while its script is still running.
    lines.push_back("End");
    b_.RunLines(lines);
    b_.Slice();
  }
  // The bot logged in to Demo and visible in Park.
  void PutInPark() {
    Bot().SetUniverseName("Demo");
    Bot().SetLoggedIn(true);
    Bot().SetInWorld(true);
    Bot().SetVisible(true);
    Bot().CurrentWorld = "Park";
    Bot().TargetState->SetWorld("Park");
    Bot().TargetState->SetLevel(BotStateWorldVisible);
  }

  ScriptBot b_;
};

// ---- parameters ---------------------------------------------------------------------------------------------

TEST_F(MotionModesTest, RandomParametersInTheirUnits) {
  // Lengths are given in metres and kept in hundredths, angles in degrees and kept in tenths: 25
  // becomes 2500 and -1.5 degrees becomes -15. Coordinates count 1000 to the unit, so 1n is 1000.
  RunSlice({"RandomHAngle 45", "RandomHShift -1.5", "RandomHStep 2", "RandomHRadius 25", "RandomVHeight 3",
            "RandomVStep 0.5", "RandomWait 4.5", "RandomCentre \"1n 2w 3a 90:Harbour\""});
  const TqvRoBot& bot = Bot();
  EXPECT_EQ(bot.MotionAngleH, 450);
  EXPECT_EQ(bot.MotionAngleShiftH, -15);
  EXPECT_EQ(bot.MotionStepH, 200);
  EXPECT_EQ(bot.MotionRadiusH, 2500);
  EXPECT_EQ(bot.MotionRadiusV, 300);
  EXPECT_EQ(bot.MotionStepV, 50);
  EXPECT_EQ(bot.MotionWait, 4) << "halves to even";
  EXPECT_EQ(bot.MotionCentre->GetNS(), 1000);
  EXPECT_EQ(bot.MotionCentre->GetYaw(), 900);
  EXPECT_TRUE(bot.MotionCentre->World.empty()) << "the world part is ignored";
  // A word that is no number, and a location with a world but no coordinates, leave the earlier
  // values standing.
  RunSlice({"RandomHStep fast", "RandomCenter :Harbour"});
  EXPECT_EQ(bot.MotionStepH, 200);
  EXPECT_EQ(bot.MotionCentre->GetNS(), 1000);
}

TEST_F(MotionModesTest, FollowParametersWithTheirLimitsReachARunningFollowOnly) {
  // Each row changes at most one value of the start set 70, 200, 0, 950, 0. A step of 0.01 would
  // be 1 and is raised to 5; step and distance lose their sign, while the level keeps it. Angles
  // wrap into one turn: -90 becomes 2700, 370 becomes 100, and 359.99 rounds to 3600 and so to 0.
  const struct {
    const char* line;
    int step, distance, level, angle, facing;
  } cases[] = {
      {"JoinStep 0.01", 5, 200, 0, 950, 0},      {"JoinStep -2 9", 200, 200, 0, 950, 0},
      {"JoinStep slow", 70, 200, 0, 950, 0},     {"JoinDistance -3", 70, 300, 0, 950, 0},
      {"JoinLevel -1.5", 70, 200, -150, 950, 0}, {"JoinAngle -90", 70, 200, 0, 2700, 0},
      {"JoinAngle 359.99", 70, 200, 0, 0, 0},    {"JoinFacing 370", 70, 200, 0, 950, 100},
  };
  for (const auto& c : cases) {
    // Mode 2 is a running follow, which must take the new value at once; in mode 0 only the bot's
    // own fields may change.
    for (int mode : {0, 2}) {
      TqvRoBot& bot = Bot();
      bot.ToStepH = 70;
      bot.ToAtDistance = 200;
      bot.ToAtLevel = 0;
      bot.ToAtAngle = 950;
      bot.ToAtFacing = 0;
      // Copies the fields just set into FollowMotion. Without it the copy would still hold the
      // values of the previous row, and the mode 0 checks for 70 and 950 would mean nothing.
      bot.SetupFollowMotion(0, 0, -1);
      bot.SetMotionMode(mode);
      RunSlice({c.line});
      EXPECT_EQ(bot.ToStepH, c.step) << c.line;
      EXPECT_EQ(bot.ToAtDistance, c.distance) << c.line;
      EXPECT_EQ(bot.ToAtLevel, c.level) << c.line;
      EXPECT_EQ(bot.ToAtAngle, c.angle) << c.line;
      EXPECT_EQ(bot.ToAtFacing, c.facing) << c.line;
      const TqvBotMotion& follow = *bot.FollowMotion;
      if (mode == 2) {
        EXPECT_EQ(follow.GetStep(), c.step) << c.line;
        EXPECT_EQ(follow.GetDistance(), c.distance) << c.line;
        EXPECT_EQ(follow.GetLevel(), c.level) << c.line;
        EXPECT_EQ(follow.GetAngle(), c.angle) << c.line;
        EXPECT_EQ(follow.GetFacing(), c.facing) << c.line;
      } else {
        EXPECT_EQ(follow.GetStep(), 70) << c.line << ": not following, the copy stays";
        EXPECT_EQ(follow.GetAngle(), 950) << c.line;
      }
    }
  }
}

TEST_F(MotionModesTest, HurryAndTheFollowTerrainValues) {
  Bot().SetMotionMode(2);
  RunSlice({"JoinHurry", "JoinTerSensing on", "JoinTerMaxAlt 2", "JoinTerMinAlt 0.5"});
  const TqvBotMotion& follow = *Bot().FollowMotion;
  EXPECT_EQ(Bot().JoinHurry, 1);
  EXPECT_TRUE(Bot().ToTerrainOn);
  EXPECT_EQ(Bot().ToTerrainMaxAltitude, 200);
  EXPECT_EQ(Bot().ToTerrainMinAltitude, 50);
  EXPECT_EQ(follow.GetHurry(), 1);
  EXPECT_TRUE(follow.GetTerrainSensing());
  EXPECT_EQ(follow.GetTerrainMaxAlt(), 200);
  EXPECT_EQ(follow.GetTerrainMinAlt(), 50);
  // "perhaps" is neither on nor off, so the sensing switched on by the run before stays on.
  RunSlice({"JoinSlow", "JoinTerSensing perhaps"});
  EXPECT_EQ(Bot().JoinHurry, 0);
  EXPECT_EQ(follow.GetHurry(), 0);
  EXPECT_TRUE(Bot().ToTerrainOn);
}

TEST_F(MotionModesTest, BlimpParametersAreAbsoluteAndAtLeastTheirMinimum) {
  // Values are turned into hundredths, lose their sign and are then raised to a minimum: 1 for the
  // radii and the step, 200 for the guide distance. So -0.001 m rounds to 0 and becomes 1, and a
  // guide distance of 1 m, 100, becomes 200.
  const struct {
    const char* line;
    int radius1, radius2, step, guide;
  } cases[] = {
      {"BlimpRadius1 -2.5", 250, 3000, 100, 500},  {"BlimpRadius2 0", 3000, 1, 100, 500},
      {"BlimpStep 60", 3000, 3000, 6000, 500},     {"BlimpStep -0.001", 3000, 3000, 1, 500},
      {"BlimpGuideDist 1", 3000, 3000, 100, 200},  {"BlimpGuideDist 7.5", 3000, 3000, 100, 750},
      {"BlimpRadius1 wide", 3000, 3000, 100, 500},
  };
  for (const auto& c : cases) {
    // The settings belong to the bot and outlast a script, so they are put back before each row.
    Bot().SetBlimpRadius1(3000);
    Bot().SetBlimpRadius2(3000);
    Bot().SetBlimpStep(100);
    Bot().SetBlimpGuideDistance(500);
    RunSlice({c.line});
    EXPECT_EQ(Bot().GetBlimpRadius1(), c.radius1) << c.line;
    EXPECT_EQ(Bot().GetBlimpRadius2(), c.radius2) << c.line;
    EXPECT_EQ(Bot().GetBlimpStep(), c.step) << c.line;
    EXPECT_EQ(Bot().GetBlimpGuideDistance(), c.guide) << c.line;
  }
  RunSlice({"BlimpClockwise"});
  EXPECT_TRUE(Bot().GetBlimpClockwise());
  RunSlice({"BlimpAntiClockwise"});
  EXPECT_FALSE(Bot().GetBlimpClockwise());

  // 21474836.48 m is 2147483648 hundredths, one more than a 32-bit integer holds. The same number
  // with a minus sign would just fit, but its absolute value does not, so it throws as well.
  for (const char* line : {"BlimpRadius1 1e300", "BlimpRadius2 -1e300", "BlimpRadius2 21474836.48",
                           "BlimpStep -21474836.48", "JoinStep 1e300"}) {
    b_.RunLines({line, "End"});
    EXPECT_THROW(b_.Slice(), Exception) << line << ": the run's fault";
  }
}

// ---- the script's terrain copies ---------------------------------------------------------------------------------

TEST_F(MotionModesTest, RandomTerrainValuesReachTheBotOnlyWhileItMovesAtRandom) {
  PutInPark();
  // The first two values are given in mode 0 and stay in the script's Settings, since RandomMove
  // does not hand them over. It also ends the slice, so RandomTerMinAlt runs in the second one,
  // with mode 1 already on, and goes straight to the bot.
  b_.RunLines({"RandomTerSensing on", "RandomTerMaxAlt 3", "RandomMove", "RandomTerMinAlt 1", "Wait 3600", "End"});
  b_.Slice();
  EXPECT_EQ(Bot().MotionMode, 1);
  EXPECT_FALSE(Bot().GetRandomTerSensing()) << "RandomMove keeps the bot's own values";
  EXPECT_EQ(Bot().GetRandomTerMaxAlt(), 0);
  EXPECT_TRUE(S().Settings.RandomTerSensing);
  b_.Slice();
  EXPECT_EQ(Bot().GetRandomTerMinAlt(), 100) << "given while mode 1 runs";

  // The bot is still in mode 1 from the script before, so this value reaches it without a new
  // RandomMove.
  b_.RunLines({"RandomTerSensing on", "Wait 3600", "End"});
  b_.Slice();
  EXPECT_TRUE(Bot().GetRandomTerSensing());
}

TEST_F(MotionModesTest, BlimpTerrainValuesAreCopiedByBlimpMoveAndForwardedInModeThree) {
  PutInPark();
  // In mode 0 these values stay with the script. A negative cell count is held to 0.
  RunSlice({"BlimpTerSensing on", "BlimpTerMaxAlt 9", "BlimpTerCells -3"});
  EXPECT_EQ(S().Settings.BlimpTerCells, 0);
  EXPECT_FALSE(Bot().GetBlimpTerSensing()) << "not in mode 3";
  EXPECT_EQ(Bot().GetBlimpTerMaxAlt(), 0);

  // Unlike RandomMove, BlimpMove hands the script's terrain values to the bot as it starts the
  // flight. It ends the slice too, so the cell count of 2 arrives only with the next slice.
  b_.RunLines({"BlimpTerSensing on", "BlimpTerMaxAlt 9", "BlimpMove", "BlimpTerCells 2", "Wait 3600", "End"});
  b_.Slice();
  EXPECT_EQ(Bot().MotionMode, 3);
  EXPECT_TRUE(Bot().GetBlimpTerSensing());
  EXPECT_EQ(Bot().GetBlimpTerMaxAlt(), 900);
  EXPECT_EQ(Bot().GetBlimpTerMinAlt(), 5) << "the script's default, 0.05 m";
  // The run before left 0 in the script's settings; that does not carry over into this run.
  EXPECT_EQ(Bot().GetBlimpTerCells(), 3);
  b_.Slice();
  EXPECT_EQ(Bot().GetBlimpTerCells(), 2) << "given while mode 3 runs";
}

// ---- the blimp -------------------------------------------------------------------------------------------------

TEST_F(MotionModesTest, BlimpMoveSwapsTheRadiiAndNeedsAStepBelowTwiceTheSecond) {
  RunSlice({"BlimpRadius1 10", "BlimpRadius2 30", "BlimpMove"});
  EXPECT_EQ(Bot().MotionMode, 0) << "outside a world the flight does not start";

  PutInPark();
  // The smaller radius is given first, so the start has to swap them. The step of 100 is well
  // below twice the second radius, 2000.
  RunSlice({"BlimpRadius1 10", "BlimpRadius2 30", "BlimpStep 1", "BlimpMove"});
  EXPECT_EQ(Bot().MotionMode, 3);
  EXPECT_EQ(Bot().GetBlimpRadius1(), 3000) << "the long semi-axis first";
  EXPECT_EQ(Bot().GetBlimpRadius2(), 1000);

  // The flight of the run above is still on in mode 3 here. Equality is already too much: the step
  // has to be strictly below twice the radius.
  RunSlice({"BlimpRadius1 30", "BlimpRadius2 30", "BlimpStep 60", "BlimpMove"});
  EXPECT_EQ(Bot().MotionMode, 0) << "6000 is not below twice 3000: a running flight stops";
  // Radii and step are still those of the last run, so the same refusal is now met from mode 0.
  RunSlice({"BlimpMove"});
  EXPECT_EQ(Bot().MotionMode, 0) << "nor does one start";
}

// ---- following and the watched person ---------------------------------------------------------------------------

class PersonModesTest : public MotionModesTest {
 protected:
  // Adds one person, Ann, to the bot's register, so that the tests have somebody who is present as
  // well as somebody who is not.
  PersonModesTest() {
    PutInPark();
    Bot().TargetState->SetPositionYaw(0, 0, 0, 0);
    int previous = 0;
    // 10 m north and 10 m west of the bot, facing east.
    ann_ = Bot().Avatars->AddArrival(11, 2002, 2002, 0, 500, 1000, 1000, 0, 2700, 0, 0, 0, "Ann", "Park", "Demo", 0,
                                     true, false, previous);
  }
  // Runs one line with &p set to Ann and &gone to a person with a full identity who is not in the
  // register. %held ends as 1 if the line's test held and its command ran, and as 2 if the Else
  // ran.
  void RunWithAnn(const std::string& line) {
    b_.RunLines({"Var &p, &gone, %held", line, "Else %held = 2", "Do", "Wait 3600", "End"});
    // The variables of the Var line can be found as soon as the lines are loaded, so they are
    // filled in before the slice that uses them.
    S().FindAvatarVar("&p")->Assign(ann_);
    TqvASAvatar& gone = *S().FindAvatarVar("&gone");
    gone.SetName("Bob");
    gone.SetCitizen(3003);
    gone.SetUniverse("Demo");
    b_.Slice();
  }
  TqvAvatar* ann_ = nullptr;
};

TEST_F(PersonModesTest, EachFollowWordStartsItsKindOfFollow) {
  // Kind 1 is the join words and IfGoToPerson, kind 0 the follow words. Words that face the person
  // use facing mode 1 and also watch them. IfGoToPerson has its own angle, 300, and is the one
  // that stops on arrival.
  const struct {
    const char* word;
    int kind, facing, angle;
    bool goTo, watch;
  } cases[] = {
      {"IfJoinPerson", 1, 2, 950, false, false},   {"IfJoinFacePerson", 1, 1, 950, false, true},
      {"IfFollowPerson", 0, 0, 950, false, false}, {"IfFollowFacePerson", 0, 1, 950, false, true},
      {"IfGoToPerson", 1, 1, 300, true, true},
  };
  for (const auto& c : cases) {
    // Every row starts from a random move with JoinCompleteRan set, so that the checks show the
    // word replacing the motion and clearing the flag itself.
    Bot().StopMotion();
    S().JoinCompleteRan = true;
    Bot().SetMotionMode(1);
    RunWithAnn(std::string(c.word) + " &p %held = 1");
    EXPECT_EQ(b_.Num("%held"), 1) << c.word << ": the command behind it ran";
    EXPECT_EQ(Bot().MotionMode, 2) << c.word;
    const TqvBotMotion& follow = *Bot().FollowMotion;
    EXPECT_EQ(follow.GetFollowKind(), c.kind) << c.word;
    EXPECT_EQ(follow.GetFacingMode(), c.facing) << c.word;
    EXPECT_EQ(follow.GetAngle(), c.angle) << c.word;
    EXPECT_EQ(follow.GetStep(), Bot().ToStepH) << c.word;
    EXPECT_EQ(Bot().Motion->StopOnArrival, c.goTo) << c.word;
    EXPECT_TRUE(Bot().IsFollowing(GetAvatarKey(*ann_))) << c.word;
    EXPECT_EQ(Bot().IsWatchTarget(GetAvatarKey(*ann_)), c.watch) << c.word;
    EXPECT_TRUE(Bot().FollowCatchUp) << c.word << ": catching up";
    EXPECT_EQ(Bot().MotionDestination->GetNS(), 1000) << c.word << ": towards where Ann stands";
    EXPECT_FALSE(S().JoinCompleteRan) << c.word;
  }
}

TEST_F(PersonModesTest, APersonWhoIsNotHereFailsTheTestUnlessItIsTheMainOwner) {
  // A running random move makes it visible that a failed test leaves the motion alone.
  Bot().SetMotionMode(1);
  RunWithAnn("IfFollowPerson &gone %held = 1");
  EXPECT_EQ(b_.Num("%held"), 2);
  EXPECT_EQ(Bot().MotionMode, 1) << "nothing changed";
  RunWithAnn("IfFollowPerson Ann %held = 1");
  EXPECT_EQ(b_.Num("%held"), 2) << "not a person variable";

  // The main owner away: the browser chase has nothing to show, so the test fails too, and every motion stops.
  Bot().Owners->SetOwner(3003, "", "Bob", "Demo");
  // Citizen 3003 is now the main owner and also the identity of &gone, which alone changes the
  // outcome from the first case: the motion stops although the test still fails.
  RunWithAnn("IfJoinPerson &gone %held = 1");
  EXPECT_EQ(b_.Num("%held"), 2);
  EXPECT_EQ(Bot().MotionMode, 0);
  EXPECT_FALSE(Bot().BrowserChaseOn);
}

TEST_F(PersonModesTest, LookAtAndAvoidFaceAPresentPersonAtOnce) {
  for (const char* word : {"LookAt", "Avoid"}) {
    // Both words turn the bot, so yaw and flag are reset to show that each word does it by itself.
    Bot().TargetState->SetYaw(0);
    Bot().StateChangeNeeded = false;
    RunWithAnn(std::string(word) + " &p");
    // Ann stands 1000 north and 1000 west, which is 45 degrees from north towards west, or 450 in
    // tenths. Avoid sets the same yaw here; it differs in the watch target's LookAway.
    EXPECT_EQ(Bot().TargetState->GetYaw(), 450) << word << ": north-west";
    EXPECT_TRUE(Bot().StateChangeNeeded) << word;
    EXPECT_EQ(Bot().FollowMotion->GetFacingMode(), 1) << word;
    EXPECT_TRUE(Bot().IsWatchTarget(GetAvatarKey(*ann_))) << word;
    EXPECT_EQ(Bot().WatchTarget->GetLookAway(), std::string(word) == "Avoid") << word;
  }
  RunWithAnn("StopNoticing");
  EXPECT_FALSE(Bot().HasWatchTarget());
  // Yaw 0 makes a turn visible; for a person who is not here there must be none.
  Bot().TargetState->SetYaw(0);
  RunWithAnn("LookAt &gone");
  EXPECT_FALSE(Bot().HasWatchTarget()) << "nobody to look at";
  EXPECT_EQ(Bot().TargetState->GetYaw(), 0);
}

}  // namespace
}  // namespace script_motion_modes_test
}  // namespace qv
