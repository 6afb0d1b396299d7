// TqvClientLoginManager: lets the bots' link clients connect one per interval,
// so a crew starting together does not storm the server. The central owns one
// and attaches it to every bot's client.
#pragma once

#include <vector>

#include "core/clock.h"

namespace qv {

class TqvClient;

class TqvClientLoginManager {
 public:
  static constexpr int kIntervalSeconds = 1;

  TqvClientLoginManager() = default;
  // Detaches itself from every client still attached.
  ~TqvClientLoginManager();
  TqvClientLoginManager(const TqvClientLoginManager&) = delete;
  TqvClientLoginManager& operator=(const TqvClientLoginManager&) = delete;

  // Puts an attached client at the end of the queue (once); a client that is
  // not attached to this manager is ignored.
  void Enqueue(TqvClient* client);
  // When the interval has passed, connects the first waiting client.
  void Tick();

  int WaitingCount() const { return static_cast<int>(waiting_.size()); }
  bool IsWaiting(const TqvClient* client) const;

 private:
  friend class TqvClient;
  void Attach(TqvClient* client);
  // Forgets the client, also from the queue.
  void Detach(TqvClient* client);
  void RemoveWaiting(const TqvClient* client);

  std::vector<TqvClient*> waiting_;   // oldest first
  std::vector<TqvClient*> attached_;
  TDateTime nextAllowed_ = 0;
};

}  // namespace qv
