// The output queues between the producers and the tick: the drained say
// buffer keeps a small room, so the answers of the next rounds are queued
// without the heap, and the tick looks at a list only when lines came to it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/tick_work.h"
#include "people/chat_output.h"
#include "script/say_list.h"
#include "support/journal_sink_guard.h"

#include "allocation_count.h"

namespace qv {
namespace output_queues_test {
namespace {

class OutputQueuesTest : public ::testing::Test {
 protected:
  OutputQueuesTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(7, 512) {
    bot_.WorldAttributes.SetText("SpeakRight=*\nAllowCitizenWhisper=-1\nBuildNumber=80\nCaretakerCapability=-1\n");
    bot_.SetLoggedIn(true);
    bot_.SetInWorld(true);
    bot_.SetVisible(true);
    bot_.SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&, int,
                                TDateTime) { events_.push_back(text); });
  }
  ~OutputQueuesTest() override { bot_.SetOnBotMessage(nullptr); }

  void Tick() {
    bot_.Tick();
    clock_.AdvanceMs(512);
  }
  const std::string& Buffer() const { return bot_.Output->SayBuffer; }

  ManualClock clock_;
  ScopedClock scope_;
  TqvBotCentral central_;
  TqvRoBot bot_{0, nullptr, &central_, nullptr};
  std::vector<std::string> events_;
};

const std::string kAnswer = "an answer longer than a short string holds, as most answers are";

TEST_F(OutputQueuesTest, TheNextAnswerGoesIntoTheRoomTheDrainedBufferKept) {
  bot_.Say(kAnswer);
  ASSERT_EQ(Buffer(), kAnswer);
  Tick();
  ASSERT_TRUE(Buffer().empty());
  {
    AllocationCount count;
    bot_.Say(kAnswer);
    EXPECT_EQ(count.Count(), 0);
  }
  EXPECT_EQ(Buffer(), kAnswer);
  // Joined to what waits as before.
  bot_.Say("yes");
  EXPECT_EQ(Buffer(), kAnswer + ". yes");
}

TEST_F(OutputQueuesTest, ALargeRoomIsGivenBackWhenDrained) {
  for (size_t size : {kKeptSayRoom / 2, kKeptSayRoom * 4}) {
    bot_.Say(std::string(size, 'a'));
    ASSERT_EQ(Buffer().size(), size);
    Tick();
    ASSERT_TRUE(Buffer().empty()) << size;
    EXPECT_LE(Buffer().capacity(), kKeptSayRoom) << size;
  }
}

// A line added to a list marks it, however it came; the tick that drains the
// list takes the mark down, and the output goes idle.
TEST_F(OutputQueuesTest, ALineAddedMarksItsListUntilTheTickDrainsIt) {
  TqvChatOutput& output = *bot_.Output;
  struct Case {
    TqvChatOutput::Queue queue;
    TStringList& list;
    const char* line;
  } cases[] = {{TqvChatOutput::kWhisperQueue, output.WhisperBuffer, "5=Ann,hello"},
               {TqvChatOutput::kAvatarChangeQueue, output.AvatarChangeQueue, "5 1 2 Ann"}};
  for (int i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    TStringList& list = c.list;
    EXPECT_FALSE(output.MayHold(c.queue)) << i;
    list.Add(c.line);
    EXPECT_TRUE(output.MayHold(c.queue)) << i;
    EXPECT_FALSE(output.Idle()) << i;
    EXPECT_TRUE(bot_.TickWork.Has(kTickOutput)) << i;
    Tick();
    EXPECT_TRUE(list.Empty()) << i;
    EXPECT_FALSE(output.MayHold(c.queue)) << i;
    EXPECT_TRUE(output.Idle()) << i;
    EXPECT_FALSE(bot_.TickWork.Has(kTickOutput)) << i;
  }
}

// A marked list emptied elsewhere leaves the output idle all the same.
TEST_F(OutputQueuesTest, AMarkedListEmptiedElsewhereIsIdle) {
  TqvChatOutput& output = *bot_.Output;
  output.AvatarChangeQueue.Add("5 1 2 Ann");
  EXPECT_FALSE(output.Idle());
  output.AvatarChangeQueue.Clear();
  EXPECT_TRUE(output.MayHold(TqvChatOutput::kAvatarChangeQueue));
  EXPECT_TRUE(output.Idle());
}

// Texts whispered to one person join the pending one in its buffer line: the
// line is the one the texts make joined, and a long run of them asks the heap
// only as the line grows, not for a copy of it at each text.
TEST_F(OutputQueuesTest, ALongRunOfWhispersToOnePersonJoinsInItsLine) {
  const std::string texts[] = {"word", "end.", std::string("\0nul", 4), "ok?"};
  std::string expected;
  int whispered = 0;
  {
    AllocationCount count;
    while (expected.size() + 8 < kMaxSayBufferBytes) {
      const std::string& text = texts[whispered++ % 4];
      bot_.Whisper(5, "Ann", text);
      AppendSpeech(expected, text);
    }
    // Far fewer than one a text: the line grows by doubling.
    EXPECT_LT(count.Count(), 200) << whispered << " whispers";
  }
  ASSERT_GT(whispered, 10000);
  ASSERT_EQ(bot_.Output->WhisperBuffer.Count(), 1);
  EXPECT_EQ(bot_.Output->WhisperBuffer[0], "5=Ann," + expected);
  EXPECT_TRUE(events_.empty());
}

// What a whisper makes of the person's line: the name given last, the joint,
// and the limit of the pending text, reported once.
TEST_F(OutputQueuesTest, AWhisperJoinsThePendingTextUnderTheNameGivenLast) {
  const std::string full(kMaxSayBufferBytes - 2, 'x');
  struct Case {
    std::string waiting;  // the person's line before, "" for none
    std::string name;
    std::string text;
    std::string after;  // "" when the text is refused
    bool again = true;  // the same text whispered again joins too
  } cases[] = {
      {"", "Ann", "hi", "5=Ann,hi"},
      {"", "Ann, Bo", "hi", "5=Ann  Bo,hi"},
      {"5=Ann,hi", "Ann", "there", "5=Ann,hi. there"},
      {"5=Ann,hi!", "Ann", "there", "5=Ann,hi! there"},
      {"5=Ann,hi", "Ann", std::string("\0x", 2), "5=Ann,hi" + std::string("\0x", 2)},
      {"5=Ann,", "Ann", "hi", "5=Ann,hi"},
      {"5=Ann,hi", "Annabelle", "there", "5=Annabelle,hi. there"},
      {"5=Annabelle,hi", "Al", "there", "5=Al,hi. there"},
      {"5=Ann,a,b", "Ann", "c", "5=Ann,a,b. c"},
      {"5=Ann", "Bo", "hi", "5=Bo,hi"},
      {"5=Ann," + full, "Ann", "ab", "5=Ann," + full + ". ab", false},
      {"5=Ann," + full, "Ann", "abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waiting.substr(0, 20) + " + " + c.name + ": " + c.text);
    TStringList& buffer = bot_.Output->WhisperBuffer;
    buffer.Clear();
    bot_.Output->ClearHit(TqvChatOutput::kWhisperLimit);
    events_.clear();
    buffer.Add("7=Bo,first");
    if (!c.waiting.empty()) buffer.Add(c.waiting);
    buffer.Add("9=Cy,last");
    for (int i = 0; i < 2; ++i) bot_.Whisper(5, c.name, c.text);
    if (c.after.empty()) {
      EXPECT_EQ(buffer[1], c.waiting);
      ASSERT_EQ(events_.size(), 1u);
      EXPECT_NE(events_[0].find("whispers too much at once to Ann"), std::string::npos) << events_[0];
      continue;
    }
    // The second whisper joins the first.
    std::string twice = c.after;
    AppendSpeech(twice, c.text, twice.find(',') + 1);
    if (!c.again) twice = c.after;
    ASSERT_EQ(buffer.Count(), 3);
    EXPECT_EQ(buffer[0], "7=Bo,first");
    EXPECT_EQ(buffer[c.waiting.empty() ? 2 : 1], twice);
    EXPECT_EQ(events_.size(), c.again ? 0u : 1u);
  }
}

// Every output queue's limit is said once until the queue drains: in the
// technical log (the message event) and on the journal as a warning.
TEST_F(OutputQueuesTest, EachQueuesLimitIsSaidOnceOnTheJournalAndInTheLog) {
  const std::string big(kMaxSayBufferBytes + 1, 'x');
  struct Case {
    const char* what;  // in the line said
    std::function<void(TqvRoBot&, int)> queue;  // the i-th item
    int fill;  // items the queue takes
  } cases[] = {
      {"says too much", [&](TqvRoBot& b, int) { b.Say(big); }, 0},
      {"whispers too much", [&](TqvRoBot& b, int) { b.Whisper(5, "Ann", big); }, 0},
      {"whispers to too many", [](TqvRoBot& b, int i) { b.Whisper(i + 1, "Ann", "hi"); }, kMaxWhisperTargets},
      {"URLs waiting", [](TqvRoBot& b, int) { b.QueueUrl(5, "Ann", "http://x/", "", "", false); },
       kMaxQueuedOutputs},
      {"clicks waiting", [](TqvRoBot& b, int) { b.QueueClick(5, "Ann"); }, kMaxQueuedOutputs},
      {"botgrams waiting", [](TqvRoBot& b, int) { b.QueueBotgram(7, "hi"); }, kMaxQueuedOutputs},
      {"console messages waiting",
       [](TqvRoBot& b, int) { b.QueueConsoleMessage(5, "Ann", "hi", 0, false, false, false); }, kMaxQueuedOutputs},
      {"text lists running", [](TqvRoBot& b, int) { b.AddSayList(std::make_unique<TqvSayList>()); },
       static_cast<int>(kMaxSayLists)},
      {"avatar changes waiting", [](TqvRoBot& b, int) { b.QueueAvatarChangeFor(5, 1, 0, "Ann"); },
       kMaxQueuedOutputs},
  };
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  bot_.SetBotName("Guide");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts a new episode (the whisper cases share one limit).
    for (int limit = 0; limit < TqvChatOutput::kLimitCount; ++limit)
      bot_.Output->ClearHit(static_cast<TqvChatOutput::Limit>(limit));
    journal.clear();
    events_.clear();
    for (int i = 0; i < c.fill + 50; ++i) c.queue(bot_, i);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].first, Severity::Warning);
    EXPECT_EQ(journal[0].second.rfind("Bot " + bot_.BotName + " ", 0), 0u) << journal[0].second;
    EXPECT_EQ(journal[0].second.find(bot_.BotName, 4 + bot_.BotName.size()), std::string::npos)
        << "named once: " << journal[0].second;
    EXPECT_NE(journal[0].second.find(c.what), std::string::npos) << journal[0].second;
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_NE(events_[0].find(c.what), std::string::npos) << events_[0];
  }
  previous.Restore();
}

}  // namespace
}  // namespace output_queues_test
}  // namespace qv
