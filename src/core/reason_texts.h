// TMededeling: reason codes of the platform and of the socket layer as
// "<code> <text>", and the date tags "{year}" .. "{second}" on the program clock.
#pragma once

#include <string>

#include "core/string_list.h"

namespace qv {

class TMededeling {
 public:
  // Month1..Month12 and Day1..Day7 (1 = Sunday) name/value lines; empty unless filled.
  TStringList Names;

  std::string ReasonText(int code) const;
  std::string ExpandDateTags(const std::string& text) const;
};

// The reason text of a code, or the code itself without a text table.
std::string ReasonOf(const TMededeling* texts, int code);

}  // namespace qv
