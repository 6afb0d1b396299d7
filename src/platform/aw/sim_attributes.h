// The typed attribute registry of the simulated universe: every attribute
// number the system may use, its type and who may set or read it. Strict mode
// judges every aw_ get and set against this table.
#pragma once

#include <cstdint>
#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>
#include <string>

namespace sim {

enum class AttrType { Int, String, Bool, Float, Data };

const char* AttrTypeName(AttrType type);

enum AttrFlag : unsigned {
  kSettable = 1,     // a request takes it from the instance's table
  kWorld = 2,        // world attribute: mirrored, readable at any time
  kUniverse = 4,     // universe attribute: mirrored, readable at any time
  kReadOnly = 8,     // mirrored but never written by a request
  kCapability = 16,  // world attribute computed for the instance's citizen
};

struct AttrInfo {
  int number = 0;
  AttrType type = AttrType::Int;
  unsigned flags = 0;
  unsigned maxLength = 0;  // texts only; 0 = no limit
  bool Has(unsigned flag) const { return (flags & flag) != 0; }
  bool Mirrored() const { return Has(kWorld) || Has(kUniverse); }
};

namespace detail {
constexpr int kIndexedAttrs = 384;
// The registry by number; an empty entry sends the look-up to the map.
extern const AttrInfo* attrIndex[kIndexedAttrs];
}  // namespace detail

const AttrInfo* FindAttrInMap(int number);

// nullptr for a number the system never uses. Every attribute read asks.
inline const AttrInfo* FindAttr(int number) {
  if (number >= 0 && number < detail::kIndexedAttrs) {
    if (const AttrInfo* info = detail::attrIndex[number]) return info;
  }
  return FindAttrInMap(number);
}
// Every registered attribute in number order.
const std::map<int, AttrInfo>& AllAttrs();

// One attribute value; booleans are kept in i (0 or 1), texts and data in s.
struct Value {
  AttrType type = AttrType::Int;
  std::int32_t i = 0;
  float f = 0;
  std::string s;

  static Value Int(std::int32_t v);
  static Value Bool(bool v);
  static Value Float(float v);
  static Value Text(std::string v);
  static Value Data(std::string bytes);
  // The empty value of a type (0, false, "").
  static Value Default(AttrType type);

  bool operator==(const Value& other) const = default;
};

// Every number the system uses is below this.
inline constexpr int kMarkedAttrNumbers = 384;

// The entry of each number in the maps that hold one fixed set of numbers,
// those of an event the stand-in makes over and over: a look-up in such a map
// reads one byte of a table they all share instead of counting marks.
class AttrLayout {
 public:
  static constexpr std::uint8_t kNone = 0xFF;

