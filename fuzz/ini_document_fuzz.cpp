// The INI document: any bytes parse, and the written text parses to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::TIniFile ini;
  ini.SetText(std::string(reinterpret_cast<const char*>(data), size));
  std::string text = ini.Text();
  ini.ReadString("Files", "UserPath", "");
  ini.WriteString("Files", "UserPath", "x");
  qv::TIniFile again;
  again.SetText(text);
  if (again.Text() != text) std::abort();
  return 0;
}
