// Event runs on a whole bot: binding, timeouts, queued errors and their drain,
// input requests, the join-complete guard, and the host operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.h"
#include "script/action_script.h"
#include "script/date_time_value.h"
#include "script/script_events.h"
#include "script/script_exec.h"
#include "script/script_host.h"
#include "script_bot.h"

namespace qv {
namespace script_event_runs_test {
namespace {

using qvtest::ScriptBot;

TEST(ScriptEventRunsTest, TimeoutsQueuedErrorsAndTheLoopGuard) {
  ScriptBot b;
  ASSERT_TRUE(b.Load("wp3.txt", {
                                    "OnTimeoutEvent T",          // 0
                                    "OnErrorEvent E",            // 1
                                    "GetDateTime !a 2024 2 30",  // 2
                                    "DateTimeString $d !a",      // 3
                                    "GetDateTime !b",            // 4
                                    "AddSeconds !b !b 2",        // 5
                                    "SetTimeout !b two",         // 6
                                    "Return",                    // 7
                                    "Wait 60",                   // 8
                                    "End",                       // 9
                                    "Event T",                   // 10
                                    "GetTimeout !c",             // 11
                                    "GetDifSecond %s !b !c",     // 12
                                    "Label spin",                // 13
                                    "Goto spin",                 // 14
                                    "EndEvent",                  // 15
                                    "Event E",                   // 16
                                    "GetErrorLine %l",           // 17
                                    "EndEvent",                  // 18
                                },
                     {"Run"}));
  // What the timeout run sees, taken when it reaches its spin.
  double seen = -1;
  b.Bot().OnScriptState = [&](int) {
    if (b.Script().LineBeingRun() == 13 && seen < 0) seen = b.Num("%s");
  };
  b.Tick();
  EXPECT_EQ(b.Text("$d"), "20240301000000000");
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_EQ(b.Errors[0], "Action Script file wp3.txt - error: ENDSUB or RETURN may only be called inside Cmd SUB - error in line 8");
  EXPECT_EQ(b.Num("%l"), 8);  // E ran in the same tick's drain

  // The timeout fires in the first tick at or after its time (2 s); the event
  // spins until the guard ends the script.
  int ticks = 0;
  while (b.Script().Running && ticks < 10) {
    b.Tick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 4);  // the ticks at 0.512, 1.024, 1.536 and 2.048 s
  ASSERT_EQ(b.Errors.size(), 2u);
  EXPECT_EQ(b.Errors[1], "Action Script file wp3.txt - error: script aborted due to excessive looping - line 14");
  EXPECT_FALSE(b.Script().Running);
  EXPECT_EQ(seen, 0);
}

TEST(ScriptEventRunsTest, GetTimeoutGivesTheDueTimeOnlyInsideTheTimeoutRun) {
  ScriptBot b;
  b.Run({
      "OnTimeoutEvent T",      // 0
      "GetDateTime !a",        // 1
      "AddSeconds !a !a 1",    // 2
      "SetTimeout !a one",     // 3
      "GetTimeout !o",         // 4: outside a timeout run: 0
      "DateTimeString $o !o",  // 5
      "Wait 3600",             // 6
      "End",                   // 7
      "Event T",               // 8
      "GetTimeout !t",         // 9
      "DateTimeString $t !t",  // 10
      "GetMessage $m",         // 11: a later family's word, passed over here
      "EndEvent",              // 12
  });
  b.Slice();
  EXPECT_EQ(b.Text("$o"), "18991230000000000");
  b.Clock().AdvanceMs(1000);
  b.Bot().CheckASTimeout();
  EXPECT_EQ(b.Text("$t"), "20240301100001000");
  EXPECT_EQ(b.Script().EventText, "one");
  EXPECT_EQ(b.Script().LastTimeoutTime, 0);
}

TEST(ScriptEventRunsTest, OfTwoOverdueTimeoutsTheLaterFiresFirstOnePerTick) {
  ScriptBot b;
  b.Run({
      "OnTimeoutEvent T",          // 0
      "GetDateTime !a 2024 3 1 10 0 0",
      "GetDateTime !b 2024 3 1 10 0 5",
      "SetTimeout !a early",
      "SetTimeout !b late",
      "SetTimeout !a early2",      // the same time as an earlier entry: after it
      "Wait 3600",
      "End",
      "Event T",
      "GetTimeout !t",
      "EndEvent",
  });
  b.Slice();
  ASSERT_EQ(b.Script().Timeouts.Count(), 3);
  EXPECT_EQ(b.Script().Timeouts[0], "late");
  EXPECT_EQ(b.Script().Timeouts[1], "early");
  EXPECT_EQ(b.Script().Timeouts[2], "early2");
  b.Clock().AdvanceMs(10000);
  std::vector<std::string> fired;
  for (int i = 0; i < 4; ++i) {
    b.Script().EventText.clear();
    b.Tick();
    fired.push_back(b.Script().EventText);
  }
  EXPECT_EQ(fired, (std::vector<std::string>{"late", "early", "early2", ""}));
}

TEST(ScriptEventRunsTest, BindingByNameAndAlias) {
  ScriptBot b;
  b.Run({
      "OnChatEvent greet",       // 0: any letter case of the block's name
      "OnBossChatEvent Greet",   // 1: an alias binds the one slot
      "OnChatEvent Nothing",     // 2: no such block
      "Wait 3600",               // 3
      "End",                     // 4
      "Event Greet",             // 5
      "%g = %g",                 // 6
      "NewVar %ran",             // 7
      "EndEvent",                // 8
  });
  b.Slice();
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_EQ(b.Errors[0], "Action Script file test.txt - error: EVENT not found - ONCHATEVENT \"Nothing\" - error in line 3");
  EXPECT_EQ(b.Script().EventHandlerById(kEventOnChat)->StartLine, -1);  // left unbound
  EXPECT_EQ(b.Script().EventHandlerById(kEventOnUIChat)->BlockName, "Greet");
  b.Raise(kEventOnUIChat);
  EXPECT_TRUE(b.Script().IsVarDefined("%ran"));
}

TEST(ScriptEventRunsTest, AnErrorInsideAnErrorRunRunsInTheSameDrain) {
  ScriptBot b;
  b.Run({
      "OnErrorEvent E",     // 0
      "Return",             // 1
      "Wait 3600",          // 2
      "End",                // 3
      "Event E",            // 4
      "NewVar %x",          // 5: the first run makes %x, the second finds it
      "IfIsVar %runs Goto second",
      "NewVar %runs",       // 7
      "EndSub",             // 8: fails again
      "Label second",       // 9
      "%runs = 2",          // 10
      "EndEvent",           // 11
  });
  b.Slice();
  EXPECT_EQ(b.Num("%runs"), 2);
  EXPECT_EQ(b.Errors.size(), 2u);
}

TEST(ScriptEventRunsTest, ErrorsThatAlwaysFailAgainAreCappedPerDrain) {
  ScriptBot b;
  b.Run({"OnErrorEvent E", "Return", "Wait 3600", "End", "Event E", "Return", "EndEvent"});
  b.Slice();
  EXPECT_EQ(b.Script().ErrorQueue.Count(), 1);
  ASSERT_GE(b.Errors.size(), 2u);
  EXPECT_EQ(b.Errors.back(),
            "Action Script file test.txt - error: 100 error events ran in one go: the others wait for the next round");
}

TEST(ScriptEventRunsTest, ASubroutineReturnsInsideItsEvent) {
  ScriptBot b;
  b.Run({
      "OnChatEvent Heard",  // 0
      "Wait 3600",          // 1
      "End",                // 2
      "Event Heard",        // 3
      "Gosub S",            // 4
      "%b = 2",             // 5
      "EndEvent",           // 6
      "Sub S",              // 7
      "%a = 1",             // 8
      "Return",             // 9
  });
  b.Slice();
  b.Raise(kEventOnChat);
  EXPECT_EQ(b.Num("%a"), 1);
  EXPECT_EQ(b.Num("%b"), 2);
  EXPECT_TRUE(b.Script().EventHandlerById(kEventOnChat)->Empty());
  EXPECT_TRUE(b.Errors.empty());
}

TEST(ScriptEventRunsTest, JoinCompleteRunsOncePerJoin) {
  ScriptBot b;
  b.Run({"OnJoinCompleteEvent J", "Wait 3600", "End", "Event J", "IfIsVar %first NewVar %second", "NewVar %first",
         "EndEvent"});
  b.Slice();
  b.Raise(kEventOnJoinComplete);
  EXPECT_TRUE(b.Script().JoinCompleteRan);
  b.Raise(kEventOnJoinComplete);  // refused
  EXPECT_FALSE(b.Script().IsVarDefined("%second"));
  b.Script().JoinCompleteRan = false;  // a new join
  b.Raise(kEventOnJoinComplete);
  EXPECT_TRUE(b.Script().IsVarDefined("%second"));
}

TEST(ScriptEventRunsTest, InputRequestsHoldTheScriptUntilAnswered) {
  // The service makes its scripts without an input provider; one given here.
  std::vector<std::string> asked;
  int released = -1;
  bool* waiting = nullptr;
  std::string* answer = nullptr;
  auto request = [&](const std::string& a, const std::string& b2, const std::string& c, const std::string& d,
                     bool secret, std::string& ans, bool& wait) {
    asked = {a, b2, c, d, secret ? "secret" : "plain"};
    answer = &ans;
    waiting = &wait;
    wait = true;
    return 7;
  };
  ScriptBot b;
  // The bot's own script has no provider: Input only ends the call.
  b.Run({"Input a b c d", "GetInput $a", "%n = 1", "Wait 3600", "End"});
  b.Slice();
  EXPECT_EQ(b.Num("%n"), 0);
  b.Slice();
  EXPECT_EQ(b.Text("$a"), "");
  EXPECT_EQ(b.Num("%n"), 1);

  // With a provider: the request, the wait, the answer and its event.
  b.Bot().ActionScript = std::make_unique<TqvActionScript>(request, [&](int h) { released = h; });
  TqvActionScript& p = b.Script();
  p.RunLines = [&](const TqvScriptRun& run) { RunScript(b.Bot(), p, run); };
  ASSERT_TRUE(p.LoadFromFile(b.Folder().Write(
      "in.txt", "[Head]\r\nType=Script\r\n[Script]\r\nOnInputEvent Got\r\n$q = \"who are you\"\r\nInputSecret $q x\r\n"
                "%n = 1\r\nWait 3600\r\nEnd\r\nEvent Got\r\nGetInput $a\r\nEndEvent\r\n")));
  ASSERT_TRUE(b.Bot().StartScript());
  b.Slice();
  EXPECT_EQ(asked, (std::vector<std::string>{"who are you", "x", "", "", "secret"}));
  EXPECT_EQ(p.InputHandle, 7);
  b.Slice();  // still waiting, but an input block is bound: the main body goes on
  EXPECT_EQ(b.Num("%n"), 1);
  *answer = "Ann";
  *waiting = false;
  b.Tick();  // the main slice's call releases the answered request
  EXPECT_EQ(released, 7);
  EXPECT_EQ(p.InputHandle, -1);
  EXPECT_EQ(b.Text("$a"), "");
  b.Tick();  // the input step raises the event
  EXPECT_EQ(b.Text("$a"), "Ann");
}

TEST(ScriptEventRunsTest, HostStartsStopsAndRunsOnLoad) {
  ScriptBot b;
  ASSERT_TRUE(b.Load("auto.txt", {"NewVar %up", "Wait 3600", "End"}, {"Run"}));
  EXPECT_FALSE(b.Script().Running);
  b.Tick();  // the first tick starts it
  EXPECT_TRUE(b.Script().Running);
  EXPECT_TRUE(b.Script().IsVarDefined("%up"));

  // Starting again restarts from the top with fresh variables.
  EXPECT_TRUE(b.Bot().StartScript());
  EXPECT_FALSE(b.Script().IsVarDefined("%up"));
  EXPECT_EQ(b.Script().GetCurrentLine(), 0);

  EXPECT_TRUE(b.Bot().StopScript());
  EXPECT_FALSE(b.Script().Running);
  EXPECT_FALSE(b.Bot().StopScript());  // was not running

  ASSERT_TRUE(b.Load("idle.txt", {"NewVar %up", "Wait 3600", "End"}));
  b.Tick();
  EXPECT_FALSE(b.Script().Running);  // without "Run" it waits to be started

  b.Script().Clear();
  EXPECT_FALSE(b.Bot().StartScript());  // an empty script does not start
}

}  // namespace
}  // namespace script_event_runs_test
}  // namespace qv
