// The bot's motion without a universe: the gesture sequence, the steps of
// wandering, following, walking and the blimp, places typed in the bot's
// language, travel of this and other crew bots, the crew's searches and the
// browser chase's decisions. Ticks are stepped by hand on the manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/geometry.h"
#include "core/location.h"
#include "core/random.h"
#include "core/universe_profiles.h"
#include "dialogue/dialect_pool.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/browser_collection.h"
#include "people/motion_state.h"
#include "people/owner_register.h"
#include "platform/desktop/window_enumeration.h"
#include "support/temp_dir.h"
#include "allocation_count.h"

namespace qv {
namespace motion_steps_test {
namespace {

using ::testing::ElementsAre;

// The compass letters are capitals here, which tells a place rewritten in the bot's language
// ("12.500N") from the small letters that FormatCoords gives.
const char* const kDialect =
    "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=Test\r\nAwN=N\r\nAwS=S\r\nAwW=W\r\nAwE=E\r\n"
    "DEPARTUREWHISPER=Bye {p}\r\n";

// Gives each test one bot, the guide, already in world Park of universe Demo, with no connection
// behind it. A test sets the bot's state, calls Tick to move the clock and then calls the Step
// method it is about; nothing moves by itself.
class MotionTest : public ::testing::Test {
 protected:
  // The scope puts the manual clock in place before the central and the bots are made, so they
  // start on the fixed time. Settings and world files go to the temporary folder.
  MotionTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(10, 512) {
    central_.SetPreferencesPath(dir_.File("prefs") + "/");
    central_.SetWorldPath(dir_.File("worlds") + "/");
    std::string title;
    EXPECT_TRUE(pool_.LoadDialect(dir_.Write("Chat/test.txt", kDialect), title));
    guide_ = MakeBot(0, "Guide", "Park");
    // A tick already ran, so the next one has a length.
    Tick(0);
  }

  // Sets by hand the state a login and a world entry would leave. Other bots find this one through
  // the shared central, with no further registration in the tests. The slot keeps instance and
  // session numbers apart, and citizen 1001, Olivia, is the owner of each bot made here.
  std::unique_ptr<TqvRoBot> MakeBot(int slot, const std::string& name, const std::string& world) {
    auto bot = std::make_unique<TqvRoBot>(slot, nullptr, &central_, &pool_);
    bot->SetBotName(name);
    bot->SetUniverseName("Demo");
    bot->Owners->SetOwner(1001, "", "Olivia", "Demo");
    bot->TargetState->SetWorld(world);
    bot->TargetState->SetLevel(4);
    bot->SdkInstance = 100 + slot;
    bot->SessionNumber = 900 + slot;
    bot->SetLoggedIn(true);
    bot->SetInWorld(true);
    bot->SetVisible(true);
    bot->LoggedInUniverse = "Demo";
    bot->CurrentWorld = world;
    bot->WorldAttributes.SetText("BuildNumber=80\n");
    return bot;
  }

  // The clock moves on by ms and the bot's tick starts.
  void Tick(int ms, TqvRoBot* bot = nullptr) {
    // Only the times change here; the caller runs the step itself. A step covers the span between
    // the two tick starts, so speed 100 with Tick(512) moves about 51 units. Without a bot the
    // guide is meant.
    clock_.AdvanceMs(ms);
    TqvRoBot& b = bot ? *bot : *guide_;
    b.PreviousTickStart = b.TickStart;
    b.TickStart = LocalNow();
  }

  // The person appears in the bot's own current world. Yaw is in tenths of a degree, north 0 and
  // west 900; WE grows to the west, and 100 units are a metre.
  TqvAvatar* Arrive(TqvRoBot& bot, int session, const std::string& name, int citizen, int ns, int we, int yaw = 0,
                    int altitude = 0) {
    int previous = 0;
    return bot.Avatars->AddArrival(session, citizen, citizen, 0, 500, ns, we, altitude, yaw, 0, 1, 0, name,
                                   bot.CurrentWorld, "Demo", 0, true, false, previous);
  }

  // The guide follows the person (kind, facing mode) with the given settings.
  void Follow(const TqvAvatar& person, int kind, int facing, int distance, int angle, int step) {
    // Person, settings and destination are in place before mode 2 is set and following resumes.
    // The assertion at the end leaves only this helper, so a failed resume does not stop the
    // calling test by itself.
    TqvRoBot& b = *guide_;
    b.FollowMotion->Person().CopyFrom(&person);
    b.FollowMotion->SetFollowKind(kind);
    b.FollowMotion->SetFacingMode(facing);
    b.FollowMotion->SetDistance(distance);
    b.FollowMotion->SetAngle(angle);
    b.FollowMotion->SetStep(step);
    b.MotionDestination->SetPositionYaw(person.GetNS(), person.GetWE(), person.GetAltitude(), person.GetYaw());
    b.SetMotionMode(2);
    ASSERT_TRUE(b.ResumeFollowing());
  }

