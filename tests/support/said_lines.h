// Checks on the lines a test collected from the journal or a report sink:
// a value said is said once, in the words expected.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qvtest {

// A settings key whose text the reader cannot take (or takes only clamped):
// what is said of it and what the file holds after the save.
struct KeptValueRow {
  const char* key;
  const char* value;
  const char* said;     // what the line says after "Key=value: ", or nothing
  const char* written;  // the value in the file after the save
};

// The lines that begin with `prefix`.
inline long LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// Exactly one line begins with `prefix` and it reads prefix + said; with said
// null, none begins with it.
inline void ExpectSaidOnce(const std::vector<std::string>& lines, const std::string& prefix, const char* said) {
  EXPECT_EQ(LinesStartingWith(lines, prefix), said ? 1 : 0) << prefix;
  if (said) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), prefix + said), lines.end()) << prefix << said;
  }
}

}  // namespace qvtest
