#include "bot/cache_pruner.h"

#include <limits>

#include "core/clock.h"
#include "core/dir_list.h"
#include "link/db_com_in.h"

namespace qv {

void TqvCachePruner::Prune(const std::string& folder, std::int64_t maxBytes) {
  std::int64_t now = CurrentClock().TickMs();
  auto found = folders_.find(folder);
  if (found != folders_.end() && now - found->second.tickMs < kIntervalMs && found->second.limit <= maxBytes) return;
  // Judged at each walk, as the folder is on disk now: a mistyped setting or a
  // link put in the cache's place must not cost the user files.
  const std::string refusal = CommandFolderRefusal(folder, programFolder_, protectedFolders_);
  if (!refusal.empty()) {
    std::string& said = refused_[folder];
    if (said != refusal && OnRefused) OnRefused("Cache folder " + folder + " not pruned: it " + refusal);
    said = refusal;
    // Judged again after the interval, not at every entry of a whole crew.
    folders_[folder] = LastPrune{now, std::numeric_limits<std::int64_t>::min()};
    return;
  }
  refused_.erase(folder);
  PruneFolderToSize(folder, maxBytes);
  ++walks_;
  folders_[folder] = LastPrune{now, maxBytes};
}

}  // namespace qv
