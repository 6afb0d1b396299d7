// The object store of a collection: owned world objects kept in key order
// (keys compared ignoring case, A..Z only), refusing a key already present.
//
// Entries live in blocks of a few hundred, ordered block after block, with a
// Fenwick tree over the block sizes. Adding, finding and removing cost
// O(log n) comparisons plus a shift inside one block; the i-th object in key
// order is found in O(log n). So loading or emptying a million objects stays
// near-linear, which a single sorted array (shifting on every add) is not.
//
// An entry is its object and its key, held in the block itself; the key of an
// object (cells and number, or its UniqueId) is held as the numbers it is
// made of, so a million objects cost no key texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/slab_pool.h"

namespace qv {

class TqvRWX;

// <0, 0, >0: byte order after folding a..z to A..Z.
int CompareObjectKeys(std::string_view a, std::string_view b);

class KeyedObjectList {
 public:
  KeyedObjectList();
  ~KeyedObjectList();
  KeyedObjectList(const KeyedObjectList&) = delete;
  KeyedObjectList& operator=(const KeyedObjectList&) = delete;

  int Count() const { return count_; }
  // nullptr / "" outside 0..Count()-1.
  TqvRWX* At(int index) const;
  std::string KeyAt(int index) const;
  // The position of the key in key order, -1 when absent.
  int IndexOf(const std::string& key) const;
  TqvRWX* Find(const std::string& key) const;

  // Files the object under the key. False when the key is present; the object
  // is then freed. Keys arriving in order cost one or two comparisons each.
  bool Insert(std::string key, std::unique_ptr<TqvRWX> object);
  // The same under the object's own key (GetKey); refusedKey, when given,
  // gets that key when it is present. False for no object.
  bool Insert(std::unique_ptr<TqvRWX> object, std::string* refusedKey = nullptr);
  // Removes the entry and hands its object over; nullptr outside the list.
  std::unique_ptr<TqvRWX> ExtractAt(int index);
  void Clear();
  // Trades contents with the other list.
  void Swap(KeyedObjectList& other) noexcept;
  // Visits every object in key order; those the visitor answers true for are
  // freed and removed, all in one pass.
  int RemoveIf(const std::function<bool(TqvRWX&)>& remove);
  // Visits every object in key order.
  void ForEach(const std::function<void(TqvRWX&)>& visit) const;
  // The same with the key each object is filed under.
  void ForEachWithKey(const std::function<void(const std::string&, TqvRWX&)>& visit) const;
  // Grows with every add, removal, swap and RemoveIf pass (whose visitor may
  // change objects): whoever keeps something worked out from the list
  // compares it to know when to work it out again.
  std::uint64_t Changes() const { return changes_; }

  // Entries per block; a block splits in two when it grows past this.
  static constexpr std::size_t kBlockRoom = 512;

 private:
  // An object key as its cells and number, an unnumbered object's key (its
  // UniqueId) as the id's parts, any other key as its text.
  enum class KeyKind : std::uint8_t { Cell, Id, Text };
  struct KeyRef {
    KeyKind kind = KeyKind::Text;
    std::int32_t cellNS = 0, cellWE = 0;
    // The id's clock as FixedCount gives it (8 decimals).
    std::uint64_t idClock = 0;
    // The key's number, the id's digits, or the text's length.
    std::uint32_t tail = 0;
    const char* text = nullptr;
  };
  struct Node {
    std::unique_ptr<TqvRWX> object;
    std::unique_ptr<char[]> text;
    // The two cells, or the id's clock.
    std::uint64_t place = 0;
    std::uint32_t tail = 0;
    KeyKind kind = KeyKind::Text;
    KeyRef Ref() const;
    void Hold(const KeyRef& key);
  };
  // Blocks are reserved to their full room, so a million objects' blocks
  // come from a pool of huge pages.
  using Block = std::vector<Node, RoomAllocator<Node, kBlockRoom>>;

  static int Compare(const KeyRef& a, const KeyRef& b);
  // The key's text; buffer (kMaxObjectKeyLength) holds it when it is made of numbers.
  static std::string_view TextOf(const KeyRef& key, char* buffer);
  // An unnumbered object's key, when its id can be held as numbers.
  static bool IdKey(double time, std::uint32_t digits, KeyRef& key);
  static std::string KeyText(const KeyRef& key);
  // The key as a look-up gives it, an object key read into its numbers.
  static KeyRef Probe(const std::string& key);
  bool InsertNode(Node node, std::string* refusedKey);

  // The block and place where the key is or would go.
  bool Locate(const KeyRef& key, size_t& block, size_t& pos) const;
  // The place right after the previous insert, when the key belongs there.
  bool FollowsLastInsert(const KeyRef& key, size_t& block, size_t& pos) const;
  // The block holding the index-th entry, and the index inside it.
  void Seek(int index, size_t& block, size_t& pos) const;
  int BlocksBefore(size_t block) const;
  void RebuildSizes() const;
  void AddToSize(size_t block, int delta);
  void Repack();

  std::vector<Block> blocks_;
  int count_ = 0;
  std::uint64_t changes_ = 0;
  // Where the previous insert went; cleared by every other change.
  size_t lastBlock_ = SIZE_MAX;
  size_t lastPos_ = 0;
  // Fenwick tree over block sizes (1-based); rebuilt lazily after blocks are
  // split or dropped.
  mutable std::vector<int> sizes_;
  mutable bool sizesValid_ = false;
};

}  // namespace qv
