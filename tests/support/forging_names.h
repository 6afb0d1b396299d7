// Names and texts a peer may send that would forge a line of a log or steer
// a terminal, each with what a log line shows of it (controls blanked, the
// tab kept).
#pragma once

#include <string>
#include <vector>

namespace qvtest {

struct ForgingName {
  const char* what;
  std::string raw;
  std::string shown;
};

inline std::vector<ForgingName> ForgingNames() {
  return {
      {"CR", "Eve\r10:00:00\tForged", "Eve 10:00:00\tForged"},
      {"LF", "Eve\n10:00:00\tForged", "Eve 10:00:00\tForged"},
      {"CR LF", "Eve\r\nForged", "Eve  Forged"},
      {"NUL", std::string("Eve\0Forged", 10), "Eve Forged"},
      {"ESC DEL", "Eve\x1b[2J\x7f", "Eve [2J "},
  };
}

}  // namespace qvtest
