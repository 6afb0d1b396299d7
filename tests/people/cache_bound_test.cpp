#include "people/cache_bound.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/report.h"
#include "support/journal_sink_guard.h"

namespace qv {
namespace cache_bound_test {
namespace {

// The oldest tenth goes, whatever order the stamps lie in; equal stamps go
// in index order.
TEST(CacheBoundTest, TheOldestTenthIsChosenTiesInIndexOrder) {
  struct Case {
    const char* what;
    std::vector<TDateTime> stamps;
    std::vector<int> dropped;
  } cases[] = {
      {"ascending", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {0, 1}},
      {"descending", {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {18, 19}},
      {"scattered", {9, 4, 17, 1, 12, 20, 3, 15, 8, 11, 6, 19, 2, 14, 10, 18, 5, 13, 7, 16}, {3, 12}},
      {"ties", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, {0, 1}},
      {"a tie at the edge", {3, 1, 2, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TqvCacheBound bound("The cache", "entries", 20);
    bound.OnReport = [](Severity, const std::string&) {};
    ASSERT_EQ(bound.DropCount(), 2);
    const std::vector<bool> gone =
        bound.DropOldest(static_cast<int>(c.stamps.size()), [&](int i) { return c.stamps[static_cast<size_t>(i)]; });
    std::vector<int> dropped;
    for (size_t i = 0; i < gone.size(); ++i)
      if (gone[i]) dropped.push_back(static_cast<int>(i));
    EXPECT_EQ(dropped, c.dropped);
  }
}

// Without a sink of its own the bound reports to the journal: a warning when
// drops start, nothing while they go on, a note when a purge finds none since
// the last, and a warning again when a new flood starts.
TEST(CacheBoundTest, ReportsGoToTheJournalOncePerFlood) {
  std::vector<std::pair<Severity, std::string>> lines;
  qvtest::JournalSinkGuard previous(
      [&](Severity severity, const std::string& text) { lines.emplace_back(severity, text); });
  TqvCacheBound bound("The test cache", "names", 10);
  auto drop = [&] { bound.DropOldest(10, [](int i) { return static_cast<TDateTime>(i); }); };
  drop();
  drop();
  bound.Purged();  // drops came since the last purge
  drop();
  bound.Purged();
  EXPECT_EQ(lines.size(), 1u);
  bound.Purged();  // none since the last
  bound.Purged();
  drop();
  previous.Restore();
  const std::string full =
      "The test cache reached its bound of 10 names: the oldest 1 are dropped each time it fills, and their "
      "look-ups are made again";
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::make_pair(Severity::Warning, full));
  EXPECT_EQ(lines[1], std::make_pair(Severity::Info,
                                     std::string("The test cache no longer drops names, after 3 dropped while it "
                                                 "was full")));
  EXPECT_EQ(lines[2], std::make_pair(Severity::Warning, full));
}

}  // namespace
}  // namespace cache_bound_test
}  // namespace qv
