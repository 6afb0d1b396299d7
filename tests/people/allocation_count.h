// Counts the heap allocations the calling thread makes while a counter is in
// scope, so a test can show that work which should not grow with a list does
// not. The test binary replaces the global operator new to do it.
#pragma once

#include <cstdint>

namespace qv {

class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  // Allocations made by this thread since the counter was made.
  std::int64_t Count() const { return count_; }

 private:
  std::int64_t count_ = 0;
  std::int64_t* outer_ = nullptr;
};

}  // namespace qv
