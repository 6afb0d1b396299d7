// The soak in the suite: one simulated hour of faults, one a minute, on the
// crew of the demo plus twenty bots. `make soak` runs a whole day
// (QV_SOAK_HOURS=24).
#include <gmock/gmock.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "soak/soak_scenario.h"

namespace qvtest {
namespace soak_test {
namespace {

using ::testing::IsEmpty;

int SoakHours() {
  const char* text = std::getenv("QV_SOAK_HOURS");
  const int hours = text ? std::atoi(text) : 1;
  return hours >= 1 && hours <= 24 * 7 ? hours : 1;
}

TEST(Soak, AFaultEveryMinuteLeavesTheCrewInItsWorldsWithItsObjectsFilesAndMemoryWhole) {
  SoakOptions options;
  options.hours = SoakHours();
  const SoakReport report = RunSoak(options);
  std::cout << report.Summary();
  EXPECT_THAT(report.problems, IsEmpty()) << report.Summary();

  // The run did what it promised: one fault a minute, every kind among them,
  // each kind recovered from, the whole crew and the build job checked.
  int injected = 0;
  for (const auto& [kind, n] : report.faults) injected += n;
  EXPECT_EQ(injected, options.hours * 60);
  int disconnectReasons = 0;
  for (const auto& [kind, n] : report.faults) disconnectReasons += kind.rfind("disconnect", 0) == 0 ? 1 : 0;
  EXPECT_GE(disconnectReasons, options.hours >= 1 ? 4 : 1);
  for (const char* kind : {"refused login", "refused entry", "world stopped and restarted", "dropped callback",
                           "delayed callback", "unwritable log folder", "half-written command file",
                           "link peer stops answering", "link login unanswered"}) {
    EXPECT_GT(report.faults.count(kind), 0u) << kind;
    EXPECT_GT(report.recoveries.count(kind), 0u) << "never recovered from: " << kind;
  }
  EXPECT_EQ(report.bots, 22);
  EXPECT_EQ(report.botsBack, report.bots);
  EXPECT_GT(report.buildJobObjects, 0);
  EXPECT_GE(report.objectsChecked, report.buildJobObjects);
  EXPECT_GT(report.filesChecked, 40);
  EXPECT_GE(report.memory.size(), 2u);
}

}  // namespace
}  // namespace soak_test
}  // namespace qvtest
