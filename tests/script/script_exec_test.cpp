// The executor's frame: entry checks, assignment, Do, Wait, If-commands and
// Else, what ends a slice, the loop guard, the end of a script and the limits
// that keep a call bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "script/script_exec.h"
#include "script/script_host.h"
#include "script_bot.h"

namespace qv {
namespace script_exec_test {
namespace {

using qvtest::Distinct;
using qvtest::ScriptBot;
using Lines = std::vector<int>;

// Word-style arguments: the text trimmed, cut at its first space, both parts
// trimmed (the general splitter's rule, done in place here).
TEST(CutWordTest, CutsAsTheTrimmingSplitterDoes) {
  for (const std::string& text :
       {std::string(""), std::string("   "), std::string("one"), std::string("  %i  <  10 Goto top "),
        std::string("a\t b"), std::string("a \tb\t "), std::string("\t\tx"), std::string("x \"y z\"  w")}) {
    std::string rest = text, tail, head;
    SplitAtFirst(text, " ", tail, head, 1);
    EXPECT_EQ(TqvScriptCall::CutWord(rest), head) << text;
    EXPECT_EQ(rest, tail) << text;
  }
}

TEST(ScriptExecTest, AssignmentComesBeforeTheWordAndABareNameClearsIt) {
  ScriptBot b;
  b.Run({
      "Var %count, $t",
      "%count = 7",
      "$t = hello world",
      "%count",                     // a line that is only a name assigns the empty source
      "$c = \"%n = 5\"",
      "Do $c",                      // the text of $c runs as a line
      "Sya hi",                     // a misspelt word is passed over
      "Wait 3600",
      "End",
  });
  b.Slice();
  EXPECT_EQ(b.Num("%count"), 0);
  EXPECT_EQ(b.Text("$t"), "hello");
  EXPECT_EQ(b.Num("%n"), 5);
  // The misspelt word was noted once, at load; the run says nothing.
  EXPECT_EQ(b.Errors, std::vector<std::string>{"Action Script file test.txt - error: unknown command Sya - the line "
                                               "is passed over - error in line 7"});
  EXPECT_EQ(b.Script().GetCurrentLine(), 8);
}

TEST(ScriptExecTest, WhatEndsASliceOfTheMainBody) {
  ScriptBot b;
  b.Run({
      "%a = 1",   // 0
      "Do",       // 1: a bare Do ends the slice
      "%a = 2",   // 2
      "Wait x",   // 3: not a number: no delay, the slice still ends
      "%a = 3",   // 4
      "Wait 2.5", // 5
      "%a = 4",   // 6
      "End",      // 7
  });
  b.Slice();
  EXPECT_EQ(b.Num("%a"), 1);
  EXPECT_EQ(b.Script().GetCurrentLine(), 2);
  b.Slice();
  EXPECT_EQ(b.Num("%a"), 2);
  b.Slice();
  EXPECT_EQ(b.Num("%a"), 3);
  EXPECT_EQ(b.Script().GetCurrentLine(), 6);
  // Waiting: nothing runs until 2.5 s have passed.
  b.Clock().AdvanceMs(2400);
  b.Slice();
  EXPECT_EQ(b.Num("%a"), 3);
  b.Clock().AdvanceMs(100);
  b.Slice();
  // Line 6 ran, then End: the script stopped and its variables were reset.
  EXPECT_FALSE(b.Script().Running);
  EXPECT_EQ(b.Num("%a"), 0);
  EXPECT_EQ(b.Script().GetCurrentLine(), 0);
}

TEST(ScriptExecTest, IfCommandsChainAndPairWithTheNextElseLine) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    double expected;
  };
  // IfIsVar is the If-command of this family; %y exists, %no does not.
  const std::vector<Case> cases = {
      {"held runs the remainder and skips Else", {"IfIsVar %y %r = 1", "Else %r = 2"}, 1},
      {"failed runs the Else line", {"IfIsVar %no %r = 1", "Else %r = 2"}, 2},
      {"comments and blanks between If and Else", {"IfIsVar %no %r = 1", "", "# note", "  Else %r = 2"}, 2},
      {"an and-chain: both hold", {"IfIsVar %y IfIsVar %y %r = 1", "Else %r = 2"}, 1},
      {"an and-chain: the second fails", {"IfIsVar %y IfIsVar %no %r = 1", "Else %r = 2"}, 2},
      {"an and-chain: the first fails", {"IfIsVar %no IfIsVar %y %r = 1", "Else %r = 2"}, 2},
      {"nothing after the test negates it through Else", {"IfIsVar %y", "Else %r = 2"}, 0},
      {"nothing after a failing test", {"IfIsVar %no", "Else %r = 2"}, 2},
      {"a held test's remainder may be a comment", {"IfIsVar %y # %r = 1", "Else %r = 2"}, 0},
      {"no Else: the next line runs normally", {"IfIsVar %no %r = 1", "%r = 3"}, 3},
  };
  for (const Case& c : cases) {
    ScriptBot b;
    std::vector<std::string> lines = {"Var %y, %r"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    lines.push_back("Wait 3600");
    lines.push_back("End");
    ASSERT_TRUE(b.Bot().LoadScript(b.Folder().Write("t.txt", [&] {
      std::string t = "[Head]\r\nType=Script\r\n[Script]\r\n";
      for (const std::string& l : lines) t += l + "\r\n";
      return t;
    }())));
    b.Bot().StartScript();
    b.Slice();
    EXPECT_EQ(b.Num("%r"), c.expected) << c.name;
    EXPECT_TRUE(b.Errors.empty()) << c.name;
  }
}

TEST(ScriptExecTest, TheLoopGuardEndsARunawayEventButNeverAPacedMainLoop) {
  ScriptBot b;
  b.Run({
      "OnChatEvent Spin",  // 0
      "Label top",         // 1
      "%n = 1",            // 2
      "Goto top",          // 3
      "End",               // 4
      "Event Spin",        // 5
      "Label again",       // 6
      "Goto again",        // 7
      "EndEvent",          // 8
  });
  // The main body: one backward jump per slice, for as long as it runs.
  for (int i = 0; i < 30; ++i) b.Slice();
  EXPECT_TRUE(b.Script().Running);
  EXPECT_TRUE(b.Errors.empty());
  EXPECT_EQ(std::count(b.Trace.begin(), b.Trace.end(), 3), 30);

  // The event run has no slice to end: the 20001st jump trips the guard.
  b.Trace.clear();
  b.Raise(kEventOnChat);
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_EQ(b.Errors[0], "Action Script file test.txt - error: script aborted due to excessive looping - line 7");
  EXPECT_FALSE(b.Script().Running);
}

TEST(ScriptExecTest, ADoThatLeadsBackToItselfIsCutAndTheLineSkipped) {
  // Directly, or through the remainder of an If-command the text holds: the
  // steps of one line are counted across its remainders.
  for (const char* cycle : {"$d = \"Do $d\"", "$d = \"IfInt 1 = 1 Do $d\"", "$d = \"IfIsVar $d IfInt 1 = 1 Do $d\""}) {
    SCOPED_TRACE(cycle);
    ScriptBot b;
    b.Run({
        cycle,
        "Do $d",
        "%x = 1",
        "Wait 3600",
        "End",
    });
    b.Slice();
    ASSERT_EQ(b.Errors.size(), 1u);
    EXPECT_EQ(b.Errors[0],
              "Action Script file test.txt - error: DO leads back to itself after 32 steps - line skipped - error in line 2");
    EXPECT_EQ(b.Num("%x"), 1);
    EXPECT_TRUE(b.Script().Running);
    // The line ran a bounded number of steps, not the run's whole allowance.
    EXPECT_LT(b.Trace.size(), 200u);
  }
}

TEST(ScriptExecTest, ACallTreeWithoutBackwardJumpsIsBoundedToo) {
  // Each subroutine calls the next one twice: 2^22 calls, no backward Goto.
  std::string text = "[Head]\r\nType=Script\r\n[Script]\r\nGosub S0\r\nWait 3600\r\nEnd\r\n";
  for (int i = 0; i < 22; ++i) {
    std::string next = "S" + std::to_string(i + 1);
    text += "Sub S" + std::to_string(i) + "\r\nGosub " + next + "\r\nGosub " + next + "\r\nReturn\r\n";
  }
  text += "Sub S22\r\nReturn\r\n";
  ScriptBot b;
  ASSERT_TRUE(b.Bot().LoadScript(b.Folder().Write("tree.txt", text)));
  ASSERT_TRUE(b.Bot().StartScript());
  b.Slice();
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_NE(b.Errors[0].find("script aborted due to excessive looping - line "), std::string::npos);
  EXPECT_FALSE(b.Script().Running);
}

TEST(ScriptExecTest, EntryChecks) {
  {
    // "Run" in the settings starts the script at the first call, even an event's.
    ScriptBot b;
    ASSERT_TRUE(b.Load("auto.txt", {"%a = 1", "Wait 3600", "End"}, {"Run"}));
    EXPECT_FALSE(b.Script().Running);
    b.Raise(kEventOnChat);
    EXPECT_TRUE(b.Script().Running);
    b.Slice();
    EXPECT_EQ(b.Num("%a"), 1);
  }
  {
    // Structural errors: started, then aborted at the first call with its message.
    ScriptBot b;
    ASSERT_TRUE(b.Load("bad.txt", {"Label a", "Label A", "End"}));
    ASSERT_EQ(b.Errors.size(), 1u);
    ASSERT_TRUE(b.Bot().StartScript());
    b.Raise(kEventOnChat);  // unbound: the abort happens all the same
    ASSERT_EQ(b.Errors.size(), 3u);  // the load's error, the start's pre-scan, the abort
    EXPECT_EQ(b.Errors[2], "Action Script file bad.txt - error: script aborted due to initialisation errors");
    EXPECT_FALSE(b.Script().Running);
    b.Slice();
    EXPECT_EQ(b.Errors.size(), 3u);
  }
  {
    // A stopped script runs nothing.
    ScriptBot b;
    ASSERT_TRUE(b.Load("idle.txt", {"%a = 1"}));
    b.Slice();
    EXPECT_EQ(b.Num("%a"), 0);
  }
}

TEST(ScriptExecTest, EventsRunWhileTheMainBodyWaitsAndWaitInAnEventDelaysTheMainBody) {
  ScriptBot b;
  b.Run({
      "OnChatEvent Heard",  // 0
      "Wait 10",            // 1
      "%m = 1",             // 2
      "Wait 3600",          // 3
      "End",                // 4
      "Event Heard",        // 5
      "%h = %h",            // 6
      "NewVar %seen",       // 7
      "Wait 20",            // 8: sets the main body's wait, the run goes on
      "%l = 1",             // 9
      "EndEvent",           // 10
  });
  b.Slice();
  b.Clock().AdvanceMs(5000);
  b.Raise(kEventOnChat);
  EXPECT_TRUE(b.Script().IsVarDefined("%seen"));
  EXPECT_EQ(b.Num("%l"), 1);
  b.Clock().AdvanceMs(6000);  // past the first wait, not the second
  b.Slice();
  EXPECT_EQ(b.Num("%m"), 0);
  b.Clock().AdvanceMs(15000);
  b.Slice();
  EXPECT_EQ(b.Num("%m"), 1);
}

TEST(ScriptExecTest, RunningPastTheLastLineEndsTheScript) {
  ScriptBot b;
  b.Run({"%a = 5", "# trailing comment"});
  b.Slice();
  EXPECT_FALSE(b.Script().Running);
  EXPECT_EQ(b.Num("%a"), 0);
}

// A main-body line that throws is the tick's fault to report, once: the
// script goes on after it at the next slice instead of failing there at every
// tick, and the tick's later steps run again.
TEST(ScriptExecTest, AMainLineThatThrowsIsReportedOnceAndPassedOver) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    double seen;   // %seen after the ticks: the line after the fault ran
    bool running;  // the script still runs
  };
  const Case cases[] = {
      {"a command", {"Var %big=1e30, %seen", "Inc %big", "%seen = 1", "Wait 3600", "End"}, 1, true},
      {"an If remainder", {"Var %big=1e30, %seen", "IfReal %big > 0 Inc %big", "%seen = 1", "Wait 3600", "End"}, 1,
       true},
      {"in a subroutine",
       {"Var %big=1e30, %seen", "Gosub Step", "Add %seen %seen 2", "Wait 3600", "End", "Sub Step", "Inc %big",
        "%seen = 1", "EndSub"},
       3, true},
      {"the last line", {"Var %big=1e30, %seen", "%seen = 1", "Inc %big"}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptBot b;
    b.RunLines(c.lines);
    std::vector<std::string> steps;
    b.Bot().OnStepForTest = [&](const std::string& step) { steps.push_back(step); };
    for (int i = 0; i < 3; ++i) b.Tick();
    EXPECT_EQ(b.CaughtErrors.size(), 1u);
    for (const std::string& error : b.CaughtErrors)
      EXPECT_EQ(error.rfind("ERROR in DoActionScript: EInvalidOp", 0), 0u) << error;
    EXPECT_EQ(b.Script().Running, c.running);
    if (c.running) {
      EXPECT_EQ(b.Num("%seen"), c.seen);
    }
    // The last tick ran through.
    EXPECT_EQ(steps.empty() ? "" : steps.back(), "citizen attributes...");
  }
}

TEST(ScriptExecTest, ACallEndsWhenANestedCallPreparedTheScriptAgain) {
  ScriptBot b;
  b.Run({
      "OnChatEvent Stop",  // 0
      "%a = 1",            // 1: its notice raises the chat event, which ends the script
      "%b = 1",            // 2
      "Wait 3600",         // 3
      "End",               // 4
      "Event Stop",        // 5
      "Gosub R",           // 6: a recursive call ends the script
      "EndEvent",          // 7
      "Sub R",             // 8
      "Gosub R",           // 9
      "Return",            // 10
  });
  b.Slice();  // binds
  bool raised = false;
  b.Bot().OnScriptState = [&](int) {
    if (!raised && b.Script().LineBeingRun() == 1) {
      raised = true;
      b.Raise(kEventOnChat);
    }
  };
  b.Script().SetCurrentLine(1);
  b.Script().WaitUntil = 0;
  b.Slice();
  EXPECT_TRUE(raised);
  EXPECT_FALSE(b.Script().Running);
  EXPECT_EQ(b.Num("%a"), 0);
  EXPECT_EQ(b.Num("%b"), 0);
  EXPECT_EQ(b.Script().GetCurrentLine(), 0);
}

TEST(ScriptExecTest, NestedCallsAreLimited) {
  ScriptBot b;
  b.Run({"OnChatEvent Again", "Wait 3600", "End", "Event Again", "%n = %n", "EndEvent"});
  b.Slice();
  int depth = 0, deepest = 0;
  b.Bot().OnScriptState = [&](int) {
    if (b.Script().LineBeingRun() != 4 || depth > 20) return;
    ++depth;
    deepest = std::max(deepest, depth);
    b.Raise(kEventOnChat);
    --depth;
  };
  b.Raise(kEventOnChat);
  EXPECT_EQ(deepest, kScriptCallDepthLimit);
  ASSERT_FALSE(b.Errors.empty());
  EXPECT_EQ(b.Errors[0], "Action Script file test.txt - error: event 100 not run: 8 script runs are already nested");
  EXPECT_TRUE(b.Script().Running);
}

TEST(ScriptExecTest, VariablesRemovedDuringARunAreFreedWhenTheOutermostCallEnds) {
  TqvVarStore store;
  store.Add("%a", TqvVarKind::Num, std::make_unique<TObject>());
  TObject* held = store.Find("%a")->Object.get();
  store.Hold();
  store.Hold();
  store.Remove("%a");
  store.Clear();
  EXPECT_EQ(store.Find("%a"), nullptr);
  store.Release();
  // Still alive: a nested call's removal must not free what the outer one holds.
  EXPECT_NE(dynamic_cast<TObject*>(held), nullptr);
  store.Release();
  EXPECT_EQ(store.Holds(), 0);
}

TEST(ScriptExecTest, TheCommandTableRefusesAWordTwice) {
  TqvCommandTable table;
  table.Add("Wait", [](TqvScriptCall&) { return TqvFlow::Next; }, 1);
  EXPECT_THROW(table.Add("WAIT", [](TqvScriptCall&) { return TqvFlow::Next; }, 1), std::logic_error);
  EXPECT_NE(ScriptCommandTable().Find("gOtO"), nullptr);
  EXPECT_EQ(ScriptCommandTable().Find("Else"), nullptr);
}

TEST(ScriptExecTest, ATextIsCutAtItsLimitWithAnErrorLine) {
  ScriptBot b;
  b.Run({"Wait 3600", "End"});
  std::string big(kMaxScriptText + 10, 'x');
  EXPECT_TRUE(b.Script().SetAlphaVar("$a", big));
  EXPECT_EQ(b.Text("$a").size(), kMaxScriptText);
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_NE(b.Errors[0].find("text longer than 1048576 characters cut"), std::string::npos);
}

}  // namespace
}  // namespace script_exec_test
}  // namespace qv
