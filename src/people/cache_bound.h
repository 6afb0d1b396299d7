// TqvCacheBound: the bound on a cache the universe fills (sessions, addresses
// looked up), which would otherwise grow with whatever a hostile or runaway
// universe sends between two purges. A full cache drops a tenth of its
// entries, the oldest, in one pass; the operator hears once when the drops
// start and once when a purge finds none since the one before.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/report.h"

namespace qv {

class TqvCacheBound {
 public:
  // `what` names the cache in its reports, `unit` what it holds ("sessions").
  TqvCacheBound(std::string what, std::string unit, int maxEntries);

  int MaxEntries() const { return maxEntries_; }
  // How many entries a full cache drops at once.
  int DropCount() const { return maxEntries_ / 10; }
  // The entries to drop from a cache of `count` entries, whose time stamps
  // stampAt gives: the DropCount() oldest, ties in index order. Counts the
  // drop and reports the start of drops.
  std::vector<bool> DropOldest(int count, const std::function<TDateTime(int)>& stampAt);
  // At each purge: the drops are over when none came since the last purge.
  void Purged();

  // Where the reports go; unset: the journal.
  std::function<void(Severity, const std::string&)> OnReport;

 private:
  void Report(Severity severity, const std::string& text) const;

  std::string what_;
  std::string unit_;
  int maxEntries_;
  EpisodeReport full_;
  std::int64_t dropped_ = 0;
  bool droppedSincePurge_ = false;
};

}  // namespace qv
