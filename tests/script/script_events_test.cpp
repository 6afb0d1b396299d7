// The event side of a script: queued error events, the chat impair value,
// input completion, object-create completion and what a pre-scan keeps of the
// event record.
#include <gtest/gtest.h>

#include <string>

#include "people/aw_person.h"
#include "script/action_script.h"
#include "script/script_values.h"
#include "script_harness.h"

namespace qv {
namespace script_events_test {
namespace {

using qvtest::FakeBot;

TEST(ScriptEventsTest, PopQueuedErrorTakesErrorsBeforeLabelsNotFound) {
  FakeBot bot;
  TqvActionScript& s = bot.Script();
  s.QueueLabelNotFound(7, "Goto", "$where", "nowhere", "LABEL not found - NOWHERE");
  s.QueueError(3, "Return", "RETURN without GOSUB");
  s.QueueError(9, "Run", "RUN failed");

  // A start value that is neither event id, so the check after the pop proves that the call wrote
  // it.
  int id = -5;
  ASSERT_TRUE(s.PopQueuedError(id));
  EXPECT_EQ(id, kEventOnError);
  EXPECT_EQ(s.EventType, kEventOnError);
  EXPECT_EQ(s.EventResult, -1);
  EXPECT_EQ(s.EventText, "RETURN without GOSUB");
  EXPECT_EQ(s.ErrorRecord.Line, 3);
  EXPECT_EQ(s.ErrorRecord.Command, "Return");

  ASSERT_TRUE(s.PopQueuedError(id));
  EXPECT_EQ(s.EventText, "RUN failed");
  EXPECT_EQ(s.ErrorRecord.Line, 9);

  ASSERT_TRUE(s.PopQueuedError(id));
  EXPECT_EQ(id, kEventOnLabelNotFound);
  EXPECT_EQ(s.EventType, kEventOnLabelNotFound);
  EXPECT_EQ(s.EventResult, -1);
  EXPECT_EQ(s.EventText, "LABEL not found - NOWHERE");
  EXPECT_EQ(s.ErrorRecord.Line, 7);
  EXPECT_EQ(s.ErrorRecord.Command, "Goto");
  EXPECT_EQ(s.ErrorRecord.LabelArgument, "$where");
  EXPECT_EQ(s.ErrorRecord.LabelName, "nowhere");

  // Both queues empty: nothing changes.
  s.EventResult = 0;
  // Both this 42 and the zeroed EventResult differ from what a successful pop leaves (an event id
  // and -1), so a pop from empty queues that still wrote either one would show.
  id = 42;
  EXPECT_FALSE(s.PopQueuedError(id));
  EXPECT_EQ(id, 42);
  EXPECT_EQ(s.EventType, kEventOnLabelNotFound);
  EXPECT_EQ(s.EventResult, 0);
}

TEST(ScriptEventsTest, QueuedEntryWithoutRecordClearsTheErrorRecord) {
  FakeBot bot;
  TqvActionScript& s = bot.Script();
  s.QueueLabelNotFound(4, "Gosub", "x", "x", "first");
  s.LabelNotFoundQueue.Add("bare");
  int id;
  ASSERT_TRUE(s.PopQueuedError(id));
  // Shows that the first pop did fill the record, so the 0 found later is a real clearing and not
  // a field that was never set.
  ASSERT_EQ(s.ErrorRecord.Line, 4);
  ASSERT_TRUE(s.PopQueuedError(id));
  EXPECT_EQ(s.EventText, "bare");
  EXPECT_EQ(s.ErrorRecord.Line, 0);
  EXPECT_EQ(s.ErrorRecord.Command, "");
  EXPECT_EQ(s.ErrorRecord.LabelArgument, "");
  EXPECT_EQ(s.ErrorRecord.LabelName, "");
}

// Events of long names fill the label-not-found queue's bytes long before its
// count. Whichever bound is met first (its bytes, or the script's memory,
// which counts what waits), the rest are dropped and that is said once, again
// only after one has run.
TEST(ScriptEventsTest, TheLabelNotFoundQueueIsBoundedInBytesAndSaysItsDropsOnce) {
  const std::string name(kMaxQueuedLabelName, 'n');
  const std::string message = "LABEL not found - GOTO " + name;
  // What one waiting entry is charged: a fixed cost per item, the command, the label twice and the
  // message. The label counts twice because it is stored both as the argument written and as the
  // name it gave, even when the two are equal, as here.
  const std::size_t each = kScriptItemBytes + std::string("Goto").size() + 2 * name.size() + message.size();
  struct Case {
    const char* what;
    std::size_t headroom;  // of the memory budget; 0: the usual budget
    int kept;
    const char* said;
  } const cases[] = {
      {"bytes", 0, static_cast<int>(kMaxQueuedLabelBytes / each),
       "label-not-found events of more than 1048576 bytes waiting: further ones are dropped until they have run"},
      {"memory", 3 * each + each / 2, 3, "what would pass it is refused"},
  };
  for (const Case& g : cases) {
    SCOPED_TRACE(g.what);
    FakeBot bot;
    TqvActionScript& s = bot.Script();
    const std::size_t held = s.CountMemory();
    // The budget is set on top of what the script already holds. With room for three and a half
    // entries, three are charged and the fourth would need 4 * each, so it is refused; the spare
    // half keeps the case clear of an exact fit.
    if (g.headroom) s.SetMemoryBudget(held + g.headroom);
    for (int i = 0; i < 1000; ++i) s.QueueLabelNotFound(i + 1, "Goto", name, name, message);
    EXPECT_EQ(s.LabelNotFoundQueue.Count(), g.kept);
    EXPECT_EQ(s.CountMemory(), held + static_cast<std::size_t>(g.kept) * each);
    ASSERT_EQ(bot.Errors.size(), 1u);
    EXPECT_NE(bot.Errors[0].find(g.said), std::string::npos) << bot.Errors[0];

    // One has run: one more is taken, and what is its place again.
    int id = 0;
    ASSERT_TRUE(s.PopQueuedError(id));
    EXPECT_EQ(s.ErrorRecord.Line, 1);
    // The pop itself gives back the entry's charge, so in the memory case the count falls from
    // three entries to two. If the charge stayed, each event that ran would shrink the queue's
    // room for good.
    EXPECT_EQ(s.CountMemory(), held + static_cast<std::size_t>(g.kept - 1) * each);
    s.QueueLabelNotFound(1001, "Goto", name, name, message);
    EXPECT_EQ(s.LabelNotFoundQueue.Count(), g.kept);
    EXPECT_EQ(s.CountMemory(), held + static_cast<std::size_t>(g.kept) * each);
  }
  // The bytes' drops are said again once one has run; short names wait up to the count.
  FakeBot bot;
  TqvActionScript& s = bot.Script();
  // 200 long entries are enough to pass the byte bound. After the single pop below, the second 200
  // find room for one entry, and the next drop brings the same message a second time.
  for (int i = 0; i < 200; ++i) s.QueueLabelNotFound(i + 1, "Goto", name, name, message);
  int id = 0;
  ASSERT_TRUE(s.PopQueuedError(id));
  for (int i = 0; i < 200; ++i) s.QueueLabelNotFound(i + 1, "Goto", name, name, message);
  ASSERT_EQ(bot.Errors.size(), 2u);
  EXPECT_EQ(bot.Errors[1], bot.Errors[0]);
  // Emptying the queue lets the short entries start from nothing. They are too small to meet the
  // byte bound first, so the count stops them: of 1200, the last 200 are dropped with one message.
  s.Prepare();
  EXPECT_EQ(s.LabelNotFoundQueue.Count(), 0);
  for (int i = 0; i < 1200; ++i) s.QueueLabelNotFound(i + 1, "Goto", "$n", "a", "LABEL not found - GOTO A");
  EXPECT_EQ(s.LabelNotFoundQueue.Count(), kMaxQueuedScriptErrors);
  ASSERT_EQ(bot.Errors.size(), 3u);
  EXPECT_NE(bot.Errors[2].find("more than 1000 error events waiting: further ones are dropped until they have run"),
            std::string::npos)
      << bot.Errors[2];
}

// With a control of 0 the value is clamped to -2..2, so 3 gives 2 and -7 gives -2. A nonzero
// control, negative ones included, lifts the clamp: -9 with control -1 stays -9. The control's own
// size does not matter, as 2 with control 4 stays 2.
TEST(ScriptEventsTest, ChatImpairIsLimitedUnlessWhisperControlIsSet) {
  struct Case {
    int impair, control, expected;
  };
  const Case cases[] = {
      {0, 0, 0}, {1, 0, 1}, {-2, 0, -2}, {3, 0, 2}, {-7, 0, -2}, {5, 1, 5}, {-9, -1, -9}, {2, 4, 2},
  };
  FakeBot bot;
  TqvActionScript& s = bot.Script();
  for (const Case& c : cases) {
    s.Settings.ChatImpair = c.impair;
    s.Settings.WhisperControl = c.control;
    EXPECT_EQ(s.GetChatImpair(), c.expected) << c.impair << " control " << c.control;
  }

  // The whisper-control value is 0 again after a pre-scan.
  s.Settings.ChatImpair = 5;
  s.Settings.WhisperControl = 1;
  s.Prepare();
  EXPECT_EQ(s.Settings.WhisperControl, 0);
  s.Settings.ChatImpair = 5;
  EXPECT_EQ(s.GetChatImpair(), 2);
}

// Reading the flag also clears it, so one finished input is reported to one call only.
TEST(ScriptEventsTest, TakeInputDoneReportsOnce) {
  FakeBot bot;
  TqvActionScript& s = bot.Script();
  EXPECT_FALSE(s.TakeInputDone());
  s.InputDone = true;
  EXPECT_TRUE(s.TakeInputDone());
  EXPECT_FALSE(s.InputDone);
  EXPECT_FALSE(s.TakeInputDone());
}

// Two variables wait for object numbers under different tags, 7 and 8, so a test can see that an
// answer reaches one and leaves the other alone.
class CompleteObjectCreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bot.LoadLines({"Var ~house, ~tree"}));
    house = S().FindRWXVar("~house");
    tree = S().FindRWXVar("~tree");
    // A fatal failure in SetUp keeps the test body from running, so the pointers are not used when
    // a lookup fails.
    ASSERT_NE(house, nullptr);
    ASSERT_NE(tree, nullptr);
    house->SetNS(1500);
    house->SetWE(-2500);
    house->SetWorld("Plaza");
    house->BuildTag = 7;
    tree->BuildTag = 8;
    // A marker number: finding 11 later means that the event object was not written.
    S().EventObject().SetNumber(11);
  }
  TqvActionScript& S() { return bot.Script(); }

