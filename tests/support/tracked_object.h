// A context object that counts its frees: for checking that a queue hands a
// caller's object on, or frees it, exactly once.
#pragma once

#include "core/string_list.h"

namespace qvtest {

class Tracked : public qv::TObject {
 public:
  explicit Tracked(int* freed) : freed_(freed) {}
  ~Tracked() override { ++*freed_; }

 private:
  int* freed_;
};

}  // namespace qvtest
