#include "platform/service/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace qv {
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

}  // namespace
}  // namespace qv