  FakeBot bot;
  TqvASRWX* house = nullptr;
  TqvASRWX* tree = nullptr;
};

TEST_F(CompleteObjectCreateTest, TheWaitingVariableTakesTheNumber) {
  ASSERT_TRUE(S().CompleteObjectCreate(7, 1234));
  EXPECT_EQ(house->GetNumber(), 1234);
  EXPECT_EQ(house->BuildTag, 0);
  EXPECT_EQ(tree->GetNumber(), 0);
  EXPECT_EQ(tree->BuildTag, 8);

  // The call passes only a tag and a number, so the position and world seen here must have been
  // copied from the variable that was waiting.
  const TqvASRWX& event = S().EventObject();
  EXPECT_EQ(event.GetNumber(), 1234);
  EXPECT_EQ(event.GetNS(), 1500);
  EXPECT_EQ(event.GetWE(), -2500);
  EXPECT_EQ(event.World, "Plaza");

  // It no longer waits, so the same answer again finds nobody.
  EXPECT_FALSE(S().CompleteObjectCreate(7, 99));
  EXPECT_EQ(house->GetNumber(), 1234);

  // An assignment copies the number with the record.
  S().AssignVar("~a", "~house");
  EXPECT_EQ(S().FindRWXVar("~a")->GetNumber(), 1234);
}

