// TqvQueueShares: how many items each owner (a bot) has in one of the
// central's shared queues, against one share per owner. The queues serve the
// whole crew: one bot's script queueing in a loop must fill no more than its
// share, so every other bot's items are still taken.
#pragma once

#include <unordered_map>

namespace qv {

class TqvQueueShares {
 public:
  // Items one owner may have in a queue: far more than a bot's normal work.
  static constexpr int kShare = 100;

  // The owner may queue one more item.
  bool Fits(int owner) const { return CountOf(owner) < kShare; }
  void Add(int owner) { ++counts_[owner]; }
  // For an item of the owner leaving the queue.
  void Remove(int owner) {
    const auto found = counts_.find(owner);
    if (found != counts_.end() && --found->second <= 0) counts_.erase(found);
  }
  // Forgets an owner gone away: its count starts afresh.
  void Drop(int owner) { counts_.erase(owner); }
  void Clear() { counts_.clear(); }
  int CountOf(int owner) const {
    const auto found = counts_.find(owner);
    return found == counts_.end() ? 0 : found->second;
  }

 private:
  std::unordered_map<int, int> counts_;  // only owners with some
};

}  // namespace qv
