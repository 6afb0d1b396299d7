/*
 * Picks which entries of a full cache go and counts them; removing them is left to the caller, who
 * gets one flag per index. DropOldest and Purged share the episode state, so a run of drops spans
 * purges until one passes without any.
 */
#include "people/cache_bound.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "core/numbers.h"

namespace qv {

TqvCacheBound::TqvCacheBound(std::string what, std::string unit, int maxEntries)
    : what_(std::move(what)), unit_(std::move(unit)), maxEntries_(maxEntries) {}

void TqvCacheBound::Report(Severity severity, const std::string& text) const {
  if (OnReport)
    OnReport(severity, text);
  else
    Journal(severity, text);
}

std::vector<bool> TqvCacheBound::DropOldest(int count, const std::function<TDateTime(int)>& stampAt) {
  std::vector<std::pair<TDateTime, int>> byAge;
  byAge.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) byAge.emplace_back(stampAt(i), i);
  const std::size_t drop = std::min(static_cast<std::size_t>(DropCount()), byAge.size());
  // Partitions without a full sort: pairs compare by stamp, then index, so equal stamps give up
  // the lower index first.
  std::nth_element(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(drop), byAge.end());
  std::vector<bool> gone(byAge.size());
  for (std::size_t k = 0; k < drop; ++k) gone[static_cast<std::size_t>(byAge[k].second)] = true;

  // Must precede Begin: the total restarts at zero only while no episode is active.
  dropped_ = (full_.Active() ? dropped_ : 0) + static_cast<std::int64_t>(drop);
  droppedSincePurge_ = true;
  if (full_.Begin("full"))
    Report(Severity::Warning, what_ + " reached its bound of " + IntToStr(maxEntries_) + " " + unit_ +
                                  ": the oldest " + IntToStr(DropCount()) +
                                  " are dropped each time it fills, and their look-ups are made again");
  return gone;
}

void TqvCacheBound::Purged() {
  // Drops, purge, purge: the first purge only clears the flag, the second ends the episode.
  if (!droppedSincePurge_ && full_.End())
    Report(Severity::Info, what_ + " no longer drops " + unit_ + ", after " + IntToStr(dropped_) +
                               " dropped while it was full");
  droppedSincePurge_ = false;
}

}  // namespace qv
