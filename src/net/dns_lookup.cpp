#include "net/dns_lookup.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <utility>

#include "core/text.h"
#include "core/clock.h"
#include "net/host_name.h"
#include "net/line_socket.h"
#include "net/winsock.h"

namespace qv {

// One queued look-up.
class TqvDNSLookupItem {
 public:
  int Requester = 0;
  bool Dropped = false;  // its requester went away: counted nowhere, answered to no one
  std::string Tag;
  std::string Name;
};

TqvDNSLookup::TqvDNSLookup() = default;

TqvDNSLookup::~TqvDNSLookup() {
  // No callback runs from here on: the owner is going away.
  if (socket_) {
    socket_->OnDnsLookupDone = nullptr;
    socket_->OnError = nullptr;
    socket_->OnBgException = nullptr;
    socket_->OnSocksError = nullptr;
  }
  socket_.reset();
}

bool TqvDNSLookup::EnsureSocket() {
  if (socket_) return true;
  try {
    socket_ = MakeSocket<TAsyncSocket>();
  } catch (const std::exception&) {
    return false;
  }
  socket_->OnDnsLookupDone = [this](TCustomAsyncSocket&, int error) { SocketLookupDone(error); };
  socket_->OnError = [this](TCustomAsyncSocket&) { SocketError(); };
  socket_->OnBgException = [this](TCustomAsyncSocket&, const std::exception&, bool& canClose) {
    SocketBgException(canClose);
  };
  socket_->OnSocksError = [this](TCustomAsyncSocket&, int code, const std::string& text) {
    SocketSocksError(code, text);
  };
  return true;
}

bool TqvDNSLookup::Queue(int requester, const std::string& tag, const std::string& name) {
  std::string trimmed = Trim(name);
  if (!HostNameLengthFits(trimmed) || static_cast<int>(items_.size()) >= kMaxQueued ||
      !queuedOf_.Fits(requester))
    return false;
  queuedOf_.Add(requester);
  auto item = std::make_unique<TqvDNSLookupItem>();
  item->Requester = requester;
  item->Tag = tag;
  item->Name = std::move(trimmed);
  items_.push_back(std::move(item));
  return true;
}

int TqvDNSLookup::QueueCountOf(int requester) const {
  return queuedOf_.CountOf(requester);
}

void TqvDNSLookup::DropRequester(int requester) {
  queuedOf_.Drop(requester);
  // The one in flight stays first until its answer comes, so the next waits its turn.
  const std::size_t kept = busy_ && !items_.empty() ? 1 : 0;
  if (kept == 1 && items_.front()->Requester == requester) items_.front()->Dropped = true;
  items_.erase(std::remove_if(items_.begin() + static_cast<std::ptrdiff_t>(kept), items_.end(),
                              [requester](const auto& item) { return item->Requester == requester; }),
               items_.end());
}

bool TqvDNSLookup::IsQueued(const std::string& name) const {
  for (const auto& item : items_) {
    if (SameText(item->Name, name)) return true;
  }
  return false;
}

void TqvDNSLookup::Tick() {
  if (busy_) {
    if (CurrentClock().TickMs() - startedAt_ < kLookupTimeoutMs) return;
    // The resolver never answered: the item goes with "try again", its late answer is dropped.
    results_.Clear();
    DeliverFirst(WSATRY_AGAIN);
    CancelSocketLookup();
  }
  if (items_.empty()) return;
  const std::string name = items_.front()->Name;
  const bool reverse = IsDottedQuad(name);
  if (reverse && OnCache) {
    results_.Clear();
    bool known = false;
    try {
      known = OnCache(name, results_);
    } catch (const std::exception&) {
      known = false;
    }
    if (known) {
      if (OnStarted) OnStarted(*this, name, true);
      DeliverFirst(0);
      return;
    }
  }
  if (OnStarted) OnStarted(*this, name, false);
  busy_ = true;
  startedAt_ = CurrentClock().TickMs();
  if (!EnsureSocket()) {
    results_.Clear();
    DeliverFirst(kCodeSocketError);
    return;
  }
  try {
    if (reverse) {
      socket_->ReverseDnsLookup(name);
    } else {
      socket_->DnsLookup(name);
    }
  } catch (const std::exception&) {
    if (busy_) {
      results_.Clear();
      DeliverFirst(kCodeException);
    }
  }
}

void TqvDNSLookup::CancelSocketLookup() {
  if (!socket_) return;
  cancelling_ = true;
  try {
    socket_->CancelDnsLookup();
  } catch (const std::exception&) {
  }
  cancelling_ = false;
}

// Every report below delivers only while a look-up is in flight: a second
// report for the same look-up (an empty name is reported twice) must not
// deliver a queued item that was never looked up.
void TqvDNSLookup::SocketLookupDone(int error) {
  if (!busy_ || cancelling_) return;
  results_.Clear();
  if (error == 0) {
    const TStringList& answers = socket_->DnsResultList();
    for (int i = 0; i < answers.Count(); ++i) results_.Add(answers[i]);
  }
  DeliverFirst(error);
}

void TqvDNSLookup::SocketError() {
  if (OnError) OnError(*this);
  CancelSocketLookup();
  if (!busy_) return;
  results_.Clear();
  DeliverFirst(kCodeSocketError);
}

void TqvDNSLookup::SocketBgException(bool& /*canClose*/) {
  // CanClose stays true: the socket aborts itself.
  if (!busy_) return;
  results_.Clear();
  DeliverFirst(kCodeException);
}

void TqvDNSLookup::SocketSocksError(int code, const std::string& text) {
  if (OnSocksError) OnSocksError(*this, code, text);
  CancelSocketLookup();
  if (!busy_) return;
  results_.Clear();
  DeliverFirst(code);
}

void TqvDNSLookup::DeliverFirst(int code) {
  if (items_.empty()) {
    busy_ = false;
    return;
  }
  std::unique_ptr<TqvDNSLookupItem> item = std::move(items_.front());
  items_.pop_front();
  if (!item->Dropped) queuedOf_.Remove(item->Requester);
  busy_ = false;
  if (OnResult) {
    try {
      OnResult(*this, item->Dropped ? kNoRequester : item->Requester, code, results_, item->Name, item->Tag);
    } catch (const std::exception&) {
      // The owner's failure must not stop the queue.
    }
  }
}

}  // namespace qv
