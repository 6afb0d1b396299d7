// Host-name look-ups off the caller's thread. The system resolver blocks, so
// look-ups run on a few helper threads and hand their answer to a completion
// that the caller posts back to its own event loop. Tests install a stand-in
// in place of the system resolver, so no test asks the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class EventLoop;

// The resolver behind the helper threads. Both calls block; both answer 0 or a
// Winsock code (11001 host not found, 11002, 11003, 11004).
class THostResolver {
 public:
  virtual ~THostResolver() = default;
  // IPv4 addresses (network byte order) of a name, in the resolver's order.
  virtual int ForwardLookup(const std::string& name, std::vector<std::uint32_t>& addresses) = 0;
  // The official name of an address (network byte order).
  virtual int ReverseLookup(std::uint32_t address, std::string& name) = 0;
};

// The machine's resolver (hosts file and DNS, IPv4 only).
std::shared_ptr<THostResolver> SystemHostResolver();
// Installs the resolver new look-ups use and returns the previous one;
// nullptr restores the machine's.
std::shared_ptr<THostResolver> SetHostResolver(std::shared_ptr<THostResolver> resolver);

// The answer of one look-up: a forward look-up gives dotted addresses, a
// reverse one the single official name; at most kMaxAnswers entries.
struct THostLookupAnswer {
  static constexpr int kMaxAnswers = 64;
  int Error = 0;
  std::vector<std::string> Names;
};

// A look-up in progress. Cancelling stops one that has not started; one that
// runs finishes, and its completion still runs (its caller drops the answer).
class THostLookup {
 public:
  void Cancel();
  bool Cancelled() const;

 private:
  friend class THostLookupPool;
  struct State;
  std::shared_ptr<State> state_;
};

// Starts a forward (name) or reverse (dotted address) look-up; `done` runs on
// a helper thread with the answer.
THostLookup StartHostLookup(bool reverse, const std::string& text,
                            std::function<void(const THostLookupAnswer&)> done);

// Look-ups waiting for a helper thread, cancelled ones not yet dropped included.
std::size_t PendingHostLookups();

// Lets blocked time pass for at most `ms`: pumps the loop (when one is given)
// with that wait, or, under a clock that moves only when told, pumps briefly
// and moves the clock by `ms`. Every bounded wait of the socket layer uses
// it, so its deadlines hold on the Clock's steady count in tests too.
void PassBlockedTime(EventLoop* loop, int ms);

}  // namespace qv
