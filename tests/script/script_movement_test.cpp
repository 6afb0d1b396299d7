// The movement commands on a bot outside any world: To's step (length,
// clamps, origin, where the run ends), Walk's start and wait, pausing, the
// terrain words, the queued warps, teleports and avatar changes, and the
// sounds through a recording player.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/exceptions.h"
#include "core/location.h"
#include "core/report.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/chat_output.h"
#include "people/motion_state.h"
#include "people/presence.h"
#include "platform/desktop/sound.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "script/script_values.h"
#include "script_bot.h"

namespace qv {
namespace script_movement_test {
namespace {

using qvtest::ScriptBot;
using ::testing::ElementsAre;

// Fixture with the bot at the origin, facing north. Positions count 1000 to a coordinate unit and
// altitudes 100 to the metre; tests move the bot through Place() and let scripts run slice by
// slice.
class MovementTest : public ::testing::Test {
 protected:
  MovementTest() { Bot().TargetState->SetPositionYaw(0, 0, 0, 0); }

  TqvRoBot& Bot() { return b_.Bot(); }
  TqvActionScript& S() { return b_.Script(); }
  TqvLocation& Place() { return *Bot().TargetState; }
  // The bot's tick took this long since the one before.
  void TickOf(int ms) {
    Bot().TickStart = 45000.5;
    // Tick times are in days, hence the division by the 86,400,000 milliseconds of a day. For 0
    // the previous start is cleared instead, and To then reckons with a tick of no length.
    Bot().PreviousTickStart = ms > 0 ? 45000.5 - ms / 86400000.0 : 0;
  }
  // The lines of the main body run in the last slices, then the line it goes on from.
  std::vector<int> Ran() const { return qvtest::Distinct(b_.Trace); }

