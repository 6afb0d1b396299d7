// The simulated universe's files of any bytes: the universe file and the
// visitors file load what they can and report the rest, and the visitors'
// lines play out to their end with a bot in the first world, as qvbot would
// play them, without fault.
//
// Input: sim/universe.ini, then after a line "~~~~" sim/visitors.txt, then
// after another the lines typed at the terminal (UTF-8).
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "core/string_list.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "platform/aw/sim_runner.h"
#include "platform/aw/sim_terminal_text.h"
#include "support/parts.h"
#include "support/sandbox.h"

namespace {

// A bot of citizen 1001 ("demo") in world Park, when the universe file has them.
void EnterBot() {
  int instance = 0;
  if (aw_init(41) != 0 || aw_create(nullptr, 0, &instance) != 0) return;
  aw_int_set(AW_LOGIN_OWNER, 1001);
  aw_string_set(AW_LOGIN_PRIVILEGE_PASSWORD, "demo");
  aw_string_set(AW_LOGIN_NAME, "Guide");
  if (aw_login() != 0 || aw_enter("Park") != 0) return;
  aw_state_change();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts = qvfuzz::SplitParts(data, size, 3);
  qvfuzz::TempFolder folder("qvfuzz_sim");
  qv::ForceDirectories(folder.File("sim"));
  qv::AtomicWriteFile(folder.File("sim/universe.ini"), parts[0]);
  if (!parts[1].empty()) qv::AtomicWriteFile(folder.File("sim/visitors.txt"), parts[1]);

  qv::ManualClock clock(45352.0 + 10.0 / 24.0);
  qv::ScopedClock scope(clock);
  sim::Driver driver;
  std::ostringstream out, err;
  sim::Runner runner(folder.Path(), driver, out, err);
  runner.Start();
  EnterBot();
  qv::TStringList typed;
  typed.SetText(parts[2]);
  for (int i = 0; i < typed.Count() && i < 100; ++i) runner.Type(sim::Utf8ToCp1252(typed[i]));
  // Steps of growing length reach every time a line can give.
  runner.Step();
  for (std::int64_t ms = 250; ms <= (std::int64_t{1} << 45); ms *= 2) {
    clock.AdvanceMs(ms);
    runner.Step();
  }
  return 0;
}
