// The length rule of DNS host names, for every place that takes a host name
// from outside: a longer text can be no host, so it is refused before any
// look-up or match costs time or memory on it.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

// A host name has at most this many characters, not counting one final "."
// (the root).
inline constexpr std::size_t kMaxHostNameLength = 253;

inline bool HostNameLengthFits(const std::string& name) {
  const std::size_t length = !name.empty() && name.back() == '.' ? name.size() - 1 : name.size();
  return length <= kMaxHostNameLength;
}

}  // namespace qv
