#include "core/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "support/journal_sink_guard.h"

namespace qv {
namespace report_test {
namespace {

TEST(JournalTest, ASinkTakesEveryLineWithItsLevelUntilItIsRemoved) {
  std::vector<std::pair<Severity, std::string>> lines;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { lines.emplace_back(s, t); });
  Journal(Severity::Warning, "w");
  Journal(Severity::Error, "e");
  previous.Restore();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::make_pair(Severity::Warning, std::string("w")));
  EXPECT_EQ(static_cast<int>(lines[1].first), 3);
}

// A test's sink goes with the test however it ends: a failed ASSERT returns
// early, and a sink left behind would write into a vector already freed.
TEST(JournalTest, AGuardedSinkGivesWayToTheOneBeforeHoweverItsScopeEnds) {
  std::vector<std::string> outer, inner;
  qvtest::JournalSinkGuard outerGuard([&](Severity, const std::string& t) { outer.push_back(t); });
  auto leaveEarly = [&](bool early) {
    qvtest::JournalSinkGuard guard([&](Severity, const std::string& t) { inner.push_back(t); });
    Journal(Severity::Warning, "inside");
    if (early) return;
    guard.Restore();
    Journal(Severity::Warning, "restored");
    guard.Restore();  // a second time changes nothing
  };
  leaveEarly(true);
  Journal(Severity::Warning, "after");
  leaveEarly(false);
  EXPECT_EQ(inner, (std::vector<std::string>{"inside", "inside"}));
  EXPECT_EQ(outer, (std::vector<std::string>{"after", "restored"}));
}

// A report may carry a peer's name or reply: on the journal it stays one
// line, to a sink and on standard error alike, with the tab kept.
TEST(JournalTest, ControlCharactersOfALineAreBlankedTheTabKept) {
  const std::string given = std::string("Bot Guide: \"A\r\nB\x1b[2J\tC\x7f") + '\0' + "D\" left";
  const std::string shown = "Bot Guide: \"A  B [2J\tC  D\" left";
  std::vector<std::pair<Severity, std::string>> lines;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { lines.emplace_back(s, t); });
  Journal(Severity::Warning, given);
  SetJournalSink(nullptr);
  ::testing::internal::CaptureStderr();
  Journal(Severity::Error, given);
  const std::string written = ::testing::internal::GetCapturedStderr();
  previous.Restore();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].second, shown);
  EXPECT_EQ(written, "<3>" + shown + "\n");
}

TEST(ReportLimiterTest, ABurstPerWindowThenOneLineCountingWhatWasLeftOut) {
  ManualClock clock(45000.0);
  ScopedClock scoped(clock);
  ReportLimiter limiter(3, 60000);
  int allowed = 0;
  for (int i = 0; i < 1000; ++i) {
    std::string text = "bad line";
    if (limiter.Allow(text)) {
      ++allowed;
      EXPECT_EQ(text, "bad line");
    }
  }
  EXPECT_EQ(allowed, 3);
  EXPECT_EQ(limiter.HeldBack(), 997);
  clock.AdvanceMs(59999);
  std::string text = "bad line";
  EXPECT_FALSE(limiter.Allow(text));
  clock.AdvanceMs(1);
  text = "bad line";
  ASSERT_TRUE(limiter.Allow(text));
  EXPECT_EQ(text, "bad line (998 similar lines left out)");
  EXPECT_EQ(limiter.HeldBack(), 0);
}

TEST(EpisodeReportTest, StartAndChangeAndEndAreReportedRepeatsCounted) {
  EpisodeReport e;
  EXPECT_FALSE(e.End());
  EXPECT_TRUE(e.Begin("no such world"));
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(e.Begin("no such world"));
  EXPECT_EQ(e.Count(), 101);
  EXPECT_TRUE(e.Begin("timeout"));
  EXPECT_EQ(e.Count(), 102) << "a new reason goes on counting the episode";
  EXPECT_TRUE(e.Active());
  EXPECT_TRUE(e.End());
  EXPECT_FALSE(e.Active());
  EXPECT_FALSE(e.End());
  EXPECT_TRUE(e.Begin("timeout"));
}

