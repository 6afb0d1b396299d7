#include "platform/service/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace qv {
namespace event_loop_test {
namespace {

TEST(EventLoopTest, PostedCallsRunOnTheLoopThreadInOrder) {
  EventLoop loop;
  std::vector<int> order;
  std::thread::id runner;
  std::thread poster([&] {
    loop.Post([&] { order.push_back(1); runner = std::this_thread::get_id(); });
    loop.Post([&] {
      order.push_back(2);
      loop.Post([&] { order.push_back(3); });  // posted while dispatching: same pump
    });
  });
  poster.join();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(loop.Pump(0), 3);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(runner, std::this_thread::get_id());
  EXPECT_EQ(loop.Pump(0), 0);
}

TEST(EventLoopTest, WatchesAreOneShotUntilRearmed) {
  EventLoop loop;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int calls = 0;
  loop.Watch(fds[0], EventLoop::kReadable, [&](int, std::uint32_t ready) {
    ++calls;
    EXPECT_TRUE(ready & EventLoop::kReadable);
  });
  EXPECT_EQ(loop.Pump(0), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_EQ(loop.Pump(1000), 1);
  EXPECT_EQ(loop.Pump(0), 0);  // still readable, but not re-armed
  loop.Rearm(fds[0], EventLoop::kReadable);
  EXPECT_EQ(loop.Pump(0), 1);
  loop.Unwatch(fds[0]);
  loop.Rearm(fds[0], EventLoop::kReadable);
  EXPECT_EQ(loop.Pump(0), 0);
  EXPECT_EQ(calls, 2);
  close(fds[0]);
  close(fds[1]);
}

TEST(EventLoopTest, HandOversRunOnlyAtTheTopLevel) {
  EventLoop loop;
  std::atomic<bool> queued{false};
  std::atomic<bool> ran{false};
  bool result = false;
  std::thread worker([&] {
    queued = true;
    result = loop.HandOver([&] { ran = true; });
  });
  while (!queued) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  bool ranInsideNested = true;
  loop.Post([&] {
    loop.Pump(50);  // a nested pump inside a handler must not run the hand-over
    ranInsideNested = ran;
  });
  loop.Pump(0);
  for (int i = 0; i < 500 && !ran; ++i) loop.Pump(10);
  worker.join();
  EXPECT_FALSE(ranInsideNested);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(result);
}

TEST(EventLoopTest, CancelReleasesAWaitingWorker) {
  EventLoop loop;
  std::atomic<bool> started{false};
  bool result = true;
  bool ran = false;
  std::thread worker([&] {
    started = true;
    result = loop.HandOver([&] { ran = true; });
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  loop.CancelHandOvers();
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(loop.HandOver([] {}));  // refused at once after the cancel
}

TEST(EventLoopTest, ATicketsCancelReleasesOnlyItsOwnWorker) {
  EventLoop loop;
  auto mine = std::make_shared<EventLoop::HandOverTicket>();
  auto other = std::make_shared<EventLoop::HandOverTicket>();
  std::atomic<int> waiting{0};
  bool mineResult = true, otherResult = false;
  bool mineRan = false, otherRan = false;
  std::thread a([&] {
    ++waiting;
    mineResult = loop.HandOver([&] { mineRan = true; }, mine);
  });
  std::thread b([&] {
    ++waiting;
    otherResult = loop.HandOver([&] { otherRan = true; }, other);
  });
  while (waiting < 2) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  loop.CancelHandOvers(mine);  // from the loop's own thread, no pump needed
  a.join();
  EXPECT_FALSE(mineResult);
  for (int i = 0; i < 500 && !otherRan; ++i) loop.Pump(10);
  b.join();
  EXPECT_TRUE(otherResult);
  EXPECT_FALSE(mineRan);
  EXPECT_FALSE(loop.HandOver([] {}, mine));  // refused at once
}

// A call that posts itself again each time it runs, counting its runs.
class EndlessChain {
 public:
  explicit EndlessChain(EventLoop& loop) : loop_(loop) {
    step_ = [this] {
      ++runs;
      loop_.Post(step_);
    };
    loop_.Post(step_);
  }
  int runs = 0;

 private:
  EventLoop& loop_;
  std::function<void()> step_;
};

TEST(EventLoopTest, ACallThatAlwaysPostsTheNextLetsThePumpReturn) {
  EventLoop loop;
  EndlessChain chain(loop);
  bool other = false;
  loop.Post([&] { other = true; });
  EXPECT_EQ(loop.Pump(0), EventLoop::kMaxPassesPerPump + 1);
  EXPECT_EQ(chain.runs, EventLoop::kMaxPassesPerPump);
  EXPECT_TRUE(other);
  // The chain goes on at the next pump, where it left off.
  EXPECT_EQ(loop.Pump(0), EventLoop::kMaxPassesPerPump);
  EXPECT_EQ(chain.runs, 2 * EventLoop::kMaxPassesPerPump);
}

TEST(EventLoopTest, DescriptorsThatStayReadyShareEachPassAndThePumpReturns) {
  EventLoop loop;
  int a[2], b[2];
  ASSERT_EQ(pipe(a), 0);
  ASSERT_EQ(pipe(b), 0);
  ASSERT_EQ(write(a[1], "x", 1), 1);
  ASSERT_EQ(write(b[1], "y", 1), 1);
  int callsA = 0, callsB = 0, posted = 0;
  // Neither handler reads: both descriptors are ready again at every pass.
  loop.Watch(a[0], EventLoop::kReadable, [&](int fd, std::uint32_t) {
    ++callsA;
    loop.Rearm(fd, EventLoop::kReadable);
  });
  loop.Watch(b[0], EventLoop::kReadable, [&](int fd, std::uint32_t) {
    ++callsB;
    loop.Post([&] { ++posted; });
    loop.Rearm(fd, EventLoop::kReadable);
  });
  loop.Pump(0);
  EXPECT_EQ(callsA, EventLoop::kMaxPassesPerPump);
  EXPECT_EQ(callsB, EventLoop::kMaxPassesPerPump);
  EXPECT_EQ(posted, EventLoop::kMaxPassesPerPump);  // each pass runs what the readiness posted
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

TEST(EventLoopTest, ManyQueuedCallsRunInOrderInBatchesOfOnePass) {
  EventLoop loop;
  std::vector<int> order;
  const int total = EventLoop::kMaxPostedPerPass * 2 + 5;  // three passes
  for (int i = 0; i < total; ++i) loop.Post([&order, i] { order.push_back(i); });
  EXPECT_EQ(loop.Pump(0), total);
  ASSERT_EQ(static_cast<int>(order.size()), total);
  for (int i = 0; i < total; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
  // More than a pump's passes can take is left for the next pump, in order.
  const int many = EventLoop::kMaxPostedPerPass * EventLoop::kMaxPassesPerPump + 7;
  order.clear();
  for (int i = 0; i < many; ++i) loop.Post([&order, i] { order.push_back(i); });
  EXPECT_EQ(loop.Pump(0), many - 7);
  EXPECT_EQ(loop.Pump(0), 7);
  ASSERT_EQ(static_cast<int>(order.size()), many);
  EXPECT_EQ(order.back(), many - 1);
}

TEST(EventLoopTest, WorkLeftByAPumpIsTakenWithoutWaiting) {
  EventLoop loop;
  EndlessChain chain(loop);  // posted from the loop's own thread: no wake-up is written
  loop.Pump(0);
  const int before = chain.runs;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_GT(loop.Pump(60000), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GT(chain.runs, before);
  EXPECT_LT(waited, std::chrono::seconds(30));  // not the minute a pump with nothing queued would wait
}

TEST(EventLoopTest, APostFromAnotherThreadWakesAWaitingPump) {
  EventLoop loop;
  bool ran = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    loop.Post([&] { ran = true; });
  });
  const auto start = std::chrono::steady_clock::now();
  while (!ran && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) loop.Pump(60000);
  poster.join();
  EXPECT_TRUE(ran);
  // Woken by the post, not by the end of the minute's wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace event_loop_test
}  // namespace qv
