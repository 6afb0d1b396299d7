// The output queues between the producers and the tick: the drained say
// buffer keeps a small room, so the answers of the next rounds are queued
// without the heap, and the tick looks at a list only when lines came to it.
#include <gtest/gtest.h>

#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/string_list.h"
#include "core/tick_work.h"
#include "people/chat_output.h"

#include "allocation_count.h"

namespace qv {
namespace output_queues_test {
namespace {

class OutputQueuesTest : public ::testing::Test {
 protected:
  OutputQueuesTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(7, 512) {
    bot_.WorldAttributes.SetText("SpeakRight=*\n");
    bot_.SetLoggedIn(true);
    bot_.SetInWorld(true);
    bot_.SetVisible(true);
  }

  void Tick() {
    bot_.Tick();
    clock_.AdvanceMs(512);
  }
  const std::string& Buffer() const { return bot_.Output->SayBuffer; }

  ManualClock clock_;
  ScopedClock scope_;
  TqvBotCentral central_;
  TqvRoBot bot_{0, nullptr, &central_, nullptr};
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

}  // namespace
}  // namespace output_queues_test
}  // namespace qv
