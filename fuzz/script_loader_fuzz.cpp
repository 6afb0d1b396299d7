// The script pre-scan over any lines: it records blocks and reports structure
// errors without crashing, and the main body it finds lies inside the script.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/clock.h"
#include "core/dates.h"
#include "core/string_list.h"
#include "script/action_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qv::ManualClock clock(qv::EncodeDateTime(2024, 5, 6, 10, 0, 0, 0));
  qv::ScopedClock scope(clock);
  qv::TqvActionScript script;
  script.Lines().SetText(std::string(reinterpret_cast<const char*>(data), size));
  script.Prepare();
  if (script.MainEnd >= script.Count()) std::abort();
  return 0;
}
