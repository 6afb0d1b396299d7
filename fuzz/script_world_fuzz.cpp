// A script from outside run by a bot of a whole service on the simulated
// universe, in bounded slices: the bot logs in and enters its world, a
// visitor stands beside it and talks, and the script runs for a bounded
// number of steps and rounds on the manual clock. Nothing may crash, hang,
// leak or misuse the SDK; downloads, transfers and the link server are off,
// file access is restricted to the program folder (a temporary folder made
// for each input), and a root process runs the input as user nobody.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "platform/aw/sim_driver.h"
#include "service/service_module.h"
#include "support/sandbox.h"

namespace {

const char* kSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\nFileAccessRestricted=1\r\n"
    "DownloadsDisabled=1\r\nFTPDisabled=1\r\nServerDisabled=1\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n";

constexpr int kMaxSteps = 20000;
constexpr int kRounds = 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qvfuzz::Unprivileged nobody;
  qvfuzz::TempFolder folder("qvfuzz_script_world");
  if (!qv::AtomicWriteFile(folder.File("qvbot.ini"), kSettings) ||
      !qv::AtomicWriteFile(folder.File("fuzz.txt"), std::string(reinterpret_cast<const char*>(data), size)))
    std::abort();

  qv::ManualClock clock(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0));
  qv::ScopedClock scope(clock);
  sim::Driver driver;
  driver.AddUniverse("Demo", "localhost", 5670);
  driver.AddCitizen("Demo", 1001, "DemoOwner", "demo");
  driver.AddWorld("Demo", "Park", {1001});
  driver.AddWorld("Demo", "Harbour", {});
  {
    auto module = std::make_unique<qv::TdtmSrvcQvlBot2>(folder.Path());
    module->OnEventLog = [](const std::string&) {};
    if (!module->Start()) std::abort();
    qv::TqvRoBot* bot = module->Bot(0);
    for (int i = 0; i < 200 && !bot->IsVisible(); ++i) clock.AdvanceMs(module->RunRound());
    if (!bot->IsVisible()) std::abort();

    sim::VisitorPlan ann;
    ann.name = "Ann";
    ann.kind = sim::VisitorKind::Citizen;
    ann.citizen = 2002;
    const int session = driver.Enter("Demo", "Park", ann).session;

    int steps = 0;
    bot->OnScriptState = [&](int) {
      if (++steps == kMaxSteps) bot->StopScript();
    };
    if (bot->LoadScript(folder.File("fuzz.txt")) && bot->StartScript()) {
      for (int round = 0; round < kRounds; ++round) {
        if (round % 50 == 10) driver.Say(session, "hello Guide");
        clock.AdvanceMs(module->RunRound());
        if (steps >= kMaxSteps) break;
      }
    }
    bot->OnScriptState = nullptr;
  }
  for (const std::string& v : driver.Violations()) {
    std::fprintf(stderr, "SDK violation: %s\n", v.c_str());
    std::abort();
  }
  return 0;
}
