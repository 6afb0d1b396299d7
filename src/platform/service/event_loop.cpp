/*
 * Runs descriptor handlers, posted calls and workers' hand-overs on one thread, around an epoll
 * set. Other threads fill queues guarded by a mutex and write to an eventfd in that set, which
 * ends the wait in Pump. Each pass runs ready handlers first, then posted calls, then hand-overs
 * if the pump is not nested. A worker handing over blocks on a future until its call has run or is
 * refused. The watch map has no lock, so watches must be changed on the pumping thread.
 */
#include "platform/service/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

namespace qv {

namespace {
thread_local EventLoop* t_current = nullptr;

std::uint32_t ToEpoll(std::uint32_t interest) {
  std::uint32_t ev = EPOLLONESHOT;
  if (interest & EventLoop::kReadable) ev |= EPOLLIN | EPOLLRDHUP;
  if (interest & EventLoop::kWritable) ev |= EPOLLOUT;
  if (interest & EventLoop::kHangUp) ev |= EPOLLRDHUP;  // the peer's end alone, without its data
  return ev;
}

// The kernel reports EPOLLHUP and EPOLLERR unasked, so a handler can get kHangUp or kError without
// having named them as an interest.
std::uint32_t FromEpoll(std::uint32_t ev) {
  std::uint32_t r = 0;
  if (ev & EPOLLIN) r |= EventLoop::kReadable;
  if (ev & EPOLLOUT) r |= EventLoop::kWritable;
  if (ev & (EPOLLHUP | EPOLLRDHUP)) r |= EventLoop::kHangUp;
  if (ev & EPOLLERR) r |= EventLoop::kError;
  return r;
}
}  // namespace

EventLoop::EventLoop() {
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epollFd_ < 0 || wakeFd_ < 0) throw std::runtime_error("event loop: cannot create descriptors");
  epoll_event ev{};
  // Not one-shot, unlike the watches: the wake-up descriptor stays armed without a Rearm.
  ev.events = EPOLLIN;
  ev.data.fd = wakeFd_;
  ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
  // A thread's first loop stays its current one; a later loop takes over only by
  // BindToCurrentThread.
  if (!t_current) t_current = this;
  owner_ = std::this_thread::get_id();
}

EventLoop::~EventLoop() {
  // Releases the waiting workers before the descriptors close.
  CancelHandOvers();
  if (t_current == this) t_current = nullptr;
  ::close(wakeFd_);
  ::close(epollFd_);
}

EventLoop* EventLoop::Current() { return t_current; }

void EventLoop::BindToCurrentThread() {
  t_current = this;
  owner_ = std::this_thread::get_id();
}

void EventLoop::Wake() {
  std::uint64_t one = 1;
  ssize_t n = ::write(wakeFd_, &one, sizeof one);
  (void)n;
}

void EventLoop::DrainWake() {
  // One read takes the whole count.
  std::uint64_t count;
  ssize_t n = ::read(wakeFd_, &count, sizeof count);
  (void)n;
}

void EventLoop::Post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(std::move(call));
  }
  if (std::this_thread::get_id() != owner_.load()) Wake();
}

bool EventLoop::HandOver(std::function<void()> call, const std::shared_ptr<HandOverTicket>& ticket) {
  auto item = std::make_shared<HandOverItem>();
  item->call = std::move(call);
  item->ticket = ticket;
  std::future<bool> result = item->done.get_future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested under the same lock as the push, so no item can enter after a cancel has emptied the
    // queue and then wait for ever.
    if (cancelled_ || (ticket && ticket->cancelled_)) return false;
    handOvers_.push_back(item);
  }
  Wake();
  return result.get();
}

void EventLoop::CancelHandOvers() {
  std::deque<std::shared_ptr<HandOverItem>> refused;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    // Taken out under the lock and answered after it, so woken workers do not run into a held
    // mutex.
    refused.swap(handOvers_);
  }
  for (auto& item : refused) item->done.set_value(false);
}