// Reasons that take turns within one episode are each said once; a new
// reason is said at once; the reasons kept are bounded, the oldest forgotten.
TEST(EpisodeReportTest, ReasonsTakingTurnsAreSaidOnceEach) {
  EpisodeReport e;
  EXPECT_TRUE(e.Begin("refused"));
  EXPECT_TRUE(e.Begin("timeout"));
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(e.Begin("refused")) << i;
    EXPECT_FALSE(e.Begin("timeout")) << i;
  }
  EXPECT_TRUE(e.Active());
  EXPECT_EQ(e.Reason(), "timeout");
  EXPECT_TRUE(e.Begin("unreachable"));
  EXPECT_TRUE(e.End());
  EXPECT_TRUE(e.Begin("refused")) << "a new episode says it again";

  // Far more reasons than are kept: memory stays bounded, and the reasons
  // said last are still remembered.
  EpisodeReport many;
  for (int i = 0; i < 10000; ++i) EXPECT_TRUE(many.Begin("reason " + std::to_string(i)));
  EXPECT_FALSE(many.Begin("reason 9999"));
  EXPECT_FALSE(many.Begin("reason 9998"));
  EXPECT_TRUE(many.Begin("reason 0")) << "long forgotten";
}

// The end of an episode states how many failures it had ("after 7 failed
// tries"): every Begin of the episode counts, whatever its reason; only a new
// episode starts again from one.
TEST(EpisodeReportTest, EveryFailureOfAnEpisodeIsCountedWhateverItsReason) {
  struct Row {
    const char* what;
    std::vector<std::string> reasons;  // "|": the episode ends there
    std::string said;                  // per Begin: "y" said, "-" counted only
    std::int64_t count;                // Count() after the last one
  };
  const std::vector<Row> table = {
      {"one reason", {"A", "A", "A"}, "y--", 3},
      {"a reason that changes once", {"A", "A", "B", "B"}, "y-y-", 4},
      {"two reasons taking turns", {"A", "B", "A", "B", "A", "B"}, "yy----", 6},
      {"a new episode starts from one", {"A", "B", "A", "|", "B", "A"}, "yy-yy", 2},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.what);
    EpisodeReport e;
    std::string said;
    for (const std::string& reason : row.reasons) {
      if (reason == "|") {
        EXPECT_TRUE(e.End());
        continue;
      }
      said += e.Begin(reason) ? "y" : "-";
    }
    EXPECT_EQ(said, row.said);
    EXPECT_EQ(e.Count(), row.count);
    EXPECT_TRUE(e.End());
    EXPECT_EQ(e.Count(), row.count) << "the ended episode keeps its count for the line that says so";
  }
}

// A name from outside never makes a line of its own length, nor two lines.
TEST(QuotedForReportTest, NamesAreQuotedCutAndKeptOnOneLine) {
  struct Row {
    std::string name;
    std::size_t maxBytes;
    std::string shown;
  };
  const std::vector<Row> table = {
      {"alice", 64, "\"alice\""},
      {"", 64, "\"\""},
      {"abcdef", 6, "\"abcdef\""},
      {"abcdefg", 6, "\"abcdef...\""},
      {"a\r\nb\tc\x7F\xB0", 64, "\"a??b?c?\xB0\""},
      {std::string(1 << 20, 'x'), kReportedNameBytes, "\"" + std::string(kReportedNameBytes, 'x') + "...\""},
  };
  for (const Row& row : table) EXPECT_EQ(QuotedForReport(row.name, row.maxBytes), row.shown) << row.name.size();
}

}  // namespace
}  // namespace report_test
}  // namespace qv
