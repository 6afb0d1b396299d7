// Running a script through its host: which handler a run reaches, what the
// executor is handed, the chat impair reset and the drain of queued errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "script/action_script.h"
#include "script/script_events.h"
#include "script/script_host.h"
#include "script_harness.h"

namespace qv {
namespace script_host_test {
namespace {

using qvtest::FakeBot;

// What the executor was handed, with the event text at that moment.
struct Call {
  int eventId;
  TqvEventHandler* handler;
  int from;
  int to;
  std::string text;
  int impairAtEntry;
};

class ScriptHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bot.LoadLines({
        "Say hi",             // 0
        "End",                // 1
        "Event Greet",        // 2
        "Say hello",          // 3
        "EndEvent",           // 4
        "Event Oops",         // 5
        "Say oops",           // 6
        "EndEvent",           // 7
    }));
    ASSERT_TRUE(bot.Errors.empty());
    S().RunLines = [this](const TqvScriptRun& run) {
      calls.push_back({run.EventId, run.Handler, run.FromLine, run.ToLine, S().EventText, S().Settings.ChatImpair});
      if (onRun) onRun(run);
    };
  }
  TqvActionScript& S() { return bot.Script(); }
  void Bind(int id, const std::string& block) { S().EventHandlerById(id)->AssignEvent(block, S().Events()); }

  FakeBot bot;
  std::vector<Call> calls;
  std::function<void(const TqvScriptRun&)> onRun;
};

TEST_F(ScriptHostTest, EventsWithoutABoundBlockRunNothing) {
  S().Settings.ChatImpair = 2;
  PlayScript(&S(), kEventOnChat);  // in the table, not bound
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(S().Settings.ChatImpair, 0);
  PlayScript(&S(), 302);  // not an event of the table
  PlayScript(&S(), -1);
  EXPECT_TRUE(calls.empty());
  PlayScript(nullptr, kEventOnChat);
}

TEST_F(ScriptHostTest, ABoundEventHandsItsBlockToTheExecutor) {
  Bind(kEventOnChat, "greet");
  PlayScript(&S(), kEventOnChat);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].eventId, kEventOnChat);
  EXPECT_EQ(calls[0].handler, S().EventHandlerById(kEventOnChat));
  EXPECT_EQ(calls[0].from, 2);
  EXPECT_EQ(calls[0].to, 4);

  // Both names of an aliased event reach one slot.
  S().EventHandlerByName("OnBossChatEvent")->AssignEvent("Oops", S().Events());
  PlayScript(&S(), kEventOnUIChat);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].from, 5);
  EXPECT_EQ(calls[1].to, 7);
}

// The event check reads the script's word of bound handlers: every way a
// handler is bound or unbound, and a new load, is seen by the next event.
TEST_F(ScriptHostTest, TheEventCheckFollowsEveryBindingOfItsHandler) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool runs;
  };
  TqvEventHandler& chat = *S().EventHandlerById(kEventOnChat);
  const Case cases[] = {
      {"bound to a block", [&] { Bind(kEventOnChat, "greet"); }, true},
      {"reset", [&] { chat.Reset(); }, false},
      {"bound by name", [&] { S().EventHandlerByName("OnChatEvent")->AssignEvent("Oops", S().Events()); }, true},
      {"an unknown block", [&] { Bind(kEventOnChat, "nothing"); }, false},
      {"bound to lines", [&] { chat.Bind("Lines", 3, 3); }, true},
      {"unbound by lines", [&] { chat.Bind("Lines", -1, -1); }, false},
      {"bound, then the script loaded again", [&] {
         Bind(kEventOnChat, "greet");
         ASSERT_TRUE(bot.LoadLines({"End", "Event Greet", "EndEvent"}));
       }, false},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(ScriptEventRuns(&S(), kEventOnChat), c.runs) << c.name;
    EXPECT_EQ(ScriptEventRuns(&S(), kEventOnUIChat), false) << c.name << ": another slot";
  }
  // The last slot lies in the second word: kept as well.
  const int late = ScriptEventIdOfSlot(kScriptEventSlots - 1);
  Bind(kEventOnChat, "greet");
  S().EventHandlerById(late)->AssignEvent("Greet", S().Events());
  EXPECT_TRUE(ScriptEventRuns(&S(), late));
  S().EventHandlerById(late)->Reset();
  EXPECT_FALSE(ScriptEventRuns(&S(), late));
  EXPECT_TRUE(ScriptEventRuns(&S(), kEventOnChat));
}

