// A component's hidden window: a message handler on the owning thread's event
// loop. Messages posted to it (from any thread) run on that thread in the
// order they were posted, with the loop's other posted calls; messages still
// queued when the window is destroyed are dropped, as for a destroyed window.
// A window is destroyed before its thread's loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace qv {

class EventLoop;

// Component messages (the socket's; clients use kWmUser + n for their own).
inline constexpr unsigned kWmUser = 0x400;

class THiddenWindow {
 public:
  using Handler = std::function<void(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)>;
  // Posts a call to the window's thread, or drops it once the window is gone.
  // It may be copied to and called from any thread.
  using CallPoster = std::function<void(std::function<void()> call)>;

  THiddenWindow() = default;
  ~THiddenWindow() { Destroy(); }
  THiddenWindow(const THiddenWindow&) = delete;
  THiddenWindow& operator=(const THiddenWindow&) = delete;

  // Registers on the calling thread's loop; false when the thread has none.
  bool Create(Handler handler);
  // Drops every message not yet handled; the handler is not called again.
  void Destroy();
  bool Exists() const;
  EventLoop* Loop() const;

  // Queues a message (the owner's thread). The handler must not let an
  // exception out; one that does is dropped here.
  void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) const;
  // Queues a call that runs only while the window exists (same order as Post).
  void PostCall(std::function<void()> call) const;
  // A poster for other threads (a helper thread's answer).
  CallPoster Poster() const;

 private:
  struct Link;
  static void PostThrough(const std::shared_ptr<Link>& link, std::function<void()> call);
  std::shared_ptr<Link> link_;
};

}  // namespace qv
