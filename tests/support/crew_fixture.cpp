/*
 * Drives a service module on a simulated universe and a manual clock: a test adds the universe,
 * makes the module, then runs rounds that move time forward themselves.
 */
#include "support/crew_fixture.h"

#include "core/dates.h"
#include "service/service_module.h"

namespace qvtest {

CrewTest::CrewTest() : clock_(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {}

CrewTest::~CrewTest() { module_.reset(); }

void CrewTest::TearDown() {
  for (const std::string& v : driver_.Violations()) ADD_FAILURE() << "SDK violation: " << v;
}

void CrewTest::AddDemoUniverse(std::vector<int> caretakers) {
  driver_.AddUniverse("Demo", "localhost", 5670);
  driver_.AddCitizen("Demo", 1001, "DemoOwner", "demo");
  driver_.AddWorld("Demo", "Park", caretakers);
  driver_.AddWorld("Demo", "Harbour", caretakers);
}

void CrewTest::MakeModule(const std::string& settings) {
  dir_.Write("qvbot.ini", settings);
  module_ = std::make_unique<qv::TdtmSrvcQvlBot2>(dir_.Path());
  module_->OnEventLog = [](const std::string&) {};
}

// The round's result is taken as milliseconds: 250 moves the clock a quarter second without real
// waiting.
void CrewTest::Round() { clock_.AdvanceMs(module_->RunRound()); }

}  // namespace qvtest
