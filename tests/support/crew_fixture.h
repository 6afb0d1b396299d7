// A whole service on the simulated universe, driven round by round on the
// manual clock: the fixture of the crew's end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/clock.h"
#include "platform/aw/sim_driver.h"
#include "support/temp_dir.h"

namespace qv {
class TdtmSrvcQvlBot2;
}

namespace qvtest {

class CrewTest : public ::testing::Test {
 protected:
  // Starts the clock at 2026-12-12 10:00 UTC with a fresh universe.
  CrewTest();
  ~CrewTest() override;
  // Fails the test on any SDK violation the universe recorded.
  void TearDown() override;

  // The demo universe: "Demo" on localhost:5670, citizen 1001 "DemoOwner" with
  // password "demo", worlds Park and Harbour with the given caretakers.
  void AddDemoUniverse(std::vector<int> caretakers = {});
  // Writes the settings file and makes the service module (not started).
  void MakeModule(const std::string& settings);
  qv::TdtmSrvcQvlBot2& Module() { return *module_; }

  // Runs rounds until the condition holds; the seconds it took, or -1 after maxSeconds.
  template <class Condition>
  double RunUntil(Condition done, double maxSeconds) {
    double start = clock_.UtcNow();
    while (!done()) {
      if ((clock_.UtcNow() - start) * 86400 > maxSeconds) return -1;
      Round();
    }
    return (clock_.UtcNow() - start) * 86400;
  }
  void RunFor(double seconds) {
    RunUntil([] { return false; }, seconds);
  }
  // One round, then the clock moves on by the round's sleep.
  void Round();

  qv::ManualClock clock_;
  qv::ScopedClock scope_;
  sim::Driver driver_;
  TempDir dir_;

 private:
  std::unique_ptr<qv::TdtmSrvcQvlBot2> module_;
};

}  // namespace qvtest
