// The script pre-scan over any lines: it records blocks and reports structure
// errors without crashing, and the main body it finds lies inside the script.
// The same bytes as a script file: what loads is saved and loads again to the
// same lines and origin (the run flags are not saved, by design).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/clock.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/string_list.h"
#include "script/action_script.h"
#include "support/sandbox.h"

namespace {

bool SameScripts(const qv::TqvActionScript& a, const qv::TqvActionScript& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i)
    if (a.Lines()[i] != b.Lines()[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qv::ManualClock clock(qv::EncodeDateTime(2024, 5, 6, 10, 0, 0, 0));
  qv::ScopedClock scope(clock);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  qv::TqvActionScript script;
  script.Lines().SetText(bytes);
  script.Prepare();
  if (script.MainEnd >= script.Count()) std::abort();

  qvfuzz::TempFolder folder("qvfuzz_script");
  qv::AtomicWriteFile(folder.File("script.txt"), bytes);
  qv::TqvActionScript file;
  if (!file.LoadFromFile(folder.File("script.txt"))) return 0;
  if (file.MainEnd >= file.Count() || !file.SaveToFile(folder.File("saved.txt"))) std::abort();
  qv::TqvActionScript again;
  if (!again.LoadFromFile(folder.File("saved.txt")) || !SameScripts(again, file) ||
      again.OriginLine != file.OriginLine)
    std::abort();
  return 0;
}