TEST_F(CompleteObjectCreateTest, NoRequestNumberOrNoWaiterDoesNothing) {
  // Every other "~" variable waits for 0, which is no request.
  EXPECT_FALSE(S().CompleteObjectCreate(0, 55));
  EXPECT_EQ(S().FindRWXVar("~a")->GetNumber(), 0);
  EXPECT_EQ(S().FindRWXVar("~a")->BuildTag, 0);
  // The tag is set to -3 so that a plain search for an equal tag would find this variable; the
  // call must refuse negative tags before it looks.
  tree->BuildTag = -3;
  EXPECT_FALSE(S().CompleteObjectCreate(-3, 55));
  EXPECT_EQ(tree->GetNumber(), 0);
  EXPECT_FALSE(S().CompleteObjectCreate(9, 55));
  // Still the marker from SetUp: none of the refused calls, for tags 0, -3 and 9, touched the
  // event object.
  EXPECT_EQ(S().EventObject().GetNumber(), 11);
  EXPECT_EQ(house->BuildTag, 7);
}

TEST(ScriptEventsTest, PrepareResetsOnlyTheNamedEventFields) {
  FakeBot bot;
  TqvActionScript& s = bot.Script();
  // Each field gets a value other than its default, so that a reset and a kept value can be told
  // apart after the load.
  s.EventText = "hello";
  s.EventResult = 5;
  s.ActionCodeText = "ADD";
  s.TargetDefined = true;
  s.SourceDefined = true;
  s.SetEventConMsgStyle(3);
  s.SetEventConMsgColor(0x00FF00);
  s.EventAnswers.Add("10.0.0.1");
  s.EventPerson().SetName("Visitor");
  s.ChatPerson().SetName("Talker");
  s.ChatText = "hi there";
  s.EventPort = 6000;

  // Prepare is not called directly here; the reset comes with loading the lines.
  ASSERT_TRUE(bot.LoadLines({"Say x"}));

  EXPECT_EQ(s.EventResult, 0);
  EXPECT_EQ(s.ActionCodeText, "");
  EXPECT_FALSE(s.TargetDefined);
  EXPECT_EQ(s.EventConMsgStyle, 0);
  EXPECT_EQ(s.EventConMsgColor, 0);
  EXPECT_EQ(s.EventAnswers.Count(), 0);
  // The rest keeps what the last event left.
  EXPECT_EQ(s.EventText, "hello");
  // Unlike TargetDefined, which the load clears, this flag survives, so it can still describe an
  // earlier event.
  EXPECT_TRUE(s.SourceDefined);
  EXPECT_EQ(s.EventPerson().GetName(), "Visitor");
  EXPECT_EQ(s.ChatPerson().GetName(), "Talker");
  EXPECT_EQ(s.ChatText, "hi there");
  EXPECT_EQ(s.EventPort, 6000);
}

}  // namespace
}  // namespace script_events_test
}  // namespace qv