  // The order of these members matters: the scope refers to the clock, and the guide, declared
  // last, is destroyed first, while the pool and the central it points to still exist.
  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  TqvDialectPool pool_;
  TqvBotCentral central_;
  std::unique_ptr<TqvRoBot> guide_;
};

// ---- gesture sequences ------------------------------------------------------------------------------

TEST_F(MotionTest, AGestureSequenceShowsEachGestureForItsSecondsAndEndsAtGestureZero) {
  TqvRoBot& b = *guide_;
  b.SetGestureSequence("5 3, 7 2, 0");
  std::vector<int> shown;
  // Fourteen half-second ticks reach 6.5 seconds. Gesture 5 starts at 0 s, 7 at 3 s and 0 at 5 s,
  // which empties the sequence; the ticks left show that nothing follows.
  for (int i = 0; i < 14; ++i) {
    // Cleared before each step, so a gesture is listed when it starts and not for as long as it
    // lasts.
    b.GestureChanged = false;
    b.StepGestureSequence();
    if (b.GestureChanged) shown.push_back(b.Gesture);
    Tick(500);
  }
  EXPECT_THAT(shown, ElementsAre(5, 7, 0));
  EXPECT_TRUE(b.Motion->GestureNumbers.empty());

  // Without the closing 0 it cycles; a word that is no number counts as 0.
  b.SetGestureSequence("4 1, 6 1");
  shown.clear();
  for (int i = 0; i < 5; ++i) {
    b.StepGestureSequence();
    shown.push_back(b.Gesture);
    Tick(1000);
  }
  EXPECT_THAT(shown, ElementsAre(4, 6, 4, 6, 4));
  b.SetGestureSequence("3 1, x 1, 8 1");
  EXPECT_THAT(b.Motion->GestureNumbers, ElementsAre(3, 0, 8));
  EXPECT_THAT(b.Motion->GestureSeconds, ElementsAre(1, 1, 1));
}

TEST_F(MotionTest, AnOverlongGestureSequenceIsCutAndReported) {
  std::vector<std::string> notes;
  guide_->SetOnBotMessage([&](int, const std::string&, int, const std::string& text, const std::string&, int,
                              TDateTime) { notes.push_back(text); });
  std::string text;
  // The comma after the last pair adds no pair of its own: the report says 1500.
  for (int i = 0; i < 1500; ++i) text += "1 1,";
  guide_->SetGestureSequence(text);
  EXPECT_EQ(guide_->Motion->GestureNumbers.size(), 1000u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "Guide: a gesture sequence of 1500 pairs was cut to its first 1000");
  // The callback holds a reference to the local notes, and the guide outlives this test body, so
  // it is taken off before they go.
  guide_->SetOnBotMessage(nullptr);
}


// Past the cap the pairs are only counted: a settings value or a link line of
// millions of pairs costs no more than one of a few thousand.
TEST_F(MotionTest, PairsPastTheCapAreCountedNotKept) {
  std::vector<std::string> notes;
  guide_->SetOnBotMessage([&](int, const std::string&, int, const std::string& text, const std::string&, int,
                              TDateTime) { notes.push_back(text); });
  // Pairs too long for a string's own room, so each one kept is an allocation.
  const std::string pair = "1                    1, ";
  auto allocationsFor = [&](int pairs) {
    std::string text;
    for (int i = 0; i < pairs; ++i) text += pair;
    // Counting starts once the text is built, so only the allocations of SetGestureSequence are
    // compared.
    AllocationCount count;
    guide_->SetGestureSequence(text);
    return count.Count();
  };
  // Both texts are past the cap and keep 1000 pairs each, so their costs may differ only by the
  // small allowance of 8, though one has 198900 pairs more.
  const std::int64_t few = allocationsFor(1100);
  const std::int64_t many = allocationsFor(200000);
  EXPECT_LE(many, few + 8) << "pairs past the cap were copied";
  EXPECT_EQ(guide_->Motion->GestureNumbers.size(), 1000u);
  EXPECT_EQ(guide_->Motion->GestureSeconds.front(), 1);
  // A sequence within the limit ends the run and brings out the count. The 200000 pairs got no
  // line of their own, being the second overlong sequence in a row.
  guide_->SetGestureSequence("5 3");
  EXPECT_THAT(notes, ElementsAre("Guide: a gesture sequence of 1100 pairs was cut to its first 1000",
                                 "Guide: 2 gesture sequences in a row were cut to their first 1000"));
  guide_->SetOnBotMessage(nullptr);
}


// A sender that sets the same overlong sequence again and again (a link peer
// resending its command) is reported once, the repeats counted when a
// sequence within the limit comes; a later overlong one is reported again.
TEST_F(MotionTest, OverlongGestureSequencesInARowAreReportedOnce) {
  std::vector<std::string> notes;
  guide_->SetOnBotMessage([&](int, const std::string&, int, const std::string& text, const std::string&, int,
                              TDateTime) { notes.push_back(text); });
  std::string text;
  for (int i = 0; i < 1200; ++i) text += "2 1,";
  for (int i = 0; i < 50; ++i) guide_->SetGestureSequence(text);
  EXPECT_EQ(guide_->Motion->GestureNumbers.size(), 1000u);
  EXPECT_THAT(notes, ElementsAre("Guide: a gesture sequence of 1200 pairs was cut to its first 1000"));
  // The first short sequence reports the run, its 50 including the one already noted; the second
  // has nothing left to report. After that the overlong text counts as the start of a new run.
  guide_->SetGestureSequence("5 3, 7 2");
  guide_->SetGestureSequence("5 3, 7 2");
  guide_->SetGestureSequence(text);
  EXPECT_THAT(notes, ElementsAre("Guide: a gesture sequence of 1200 pairs was cut to its first 1000",
                                 "Guide: 50 gesture sequences in a row were cut to their first 1000",
                                 "Guide: a gesture sequence of 1200 pairs was cut to its first 1000"));
  guide_->SetOnBotMessage(nullptr);
}

// ---- wandering ------------------------------------------------------------------------------------------

TEST_F(MotionTest, AWandererOutsideTheRadiusTurnsRoughlyBackToTheCentre) {
  TqvRoBot& b = *guide_;
  b.MotionCentre->SetPosition(0, 0, 0);
  b.MotionRadiusH = 1000;
  b.MotionStepH = 100;
  b.MotionWait = 0;
  // Fixed seeds make the random turns repeatable, and eight of them try the limits with different
  // draws.
  for (int seed : {1, 2, 3, 4, 5, 6, 7, 8}) {
    SetRandomSeed(seed);
    b.TargetState->SetPositionYaw(700, 900, 0, 0);  // about 11.4 m out
    // The bearing from the centre to the bot points straight outward and is taken before the step
    // moves the bot. A turn of 180 from it would lead exactly back; the limits allow some 10
    // degrees to each side.
    const double outward = b.MotionCentre->BearingTo(*b.TargetState);
    Tick(512);
    b.StepWander();
    const double turned = NormalizeDegrees(b.TargetState->GetYaw() / 10.0 - outward);
    EXPECT_GE(turned, 169.9) << seed;
    EXPECT_LE(turned, 191.1) << seed;
  }
}

TEST_F(MotionTest, AWandererBelowTheBandClimbsButNotAboveTheCentreInThatStep) {
  TqvRoBot& b = *guide_;
  // The band starts at the centre's altitude and goes up by the radius: 1000 to 1500.
  b.MotionCentre->SetPosition(0, 0, 1000);
  b.MotionRadiusV = 500;
  b.MotionStepV = 100;
  b.MotionWait = 0;
  b.TargetState->SetPosition(0, 0, 600);
  SetRandomSeed(11);
  // The climb of one tick: 512 ms at 100 units a second are 51.2 units. From 600 to 1000 that
  // takes 8 ticks even if no draw lands in the band sooner, so 40 ticks are ample.
  const double q = 512 * 100 / 1000.0;
  int previous = 600;
  for (int i = 0; i < 40; ++i) {
    Tick(512);
    b.StepWander();
    const int height = b.TargetState->GetAltitude();
    if (previous < 1000) {
      EXPECT_GE(height, previous) << i;
      // A draw into the band stays; one still below it climbs by q, up to the band.
      EXPECT_LE(height, std::max(1000.0, previous + q + 1)) << i;
    } else {
      EXPECT_GE(height, 1000) << i;
      EXPECT_LE(height, 1500) << i;
    }
    previous = height;
  }
  EXPECT_GE(previous, 1000) << "it reached the band";
}

TEST_F(MotionTest, AWandererWithAWaitJumpsOncePerWait) {
  TqvRoBot& b = *guide_;
  b.MotionCentre->SetPosition(0, 0, 0);
  // With a wait of 2 seconds, the 10 seconds of the loop hold 5 jumps. Each covers the whole step
  // of 300 units, however short the tick is.
  b.MotionWait = 2;
  b.MotionStepH = 300;
  b.TargetState->SetPosition(0, 0, 0);
  int jumps = 0;
  for (int i = 0; i < 20; ++i) {  // 10 seconds
    const std::int32_t ns = b.TargetState->GetNS(), we = b.TargetState->GetWE();
    Tick(500);
    // The flag is cleared first, so that finding it set means this very step moved the bot.
    b.StateChangeNeeded = false;
    b.StepWander();
    if (b.StateChangeNeeded) {
      ++jumps;
      EXPECT_NEAR(std::hypot(b.TargetState->GetNS() - ns, b.TargetState->GetWE() - we), 300, 1);
    }
  }
  EXPECT_EQ(jumps, 5);
}

// ---- following and joining ----------------------------------------------------------------------------

TEST_F(MotionTest, AFollowerKeepsItsStepAndDistanceThenStops) {
  TqvRoBot& b = *guide_;
  TqvAvatar* ann = Arrive(b, 11, "Ann", 1002, 1000, 0, 900);
  Follow(*ann, 0, 0, 200, 950, 100);
  int steps = 0;
  std::int32_t ns = b.TargetState->GetNS();
  // The limit of 100 steps ends the loop even when the follower never arrives.
  while (b.FollowCatchUp && steps < 100) {
    Tick(512);
    b.StepFollow();
    EXPECT_LE(b.TargetState->GetNS() - ns, 52) << steps;  // 512 ms at 100 units a second, rounded
    ns = b.TargetState->GetNS();
    ++steps;
  }
  EXPECT_FALSE(b.FollowCatchUp);
  // Ann stands at 1000 and the distance is 200, so the walk ends at 800. The angle of 950 does not
  // shift this kind of follow to her side.
  EXPECT_NEAR(b.TargetState->GetNS(), 800, 5);
  EXPECT_EQ(b.TargetState->GetYaw(), 0) << "it faced the way it walked";
  EXPECT_EQ(b.MotionMode, 2) << "following goes on";
  // At 51.2 units a tick, 800 units take about 16 ticks; fewer would mean that it jumped.
  EXPECT_GT(steps, 15);
}

TEST_F(MotionTest, AHurriedJoinerJumpsToItsPlaceBesideThePerson) {
  TqvRoBot& b = *guide_;
  TqvAvatar* ann = Arrive(b, 11, "Ann", 1002, 2000, 0, 0);
  Follow(*ann, 1, 0, 200, 900, 70);
  // Hurry lifts the speed limit: at 70 units a second a tick of 512 ms would cover only about 36
  // units, not the 2000 to Ann.
  b.FollowMotion->SetHurry(1);
  Tick(512);
  b.StepFollow();
  // 2 m to her left (west of her, she faces north).
  EXPECT_EQ(b.TargetState->GetNS(), 2000);
  EXPECT_EQ(b.TargetState->GetWE(), 200);
}

TEST_F(MotionTest, ArrivalTakesTheFacingOfItsModeAndAComeEndsTheFollow) {
  struct Case {
    int facingMode;
    int angle;
    int facing;
    int yaw;  // expected
  };
  // Ann faces 900. In mode 2 the bot takes her yaw, plus the facing at angle 900 (900 + 300 =
  // 1200) and minus it at 2700 (600). Angles 0 and 3600 leave her yaw as it is, and 1800 turns it
  // round to 2700. In mode 1 it looks at her: it stands west of her, so it faces east, 2700.
  const Case cases[] = {
      {2, 900, 300, 1200},  {2, 2700, 300, 600},  {2, 0, 300, 900},   {2, 1800, 1000, 2700},
      {2, 3600, 100, 900},  {1, 900, 0, 2700},
  };
  for (const Case& c : cases) {
    TqvRoBot& b = *guide_;
    // Each row starts with an empty register, so that session 11 arrives anew.
    b.Avatars->Clear();
    TqvAvatar* ann = Arrive(b, 11, "Ann", 1002, 0, 0, 900);
    b.TargetState->SetPositionYaw(0, 100, 0, 0);  // already there
    Follow(*ann, 0, c.facingMode, 100, c.angle, 70);
    b.FollowMotion->SetFacing(c.facing);
    b.WatchTarget->CopyFrom(ann);
    b.Motion->StopOnArrival = true;
    Tick(512);
    b.StepFollow();
    // Resuming opens a time in which the person counts as moving. The bot stands at its place
    // already, but it may not finish until that time is over, hence the 3 seconds below.
    EXPECT_TRUE(b.FollowCatchUp) << "the moving window of a resume has not passed";
    clock_.AdvanceMs(3000);
    Tick(512);
    b.StepFollow();
    EXPECT_FALSE(b.FollowCatchUp);
    EXPECT_EQ(b.TargetState->GetYaw(), c.yaw) << c.facingMode << " " << c.angle << " " << c.facing;
    // StopOnArrival drops the target and the motion mode as well; without it, as in the test of
    // the plain follower, mode 2 goes on.
    EXPECT_FALSE(b.HasFollowTarget()) << "stopped on arrival";
    EXPECT_EQ(b.MotionMode, 0);
    EXPECT_FALSE(b.Motion->FollowMoving);
  }
}

// ---- walking -------------------------------------------------------------------------------------------------

TEST_F(MotionTest, AWalkGoesAtItsSpeedAndEndsOnTheDestination) {
  TqvRoBot& b = *guide_;
  b.TargetState->SetPositionYaw(0, 0, 0, 0);
  b.MotionDestination->SetPositionYaw(0, 1000, 50, 0);
  b.FollowMotion->SetLevel(20);
  b.Motion->WalkSpeed = 200;
  b.SetWalkTerSensing(true);
  b.SetMotionMode(4);
  int ticks = 0;
  while (b.MotionMode == 4 && ticks < 50) {
    Tick(500);
    b.StepWalk();
    ++ticks;
  }
  // Speed 200 over 500 ms is 100 units a tick, so 1000 units take ten ticks, and the eleventh
  // finds the bot there and ends mode 4.
  EXPECT_EQ(ticks, 11) << "ten steps of 1 m, then the arrival";
  EXPECT_EQ(b.TargetState->GetWE(), 1000);
  // The destination's altitude of 50 is raised by the follow level of 20.
  EXPECT_EQ(b.TargetState->GetAltitude(), 70);
  EXPECT_EQ(b.TargetState->GetYaw(), 900) << "it faced west while walking";
  EXPECT_FALSE(b.GetWalkTerSensing());
}

// ---- the blimp ------------------------------------------------------------------------------------------------

TEST_F(MotionTest, ABlimpStartsOnlyOnAValidCourse) {
  TqvRoBot& b = *guide_;
  b.BlimpCentre->SetPositionYaw(0, 0, 500, 0);
  b.SetBlimpRadius1(1000);
  b.SetBlimpRadius2(3000);
  b.SetBlimpStep(100);
  b.StartBlimp();
  // The radii were given the wrong way round; starting puts the larger one first.
  EXPECT_EQ(b.GetBlimpRadius1(), 3000);
  EXPECT_EQ(b.GetBlimpRadius2(), 1000);
  EXPECT_EQ(b.MotionMode, 3);

  // A step of 2000 against a smaller radius of 1000 is refused, and the flight already under way
  // ends too. The second call shows that starting is no switch between on and off.
  b.SetBlimpStep(2000);  // twice the smaller radius
  b.StartBlimp();
  EXPECT_EQ(b.MotionMode, 0);
  b.StartBlimp();
  EXPECT_EQ(b.MotionMode, 0);

  // Outside a world only the keys are released.
  b.SetBlimpStep(100);
  b.SetInWorld(false);
  b.KeyMotion->Press(TqvMotionKey::Forward);
  b.StartBlimp();
  EXPECT_EQ(b.MotionMode, 0);
  EXPECT_FALSE(b.KeyMotion->IsMoving());
}

TEST_F(MotionTest, ABlimpOrbitsNearItsEllipseAtItsSpeed) {
  TqvRoBot& b = *guide_;
  b.BlimpCentre->SetPositionYaw(0, 0, 500, 0);
  b.SetBlimpRadius1(3000);
  b.SetBlimpRadius2(2000);
  b.SetBlimpStep(200);
  b.SetBlimpGuideDistance(500);
  b.TargetState->SetPositionYaw(0, 0, 500, 0);  // starts on the centre
  b.StartBlimp();
  ASSERT_EQ(b.MotionMode, 3);
  double maxOff = 0, minAngle = 360, maxAngle = 0;
  // After 100 ticks for settling, 300 ticks of 102.4 units make 30720 units. The ellipse is about
  // 15900 round, so the bot has time for nearly two laps.
  for (int i = 0; i < 400; ++i) {
    const double ns = b.TargetState->GetNS(), we = b.TargetState->GetWE();
    Tick(512);
    b.StepBlimp();
    // One tick may move 200 * 0.512 = 102.4 units; the rest up to 104 is room for rounding both
    // coordinates.
    EXPECT_LE(std::hypot(b.TargetState->GetNS() - ns, b.TargetState->GetWE() - we), 104) << i;
    if (i < 100) continue;  // settling onto the course
    // On an ellipse the distances to the two foci add up to twice the larger radius, here 6000, so
    // the difference from that sum tells how far the bot is off its course.
    const double sum = b.TargetState->HorizontalDistanceTo(*b.BlimpFocus1) +
                       b.TargetState->HorizontalDistanceTo(*b.BlimpFocus2);
    maxOff = std::max(maxOff, std::fabs(sum - 6000));
    const double angle = b.BlimpCentre->BearingTo(*b.TargetState);
    minAngle = std::min(minAngle, angle);
    maxAngle = std::max(maxAngle, angle);
  }
  EXPECT_LT(maxOff, 100) << "within 1 m of the ellipse";
  EXPECT_LT(minAngle, 30);
  EXPECT_GT(maxAngle, 330) << "it went all the way round";
  EXPECT_EQ(b.TargetState->GetAltitude(), 500);
}

// ---- typed places ------------------------------------------------------------------------------------------------

TEST_F(MotionTest, TypedPlacesReadInTheBotsLetters) {
  struct Case {
    const char* text;
    bool read;
    const char* rewritten;
    int ns, we, altitude, yaw;
    const char* world;
  };
  // A coordinate counts 1000 units, an altitude of 1 counts 100, and yaw is kept in tenths of a
  // degree. South and east are negative: 1.2346s becomes -1235. A bare number is a yaw, so -400
  // turns into 320.0 degrees, and 2x is passed over. Two values for the same axis, or a text with
  // no usable part, are not read.
  const Case cases[] = {
      {"12.5N 3W 2a 90 Alpha", true, "12.500N 3.000W 2.00a 90.0\xB0 Alpha", 12500, 3000, 200, 900, "Alpha"},
      {"1.2346s 0.0006e", true, "1.235S 0.001E 7.00a 45.0\xB0 Home", -1235, -1, 700, 450, "Home"},
      {"-400 2x", true, "1.000N 2.000W 7.00a 320.0\xB0 Home", 1000, 2000, 700, 3200, "Home"},
      {"12.5N 3N", false, "", 0, 0, 0, 0, ""},
      {"Alpha Beta", false, "", 0, 0, 0, 0, ""},
      {"", false, "", 0, 0, 0, 0, ""},
      {"   ", false, "", 0, 0, 0, 0, ""},
      {"5q", false, "", 0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    TqvLocation place;
    // Parts that are not typed keep these values, as the rows that end in Home show.
    place.SetPositionYawWorld(1000, 2000, 700, 450, "Home");
    std::string text = c.text;
    ASSERT_EQ(guide_->ParseLocation(text, place), c.read) << c.text;
    if (!c.read) {
      // A text that is not read leaves both the text and the place as they were.
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(place.FormatCoords(), "1.000n 2.000w 7.00a 45.0\xB0");
      continue;
    }
    EXPECT_EQ(text, c.rewritten);
    EXPECT_EQ(place.GetNS(), c.ns) << c.text;
    EXPECT_EQ(place.GetWE(), c.we) << c.text;
    EXPECT_EQ(place.GetAltitude(), c.altitude) << c.text;
    EXPECT_EQ(place.GetYaw(), c.yaw) << c.text;
    EXPECT_EQ(place.World, c.world) << c.text;
  }
}

// ---- travel -------------------------------------------------------------------------------------------------------

TEST_F(MotionTest, TravelInTheUniverseLeavesTheWorldOnlyForAnotherWorld) {
  TqvRoBot& b = *guide_;
  TqvLocation place;
  place.SetPositionYawWorld(5000, 6000, 0, 900, "Park");
  // The universe name matches whatever its case, and Park is the world the bot is in. So the move
  // only asks for a new state to be applied, due one second later; the clock counts days, hence
  // the factor 86400.
  ASSERT_TRUE(b.TravelTo("demo", &place));
  EXPECT_FALSE(b.ExpelRequest);
  EXPECT_FALSE(b.WorldChangePending);
  EXPECT_TRUE(b.ApplyRequest);
  EXPECT_NEAR((b.ApplyDueTime - VrtNow()) * 86400, 1, 0.001);
  EXPECT_EQ(b.TargetState->GetNS(), 5000);
  EXPECT_EQ(b.TargetState->GetLevel(), 4);

  place.SetWorld("Harbour");
  ASSERT_TRUE(b.TravelTo("Demo", &place));
  EXPECT_TRUE(b.ExpelRequest);
  EXPECT_TRUE(b.WorldChangePending);
  // Another world of the same universe means leaving this world, but the login is kept.
  EXPECT_FALSE(b.DestroyRequest);
  EXPECT_EQ(b.TargetState->World, "Harbour");
  EXPECT_FALSE(b.TravelTo("Demo", nullptr));
}

TEST_F(MotionTest, TravelToAnotherUniverseNeedsALoginThereAndFollowsTheOwnerOver) {
  TqvRoBot& b = *guide_;
  TqvLocation place;
  place.SetPositionYawWorld(0, 0, 0, 0, "Lobby");
  // A value to recognise: the refused journey must leave the universe unchanged, though it has
  // already copied the current place to the fallback.
  b.TargetState->SetNS(777);
  ASSERT_FALSE(b.TravelTo("Elsewhere", &place)) << "no citizen for that universe";
  EXPECT_FALSE(b.DestroyRequest);
  EXPECT_EQ(b.GetUniverseName(), "Demo");
  EXPECT_EQ(b.FallbackState->GetNS(), 777) << "only the fallback was saved";

  TqvUniList list("Crew");
  TqvUni other;
  other.SetName("Elsewhere");
  other.SetHost("else.example");
  other.SetPort(6000);
  other.SetCitizenList("2002,3003");
  list.AddUni(&other);
  central_.Profiles().MergeList(list);
  // The profile names the list that holds Elsewhere, and from there the bot gets host, port and
  // citizens. The first citizen listed, 2002, becomes the owner's number there.
  b.Profile = "Crew";
  TqvAvatar* owner = Arrive(b, 5, "Olivia", 1001, 0, 0);
  b.FollowMotion->Person().CopyFrom(owner);
  int changes = 0;
  b.OnMotionChanged = [&](int) { ++changes; };
  ASSERT_TRUE(b.TravelTo("Elsewhere", &place));
  EXPECT_TRUE(b.DestroyRequest);
  EXPECT_EQ(b.GetUniverseName(), "Elsewhere");
  EXPECT_EQ(b.GetUniverseHost(), "else.example");
  EXPECT_EQ(b.GetUniversePort(), 6000);
  EXPECT_EQ(b.GetOwnerCitizen(), 2002);
  EXPECT_TRUE(b.WorldChangePending);
  // The owner is followed across: his key changes to the citizen and universe he has there, and
  // the number stands in for his name.
  EXPECT_EQ(GetAvatarKey(b.FollowMotion->Person()), "cit2002:*elsewhere");
  EXPECT_EQ(b.FollowMotion->Person().GetName(), "2002");
  EXPECT_GE(changes, 1);
}

TEST_F(MotionTest, ACalledCrewBotComesTwoMetresToTheLeftInThisWorld) {
  auto host = MakeBot(1, "Host", "Harbour");
  TqvRoBot& b = *guide_;
  b.TargetState->SetPositionYaw(1000, 1000, 0, 0);
  // The name is found without regard to brackets or case and is written back as the bot's own.
  std::string name = "[host]";
  ASSERT_TRUE(b.CallCrewBot(name));
  EXPECT_EQ(name, "Host");
  EXPECT_EQ(host->TargetState->World, "Park");
  EXPECT_EQ(host->TargetState->GetNS(), 1000);
  // The guide faces north, so its left is west: 1000 + 200.
  EXPECT_EQ(host->TargetState->GetWE(), 1200);
  EXPECT_TRUE(host->ExpelRequest);
  EXPECT_TRUE(host->ApplyRequest);
  std::string nobody = "Nobody";
  EXPECT_FALSE(b.CallCrewBot(nobody));
}

// ---- the crew's searches and the chases --------------------------------------------------------------------

TEST_F(MotionTest, TheCrewFindsPeopleBotByBot) {
  auto host = MakeBot(1, "Host", "Harbour");
  Arrive(*host, 21, "Annabel", 1002, 100, 200);
  // The beginning of a name is enough. The search writes the full name back into its argument,
  // which is why name is set again before the next search.
  std::string name = "anna", seer;
  const TqvAvatar* found = guide_->FindCrewAvatarByName(name, "", false, seer);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(name, "Annabel");
  EXPECT_EQ(seer, "Host");
  name = "anna";
  EXPECT_EQ(guide_->FindCrewAvatarByName(name, "", true, seer), nullptr);
  int slot = -1;
  EXPECT_NE(guide_->FindCrewAvatarByKey("cit1002:*demo", &slot), nullptr);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(guide_->FindCrewAvatarByKey("cit1003:*demo"), nullptr);
}

TEST_F(MotionTest, ABotChaseNeedsTheCrewBotsProfileInThatUniverse) {
  auto host = MakeBot(1, "Host", "Harbour");
  int slot = -1;
  // Refused at first, as the host has no profile that lists Demo. With the profile, the key must
  // also begin with qvl and carry a citizen from that list, 1001; the other two keys fail on one
  // of these each.
  EXPECT_FALSE(guide_->IsCrewBotInUniverse("[Host]", "qvl1001:[Host]*demo", slot, "Demo"));
  TqvUniList list("Crew");
  TqvUni demo;
  demo.SetName("Demo");
  demo.SetCitizenList("1001");
  list.AddUni(&demo);
  central_.Profiles().MergeList(list);
  host->Profile = "Crew";
  EXPECT_TRUE(guide_->IsCrewBotInUniverse("[Host]", "qvl1001:[Host]*demo", slot, "Demo"));
  EXPECT_EQ(slot, 1);
  EXPECT_FALSE(guide_->IsCrewBotInUniverse("[Host]", "bot1001:[Host]*demo", slot, "Demo"));
  EXPECT_FALSE(guide_->IsCrewBotInUniverse("[Host]", "qvl1002:[Host]*demo", slot, "Demo"));

  // The chase: 3 m in front of the chased bot, facing it, in its world.
  host->TargetState->SetPositionYaw(5000, 0, 0, 0);
  guide_->StartBotChase("Host");
  // One step completes the chase. The host faces north at 5000, so 3 metres in front is 5300, and
  // facing it means looking south, 1800.
  guide_->StepBotChase();
  EXPECT_FALSE(guide_->BotChaseOn);
  EXPECT_EQ(guide_->TargetState->World, "Harbour");
  EXPECT_EQ(guide_->TargetState->GetNS(), 5300);
  EXPECT_EQ(guide_->TargetState->GetYaw(), 1800);
  EXPECT_EQ(GetAvatarKey(guide_->FollowMotion->Person()), GetAvatarKey(*host->GetOwnAvatar()));
}

// Windows the desktop double shows.
class FakeWindows : public TWindowEnumerator {
 public:
  std::vector<TDesktopWindow> TopLevelWindows() const override { return windows; }
  std::vector<TDesktopWindow> windows;
};

// Adds a browser folder on disk and a list of windows that the test controls. A chase reads the
// owner's world and place from a window caption: the title before the dash tells the universe, and
// the world title file turns "The Park" into the world Park.
class BrowserChaseTest : public MotionTest {
 protected:
  BrowserChaseTest() {
    dir_.Write("Browser/AWORLD.INI", "[Settings]\r\n");
    // Message 46 is the pattern that the captions in these tests follow: title, world, place and
    // direction.
    dir_.Write("Browser/Messages/Default.awm", "45\tGround Zero\r\n46\t%s - %s at %s facing %s\r\n163\tActive Worlds\r\n");
    TqvBrowserCollection& browsers = central_.Browsers();
    browsers.SetProgramPath(dir_.Path());
    browsers.AddBrowserFolder("Browser");
    browsers.LoadBrowserTitles(dir_.Write("BrowserTitles.txt", "Demo,Active Worlds\r\n"));
    browsers.SetWindowEnumerator(&windows_);
    dir_.Write("worlds/Demo/_World_Title.wti", "[The Park]\r\nName=Park\r\n[Harbour]\r\nName=Harbour\r\n");
    owner_ = Arrive(*guide_, 5, "Olivia", 1001, 0, 0);
    guide_->FollowMotion->Person().CopyFrom(owner_);
  }
  // Replaces the whole list, so one browser window is open at a time.
  void Show(const std::string& caption) { windows_.windows = {{"Alphaworld", caption}}; }

  FakeWindows windows_;
  TqvAvatar* owner_ = nullptr;
};

TEST_F(BrowserChaseTest, OnlyTheMainOwnerIsChasedAndTheWorldEnteredLastOnlySlowsThePolls) {
  TqvRoBot& b = *guide_;
  // Ann is citizen 1002, while the bot's owner is 1001, so following her starts no chase.
  TqvAvatar* ann = Arrive(b, 11, "Ann", 1002, 0, 0);
  b.FollowMotion->Person().CopyFrom(ann);
  b.StartBrowserChase();
  EXPECT_FALSE(b.BrowserChaseOn);

  b.FollowMotion->Person().CopyFrom(owner_);
  b.StartBrowserChase();
  ASSERT_TRUE(b.BrowserChaseOn);
  Show("Active Worlds - Harbour at 1N 1W facing N");
  // The world is compared without regard to case; as the bot entered it last, the chase stays on
  // but does not move the bot.
  b.Motion->LastEnteredWorld = "harbour";
  EXPECT_FALSE(b.StepBrowserChase());
  EXPECT_EQ(b.Motion->ChasePollInterval, 10);
  EXPECT_FALSE(b.StepBrowserChase()) << "polled again only after the interval";

  // An unmapped world title: 10 s too, nothing else.
  clock_.AdvanceMs(10000);
  Show("Active Worlds - Nowhere at 1N 1W facing N");
  EXPECT_FALSE(b.StepBrowserChase());
  EXPECT_FALSE(b.ExpelRequest);

  // Another world: there, 12 m in front of the owner, facing him.
  clock_.AdvanceMs(10000);
  Show("Active Worlds - Harbour at 10N 20W facing W");
  // Cleared, because otherwise Harbour would again count as the world entered last and the bot
  // would stay where it is.
  b.Motion->LastEnteredWorld.clear();
  EXPECT_TRUE(b.StepBrowserChase());
  EXPECT_TRUE(b.ExpelRequest);
  EXPECT_EQ(b.TargetState->World, "Harbour");
  EXPECT_EQ(b.TargetState->GetNS(), 10000);
  // The owner is at 20W facing west, so 12 metres in front of him is 20000 + 1200, and looking
  // back at him means facing east, 2700.
  EXPECT_EQ(b.TargetState->GetWE(), 21200);
  EXPECT_EQ(b.TargetState->GetYaw(), 2700);
  EXPECT_EQ(b.Motion->ChasePollInterval, 30);
}

TEST_F(BrowserChaseTest, ABrowserJoinTurnsIntoAJoinOfThePersonWhoAsked) {
  TqvRoBot& b = *guide_;
  b.ChasePerson->SetName("Ann");
  b.ChasePerson->SetCitizen(1002);
  b.ChasePerson->SetUniverse("Demo");
  b.ToAtDistance = 300;
  b.StartBrowserJoin("Harbour");
  ASSERT_TRUE(b.BrowserJoinOn);
  // The browser is still in another world than the one asked for, so the join waits, and the clock
  // must pass the poll interval before the next look.
  Show("Active Worlds - The Park at 1N 1W facing N");
  EXPECT_FALSE(b.StepBrowserChase());
  clock_.AdvanceMs(10000);
  Show("Active Worlds - Harbour at 1N 1W facing N");
  EXPECT_TRUE(b.StepBrowserChase());
  EXPECT_FALSE(b.BrowserJoinOn);
  EXPECT_FALSE(b.HasChaseTarget());
  // Once the browser shows Harbour, the person who asked becomes the one followed, and the chase
  // target is cleared. The distance comes from ToAtDistance, set above.
  EXPECT_EQ(GetAvatarKey(b.FollowMotion->Person()), "cit1002:*demo");
  EXPECT_EQ(b.MotionMode, 2);
  EXPECT_EQ(b.FollowMotion->GetFollowKind(), 1);
  EXPECT_EQ(b.FollowMotion->GetFacingMode(), 2);
  EXPECT_EQ(b.FollowMotion->GetDistance(), 300);
  EXPECT_FALSE(b.BrowserChaseOn) << "Ann is not the main owner";
}

}  // namespace
}  // namespace motion_steps_test
}  // namespace qv
