// What the bot's motion tells its script: the end of a walk (with the walk's
// label) and the arrival of a join, and what the script's end and stop do to
// the bot's gesture sequence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/location.h"
#include "people/motion_state.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "script_bot.h"

namespace qv {
namespace script_motion_events_test {
namespace {

using ::testing::ElementsAre;
using qvtest::ScriptBot;

// Both events run the same handler, which copies the event's type into %t and its result into %r
// for the tests to read; the long Wait keeps the script running meanwhile.
const std::vector<std::string> kNoteMotion = {
    "OnWalkCompleteEvent E", "OnJoinCompleteEvent E", "Wait 3600", "End",
    "Event E",               "GetEventType %t",       "GetEventResult %r", "EndEvent"};

class ScriptMotionTest : public ::testing::Test {
 protected:
  ScriptMotionTest() {
    b_.RunLines(kNoteMotion);
    b_.Slice();  // binds the events
    // 99 is a result neither event gives, so a 0 in %r proves that the handler ran.
    b_.Script().SetNumVar("%r", 99);
  }
  ScriptBot b_;
};

TEST_F(ScriptMotionTest, AWalkEndsWithItsLabelAndAJoinWithItsArrival) {
  TqvRoBot& bot = b_.Bot();
  bot.TargetState->SetPositionYaw(0, 0, 0, 0);
  bot.MotionDestination->SetPositionYaw(0, 3, 0, 0);
  bot.Motion->WalkLabel = "at the gate";
  // The target is 3 units away, so a single StepWalk covers the way and ends the walk.
  bot.Motion->WalkSpeed = 100;
  bot.SetMotionMode(4);
  bot.StepWalk();
  EXPECT_EQ(bot.MotionMode, 0);
  EXPECT_EQ(b_.Num("%t"), kEventOnWalkComplete);
  EXPECT_EQ(b_.Num("%r"), 0);
  EXPECT_EQ(b_.Script().EventText, "at the gate");

  // The walk left 0 in %r; without this reset the join's check would pass even if its handler
  // never ran.
  b_.Script().SetNumVar("%r", 99);
  bot.MotionDestination->SetPositionYaw(0, 0, 0, 0);
  bot.SetMotionMode(2);
  // The bot already stands on its destination, so one StepFollow arrives, clears this flag and
  // raises the event.
  bot.FollowCatchUp = true;
  bot.StepFollow();
  EXPECT_FALSE(bot.FollowCatchUp);
  EXPECT_EQ(b_.Num("%t"), kEventOnJoinComplete);
  EXPECT_EQ(b_.Num("%r"), 0);
}

TEST(ScriptGesturesTest, TheScriptsEndClosesTheGesturesAndAStopRestartsTheConfiguredOnes) {
  ScriptBot b;
  TqvRoBot& bot = b.Bot();
  bot.GestureSequence = "2 4, 0";
  b.RunLines({"Wait 1", "End"});
  // This replaces the running sequence, while GestureSequence keeps the configured "2 4, 0" that
  // StopScript goes back to below.
  bot.SetGestureSequence("5 3, 7 2");
  b.Slice();
  b.Clock().AdvanceMs(2000);
  b.Slice();
  EXPECT_FALSE(b.Script().Running);
  EXPECT_THAT(bot.Motion->GestureNumbers, ElementsAre(0));
  // The end left one closing gesture, 0; this step plays it and empties the list.
  bot.StepGestureSequence();
  EXPECT_EQ(bot.Gesture, 0);
  EXPECT_TRUE(bot.Motion->GestureNumbers.empty());

  b.RunLines({"Wait 3600", "End"});
  b.Slice();
  bot.SetGestureSequence("5 3");
  EXPECT_TRUE(bot.StopScript());
  EXPECT_THAT(bot.Motion->GestureNumbers, ElementsAre(2, 0));
  bot.SetGestureSequence("5 3");
  EXPECT_FALSE(bot.StopScript());
  EXPECT_THAT(bot.Motion->GestureNumbers, ElementsAre(5)) << "a stopped script leaves the gestures alone";
}

}  // namespace
}  // namespace script_motion_events_test
}  // namespace qv
