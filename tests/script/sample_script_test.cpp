// The acceptance script (a greeter with events, a timeout, lists, a text block
// and a queued error) on a bot tick by tick. The words of later command
// families are passed over as unknown; the flow around them runs. "Inc
// %count" is one of them: the test counts for it, so the IfInt loop ends.
#include <gtest/gtest.h>

#include <string>

#include "script/action_script.h"
#include "script_bot.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

TEST(SampleScriptTest, RunsToItsEndWithTheQueuedErrorHandledInTheSameTick) {
  qvtest::ScriptBot b;
  qvtest::CopySourceFolder("fuzz/seeds/script_run", b.Folder().File("scripts"));
  b.Errors.clear();
  ASSERT_TRUE(b.Bot().LoadScript(b.Folder().File("scripts/sample-script.txt")));
  ASSERT_TRUE(b.Errors.empty());
  EXPECT_TRUE(b.Script().RunOnLoad);

  int tick = 0, errorTick = -1, oopsTick = -1, stopTick = -1;
  double line = -1;
  std::string label;
  int counted = 0;
  b.Bot().OnScriptState = [&](int) {
    if (b.Script().Running && b.Script().LineBeingRun() == 24) {  // Inc %count
      b.Script().SetNumVar("%count", b.Num("%count") + 1);
      ++counted;
    }
    if (b.Script().Running && b.Script().LineBeingRun() == 49 && oopsTick < 0) {  // the Oops block's last line
      oopsTick = tick;
      line = b.Num("%e");
      label = b.Text("$l");
    }
  };
  for (; tick < 40 && stopTick < 0; ++tick) {
    size_t before = b.Errors.size();
    b.Tick();
    if (b.Errors.size() > before && errorTick < 0) errorTick = tick;
    if (tick > 0 && !b.Script().Running) stopTick = tick;
  }
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_EQ(b.Errors[0],
            "Action Script file sample-script.txt - error: LABEL not found - GOTO NOWHERE - error in line 21");
  // "SayText" ends the first slice, so the loop starts a tick later. Three
  // rounds of "Wait 5": the counting ends in the tick at 18.432 s with
  // "Else Say Done counting.", which ends that slice; the next tick's slice
  // leads on to the missing label.
  EXPECT_EQ(counted, 3);
  EXPECT_EQ(errorTick, 37);
  EXPECT_EQ(oopsTick, errorTick);
  EXPECT_EQ(line, 21);
  EXPECT_EQ(label, "nowhere");
  EXPECT_EQ(stopTick, errorTick + 1);  // End
  EXPECT_EQ(b.Script().Timeouts.Count(), 0);
}

}  // namespace
}  // namespace qv