void EventLoop::CancelHandOvers(const std::shared_ptr<HandOverTicket>& ticket) {
  if (!ticket) return;
  std::deque<std::shared_ptr<HandOverItem>> refused;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ticket->cancelled_ = true;
    for (auto it = handOvers_.begin(); it != handOvers_.end();) {
      if ((*it)->ticket == ticket) {
        refused.push_back(*it);
        it = handOvers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& item : refused) item->done.set_value(false);
}

void EventLoop::ApplyInterest(int fd, std::uint32_t interest, bool add) {
  epoll_event ev{};
  ev.events = ToEpoll(interest);
  ev.data.fd = fd;
  if (::epoll_ctl(epollFd_, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev) != 0 && add && errno == EEXIST)
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev);
}

void EventLoop::Watch(int fd, std::uint32_t interest, WatchHandler handler) {
  bool existed = watches_.count(fd) != 0;
  auto entry = std::make_shared<WatchEntry>();
  entry->interest = interest;
  entry->handler = std::move(handler);
  // A handler being replaced while it runs stays alive through the pointer Pump holds.
  watches_[fd] = entry;
  ApplyInterest(fd, interest, !existed);
}

void EventLoop::Rearm(int fd, std::uint32_t interest) {
  auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  it->second->interest = interest;
  ApplyInterest(fd, interest, false);
}

void EventLoop::Unwatch(int fd) {
  if (watches_.erase(fd)) ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
}

bool EventLoop::RunPosted() {
  std::function<void()> call;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (posted_.empty()) return false;
    call = std::move(posted_.front());
    posted_.pop_front();
  }
  // Runs without the lock, so the call may itself post.
  call();
  return true;
}

bool EventLoop::RunHandOvers() {
  std::shared_ptr<HandOverItem> item;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handOvers_.empty()) return false;
    item = handOvers_.front();
    handOvers_.pop_front();
  }
  try {
    item->call();
  } catch (...) {
    // The worker is released before the exception goes on to the pump's caller. True means that
    // the call was run, not that it succeeded.
    item->done.set_value(true);
    throw;
  }
  item->done.set_value(true);
  return true;
}

bool EventLoop::HasQueuedWork() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A nested pump cannot run hand-overs, so they must not make it skip its wait.
  return !posted_.empty() || (depth_ == 1 && !handOvers_.empty());
}

int EventLoop::Pump(int timeoutMs) {
  ++depth_;
  // Restores the depth even when a handler throws; otherwise hand-overs would never run again.
  struct DepthGuard {
    int& d;
    ~DepthGuard() { --d; }
  } guard{depth_};
  int dispatched = 0;
  // The wake-up of work left by an earlier pump was drained then: do not wait for it.
  int wait = timeoutMs < 0 || HasQueuedWork() ? 0 : timeoutMs;
  for (int pass = 0; pass < kMaxPassesPerPump; ++pass) {
    epoll_event events[64];
    int n = ::epoll_wait(epollFd_, events, 64, wait);
    wait = 0;
    // An interrupted wait counts as one without events, and queued calls still get their turn.
    if (n < 0 && errno != EINTR) break;
    std::vector<std::pair<int, std::uint32_t>> ready;
    for (int i = 0; i < n; ++i) {
      if (int fd0 = events[i].data.fd; fd0 == wakeFd_) {
        DrainWake();
        continue;
      }
      int fd = events[i].data.fd;
      ready.emplace_back(fd, FromEpoll(events[i].events));
    }
    for (auto& [fd, bits] : ready) {
      auto it = watches_.find(fd);
      // An earlier handler of this round may have removed the watch.
      if (it == watches_.end()) continue;
      std::shared_ptr<WatchEntry> entry = it->second;  // the handler may unwatch itself
      entry->handler(fd, bits);
      ++dispatched;
    }
    // What is queued now (the events the readiness just posted included) is
    // this pass's share; what those calls post waits for the next pass.
    std::size_t postedShare, handOverShare = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // With 1500 calls queued this pass runs 1024 and leaves 476 for the next.
      postedShare = std::min<std::size_t>(posted_.size(), kMaxPostedPerPass);
      if (depth_ == 1) handOverShare = handOvers_.size();
    }
    bool any = !ready.empty();
    // RunPosted gives false when a nested pump has already emptied the queue.
    for (std::size_t i = 0; i < postedShare && RunPosted(); ++i) {
      ++dispatched;
      any = true;
    }
    for (std::size_t i = 0; i < handOverShare && RunHandOvers(); ++i) {
      ++dispatched;
      any = true;
    }
    if (!any) break;
  }
  return dispatched;
}

}  // namespace qv
