// TqvTimeList: the value of a "/t_" variable, names mapped to texts that expire.
#pragma once

#include <string>

#include "core/string_list.h"
#include "script/date_time_value.h"

namespace qv {

// One item: its expiry (Value, program clock) and its text.
class TqvTimeListObject : public TqvDateTime {
 public:
  std::string Text;
};

// Sorted, case-insensitive; owns its items.
class TqvTimeList : public TqvOList, public TObject {
 public:
  explicit TqvTimeList(bool removable);

  // Lifetime of items made without one: 60 seconds.
  double DefaultLifetime;
  bool Removable;
};

}  // namespace qv
