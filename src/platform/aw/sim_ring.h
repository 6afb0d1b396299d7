// Items in arrival order in one block that is reused: adding at the back and
// taking from the front allocate only when the block grows (it doubles). With
// a limit, a full ring drops its oldest item for each new one. The queue of
// deliveries and the logs kept for observation go through one every event.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace sim {

// A forward iterator over a container read by position: what the ring and
// the logs built on it hand out. Reference is what operator[] answers.
template <typename Container, typename Reference>
class IndexIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::remove_cvref_t<Reference>;
  using difference_type = std::ptrdiff_t;
  using pointer = const value_type*;
  using reference = Reference;

  IndexIterator() = default;
  IndexIterator(const Container* container, std::size_t index) : container_(container), index_(index) {}
  Reference operator*() const { return (*container_)[index_]; }
  pointer operator->() const
    requires std::is_reference_v<Reference>
  {
    return &(*container_)[index_];
  }
  IndexIterator& operator++() {
    ++index_;
    return *this;
  }
  IndexIterator operator++(int) {
    IndexIterator was = *this;
    ++index_;
    return was;
  }
  bool operator==(const IndexIterator& other) const { return index_ == other.index_; }

 private:
  const Container* container_ = nullptr;
  std::size_t index_ = 0;
};

template <typename T>
class Ring {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using reference = T&;
  using const_reference = const T&;

  using const_iterator = IndexIterator<Ring, const T&>;
  using iterator = const_iterator;

  // 0 = no limit.
  explicit Ring(std::size_t limit = 0) : limit_(limit) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t limit() const { return limit_; }

  T& operator[](std::size_t i) { return slots_[Slot(i)]; }
  const T& operator[](std::size_t i) const { return slots_[Slot(i)]; }
  T& front() { return slots_[head_]; }
  const T& front() const { return slots_[head_]; }
  T& back() { return (*this)[size_ - 1]; }
  const T& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

  void push_back(T item) { Append() = std::move(item); }

  // The slot of a new item at the back, to be filled in place; at the limit,
  // the oldest item's.
  T& Append() {
    if (size_ == slots_.size()) {
      if (limit_ != 0 && size_ >= limit_) {
        T& oldest = slots_[head_];
        head_ = Next(head_);
        return oldest;
      }
      Grow();
    }
    return slots_[Slot(size_++)];
  }

  // Asks for the cache line of the slot that the push `ahead` pushes from
  // now fills: a ring at its limit writes over its oldest, long gone from
  // the cache. Changes nothing.
  void WarmAhead(std::size_t ahead) const {
    if (slots_.empty()) return;
    std::size_t slot = head_ + size_ + ahead;
    while (slot >= slots_.size()) slot -= slots_.size();
    __builtin_prefetch(&slots_[slot], 1);
  }

  // The slot is emptied, so what the item holds is let go now.
  void pop_front() {
    slots_[head_] = T{};
    head_ = Next(head_);
    if (--size_ == 0) Restart();
  }

  // Keeps the order of the rest.
  void erase(std::size_t index) {
    for (std::size_t i = index; i + 1 < size_; ++i) (*this)[i] = std::move((*this)[i + 1]);
    back() = T{};
    if (--size_ == 0) Restart();
  }

  // Keeps the order of the rest; the count removed.
  template <typename Pred>
  std::size_t erase_if(Pred pred) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      T& item = (*this)[i];
      if (pred(static_cast<const T&>(item))) continue;
      if (kept != i) (*this)[kept] = std::move(item);
      ++kept;
    }
    const std::size_t removed = size_ - kept;
    for (std::size_t i = kept; i < size_; ++i) (*this)[i] = T{};
    size_ = kept;
    if (size_ == 0) Restart();
    return removed;
  }

  // The block stays for what comes next.
  void clear() {
    for (std::size_t i = 0; i < size_; ++i) (*this)[i] = T{};
    head_ = 0;
    size_ = 0;
  }

 private:
  static constexpr std::size_t kFirstBlock = 16;

  std::size_t Next(std::size_t slot) const { return slot + 1 == slots_.size() ? 0 : slot + 1; }
  // An emptied ring fills from the block's start again: a queue drained every
  // round then writes the same slots, still cached, instead of walking the
  // whole block (grown by a burst) one round after another.
  void Restart() { head_ = 0; }
  std::size_t Slot(std::size_t i) const {
    const std::size_t slot = head_ + i;
    return slot >= slots_.size() ? slot - slots_.size() : slot;
  }
  void Grow() {
    std::size_t capacity = std::max(kFirstBlock, slots_.size() * 2);
    if (limit_ != 0) capacity = std::min(capacity, limit_);
    std::vector<T> grown(capacity);
    for (std::size_t i = 0; i < size_; ++i) grown[i] = std::move((*this)[i]);
    slots_.swap(grown);
    head_ = 0;
  }

  std::vector<T> slots_;  // every slot holds a value; those past the items are empty ones
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  std::size_t limit_;
};

}  // namespace sim
