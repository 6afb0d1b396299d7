// Coordinate text of any bytes: the reader never fails, and what it writes
// back reads again to the same place.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/location.h"
#include "world/rwx_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  qv::TqvLocation first;
  first.ParseLocation(text, true);
  std::string again = text;
  qv::TqvLocation second;
  second.ParseLocation(again, true);
  if (!second.SameAs(&first) || second.World != first.World || again != text) std::abort();
  qv::TqvRWXFilter filter;
  filter.AddModels(std::string(reinterpret_cast<const char*>(data), size));
  filter.SetHighCorner(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
