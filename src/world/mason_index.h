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

#include "core/string_list.h"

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

// A TqvMasonIndex kept beside one list, each line's key worked out by keyOf.
// It is current while the list's change count and length are those it saw
// last: the owner, changing the list, asks Current first and reports the
// change after (Appended, Removed), which keeps it current; any other change
// (a clear, an object changed in place and Forget called) makes the next
// look-up build it afresh.
template <class Key>
class TqvMasonListIndex {
 public:
  using KeyOf = std::optional<Key> (*)(const TStringList& list, int index);

  explicit TqvMasonListIndex(KeyOf keyOf) : keyOf_(keyOf) {}

  bool Current(const TStringList& list) const {
    return valid_ && changes_ == list.Changes() && index_.Count() == list.Count();
  }
  void Forget() { valid_ = false; }

  // The line at the list's end was appended; `wasCurrent` is Current before.
  void Appended(const TStringList& list, bool wasCurrent) {
    if (!wasCurrent) return;
    index_.Append(keyOf_(list, list.Count() - 1));
    changes_ = list.Changes();
  }
  // The line at that index left the list; `wasCurrent` is Current before.
  void Removed(const TStringList& list, int index, bool wasCurrent) {
    if (!wasCurrent) return;
    index_.Remove(index);
    changes_ = list.Changes();
  }

  // Where the first line with that key stands; -1 when none does.
  int Find(const TStringList& list, const Key& key) {
    if (!Current(list)) {
      index_.Clear();
      for (int i = 0; i < list.Count(); ++i) index_.Append(keyOf_(list, i));
      valid_ = true;
      changes_ = list.Changes();
    }
    const auto slot = index_.First(key);
    return slot == TqvMasonIndex<Key>::kNoSlot ? -1 : index_.IndexOf(slot);
  }

 private:
  KeyOf keyOf_;
  TqvMasonIndex<Key> index_;
  std::uint64_t changes_ = 0;
  bool valid_ = false;
};

}  // namespace qv