  ScriptBot b_;
};

// ---- To ---------------------------------------------------------------------------------------------

TEST_F(MovementTest, ToStepsByTheTicksMillisecondsTimesTheWalkStepAndWaitsOnItsLine) {
  b_.Run({"To 0.100n 0.000w 0.00a", "Say reached", "Wait 3600", "End"});
  TickOf(512);
  // The walk step is 70 units a second, so 512 ms give 35.84. After two ticks 28.32 remain, less
  // than a step, and the third tick stops exactly on 100.
  const double expected[] = {35.84, 71.68, 100, 100};
  for (int tick = 0; tick < 4; ++tick) {
    b_.Trace.clear();
    b_.Slice();
    EXPECT_NEAR(Place().GetNSFloat(), expected[tick], 1e-9) << "tick " << tick;
    // The third tick reaches the target but began too far away, so To still holds its line; the
    // fourth starts on the target and lets the run go on to Say.
    const std::vector<int> ran = tick < 3 ? std::vector<int>{0} : std::vector<int>{0, 1};
    EXPECT_EQ(Ran(), ran) << "tick " << tick;
    EXPECT_EQ(S().GetCurrentLine(), tick < 3 ? 0 : 1) << "the line advances once the start is within 5";
  }
  EXPECT_EQ(Place().GetYaw(), 0) << "it faced its target, north";
  EXPECT_TRUE(Bot().StateChangeNeeded);
}

TEST_F(MovementTest, ToTurnsTowardsItsTargetAndSnapsOntoItWithinFive) {
  // The start is 700 above and 1000 east of the target, so the step has to split between going
  // west and going down.
  Place().SetPositionYaw(0, 0, 700, 0);
  b_.Run({"To 0.000n 1.000w 0.00a", "Wait 3600", "End"});
  TickOf(512);
  b_.Slice();
  EXPECT_EQ(Place().GetYaw(), 900) << "west";
  EXPECT_GT(Place().GetWEFloat(), 0);
  EXPECT_LT(Place().GetAltitudeFloat(), 700) << "a 3-D step";

  // Over the ground the bot is about 3.58 away, within 5, yet 40.5 too high. The height does not
  // hinder the arrival: the snap sets all three coordinates and the line advances.
  Place().SetNSFloat(3.25);
  Place().SetWEFloat(998.5);
  Place().SetAltitudeFloat(40.5);
  b_.Slice();
  EXPECT_EQ(Place().GetNSFloat(), 0);
  EXPECT_EQ(Place().GetWEFloat(), 1000);
  EXPECT_EQ(Place().GetAltitudeFloat(), 0);
  EXPECT_EQ(Place().GetYaw(), 900) << "arriving keeps the heading";
  EXPECT_EQ(S().GetCurrentLine(), 1);
}

TEST_F(MovementTest, AZeroMillisecondTickStillMovesOneUnitButNeverBeyondTheTarget) {
  b_.Run({"To 0.100n 0.000w 0.00a", "Wait 3600", "End"});
  // Without a tick length the step would be 0 and the bot would never get there; a minimum of one
  // unit keeps it moving.
  TickOf(0);
  b_.Slice();
  EXPECT_DOUBLE_EQ(Place().GetNSFloat(), 1);
  // The bot is now a quarter unit short of the target's north and 40 to its west, so the single
  // unit is spent along the slanting line and shortens the distance by exactly 1.
  Place().SetNSFloat(99.75);
  Place().SetWEFloat(40);
  const double before = std::hypot(0.25, 40);
  b_.Slice();
  EXPECT_NEAR(std::hypot(Place().GetNSFloat() - 100, Place().GetWEFloat()), before - 1, 1e-9);
  // This brings the bot within 5 of the target, where it is set onto it rather than moved by a
  // unit.
  Place().SetWEFloat(0.5);
  b_.Slice();
  EXPECT_EQ(Place().GetNSFloat(), 100);
  EXPECT_EQ(Place().GetWEFloat(), 0);
}

TEST_F(MovementTest, TheWalkStepTimesTheMillisecondsDoesNotOverflow) {
  // 2^31 - 1 ms at 21474836.47 m/s would overflow 32 bits many times over.
  b_.Run({"Step 21474836.47", "To 0.000n 100000.000w 0.00a", "Wait 3600", "End"});
  // The product of step and milliseconds is about 4.6e18, far beyond 32 bits. The distance of
  // 100,000,000 then limits the step.
  TickOf(2147483647);
  b_.Slice();
  b_.Slice();
  EXPECT_EQ(S().WalkStep, 2147483647);
  EXPECT_DOUBLE_EQ(Place().GetWEFloat(), 100000000) << "the whole way in one step";
}

TEST_F(MovementTest, ToAddsTheScriptsOriginAndFollowsALocationVariableAfterTheColon) {
  // The origin of 10n is added to what To reads, so "1n" means 11000. The bot is placed there, and
  // the first To is done at once.
  ASSERT_TRUE(b_.Load("origin.txt", {"Var @p", "To 1n 0w 0a", "To @p : 5n 5w, ignored", "Wait 3600", "End"},
                      {"Origin=10n 0w 0a"}));
  ASSERT_TRUE(Bot().StartScript());
  Place().SetPositionYaw(11000, 0, 0, 0);
  TickOf(512);
  b_.Slice();
  EXPECT_EQ(S().WorkLocation.GetNS(), 11000) << "10000 plus 1000: the bot is there";
  EXPECT_EQ(S().GetCurrentLine(), 2);
  // 2000 plus the origin is 12000; from 11000 the bot makes one step of 35.84 towards it.
  S().GetLocationVar("@p")->SetNS(2000);
  b_.Slice();
  EXPECT_EQ(S().WorkLocation.GetNS(), 12000) << "the variable is read, the text after the colon is not";
  EXPECT_EQ(S().WorkLocation.GetWE(), 0);
  EXPECT_NEAR(Place().GetNSFloat(), 11035.84, 1e-9);
  // Moves the target back to 11000 while To is under way. The bot is exactly one step away, so
  // this slice gets it there, and only the next one finds it there at the start and advances.
  S().GetLocationVar("@p")->SetNS(1000);
  b_.Slice();
  EXPECT_EQ(S().GetCurrentLine(), 2) << "each run reads the variable again: the start was 35.84 away";
  b_.Slice();
  EXPECT_EQ(S().GetCurrentLine(), 3);
}

TEST_F(MovementTest, InAnEventRunOrUnderSuspendToMakesOneStepAndEndsTheRun) {
  // Here To cannot hold its line until the bot arrives: it moves once, advances the line and ends
  // the run. In the main body the next slice would go on at Say; in the event the rest of the
  // handler is dropped.
  b_.Run({"Var %after", "OnChatEvent Heard", "Suspend", "To 1n 0w 0a", "Say after", "Wait 3600", "End", "Event Heard",
          "To 1n 0w 0a", "%after = 1", "EndEvent"});
  TickOf(512);
  b_.Slice();
  EXPECT_THAT(Ran(), ElementsAre(0, 1, 2, 3, 4)) << "the run ends at To";
  EXPECT_EQ(S().GetCurrentLine(), 4) << "but the line has advanced";
  EXPECT_NEAR(Place().GetNSFloat(), 35.84, 1e-9);

  b_.Raise(kEventOnChat);
  // The handler's step uses the same 512 ms tick: 35.84 and 35.84 make 71.68.
  EXPECT_NEAR(Place().GetNSFloat(), 71.68, 1e-9) << "one step in the event";
  EXPECT_EQ(b_.Num("%after"), 0) << "the event run ended at To";
}

TEST_F(MovementTest, ToWithALocationThatDoesNotResolveGoesOnInTheSameRun) {
  // Neither To has a usable location. They are passed over without a step and without ending the
  // run, unlike a To that moves.
  b_.Run({"Var $empty", "To $empty", "To : nothing", "Say next", "Wait 3600", "End"});
  b_.Slice();
  EXPECT_THAT(Ran(), ElementsAre(0, 1, 2, 3, 4)) << "the slice ends at Say";
  EXPECT_EQ(Place().GetNS(), 0);
}

TEST_F(MovementTest, ToStopsEveryOtherMotionAndAsksToBeVisible) {
  Bot().SetMotionMode(1);
  b_.Run({"To 1n 0w 0a", "Wait 3600", "End"});
  b_.Slice();
  EXPECT_EQ(Bot().MotionMode, 0);
}

// ---- walks ------------------------------------------------------------------------------------------------

TEST_F(MovementTest, AWalkStartsAdvancesAndEndsTheSliceAndASecondWaitsUntilItHasEnded) {
  b_.Run({"Var @home, $tag", "@home = \"0.100n 0.100w 0.00a\"", "$tag = Arrived", "Suspend", "Walk @home:$tag",
          "Walk 0n 0w 0a:back", "Say walking back", "Wait 3600", "End"});
  // The speed is taken over when the walk starts, which the WalkSpeed check below shows.
  S().WalkStep = 250;
  b_.Slice();
  EXPECT_THAT(Ran(), ElementsAre(0, 1, 2, 3, 4, 5)) << "the slice ends even under Suspend";
  EXPECT_EQ(Bot().MotionMode, 4);
  EXPECT_EQ(Bot().MotionDestination->GetNS(), 100) << "no origin is added";
  EXPECT_EQ(Bot().MotionDestination->GetWE(), 100);
  EXPECT_EQ(Bot().Motion->WalkLabel, "Arrived");
  EXPECT_EQ(Bot().Motion->WalkSpeed, 250);

  // 4 is a walk under way and -4 a paused one. A paused walk has not ended, so the second Walk has
  // to wait for it as well.
  for (int mode : {4, -4}) {
    Bot().SetMotionMode(mode);
    b_.Trace.clear();
    b_.Slice();
    b_.Slice();
    EXPECT_THAT(Ran(), ElementsAre(5)) << "mode " << mode;
    EXPECT_EQ(S().GetCurrentLine(), 5);
  }
  // Setting mode 0 by hand stands for the end of the walk; the waiting Walk then starts in the
  // next slice.
  Bot().SetMotionMode(0);
  b_.Trace.clear();
  b_.Slice();
  EXPECT_THAT(Ran(), ElementsAre(5, 6));
  EXPECT_EQ(Bot().Motion->WalkLabel, "back");
  EXPECT_EQ(S().GetCurrentLine(), 6);
}

TEST_F(MovementTest, AWalkToCoordinatesAndAWorldTakesTheWorldAsItsTag) {
  // "Harbour" could be read as a world of the location, but Walk uses whatever follows the colon
  // as the label.
  b_.Run({"WalkTerSensing on", "WalkTerMaxAlt 2", "WalkTerMinAlt 0.5", "Walk 1n 2w:Harbour", "Wait 3600", "End"});
  b_.Slice();
  EXPECT_EQ(Bot().Motion->WalkLabel, "Harbour");
  EXPECT_EQ(Bot().MotionDestination->GetNS(), 1000);
  EXPECT_EQ(Bot().MotionDestination->GetWE(), 2000);
  EXPECT_TRUE(Bot().GetWalkTerSensing());
  EXPECT_EQ(Bot().GetWalkTerMaxAlt(), 200);
  EXPECT_EQ(Bot().GetWalkTerMinAlt(), 50);
}

TEST_F(MovementTest, AWalkInAnEventRestartsARunningWalkAndTheHandlerGoesOn) {
  // A Walk in a handler neither waits for the running walk nor ends the handler: it replaces
  // target and label at once, and %after shows that the next line still ran.
  b_.Run({"Var %after", "OnChatEvent Heard", "Wait 3600", "End", "Event Heard", "Walk 5n 0w 0a:again", "%after = 1",
          "EndEvent"});
  b_.Slice();
  Bot().SetMotionMode(4);
  Bot().Motion->WalkLabel = "first";
  b_.Raise(kEventOnChat);
  EXPECT_EQ(Bot().Motion->WalkLabel, "again");
  EXPECT_EQ(Bot().MotionDestination->GetNS(), 5000);
  EXPECT_EQ(b_.Num("%after"), 1);
}

TEST_F(MovementTest, PauseAndResumeChangeOnlyTheWalksMode) {
  b_.Run({"PauseWalk", "ResumeWalk", "PauseWalk", "PauseWalk", "ResumeWalk", "Wait 3600", "End"});
  // Row i is the mode before and after line i, one line to a slice. PauseWalk turns 4 into -4 and
  // ResumeWalk turns it back; other modes stay as they are.
  const int before[] = {4, -4, 0, 0, 1};
  const int after[] = {-4, 4, 0, 0, 1};
  for (int i = 0; i < 5; ++i) {
    Bot().SetMotionMode(before[i]);
    Bot().TargetState->SetLevel(BotStateUniverse);
    Bot().TargetState->SetWorld("Park");
    b_.Slice();
    EXPECT_EQ(Bot().MotionMode, after[i]) << "line " << i;
    EXPECT_EQ(Bot().TargetState->GetLevel(), i == 1 || i == 4 ? BotStateWorldVisible : BotStateUniverse)
        << "line " << i;
  }
}

// ---- terrain words ------------------------------------------------------------------------------------

TEST_F(MovementTest, TheTerrainWordsReadOnOffAndMetres) {
  // Heights become hundredths, rounded with halves to even: 0.125 gives 12.5 and so 12, 0.375
  // gives 37.5 and so 38. Negative heights are kept. "maybe" comes after a row that ended with
  // sensing on and still expects it off, because every run starts with fresh settings.
  struct Case {
    const char* line;
    bool sensing;
    int maxAlt, minAlt;
  } cases[] = {
      {"ToTerSensing on", true, 0, 0},     {"ToTerSensing OFF ", false, 0, 0},  {"ToTerSensing $switch", true, 0, 0},
      {"ToTerSensing maybe", false, 0, 0}, {"ToTerMaxAlt 2.5", false, 250, 0},  {"ToTerMaxAlt %height", false, -150, 0},
      {"ToTerMinAlt 0.125", false, 0, 12}, {"ToTerMinAlt 0.375", false, 0, 38}, {"ToTerMinAlt many", false, 0, 0},
  };
  for (const Case& c : cases) {
    b_.Run({"Var $switch=on, %height=-1.5", c.line, "Wait 3600", "End"});
    b_.Slice();
    const TqvScriptSettings& set = S().Settings;
    EXPECT_EQ(set.ToTerSensing, c.sensing) << c.line;
    EXPECT_EQ(set.ToTerMaxAlt, c.maxAlt) << c.line;
    EXPECT_EQ(set.ToTerMinAlt, c.minAlt) << c.line;
  }
  b_.Run({"ToTerMaxAlt 1e300", "Wait 3600", "End"});
  EXPECT_THROW(b_.Slice(), Exception) << "a height that cannot be rounded is the run's fault";
  // 30,000,000 m are 3,000,000,000 hundredths, more than the 2,147,483,647 a 32-bit integer can
  // hold.
  b_.Run({"ToTerMaxAlt 30000000", "Wait 3600", "End"});
  EXPECT_THROW(b_.Slice(), ERangeError) << "nor one beyond 32 bits";
}

// ---- other people -------------------------------------------------------------------------------------

class PeopleMovementTest : public MovementTest {
 protected:
  // Puts Ann into the register with session 11, the number the queued entries below begin with.
  PeopleMovementTest() {
    Bot().SetUniverseName("Demo");
    int previous = 0;
    ann_ = Bot().Avatars->AddArrival(11, 2002, 2002, 0, 500, 0, 0, 0, 0, 0, 0, 0, "Ann", "Park", "Demo", 0, true, false,
                                     previous);
  }
  void RunWithAnn(std::initializer_list<std::string> lines) {
    std::vector<std::string> all = {"Var &p"};
    all.insert(all.end(), lines);
    all.push_back("Wait 3600");
    all.push_back("End");
    b_.RunLines(all);
    // &p must be set between loading the lines and the first slice, since that slice already runs
    // the commands that use it.
    S().FindAvatarVar("&p")->Assign(ann_);
    b_.Slice();
  }
  TqvAvatar* ann_ = nullptr;
};

TEST_F(PeopleMovementTest, AvSetQueuesSessionAvatarGestureAndName) {
  // An entry is session, avatar, gesture and name. Numbers round with halves to even, so 4.5 is 4
  // and 2.5 is 2. A gesture that is missing or unreadable counts as 0, but an avatar number that
  // is unreadable or beyond 32 bits queues nothing.
  const struct {
    const char* line;
    const char* queued;  // nullptr: nothing
  } cases[] = {
      {"AvSet &p 5", "11 5 0 Ann"},       {"AvSet &p 5 2", "11 5 2 Ann"}, {"AvSet &p 5 x", "11 5 0 Ann"},
      {"AvSet &p 4.5 2.5", "11 4 2 Ann"}, {"AvSet &p x 2", nullptr},      {"AvSet &nobody 5", nullptr},
      {"AvSet &p 9999999999", nullptr},
  };
  for (const auto& c : cases) {
    // Entries stay queued from row to row, so the queue is emptied to make the count that of one
    // line.
    Bot().Output->AvatarChangeQueue.Clear();
    RunWithAnn({c.line});
    if (c.queued == nullptr) {
      EXPECT_EQ(Bot().Output->AvatarChangeQueue.Count(), 0) << c.line;
    } else {
      ASSERT_EQ(Bot().Output->AvatarChangeQueue.Count(), 1) << c.line;
      EXPECT_EQ(Bot().Output->AvatarChangeQueue[0], c.queued) << c.line;
    }
  }
}

TEST_F(PeopleMovementTest, TheAvatarChangeQueueIsBoundedAndSaysSoOnce) {
  // Five more than the queue holds: the extra ones are dropped, and together they make a single
  // report.
  for (int i = 0; i < kMaxQueuedOutputs + 5; ++i) Bot().QueueAvatarChange(ann_, 5, 0);
  EXPECT_EQ(Bot().Output->AvatarChangeQueue.Count(), kMaxQueuedOutputs);
  EXPECT_EQ(b_.Errors.size(), 1u);
}

TEST_F(PeopleMovementTest, ATeleportToAWorldNameWithACommaIsReported) {
  // The parts of a queued teleport are separated by commas, so a world name that contains one
  // cannot be stored in an entry.
  RunWithAnn({"AvTeleport &p \"1n:Har,bour\""});
  EXPECT_EQ(Bot().Presence->TeleportQueue.Count(), 0);
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("\"Har,bour\" not queued"), std::string::npos) << b_.Errors[0];
}

// The world name is the script's: shown cut, on one line.
TEST_F(PeopleMovementTest, ATeleportToALongWorldNameWithALineBreakIsReportedInOneShortLine) {
  // "Har,", a line break and 32,768 "x".
  RunWithAnn({"$m = x", "%i = 0", "Label L", "Concat $m $m $m", "Inc %i", "IfInt %i < 15 Goto L",
              "Concat $w \"1n:Har,\" #13 #10 $m", "AvTeleport &p $w"});
  // $m doubles 15 times, and 2 to the power of 15 is 32,768. The script may need several slices
  // for that; the limit of 20 keeps the test from looping forever if %i stops rising.
  for (int i = 0; i < 20 && b_.Num("%i") < 15; ++i) b_.Slice();
  ASSERT_EQ(b_.Text("$w"), "1n:Har,\r\n" + std::string(32768, 'x'));
  EXPECT_EQ(Bot().Presence->TeleportQueue.Count(), 0);
  ASSERT_EQ(b_.Errors.size(), 1u);
  const std::string& line = b_.Errors[0];
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line.substr(0, 200);
  // The name alone has over 32,000 characters, so a line this short proves that it was cut.
  EXPECT_LT(line.size(), 1000u);
  EXPECT_NE(line.find("teleport to world " + QuotedForReport("Har,\r\n" + std::string(32768, 'x')) + " not queued"),
            std::string::npos)
      << line.substr(0, 200);
}

TEST_F(PeopleMovementTest, AvWarpKeepsThePersonsWorldAndAvTeleportTakesTheLocations) {
  // The first two lines are queued. The others have no location, a plain name instead of a person
  // variable, or a comma in the world name.
  RunWithAnn({"AvWarp &p \"1n 2w 3a 90:Harbour\"", "AvTeleport &p \"1n 2w:Harbour\"", "AvTeleport &p", "AvWarp Ann 1n",
              "AvTeleport &p \"1n:Har,bour\""});
  const TqvOList& queue = Bot().Presence->TeleportQueue;
  ASSERT_EQ(queue.Count(), 2);
  // The world part is empty although the text named Harbour, and the closing 1 marks a warp; the
  // teleport below keeps its world and closes with 0. \xB0 is the degree sign as a single byte.
  EXPECT_EQ(queue[0], "11 0 ,,1.000n 2.000w 3.00a 90.0\xB0,1");
  EXPECT_EQ(queue[1], "11 0 ,Harbour,1.000n 2.000w 0.00a 0.0\xB0,0");
}

// ---- sounds ------------------------------------------------------------------------------------------

class SoundTest : public MovementTest {
 protected:
  // The players are shared by the whole program. Both lambdas hold this fixture's address, so the
  // destructor has to put the previous players back before the fixture is gone.
  SoundTest() {
    previousPlayer_ = SetSoundPlayer([this](const std::string& file) { played_.push_back(file); });
    previousBeeper_ = SetBeepPlayer([this] { ++beeps_; });
  }
  ~SoundTest() override {
    SetSoundPlayer(previousPlayer_);
    SetBeepPlayer(previousBeeper_);
  }
  std::vector<std::string> played_;
  int beeps_ = 0;
  TqvSoundPlayer previousPlayer_;
  TqvBeepPlayer previousBeeper_;
};

// The bot's script folder is "base" inside the test's folder; alarm.wav lies beside it.
TEST_F(SoundTest, PlaySoundPlaysAnExistingFileTheScriptMayReachAndBeepBeeps) {
  const qvtest::TempDir& dir = b_.Folder();
  Bot().SetScriptBaseDir(dir.File("base"));
  const std::string chime = dir.Write("base/chime.wav", "RIFF");
  const std::string outside = dir.Write("alarm.wav", "RIFF");
  b_.Central().SetFileAccessRestricted(true);
  // The fourth and fifth line name the same alarm.wav, once by its full path and once by climbing
  // out with "..". The missing file and the PlaySound without a name play nothing in either run.
  const std::vector<std::string> lines = {"Var $sound=chime.wav",
                                          "PlaySound $sound",
                                          "PlaySound missing.wav",
                                          "PlaySound \"" + outside + "\"",
                                          "PlaySound \"$:usbd\\..\\alarm.wav\"",
                                          "PlaySound",
                                          "Beep",
                                          "Wait 3600",
                                          "End"};
  ASSERT_TRUE(b_.Load("base/sounds.txt", lines));
  ASSERT_TRUE(Bot().StartScript());
  b_.Slice();
  EXPECT_THAT(played_, ElementsAre(chime)) << "the files outside the allowed folders make no call";
  EXPECT_EQ(beeps_, 1);

  b_.Central().SetFileAccessRestricted(false);
  ASSERT_TRUE(Bot().StartScript());
  b_.Slice();
  // played_ is not cleared between the runs: the first chime is from the restricted run, the other
  // three from this one.
  EXPECT_THAT(played_, ElementsAre(chime, chime, outside, outside)) << "without the restriction both are played";
  EXPECT_EQ(beeps_, 2);
}

}  // namespace
}  // namespace script_movement_test
}  // namespace qv
