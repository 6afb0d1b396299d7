// TqvQueueBytes: what the items waiting in a queue hold, against a bound for
// the whole queue and a share of it for each owner (a bot). Queued items are
// copies a script can make again and again, so their count alone does not
// bound the memory they take; and one bot's few large items must not take the
// whole bound, so that every other bot's item is refused.
#pragma once

#include <cstddef>
#include <unordered_map>

namespace qv {

class TqvQueueBytes {
 public:
  // An owner's share is this part of the bound: room for a bot's large item
  // (a long mail body, a job of many steps) while three quarters stay for the
  // rest of the crew; only four bots filling theirs reach the whole bound.
  static constexpr std::size_t kShareParts = 4;
  static constexpr std::size_t ShareOf(std::size_t limit) { return limit / kShareParts; }

  explicit TqvQueueBytes(std::size_t limit) : limit_(limit) {}

  // An item of `bytes` fits when it and those waiting hold at most the bound
  // together, or when none waits: one larger than the bound still goes, alone.
  bool Fits(std::size_t bytes, bool noneWaits) const { return noneWaits || Within(held_, bytes, limit_); }
  // The same for the owner's share: the item and the owner's items waiting.
  // Only owners that share the queue are asked (not the service's own items).
  bool FitsShare(int owner, std::size_t bytes, bool noneWaits) const {
    return noneWaits || Within(HeldOf(owner), bytes, ShareOf(limit_));
  }
  void Add(int owner, std::size_t bytes) {
    held_ += bytes;
    heldOf_[owner] += bytes;
  }
  // For an item of the owner leaving the queue, with the count it was added with.
  void Remove(int owner, std::size_t bytes) {
    held_ = bytes < held_ ? held_ - bytes : 0;
    const auto found = heldOf_.find(owner);
    if (found == heldOf_.end()) return;
    if (bytes < found->second)
      found->second -= bytes;
    else
      heldOf_.erase(found);
  }
  std::size_t Held() const { return held_; }
  std::size_t HeldOf(int owner) const {
    const auto found = heldOf_.find(owner);
    return found == heldOf_.end() ? 0 : found->second;
  }

 private:
  static bool Within(std::size_t held, std::size_t bytes, std::size_t bound) {
    return bytes <= bound && held <= bound - bytes;
  }

  std::size_t limit_;
  std::size_t held_ = 0;
  std::unordered_map<int, std::size_t> heldOf_;  // only owners with some
};

}  // namespace qv
