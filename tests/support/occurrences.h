// How often a part stands in a text from `from` on (overlapping matches
// counted): for checking that a line was logged exactly once.
#pragma once

#include <string>

namespace qvtest {

inline int Occurrences(const std::string& text, const std::string& part, size_t from = 0) {
  int n = 0;
  for (size_t at = text.find(part, from); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace qvtest