  // The numbers in increasing order, all below kMarkedAttrNumbers.
  constexpr AttrLayout(std::initializer_list<int> numbers) {
    slots_.fill(kNone);
    for (int n : numbers) slots_[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(size_++);
  }
  constexpr std::size_t size() const { return size_; }
  // kNone for a number outside the set; `number` is below kMarkedAttrNumbers.
  constexpr std::uint8_t Slot(int number) const { return slots_[static_cast<std::size_t>(number)]; }

 private:
  std::array<std::uint8_t, kMarkedAttrNumbers> slots_{};
  std::size_t size_ = 0;
};

// Attribute values by number, in number order. A few entries at most, kept
// side by side in one block: every event a crew hears carries one, and each
// bot reads several of its values. The numbers the system uses are also
// marked in a bitmap with the count of entries before each of its words, so a
// look-up counts its way to the entry instead of searching; a map that
// follows a layout finds it there directly.
class AttrMap {
 public:
  using key_type = int;
  using mapped_type = Value;
  using value_type = std::pair<int, Value>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  AttrMap() = default;
  AttrMap(std::initializer_list<value_type> values) {
    for (const value_type& v : values) insert(v);
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Room for `n` entries: a map filled with known numbers grows once.
  void reserve(std::size_t n) { entries_.reserve(n); }
  // Keeps the room of the entries for the next values.
  void clear() {
    if (entries_.empty()) return;  // no marks, counts or layout to reset either
    entries_.clear();
    layout_ = nullptr;
    marks_ = {};
    before_ = {};
  }

  iterator find(int key) {
    if (Marked(key)) {
      if (layout_ != nullptr) {
        const std::uint8_t slot = layout_->Slot(key);
        return slot == AttrLayout::kNone ? entries_.end() : entries_.begin() + slot;
      }
      const std::size_t word = static_cast<std::size_t>(key) / 64;
      const std::uint64_t bit = std::uint64_t{1} << (key % 64);
      if ((marks_[word] & bit) == 0) return entries_.end();
      return entries_.begin() + before_[word] + Ones(marks_[word] & (bit - 1));
    }
    iterator it = LowerBound(key);
    return it != entries_.end() && it->first == key ? it : entries_.end();
  }
  const_iterator find(int key) const { return const_cast<AttrMap*>(this)->find(key); }
  std::size_t count(int key) const { return find(key) != end() ? 1 : 0; }
  bool contains(int key) const { return find(key) != end(); }
  const Value& at(int key) const;
  Value& at(int key) { return const_cast<Value&>(static_cast<const AttrMap*>(this)->at(key)); }
  Value& operator[](int key) {
    iterator it = LowerBound(key);
    if (it == entries_.end() || it->first != key) {
      it = entries_.emplace(it, key, Value());
      Mark(key, true);
    }
    return it->second;
  }
  // Look-ups go by the layout from now on, when the map holds exactly its
  // numbers (in a non-empty set); any number added or removed ends that.
  void Follow(const AttrLayout& layout) {
    if (layout.size() == 0 || layout.size() != entries_.size()) return;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (!Marked(entries_[i].first) || layout.Slot(entries_[i].first) != i) return;
    }
    layout_ = &layout;
  }
  bool Follows(const AttrLayout& layout) const { return layout_ == &layout; }
  // The layout the look-ups go by; nullptr when none.
  const AttrLayout* Layout() const { return layout_; }
  // Like a map's: an existing entry is kept.
  std::pair<iterator, bool> insert(const value_type& v) {
    iterator it = LowerBound(v.first);
    if (it != entries_.end() && it->first == v.first) return {it, false};
    it = entries_.insert(it, v);
    Mark(v.first, true);
    return {it, true};
  }
  iterator erase(const_iterator it) {
    Mark(it->first, false);
    return entries_.erase(it);
  }
  std::size_t erase(int key) {
    iterator it = find(key);
    if (it == entries_.end()) return 0;
    erase(it);
    return 1;
  }

  // The marks, counts and layout follow from the entries.
  bool operator==(const AttrMap& other) const { return entries_ == other.entries_; }

 private:
  // Numbers from here on are searched for.
  static constexpr int kMarkedNumbers = kMarkedAttrNumbers;
  static constexpr std::size_t kWords = kMarkedNumbers / 64;

  static bool Marked(int key) { return key >= 0 && key < kMarkedNumbers; }
  // Set bits, without relying on a population-count instruction.
  static std::size_t Ones(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555u);
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::size_t>((v * 0x0101010101010101u) >> 56);
  }
  // An entry of that number came or went: its bit and the counts of the words after it.
  void Mark(int key, bool added) {
    layout_ = nullptr;
    if (key >= kMarkedNumbers) return;
    std::size_t word = 0;
    if (key >= 0) {
      word = static_cast<std::size_t>(key) / 64;
      const std::uint64_t bit = std::uint64_t{1} << (key % 64);
      marks_[word] = added ? marks_[word] | bit : marks_[word] & ~bit;
      ++word;
    }
    for (; word < kWords; ++word) before_[word] = static_cast<std::uint16_t>(before_[word] + (added ? 1 : -1));
  }
  iterator LowerBound(int key) {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const value_type& e, int k) { return e.first < k; });
  }

  std::vector<value_type> entries_;
  const AttrLayout* layout_ = nullptr;  // beside the entries: a look-up reads one line of the map
  std::array<std::uint64_t, kWords> marks_{};
  // Entries with a number below each word's first (negative numbers included).
  std::array<std::uint16_t, kWords> before_{};
};

// A readable rendering for logs and test messages: 42, true, 1.5, "text".
std::string ValueText(const Value& v);

}  // namespace sim
