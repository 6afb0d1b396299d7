// The bot's tick driver: its guard, its steps and its small countdowns.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "dialogue/brain_language.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/owner_register.h"
#include "script/action_script.h"
#include "script/script_host.h"
#include "support/temp_dir.h"

namespace qv {
namespace robot_tick_test {
namespace {

class RobotTickTest : public ::testing::Test {
 protected:
  RobotTickTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(7, 512) {
    for (TqvRoBot* bot : {&guide_, &host_}) {
      bot->SetOnBotMessage([this](int n, const std::string&, int, const std::string& text, const std::string&,
                                  int category, TDateTime) {
        messages_.push_back(std::to_string(n) + ":" + std::to_string(category) + ":" + text);
      });
    }
  }

  void TickBoth() {
    guide_.Tick();
    host_.Tick();
    clock_.AdvanceMs(512);
  }

  ManualClock clock_;
  ScopedClock scope_;
  TqvBotCentral central_;
  TqvRoBot guide_{0, nullptr, &central_, nullptr};
  TqvRoBot host_{1, nullptr, &central_, nullptr};
  std::vector<std::string> messages_;
};

TEST_F(RobotTickTest, AFailingStepEndsThatTickOnlyAndIsReported) {
  std::vector<std::string> steps;
  bool fail = true;
  guide_.OnStepForTest = [&](const std::string& step) {
    steps.push_back(step);
    if (fail && step == "Say......") throw std::runtime_error("queue broke");
  };
  TickBoth();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), "Say......");  // the steps after it did not run
  EXPECT_EQ(messages_, std::vector<std::string>{"0:19:ERROR in Say......: Exception - queue broke"});
  fail = false;
  steps.clear();
  TickBoth();
  EXPECT_EQ(steps.front(), "Facilities.DBCom.GetBotCmd(BotNumber, DBList)");
  EXPECT_EQ(steps.back(), "citizen attributes...");
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(RobotTickTest, AutoLoginNeedsAnOwnerCitizen) {
  guide_.AutoLogin = true;
  host_.AutoLogin = true;
  host_.Owners->SetOwner(1001, "pw", "Owner", "");
  TickBoth();
  EXPECT_FALSE(guide_.ApplyRequest);
  EXPECT_TRUE(host_.ApplyRequest);
  EXPECT_EQ(host_.TargetState->GetLevel(), 2);  // level 4 without a world name reads as 2
}

// A crew bot's message runs event 8100 with the sender as the event person,
// the text as its last line and as the event text; a message from a name no
// crew bot has runs nothing.
TEST_F(RobotTickTest, MessagesFromUnknownSendersAreDropped) {
  host_.SetBotName("Host");
  TqvActionScript& script = *guide_.ActionScript;
  for (const char* line : {"End", "Event OnBotMessage", "EndEvent"}) script.Lines().Add(line);
  script.Prepare();
  script.EventHandlerById(8100)->AssignEvent("OnBotMessage", script.Events());
  script.ChatPerson().SetName("Stale");
  std::vector<std::string> runs;
  script.RunLines = [&](const TqvScriptRun& run) {
    if (run.EventId == 8100)
      runs.push_back(script.EventPerson().GetName() + "|" + script.EventPerson().GetLastLineText() + "|" +
                     script.EventText + "|" + script.ChatPerson().GetName());
  };
  guide_.FromBotMsgList.Add("Nobody,hello");
  guide_.FromBotMsgList.Add(" Host ,hi, there");
  TickBoth();
  EXPECT_TRUE(guide_.FromBotMsgList.Empty());
  EXPECT_EQ(runs, std::vector<std::string>{"[Host]|hi, there|hi, there|Stale"});
}

// The tick's own error report is guarded like a handler's: a technical log
// that cannot be flushed (its file is a folder) costs its lines, and the next
// tick runs from its first step.
TEST_F(RobotTickTest, AnUnwritableLogCostsItsLinesNotTheService) {
  qvtest::TempDir dir;
  guide_.SetTecLogFile(dir.Path());
  // Fill the buffer to the line before its flush: the report's line flushes it.
  bool flushed = false;
  for (int i = 0; i < 200 && !flushed; ++i) {
    try {
      guide_.WriteLogLine("filler", false, true, false);
    } catch (const std::exception&) {
      flushed = true;
    }
  }
  ASSERT_TRUE(flushed);
  for (int i = 0; i < 100; ++i) guide_.WriteLogLine("filler", false, true, false);
  std::vector<std::string> steps;
  bool fail = true;
  guide_.OnStepForTest = [&](const std::string& step) {
    steps.push_back(step);
    if (fail && step == "Say......") throw std::runtime_error("queue broke");
  };
  EXPECT_NO_THROW(guide_.Tick());
  EXPECT_EQ(messages_, std::vector<std::string>{"0:19:ERROR in Say......: Exception - queue broke"});
  fail = false;
  steps.clear();
  clock_.AdvanceMs(512);
  EXPECT_NO_THROW(guide_.Tick());
  EXPECT_EQ(steps.back(), "citizen attributes...");
}

// "{present}" reads the avatar register the constructor gave the language.
TEST_F(RobotTickTest, TheLanguageReadsWhoIsPresent) {
  EXPECT_EQ(guide_.Language->ExpandPresent("{present}"), "0");
  std::int32_t previous = 0;
  guide_.Avatars->AddArrival(11, 0, 0, 0, 500, 0, 0, 0, 0, 0, 0, 0, "Ann", "Park", "Demo", 0, true, false, previous);
  EXPECT_NE(guide_.Language->ExpandPresent("{present}").find("Ann"), std::string::npos);
}

// A line from a crew bot whose handling throws is reported once and gone:
// it is not met again at every tick, and the steps after it run again.
TEST_F(RobotTickTest, ACrewLineWhoseHandlingFailsIsDroppedAndTheNextTickRunsThrough) {
  host_.SetBotName("Host");
  TqvActionScript& script = *guide_.ActionScript;
  for (const char* line : {"End", "Event OnBotMessage", "EndEvent"}) script.Lines().Add(line);
  script.Prepare();
  script.EventHandlerById(8100)->AssignEvent("OnBotMessage", script.Events());
  int runs = 0;
  script.RunLines = [&](const TqvScriptRun& run) {
    if (run.EventId == 8100 && ++runs > 0) throw std::runtime_error("handler broke");
  };
  std::vector<std::string> steps;
  guide_.OnStepForTest = [&](const std::string& step) { steps.push_back(step); };
  struct Case {
    const char* name;
    TStringList& list;
    const char* line;
    int runs;  // script runs the line makes
  };
  // The chat line fails in the bot's message hook, which hears what the crew bot said.
  guide_.SetOnBotMessage([](int, const std::string&, int, const std::string& text, const std::string&, int,
                            TDateTime) {
    if (text.find("broken line") != std::string::npos) throw std::runtime_error("hook broke");
  });
  for (const Case& c : {Case{"message", guide_.FromBotMsgList, "Host,hi", 1},
                        Case{"chat line", guide_.FromBotChatList, "Host,7,broken line", 0}}) {
    SCOPED_TRACE(c.name);
    runs = 0;
    c.list.Add(c.line);
    steps.clear();
    TickBoth();
    EXPECT_TRUE(c.list.Empty());
    EXPECT_NE(steps.back(), "citizen attributes...");  // the failure ended that tick
    steps.clear();
    for (int i = 0; i < 3; ++i) TickBoth();
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(steps.back(), "citizen attributes...");
  }
}

// A bot that messages or answers itself from the event that heard it gets
// the new line in its next tick, not in the same loop for ever.
TEST_F(RobotTickTest, ABotTalkingToItselfHearsItInItsNextTick) {
  guide_.SetBotName("Guide");
  struct Case {
    const char* event;
    int id;
    TStringList& list;
    std::function<void(const char*)> send;
  };
  for (const Case& c : {Case{"OnBotMessage", 8100, guide_.FromBotMsgList,
                             [&](const char* text) { guide_.MessageToBot("Guide", text); }},
                        Case{"OnBotAnswer", 8405, guide_.BotAnswerList,
                             [&](const char* text) { ASSERT_TRUE(guide_.AnswerBot("Guide", text, nullptr)); }}}) {
    SCOPED_TRACE(c.event);
    TqvActionScript& script = *guide_.ActionScript;
    script.Lines().Clear();
    for (const std::string& line : {std::string("End"), "Event " + std::string(c.event), std::string("EndEvent")})
      script.Lines().Add(line);
    script.Prepare();
    script.EventHandlerById(c.id)->AssignEvent(c.event, script.Events());
    int runs = 0;
    script.RunLines = [&](const TqvScriptRun& run) {
      // Bounded here only so that a tick that never ends shows as a count.
      if (run.EventId == c.id && ++runs < 50) c.send("again");
    };
    c.send("first");
    clock_.AdvanceMs(512);
    guide_.Tick();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(c.list.Count(), 1);
    clock_.AdvanceMs(512);
    guide_.Tick();
    EXPECT_EQ(runs, 2);
    c.list.Clear();
    script.RunLines = nullptr;
  }
}

TEST_F(RobotTickTest, CacheLimitsAreWholeMebibytesAndNeverNegative) {
  struct Row { std::int64_t in; std::int32_t out; };
  for (const Row& r : {Row{0, 1048576}, Row{1572864, 2097152}, Row{2621440, 2097152},  // 2.5 MiB: halves to even
                       Row{2147483647, 2047 * 1048576}, Row{-5, 1048576}}) {
    guide_.SetMaxCache(r.in);
    EXPECT_EQ(guide_.MaxCache, r.out) << r.in;
  }
}

}  // namespace
}  // namespace robot_tick_test
}  // namespace qv
