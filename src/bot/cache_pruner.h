// TqvCachePruner: keeps the crew's object and terrain caches within the bots'
// size limits without walking a cache at every world entry. A whole crew
// enters at once after a universe restart, and every bot shares the same
// folders, so a folder is walked and pruned at most once per interval for a
// given limit; a bot with a smaller limit still prunes at once.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qv {

class TqvCachePruner {
 public:
  // The shortest time between two walks of a folder for limits it already met.
  static constexpr std::int64_t kIntervalMs = 60000;

  // Prunes folder to maxBytes (oldest files first) unless a prune of the
  // last interval already left it at a limit no larger than maxBytes. Files
  // written since then may take it over the limit until the next walk.
  void Prune(const std::string& folder, std::int64_t maxBytes);
  // Walks made so far, over all folders.
  int Walks() const { return walks_; }

 private:
  struct LastPrune {
    std::int64_t tickMs = 0;   // on the clock's steady tick
    std::int64_t limit = 0;    // the folder held at most this much afterwards
  };
  std::map<std::string, LastPrune> folders_;
  int walks_ = 0;
};

}  // namespace qv
