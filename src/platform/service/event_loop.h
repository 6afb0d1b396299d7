// A per-thread event loop, standing in for a thread's window-message queue:
// calls posted from any thread, readiness of watched descriptors, and
// hand-overs from worker threads that run only between rounds of the owner.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace qv {

class EventLoop {
 public:
  // Readiness bits passed to a watch handler; kReadable, kWritable and kHangUp
  // are also the interests a watch may ask for.
  static constexpr std::uint32_t kReadable = 1;
  static constexpr std::uint32_t kWritable = 2;
  static constexpr std::uint32_t kHangUp = 4;
  static constexpr std::uint32_t kError = 8;
  using WatchHandler = std::function<void(int fd, std::uint32_t ready)>;

  // The loop belongs to the thread that creates it, until another binds it.
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The calling thread's loop, or nullptr.
  static EventLoop* Current();
  // Makes this the calling thread's loop (a loop made on one thread for another).
  void BindToCurrentThread();

  // Queues a call to run on the loop's thread at its next pump. Any thread.
  void Post(std::function<void()> call);

  // One worker's share of the hand-overs: cancelling it refuses that worker's
  // pending and later hand-overs only, so its owner can join the worker even
  // from the loop's own thread, without a pump.
  class HandOverTicket {
   private:
    friend class EventLoop;
    bool cancelled_ = false;  // guarded by the loop's mutex
  };

  // Runs `call` on the loop's thread at its next top-level pump and waits for
  // it. Returns false (without running it) when the loop, or the ticket when
  // given, is cancelled first. Called from worker threads only, never from the
  // loop's own thread.
  bool HandOver(std::function<void()> call, const std::shared_ptr<HandOverTicket>& ticket = nullptr);
  // Refuses pending and future hand-overs, so no worker waits for ever.
  void CancelHandOvers();
  // Refuses the ticket's pending and future hand-overs. Any thread.
  void CancelHandOvers(const std::shared_ptr<HandOverTicket>& ticket);

  // Watches a descriptor for the given readiness. One-shot: after the handler
  // ran, the descriptor is quiet until Rearm (the owner re-arms after it read,
  // wrote or accepted). Replaces an earlier watch of the same descriptor.
  void Watch(int fd, std::uint32_t interest, WatchHandler handler);
  void Rearm(int fd, std::uint32_t interest);
  void Unwatch(int fd);

  // Dispatches ready descriptors, posted calls and hand-overs in passes until
  // a pass finds none, waiting at most timeoutMs (0: not at all) for the
  // first one; without waiting when work was left by an earlier pump. Each
  // pass runs every ready descriptor's handler once and only the calls queued
  // before it began (at most kMaxPostedPerPass); after kMaxPassesPerPump
  // passes the pump returns with the rest left queued, so a socket that is
  // always ready or a call that always posts the next never keeps the caller
  // from its round or its deadline. Hand-overs run only when this is not
  // nested inside a handler. Returns the number dispatched.
  int Pump(int timeoutMs = 0);

  static constexpr int kMaxPassesPerPump = 16;
  static constexpr int kMaxPostedPerPass = 1024;

 private:
  struct WatchEntry {
    std::uint32_t interest = 0;
    WatchHandler handler;
  };
  struct HandOverItem {
    std::function<void()> call;
    std::promise<bool> done;
    std::shared_ptr<HandOverTicket> ticket;
  };
  void Wake();
  void DrainWake();
  bool RunPosted();
  bool RunHandOvers();
  // Work left queued by an earlier pump (hand-overs only when they may run).
  bool HasQueuedWork();
  void ApplyInterest(int fd, std::uint32_t interest, bool add);

  int epollFd_ = -1;
  int wakeFd_ = -1;
  // The thread that pumps: its own posts need no wake-up, every pump looks first.
  std::atomic<std::thread::id> owner_;
  int depth_ = 0;
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::deque<std::shared_ptr<HandOverItem>> handOvers_;
  bool cancelled_ = false;
  std::map<int, std::shared_ptr<WatchEntry>> watches_;
};

}  // namespace qv
