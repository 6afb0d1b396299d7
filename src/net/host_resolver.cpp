#include "net/host_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "net/winsock.h"
#include "platform/service/event_loop.h"

namespace qv {

namespace {

// The resolver's answer area grows to at most this size for one look-up.
constexpr std::size_t kMaxHostBuffer = 64 * 1024;

// Runs a reentrant look-up call(entry, buffer, size, result, herr), doubling the
// answer area while it is too small, up to kMaxHostBuffer. The answer (it
// points into buffer and entry), or nullptr with the resolver's error in herr.
template <typename Call>
hostent* LookUpGrowing(std::vector<char>& buffer, hostent& entry, int& herr, Call call) {
  for (;;) {
    entry = hostent{};
    hostent* result = nullptr;
    herr = 0;
    int rc = call(&entry, buffer.data(), buffer.size(), &result, &herr);
    if (rc == ERANGE && buffer.size() < kMaxHostBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return result;
  }
}

class SystemResolver : public THostResolver {
 public:
  int ForwardLookup(const std::string& name, std::vector<std::uint32_t>& addresses) override {
    std::vector<char> buffer(2048);
    hostent entry{};
    int herr = 0;
    hostent* result = LookUpGrowing(buffer, entry, herr, [&](hostent* e, char* b, size_t n, hostent** r, int* h) {
      return ::gethostbyname_r(name.c_str(), e, b, n, r, h);
    });
    if (!result) return HostErrnoToWsa(herr);
    if (result->h_addrtype != AF_INET || result->h_length != 4) return WSANO_DATA;
    for (char** p = result->h_addr_list; *p && addresses.size() < THostLookupAnswer::kMaxAnswers; ++p) {
      std::uint32_t a;
      std::memcpy(&a, *p, 4);
      addresses.push_back(a);
    }
    return addresses.empty() ? WSANO_DATA : 0;
  }

  int ReverseLookup(std::uint32_t address, std::string& name) override {
    std::vector<char> buffer(2048);
    hostent entry{};
    int herr = 0;
    hostent* result = LookUpGrowing(buffer, entry, herr, [&](hostent* e, char* b, size_t n, hostent** r, int* h) {
      return ::gethostbyaddr_r(&address, 4, AF_INET, e, b, n, r, h);
    });
    if (!result || !result->h_name) return HostErrnoToWsa(herr);
    name = result->h_name;
    return 0;
  }
};

std::mutex g_resolverMutex;
// Never destroyed, like the pool: a helper thread may still start a look-up
// while the process exits, after static objects are gone.
std::shared_ptr<THostResolver>& CurrentResolverSlot() {
  static auto* slot = new std::shared_ptr<THostResolver>(SystemHostResolver());
  return *slot;
}

std::shared_ptr<THostResolver> CurrentResolver() {
  std::lock_guard<std::mutex> lock(g_resolverMutex);
  return CurrentResolverSlot();
}

}  // namespace

std::shared_ptr<THostResolver> SystemHostResolver() {
  static const auto* system = new std::shared_ptr<THostResolver>(std::make_shared<SystemResolver>());
  return *system;
}

std::shared_ptr<THostResolver> SetHostResolver(std::shared_ptr<THostResolver> resolver) {
  std::lock_guard<std::mutex> lock(g_resolverMutex);
  std::shared_ptr<THostResolver> previous = CurrentResolverSlot();
  CurrentResolverSlot() = resolver ? std::move(resolver) : SystemHostResolver();
  return previous;
}

struct THostLookup::State {
  bool reverse = false;
  std::string text;
  std::function<void(const THostLookupAnswer&)> done;
  std::atomic<bool> cancelled{false};
};

void THostLookup::Cancel() {
  if (state_) state_->cancelled = true;
}

bool THostLookup::Cancelled() const { return state_ && state_->cancelled; }

// A few helper threads that run look-ups in order. A resolver that hangs ties
// up one thread; the others go on. The pool lives for the whole process (its
// threads are never joined), so it is never destroyed under them.
class THostLookupPool {
 public:
  static constexpr int kMaxThreads = 4;

  static THostLookupPool& Instance() {
    static THostLookupPool* pool = new THostLookupPool;
    return *pool;
  }

  THostLookup Start(bool reverse, const std::string& text, std::function<void(const THostLookupAnswer&)> done) {
    THostLookup lookup;
    lookup.state_ = std::make_shared<THostLookup::State>();
    lookup.state_->reverse = reverse;
    lookup.state_->text = text;
    lookup.state_->done = std::move(done);
    std::lock_guard<std::mutex> lock(mutex_);
    // Look-ups cancelled while they waited (a connection gone, say) leave the
    // queue now and then, so threads stuck in the resolver never let it grow
    // with every connection that comes and goes.
    if (queue_.size() >= purgeAt_) {
      std::erase_if(queue_, [](const std::shared_ptr<THostLookup::State>& s) { return s->cancelled.load(); });
      purgeAt_ = std::max<std::size_t>(kFirstPurge, 2 * queue_.size());
    }
    queue_.push_back(lookup.state_);
    if (idle_ == 0 && threads_ < kMaxThreads) {
      ++threads_;
      std::thread([this] { Run(); }).detach();
    } else {
      wake_.notify_one();
    }
    return lookup;
  }

 private:
  void Run() {
    for (;;) {
      std::shared_ptr<THostLookup::State> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++idle_;
        wake_.wait(lock, [this] { return !queue_.empty(); });
        --idle_;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      if (job->cancelled) continue;
      THostLookupAnswer answer;
      try {
        std::shared_ptr<THostResolver> resolver = CurrentResolver();
        if (job->reverse) {
          std::string name;
          answer.Error = resolver->ReverseLookup(WsInetAddr(job->text), name);
          if (answer.Error == 0) answer.Names.push_back(name.substr(0, 255));
        } else {
          std::vector<std::uint32_t> addresses;
          answer.Error = resolver->ForwardLookup(job->text, addresses);
          if (answer.Error == 0)
            for (std::uint32_t a : addresses) {
              if (answer.Names.size() >= THostLookupAnswer::kMaxAnswers) break;
              answer.Names.push_back(WsInetNtoa(a));
            }
        }
      } catch (...) {
        answer.Error = WSANO_RECOVERY;
        answer.Names.clear();
      }
      if (answer.Error == 0 && answer.Names.empty()) answer.Error = WSANO_DATA;
      try {
        job->done(answer);
      } catch (...) {
        // A completion only posts; nothing of it may end a helper thread.
      }
    }
  }

  static constexpr std::size_t kFirstPurge = 1024;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<THostLookup::State>> queue_;
  std::size_t purgeAt_ = kFirstPurge;
  int threads_ = 0;
  int idle_ = 0;

 public:
  std::size_t Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }
};

THostLookup StartHostLookup(bool reverse, const std::string& text,
                            std::function<void(const THostLookupAnswer&)> done) {
  return THostLookupPool::Instance().Start(reverse, text, std::move(done));
}

std::size_t PendingHostLookups() { return THostLookupPool::Instance().Pending(); }

void PassBlockedTime(EventLoop* loop, int ms) {
  if (ms < 1) ms = 1;
  Clock& clock = CurrentClock();
  if (clock.IsRealtime()) {
    if (loop) {
      loop->Pump(ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    return;
  }
  // Under a manual clock blocked time is the clock's to pass; real waiting stays short.
  if (loop) {
    loop->Pump(1);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  clock.SleepMs(ms);
}

}  // namespace qv
