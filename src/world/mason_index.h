// TqvMasonIndex: a look-up beside one of the build queue's lists, which grow
// only at their end. By a key it finds the first line holding that key and
// where that line stands now, in logarithmic time, so a queue of half a
// million requests is never scanned line by line for each one.
//
// Lines are known by slots, numbered in list order as they are appended and
// never reused; a line may have no key. The owner keeps the index in step
// with every append and removal of its list. Used only on the service thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

namespace qv {

template <class Key>
class TqvMasonIndex {
 public:
  using Slot = std::int64_t;
  static constexpr Slot kNoSlot = -1;

  void Clear() {
    lines_.clear();
    byKey_.clear();
  }

  // A line appended at the end of the list; its slot.
  Slot Append(const std::optional<Key>& key) {
    const Slot slot = next_++;
    lines_.insert({slot, key});
    if (key) byKey_[*key].insert(slot);
    return slot;
  }

  // The line at that index left the list.
  void Remove(int index) {
    auto line = lines_.find_by_order(static_cast<std::size_t>(index));
    if (line == lines_.end()) return;
    if (line->second) {
      auto found = byKey_.find(*line->second);
      found->second.erase(line->first);
      if (found->second.empty()) byKey_.erase(found);
    }
    lines_.erase(line);
  }

  int Count() const { return static_cast<int>(lines_.size()); }
  bool Holds(Slot slot) const { return lines_.find(slot) != lines_.end(); }
  // The slot of the line at that index, or the slot the next line appended
  // will have when the index is the count.
  Slot SlotAt(int index) const {
    auto line = lines_.find_by_order(static_cast<std::size_t>(index));
    return line == lines_.end() ? next_ : line->first;
  }
  // Where the line in that slot stands, or would stand: the lines before it.
  int IndexOf(Slot slot) const { return static_cast<int>(lines_.order_of_key(slot)); }
  // The slot of the first line with that key other than `except`; kNoSlot when none.
  Slot First(const Key& key, Slot except = kNoSlot) const {
    auto found = byKey_.find(key);
    if (found == byKey_.end()) return kNoSlot;
    for (Slot slot : found->second)
      if (slot != except) return slot;
    return kNoSlot;
  }

 private:
  using Lines = __gnu_pbds::tree<Slot, std::optional<Key>, std::less<Slot>, __gnu_pbds::rb_tree_tag,
                                 __gnu_pbds::tree_order_statistics_node_update>;
  Lines lines_;
  std::map<Key, std::set<Slot>> byKey_;
  Slot next_ = 0;
};

}  // namespace qv
