// TqvDNSLookup: the central's queue of host-name and address look-ups that the
// bots ask for, run one at a time. A dotted IPv4 address is looked up in
// reverse (and may be answered from the owner's cache first), anything else
// forward. Each result goes back through the result callback.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "net/queue_shares.h"
#include "net/socket_ptr.h"

namespace qv {

class TqvDNSLookupItem;
class TAsyncSocket;
class TCustomAsyncSocket;

class TqvDNSLookup {
 public:
  // Result codes besides 0 and the Winsock and SOCKS codes.
  static constexpr int kCodeException = -1;
  static constexpr int kCodeSocketError = -2;
  // A look-up unanswered this long (on the Clock's steady count) is delivered
  // with 11002 and its late answer dropped, so one silent resolver cannot stop the queue.
  static constexpr std::int64_t kLookupTimeoutMs = 10000;
  // Queue refuses items beyond this count.
  static constexpr int kMaxQueued = 10000;
  // Items one requester may have waiting or running (its share).
  static constexpr int kMaxQueuedPerRequester = TqvQueueShares::kShare;
  // The requester an answer goes to once its own requester was dropped.
  static constexpr int kNoRequester = -1;

  // The socket is made on the first look-up, on the thread that ticks the queue.
  TqvDNSLookup();
  // Frees the socket and the queued items without callbacks.
  ~TqvDNSLookup();
  TqvDNSLookup(const TqvDNSLookup&) = delete;
  TqvDNSLookup& operator=(const TqvDNSLookup&) = delete;

  // The five callbacks, each optional, set by the owner after construction.
  // Result: (queue, requester, code, results, name, tag); exceptions it raises
  // are ignored. requester is kNoRequester when its requester was dropped.
  std::function<void(TqvDNSLookup&, int requester, int code, const TStringList& results,
                     const std::string& name, const std::string& tag)>
      OnResult;
  // Cache: fills results for an address and answers true when the owner knows it.
  std::function<bool(const std::string& name, TStringList& results)> OnCache;
  std::function<void(TqvDNSLookup&)> OnError;
  std::function<void(TqvDNSLookup&, int code, const std::string& text)> OnSocksError;
  std::function<void(TqvDNSLookup&, const std::string& name, bool fromCache)> OnStarted;

  // Appends a look-up of the trimmed name; the same name may be queued twice.
  // False (nothing queued) for a name longer than a host name can be
  // (HostNameLengthFits), when the queue is full, or when
  // kMaxQueuedPerRequester of this requester's wait (QueueCountOf tells which).
  bool Queue(int requester, const std::string& tag, const std::string& name);
  // The items of that requester waiting or running.
  int QueueCountOf(int requester) const;
  // Forgets a requester gone away: its waiting look-ups are dropped, the one
  // in flight is answered to kNoRequester, and its count starts afresh.
  void DropRequester(int requester);
  // A look-up of that name (ignoring case) waits or runs.
  bool IsQueued(const std::string& name) const;
  int QueuedCount() const { return static_cast<int>(items_.size()); }
  bool IsBusy() const { return busy_; }
  // Starts the next look-up when none runs (at most one per tick): an address
  // the cache answers is delivered at once, a dotted address is looked up in
  // reverse, anything else forward. A look-up past its time is delivered first.
  void Tick();

 private:
  // Removes the first item and hands it to the result callback with the code.
  void DeliverFirst(int code);
  // Creates the socket when there is none; false when it cannot be made.
  bool EnsureSocket();
  void SocketLookupDone(int error);
  void SocketError();
  void SocketBgException(bool& canClose);
  void SocketSocksError(int code, const std::string& text);
  // Cancels the socket's look-up without letting its report deliver an item.
  void CancelSocketLookup();

  std::deque<std::unique_ptr<TqvDNSLookupItem>> items_;  // the first is the one in flight
  TqvQueueShares queuedOf_;  // items_ per requester, none dropped
  TStringList results_;
  bool busy_ = false;
  bool cancelling_ = false;
  std::int64_t startedAt_ = 0;
  TSocketPtr<TAsyncSocket> socket_;
};

}  // namespace qv
