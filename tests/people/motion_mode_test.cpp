// The bot's motion mode with its event, stopping every motion, and typed
// gesture sequences rebuilt pair by pair.
#include <gtest/gtest.h>

#include <string>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "dialogue/dialect_pool.h"

namespace qv {
namespace motion_mode_test {
namespace {

TEST(MotionModeTest, AChangedModeRaisesTheEventOnceAndStoppingEndsEveryMotion) {
  TqvDialectPool pool;
  TqvRoBot bot(2, nullptr, nullptr, &pool);
  int raised = 0;
  bot.OnMotionChanged = [&](int number) {
    EXPECT_EQ(number, 2);
    ++raised;
  };
  bot.SetMotionMode(1);
  bot.SetMotionMode(1);
  EXPECT_EQ(raised, 1);
  bot.KeyMotion->Press(TqvMotionKey::Forward);
  bot.StopMotion();
  EXPECT_EQ(bot.MotionMode, 0);
  // Stopping also raises it for the follow target, the end of following and the watch target.
  EXPECT_EQ(raised, 5);
  EXPECT_FALSE(bot.KeyMotion->IsHeld(TqvMotionKey::Forward));
}

TEST(MotionModeTest, GestureSequencesAreRebuiltUpToTheFirstPairThatIsNotValid) {
  struct Case {
    const char* text;
    bool valid;
    const char* rebuilt;
  } cases[] = {
      {" 5  3, 7 2, x 1, 9 9", true, "5 3,7 2"},
      {"0", false, "0"},
      {"5 3, 0, 7 2", true, "5 3,0"},
      {"5", false, ""},
      {"5 0, 7 2", false, ""},
      {"-5 3", false, ""},
      {"5 3,", true, "5 3"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(TqvRoBot::NormalizeGestureSequence(text), c.valid) << c.text;
    EXPECT_EQ(text, c.rebuilt) << c.text;
  }
}

}  // namespace
}  // namespace motion_mode_test
}  // namespace qv
