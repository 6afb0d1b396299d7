// The bot's tick passes over an idle script; each way the script gets work
// has it looked at again in the very next tick.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "script/action_script.h"
#include "script/date_time_value.h"
#include "script/script_bot.h"

namespace qvtest {
namespace script_tick_work_test {
namespace {

using qv::kTickScript;
using qv::kTickScriptEvents;
using qv::TqvTickWork;

bool Flagged(ScriptBot& b, std::uint32_t bit) { return b.Bot().TickWork.Has(bit); }

// Loaded, stopped and ticked: the tick has found nothing to do and cleared its flags.
void MakeIdle(ScriptBot& b) {
  b.Bot().StopScript();
  b.Tick();
  ASSERT_FALSE(b.Script().Running);
  ASSERT_FALSE(Flagged(b, kTickScript));
  ASSERT_FALSE(Flagged(b, kTickScriptEvents));
}

TEST(ScriptTickWorkTest, EachWayOfGivingTheScriptWorkIsSeenByTheNextTick) {
  struct Case {
    const char* name;
    std::function<void(ScriptBot&)> give;
    std::function<bool(ScriptBot&)> done;  // after the next tick
  };
  auto ranLines = [](ScriptBot& b) { return !b.Trace.empty(); };
  const Case cases[] = {
      {"started by the bot", [](ScriptBot& b) { ASSERT_TRUE(b.Bot().StartScript()); }, ranLines},
      {"started by a chat or link order",
       [](ScriptBot& b) {
         b.Script().SetCurrentLine(0);
         b.Script().SetRunning(true);
       },
       ranLines},
      {"loaded to run",
       [](ScriptBot& b) { ASSERT_TRUE(b.Load("run.txt", {"%n = 1", "End"}, {"Run"})); }, ranLines},
      {"an error event queued", [](ScriptBot& b) { b.Script().QueueError(1, "Goto", "no such label"); },
       [](ScriptBot& b) { return b.Script().ErrorQueue.Empty(); }},
      {"a label-not-found event queued",
       [](ScriptBot& b) { b.Script().QueueLabelNotFound(1, "Goto", "x", "x", "no label x"); },
       [](ScriptBot& b) { return b.Script().LabelNotFoundQueue.Empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptBot b;
    ASSERT_TRUE(b.Load("idle.txt", {"%n = %n + 1", "End"}));
    // Set, cleared, set again: the second time is seen as the first.
    for (int time = 0; time < 2; ++time) {
      SCOPED_TRACE(time);
      MakeIdle(b);
      b.Tick();  // an idle tick changes nothing
      ASSERT_FALSE(Flagged(b, kTickScript));
      c.give(b);
      b.Trace.clear();
      b.Tick();
      EXPECT_TRUE(c.done(b));
    }
  }
}

// Lines held back by the error limiter are owed a note once the window has
// passed: the tick of a stopped script still gives it.
TEST(ScriptTickWorkTest, HeldErrorLinesAreCountedByAnIdleScriptsTick) {
  ScriptBot b;
  ASSERT_TRUE(b.Load("idle.txt", {"End"}));
  MakeIdle(b);
  for (int i = 0; i <= qv::kScriptErrorBurst; ++i) b.Script().ReportError("line " + std::to_string(i));
  ASSERT_EQ(b.Errors.size(), static_cast<size_t>(qv::kScriptErrorBurst));
  EXPECT_TRUE(Flagged(b, kTickScript));
  b.Clock().AdvanceMs(qv::kScriptErrorWindowMs);
  b.Tick();
  ASSERT_EQ(b.Errors.size(), static_cast<size_t>(qv::kScriptErrorBurst) + 1);
  EXPECT_NE(b.Errors.back().find("more error lines than"), std::string::npos) << b.Errors.back();
  b.Tick();
  EXPECT_FALSE(Flagged(b, kTickScript));
}

// The earliest timer is kept beside the flags; a timer fires in the tick it
// is due, not before, whether it was set by the script or the bot.
TEST(ScriptTickWorkTest, TheEarliestTimerIsKeptAndFiresWhenDue) {
  ScriptBot b;
  ASSERT_TRUE(b.Load("idle.txt", {"End"}));
  MakeIdle(b);
  EXPECT_EQ(b.Bot().TickWork.scriptTimerDue, TqvTickWork::kNeverDue);
  const qv::TDateTime now = qv::VrtNow();
  const qv::TDateTime late = now + 5.0 / 86400, early = now + 2.0 / 86400;
  ASSERT_TRUE(b.Script().AddTimeout("late", late));
  EXPECT_EQ(b.Bot().TickWork.scriptTimerDue, late);
  ASSERT_TRUE(b.Script().AddTimeout("early", early));
  EXPECT_EQ(b.Bot().TickWork.scriptTimerDue, early);

  std::vector<int> firedAtTick;
  for (int tick = 0; tick < 16 && b.Script().Timeouts.Count() > 0; ++tick) {
    const int before = b.Script().Timeouts.Count();
    b.Tick();
    if (b.Script().Timeouts.Count() < before) firedAtTick.push_back(tick);
  }
  // Ticks every 512 ms: due at 2 s is the fifth tick (2048 ms), at 5 s the eleventh.
  EXPECT_EQ(firedAtTick, (std::vector<int>{4, 10}));
  EXPECT_EQ(b.Bot().TickWork.scriptTimerDue, TqvTickWork::kNeverDue);

  // A stop forgets the timers, and the kept time with them.
  ASSERT_TRUE(b.Script().AddTimeout("again", qv::VrtNow() + 1.0 / 86400));
  b.Bot().StopScript();
  EXPECT_EQ(b.Bot().TickWork.scriptTimerDue, TqvTickWork::kNeverDue);
}

}  // namespace
}  // namespace script_tick_work_test
}  // namespace qvtest
