// TqvPointerList: the value of a "/s_" variable, an ordered list of lines with a
// current-item pointer.
#pragma once

#include <cstdint>

#include "core/string_list.h"

namespace qv {

class TqvPointerList : public TStringList, public TObject {
 public:
  explicit TqvPointerList(bool removable) : Removable(removable) {}

  // Index of the current item, from 0.
  std::int32_t Pointer = 0;
  bool Removable;
};

}  // namespace qv
