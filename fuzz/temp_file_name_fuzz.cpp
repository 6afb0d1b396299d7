// A folder entry's name as the start-up clean-up meets it: anybody who may
// write a folder of the service can name a file anything. Recognised only in
// the one form the service writes, which it then spells back the same way.
//
// Input: the name's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  long pid = 0;
  unsigned long long start = 0;
  if (!qv::ParseTempFileName(name, pid, start)) return 0;
  if (pid <= 0) std::abort();
  const std::string mark = ".~qv" + std::to_string(pid) + "-" + std::to_string(start) + "-";
  const std::size_t at = name.rfind(mark);
  if (at == std::string::npos || at == 0) std::abort();
  const std::string counter = name.substr(at + mark.size());
  if (counter.empty() || counter.find_first_not_of("0123456789") != std::string::npos) std::abort();
  return 0;
}
