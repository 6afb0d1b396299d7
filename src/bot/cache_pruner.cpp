#include "bot/cache_pruner.h"

#include <limits>

#include "core/clock.h"
#include "core/dir_list.h"
#include "core/folder_walk.h"
#include "core/paths.h"
#include "core/text.h"
#include "link/db_com_in.h"

namespace qv {

void TqvCachePruner::Prune(const std::string& folder, std::int64_t maxBytes) {
  std::int64_t now = CurrentClock().TickMs();
  auto found = folders_.find(folder);
  if (found != folders_.end() && now - found->second.tickMs < kIntervalMs && found->second.limit <= maxBytes) return;
  // Judged at each walk, as the folder is on disk now: a mistyped setting or a
  // link put in the cache's place must not cost the user files. The folder is
  // opened once, judged where the folder opened lies and walked through that
  // same handle, so a link put in its place after the judgement leads nowhere.
  const TqvFolderHandle top = Trim(folder).empty() ? TqvFolderHandle() : TqvFolderHandle::Open(NativePath(folder));
  const std::string refusal =
      top.IsOpen() ? OpenedFolderRefusal(top, programFolder_, protectedFolders_) : std::string();
  if (!refusal.empty()) {
    std::string& said = refused_[folder];
    if (said != refusal && OnRefused) OnRefused("Cache folder " + folder + " not pruned: it " + refusal);
    said = refusal;
    // Judged again after the interval, not at every entry of a whole crew.
    folders_[folder] = LastPrune{now, std::numeric_limits<std::int64_t>::min()};
    return;
  }
  refused_.erase(folder);
  if (OnFolderJudgedForTest) OnFolderJudgedForTest(folder);
  PruneFolderToSize(top, maxBytes);
  ++walks_;
  folders_[folder] = LastPrune{now, maxBytes};
}

}  // namespace qv
