#include "bot/cache_pruner.h"

#include "core/clock.h"
#include "core/dir_list.h"

namespace qv {

void TqvCachePruner::Prune(const std::string& folder, std::int64_t maxBytes) {
  std::int64_t now = CurrentClock().TickMs();
  auto found = folders_.find(folder);
  if (found != folders_.end() && now - found->second.tickMs < kIntervalMs && found->second.limit <= maxBytes) return;
  PruneFolderToSize(folder, maxBytes);
  ++walks_;
  folders_[folder] = LastPrune{now, maxBytes};
}

}  // namespace qv
