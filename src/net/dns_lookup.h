// TqvDNSLookup: the central's queue of host-name and address look-ups that the
// bots ask for, run one at a time. A dotted IPv4 address is looked up in
// reverse (and may be answered from the owner's cache first), anything else
// forward. Each result goes back through the result callback.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/string_list.h"

namespace qv {

class TqvDNSLookupItem;

// Four parts separated by "." that each read as an integer 0..255; not trimmed.
bool IsIPv4Text(const std::string& text);

class TqvDNSLookup {
 public:
  // Result codes besides 0 and the Winsock and SOCKS codes.
  static constexpr int kCodeException = -1;
  static constexpr int kCodeSocketError = -2;

  TqvDNSLookup();
  // Frees the queued items without callbacks.
  ~TqvDNSLookup();
  TqvDNSLookup(const TqvDNSLookup&) = delete;
  TqvDNSLookup& operator=(const TqvDNSLookup&) = delete;

  // The five callbacks, each optional, set by the owner after construction.
  // Result: (queue, requester, code, results, name, tag); exceptions it raises are ignored.
  std::function<void(TqvDNSLookup&, int requester, int code, const TStringList& results,
                     const std::string& name, const std::string& tag)>
      OnResult;
  // Cache: fills results for an address and answers true when the owner knows it.
  std::function<bool(const std::string& name, TStringList& results)> OnCache;
  std::function<void(TqvDNSLookup&)> OnError;
  std::function<void(TqvDNSLookup&, int code, const std::string& text)> OnSocksError;
  std::function<void(TqvDNSLookup&, const std::string& name, bool fromCache)> OnStarted;

  // Appends a look-up of the trimmed name; the same name may be queued twice.
  void Queue(int requester, const std::string& tag, const std::string& name);
  // A look-up of that name (ignoring case) waits or runs.
  bool IsQueued(const std::string& name) const;
  int QueuedCount() const { return static_cast<int>(items_.size()); }
  // Starts the next look-up when none runs: an address the cache answers is
  // delivered at once; other look-ups wait for the network side, which does not
  // exist yet.
  void Tick();

 private:
  // Removes the first item and hands it to the result callback with the code.
  void DeliverFirst(int code);

  std::vector<std::unique_ptr<TqvDNSLookupItem>> items_;  // the first is the one in flight
  TStringList results_;
  bool busy_ = false;
};

}  // namespace qv
