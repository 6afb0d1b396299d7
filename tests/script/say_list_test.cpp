// Say lists: pacing by line length and speed, kinds, Stop, speed changes and
// the done handler.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "core/dates.h"
#include "script/say_list.h"

namespace qv {
namespace say_list_test {
namespace {

// A line of n characters.
std::string Chars(int n) { return std::string(static_cast<std::size_t>(n), 'x'); }

class SayListTest : public ::testing::Test {
 protected:
  ManualClock clock{EncodeDateTime(2024, 3, 1, 12, 0, 0, 0)};
  ScopedClock scoped{clock};

  // One poll of kind k: the line, or "-" when none was given.
  std::string Poll(TqvSayList& list, TqvSayKind k = kSayKindSay) {
    std::string line = "junk";
    bool got = list.PopDueLine(k, line);
    EXPECT_EQ(got, !line.empty());
    return got ? line : "-";
  }
};

TEST_F(SayListTest, EachLineHoldsTheNextOneBackByItsLength) {
  TqvSayList list;
  list.Add(Chars(22));
  list.Add(Chars(33));
  EXPECT_FALSE(list.IsStarted());

  EXPECT_EQ(Poll(list), Chars(22));  // the first line goes at once
  EXPECT_TRUE(list.IsStarted());
  EXPECT_DOUBLE_EQ(list.GetLastPollTime(), VrtNow());
  clock.AdvanceMs(1999);
  EXPECT_EQ(Poll(list), "-");
  EXPECT_DOUBLE_EQ(list.GetLastPollTime(), VrtNow());
  clock.AdvanceMs(1);
  EXPECT_EQ(Poll(list), Chars(33));

  // Empty now, but done only once the last line's 3 s have passed.
  EXPECT_EQ(Poll(list), "-");
  EXPECT_FALSE(list.IsFinished());
  clock.AdvanceMs(2999);
  EXPECT_FALSE(list.IsFinished());
  clock.AdvanceMs(1);
  EXPECT_TRUE(list.IsFinished());
}

TEST_F(SayListTest, TheWaitScalesWithTheSpeedFactor) {
  struct Case {
    int length;
    double speed;
    int waitMs;
  };
  const Case cases[] = {{22, 1.0, 2000}, {55, 1.0, 5000}, {22, 0.5, 1000}, {11, 3.0, 3000}, {40, 0.0, 0}};
  for (const Case& c : cases) {
    TqvSayList list;
    list.SetSpeed(c.speed);
    list.Add(Chars(c.length));
    list.Add("next");
    ASSERT_EQ(Poll(list), Chars(c.length));
    if (c.waitMs > 0) {
      clock.AdvanceMs(c.waitMs - 1);
      EXPECT_EQ(Poll(list), "-") << c.length << " at " << c.speed;
      clock.AdvanceMs(1);
    }
    EXPECT_EQ(Poll(list), "next") << c.length << " at " << c.speed;
  }
}

TEST_F(SayListTest, OtherKindsAndStoppedListsGiveNothing) {
  TqvSayList list;
  list.SetKind(kSayKindWhisper);
  list.Add("one");
  list.Add("two");

  // Asked for another kind: nothing changes, not even the poll time.
  EXPECT_EQ(Poll(list, kSayKindSay), "-");
  EXPECT_EQ(Poll(list, kSayKindConsole), "-");
  EXPECT_EQ(list.GetLastPollTime(), 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_FALSE(list.IsStarted());

  EXPECT_EQ(Poll(list, kSayKindWhisper), "one");
  EXPECT_GT(list.GetNextLineTime(), VrtNow());
  list.Stop();
  EXPECT_TRUE(list.IsStopped());
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.GetNextLineTime(), 0);
  EXPECT_TRUE(list.IsFinished());  // the purge frees it at once

  const TDateTime polled = list.GetLastPollTime();
  list.Add("late");
  clock.AdvanceSeconds(10);
  EXPECT_EQ(Poll(list, kSayKindWhisper), "-");
  EXPECT_EQ(list.GetLastPollTime(), polled);
}

TEST_F(SayListTest, ASpeedChangeRescalesThePendingWait) {
  TqvSayList list;
  list.SetSpeed(2.0);  // not started: nothing pending to rescale
  EXPECT_EQ(list.GetNextLineTime(), 0);
  list.SetSpeed(1.0);
  list.Add(Chars(33));
  list.Add(Chars(44));
  list.Add("last");
  ASSERT_EQ(Poll(list), Chars(33));  // the next line 3 s after this poll

  list.SetSpeed(2.0);  // now 6 s after the poll
  clock.AdvanceMs(5999);
  EXPECT_EQ(Poll(list), "-");
  clock.AdvanceMs(1);
  EXPECT_EQ(Poll(list), Chars(44));  // 8 s at speed 2.0

  // The wait is rescaled from the last poll: 6 s left at speed 2.0 become
  // 3 s at speed 1.0.
  clock.AdvanceSeconds(2);
  EXPECT_EQ(Poll(list), "-");
  list.SetSpeed(1.0);
  clock.AdvanceMs(2999);
  EXPECT_EQ(Poll(list), "-");
  clock.AdvanceMs(1);
  EXPECT_EQ(Poll(list), "last");
}

TEST_F(SayListTest, AZeroSpeedLeavesThePendingWaitAlone) {
  TqvSayList list;
  list.SetSpeed(0.0);
  list.Add("a");
  ASSERT_EQ(Poll(list), "a");
  const TDateTime next = list.GetNextLineTime();
  list.SetSpeed(4.0);
  EXPECT_EQ(list.GetNextLineTime(), next);
}

// A line sent only in part goes on before the next line, whenever that is
// due, and the list is not finished while it waits; Stop drops it.
TEST_F(SayListTest, AnUnsentRestGoesOnFirstAndKeepsTheListAlive) {
  TqvSayList list;
  list.SetSpeed(0);
  list.Add("first line");
  list.Add("second");
  std::string line;
  std::size_t start = 99;
  ASSERT_TRUE(list.TakeLine(kSayKindSay, line, start));
  EXPECT_EQ(line, "first line");
  EXPECT_EQ(start, 0u);
  list.KeepUnsent(line, 6);
  // Another kind takes nothing, not even the rest.
  EXPECT_FALSE(list.TakeLine(kSayKindWhisper, line, start));
  ASSERT_TRUE(list.TakeLine(kSayKindSay, line, start));
  EXPECT_EQ(line.substr(start), "line");
  list.KeepUnsent(line, 8);
  ASSERT_TRUE(list.TakeLine(kSayKindSay, line, start));
  EXPECT_EQ(line.substr(start), "ne");
  // The last line taken whole, its rest still unsent: the list stays.
  ASSERT_TRUE(list.TakeLine(kSayKindSay, line, start));
  EXPECT_EQ(line, "second");
  list.KeepUnsent(line, 3);
  EXPECT_FALSE(list.IsFinished());
  ASSERT_TRUE(list.TakeLine(kSayKindSay, line, start));
  EXPECT_EQ(line.substr(start), "ond");
  EXPECT_TRUE(list.IsFinished());

  // Stopped with a rest, or stopped while its line was sent: nothing is kept.
  TqvSayList stopped;
  stopped.Add("gone");
  ASSERT_TRUE(stopped.TakeLine(kSayKindSay, line, start));
  stopped.KeepUnsent(line, 1);
  stopped.Stop();
  EXPECT_TRUE(stopped.IsFinished());
  EXPECT_FALSE(stopped.TakeLine(kSayKindSay, line, start));
  stopped.KeepUnsent(line, 1);
  EXPECT_TRUE(stopped.IsFinished());
}

TEST_F(SayListTest, FreeingCallsTheDoneHandlerWithTheList) {
  int calls = 0;
  std::string tag;
  bool stopped = false;
  auto list = std::make_unique<TqvSayList>();
  list->SetTag("poem");
  list->Add("line");
  list->OnDone = [&](TqvSayList& l) {
    ++calls;
    tag = l.GetTag();
    stopped = l.IsStopped();
  };
  list->Stop();
  EXPECT_EQ(calls, 0);
  list.reset();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(tag, "poem");
  EXPECT_TRUE(stopped);

  // A failing handler does not take the process down with the list.
  auto failing = std::make_unique<TqvSayList>();
  failing->OnDone = [](TqvSayList&) { throw std::runtime_error("script failed"); };
  EXPECT_NO_THROW(failing.reset());
}

}  // namespace
}  // namespace say_list_test
}  // namespace qv
