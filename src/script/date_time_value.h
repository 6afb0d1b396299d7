// TqvDateTime: a point in time held by a "!" script variable, a timeout entry
// or a time-list item.
#pragma once

#include <string>

#include "core/clock.h"
#include "core/string_list.h"

namespace qv {

class TqvDateTime : public TObject {
 public:
  // Now on the program clock, removable (time-list items).
  TqvDateTime();
  // Script variables: the built-ins and Var declarations are not removable.
  TqvDateTime(bool removable, TDateTime value);
  // Timeout entries: not removable.
  static TqvDateTime* CreateAt(TDateTime value);

  // A whole-value store: also makes the variable removable, built-ins too.
  void SetValue(TDateTime value) {
    Value = value;
    Removable = true;
  }
  // Copies only the value; nothing for an absent other.
  void Assign(const TqvDateTime* other) {
    if (other) Value = other->Value;
  }

  TDateTime Value = 0;
  std::string Label;
  bool Removable = false;
};

}  // namespace qv
