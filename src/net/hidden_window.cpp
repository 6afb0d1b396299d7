#include "net/hidden_window.h"

#include <mutex>

#include "platform/service/event_loop.h"

namespace qv {

// Shared with the calls in flight: a post checks, under the lock, that the
// window still lives, so no thread posts into a loop whose window is gone.
struct THiddenWindow::Link {
  std::mutex mutex;
  bool alive = true;
  EventLoop* loop = nullptr;
  Handler handler;
};

bool THiddenWindow::Create(Handler handler) {
  Destroy();
  EventLoop* loop = EventLoop::Current();
  if (!loop) return false;
  link_ = std::make_shared<Link>();
  link_->loop = loop;
  link_->handler = std::move(handler);
  return true;
}

void THiddenWindow::Destroy() {
  if (!link_) return;
  {
    std::lock_guard<std::mutex> lock(link_->mutex);
    link_->alive = false;
  }
  link_.reset();
}

bool THiddenWindow::Exists() const { return link_ != nullptr; }

EventLoop* THiddenWindow::Loop() const { return link_ ? link_->loop : nullptr; }

void THiddenWindow::PostThrough(const std::shared_ptr<Link>& link, std::function<void()> call) {
  std::lock_guard<std::mutex> lock(link->mutex);
  if (!link->alive) return;
  link->loop->Post([link, call = std::move(call)] {
    // Destroyed windows are only marked on their own thread, so no lock is needed here.
    if (!link->alive) return;
    try {
      call();
    } catch (...) {
      // Nothing may leave a loop callback; owners report their own faults.
    }
  });
}

void THiddenWindow::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) const {
  if (!link_) return;
  Link* link = link_.get();
  PostThrough(link_, [link, message, wParam, lParam] { link->handler(message, wParam, lParam); });
}

void THiddenWindow::PostCall(std::function<void()> call) const {
  if (link_) PostThrough(link_, std::move(call));
}

THiddenWindow::CallPoster THiddenWindow::Poster() const {
  std::shared_ptr<Link> link = link_;
  return [link](std::function<void()> call) {
    if (link) PostThrough(link, std::move(call));
  };
}

}  // namespace qv
