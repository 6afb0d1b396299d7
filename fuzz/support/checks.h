// Checks shared by the fuzz targets: a broken promise aborts, so the fuzzer
// (or the replay run) reports it like a crash.
#pragma once

#include <cstdlib>

#include "core/string_list.h"

namespace qvfuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

inline bool SameLines(const qv::TStringList& a, const qv::TStringList& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace qvfuzz
