// TqvQueueBytes: what the items waiting in a queue hold, against a bound.
// Queued items are copies a script can make again and again, so their count
// alone does not bound the memory they take.
#pragma once

#include <cstddef>

namespace qv {

class TqvQueueBytes {
 public:
  explicit constexpr TqvQueueBytes(std::size_t limit) : limit_(limit) {}

  // An item of `bytes` fits when it and those waiting hold at most the bound
  // together, or when none waits: one larger than the bound still goes, alone.
  bool Fits(std::size_t bytes, bool noneWaits) const {
    return noneWaits || (bytes <= limit_ && held_ <= limit_ - bytes);
  }
  void Add(std::size_t bytes) { held_ += bytes; }
  // For an item leaving the queue, with the count it was added with.
  void Remove(std::size_t bytes) { held_ = bytes < held_ ? held_ - bytes : 0; }
  std::size_t Held() const { return held_; }

 private:
  std::size_t limit_;
  std::size_t held_ = 0;
};

}  // namespace qv