TEST_F(ScriptHostTest, EventZeroRunsTheMainBodyFromItsCurrentLine) {
  S().SetCurrentLine(1);
  PlayScript(&S(), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].eventId, 0);
  EXPECT_EQ(calls[0].handler, nullptr);
  EXPECT_EQ(calls[0].from, 1);
  EXPECT_EQ(calls[0].to, S().MainEnd);
  EXPECT_EQ(S().MainEnd, 1);
}

TEST_F(ScriptHostTest, EveryRunStartsWithTheChatImpairAtZero) {
  Bind(kEventOnChat, "Greet");
  onRun = [this](const TqvScriptRun&) { S().Settings.ChatImpair = 5; };
  S().Settings.ChatImpair = -1;
  PlayScript(&S(), kEventOnChat);
  EXPECT_EQ(S().GetChatImpair(), 2);  // what the chat-line processor reads after the run
  PlayScript(&S(), 0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].impairAtEntry, 0);
  EXPECT_EQ(calls[1].impairAtEntry, 0);
}

TEST_F(ScriptHostTest, WithoutAnExecutorNothingRuns) {
  S().RunLines = nullptr;
  Bind(kEventOnChat, "Greet");
  S().Settings.ChatImpair = 3;
  EXPECT_NO_THROW(PlayScript(&S(), kEventOnChat));
  EXPECT_NO_THROW(PlayScript(&S(), 0));
  EXPECT_EQ(S().Settings.ChatImpair, 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ScriptHostTest, DrainRunsQueuedErrorsInOrder) {
  Bind(kEventOnError, "Oops");
  Bind(kEventOnLabelNotFound, "Greet");
  S().QueueLabelNotFound(2, "Goto", "x", "x", "missing");
  S().QueueError(1, "Return", "first");
  S().QueueError(1, "Return", "second");
  // An error queued by an error run runs in the same drain, right after it.
  onRun = [this](const TqvScriptRun& run) {
    if (S().EventText == "first") S().QueueError(6, "Run", "from the handler");
    EXPECT_EQ(S().EventType, run.EventId);
  };

  EXPECT_EQ(DrainScriptEvents(&S()), 4);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].text, "first");
  EXPECT_EQ(calls[1].text, "second");
  EXPECT_EQ(calls[2].text, "from the handler");
  EXPECT_EQ(calls[3].text, "missing");
  EXPECT_EQ(calls[3].eventId, kEventOnLabelNotFound);
  EXPECT_EQ(calls[3].from, 2);
  EXPECT_EQ(DrainScriptEvents(&S()), 0);
}

TEST_F(ScriptHostTest, AHandlerThatAlwaysFailsCannotHoldTheDrain) {
  Bind(kEventOnError, "Oops");
  onRun = [this](const TqvScriptRun&) { S().QueueError(6, "Run", "again"); };
  S().QueueError(6, "Run", "again");
  EXPECT_EQ(DrainScriptEvents(&S()), kMaxDrainedScriptEvents);
  EXPECT_EQ(S().ErrorQueue.Count(), 1);  // still queued for the next drain

  // Unbound error events are taken from the queue all the same.
  S().EventHandlerById(kEventOnError)->Reset();
  calls.clear();
  EXPECT_EQ(DrainScriptEvents(&S()), 1);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(S().ErrorQueue.Count(), 0);
}

TEST_F(ScriptHostTest, TheCountCutIsSaidOncePerEpisode) {
  Bind(kEventOnError, "Oops");
  bool raise = true;
  onRun = [&](const TqvScriptRun&) {
    if (raise) S().QueueError(6, "Run", "again");
  };
  auto cutLines = [this] {
    int n = 0;
    for (const std::string& line : bot.Errors) n += line.find(" error events ran in one go") != std::string::npos;
    return n;
  };
  S().QueueError(6, "Run", "again");
  for (int round = 0; round < 5; ++round) EXPECT_EQ(DrainScriptEvents(&S()), kMaxDrainedScriptEvents);
  EXPECT_EQ(cutLines(), 1);
  EXPECT_EQ(S().DrainCountCut.Count(), 5);

  // The handler stops failing: the queue catches up, and a later cut is said again.
  raise = false;
  EXPECT_EQ(DrainScriptEvents(&S()), 1);
  EXPECT_FALSE(S().DrainCountCut.Active());
  raise = true;
  S().QueueError(6, "Run", "again");
  EXPECT_EQ(DrainScriptEvents(&S()), kMaxDrainedScriptEvents);
  EXPECT_EQ(DrainScriptEvents(&S()), kMaxDrainedScriptEvents);
  EXPECT_EQ(cutLines(), 2);
}

}  // namespace
}  // namespace script_host_test
}  // namespace qv
