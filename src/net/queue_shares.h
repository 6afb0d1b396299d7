// TqvQueueShares: how many items each owner (a bot) has in one of the
// central's shared queues, against one share per owner. The queues serve the
// whole crew: one bot's script queueing in a loop must fill no more than its
// share, so every other bot's items are still taken.
#pragma once

#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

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

// TqvQueueTurns: the items waiting in one of the central's shared queues,
// taken from their owners in turn (each owner's own in the order it queued
// them), so one owner with many items, each slow to serve, delays every other
// owner by one of them at most.
template <typename Item>
class TqvQueueTurns {
 public:
  bool Empty() const { return count_ == 0; }
  int Count() const { return count_; }
  void Push(int owner, Item item) {
    auto& items = waiting_[owner];
    if (items.empty()) turns_.push_back(owner);
    items.push_back(std::move(item));
    ++count_;
  }
  // Not when empty. The owner whose turn it is gives its oldest item and, with
  // more waiting, queues up again last.
  Item Pop(int& owner) {
    owner = turns_.front();
    turns_.pop_front();
    const auto items = waiting_.find(owner);
    Item item = std::move(items->second.front());
    items->second.pop_front();
    --count_;
    if (items->second.empty())
      waiting_.erase(items);
    else
      turns_.push_back(owner);
    return item;
  }
  // Takes the owner's items out of the queue, oldest first.
  std::deque<Item> Drop(int owner) {
    std::deque<Item> dropped;
    const auto items = waiting_.find(owner);
    if (items == waiting_.end()) return dropped;
    dropped = std::move(items->second);
    waiting_.erase(items);
    count_ -= static_cast<int>(dropped.size());
    for (auto turn = turns_.begin(); turn != turns_.end(); ++turn)
      if (*turn == owner) {
        turns_.erase(turn);
        break;
      }
    return dropped;
  }

 private:
  std::map<int, std::deque<Item>> waiting_;  // only owners with some
  std::deque<int> turns_;                    // each owner with items once
  int count_ = 0;
};

}  // namespace qv
