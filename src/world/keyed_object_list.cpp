/*
 * Keeps owned world objects sorted by key in a sequence of blocks, none of which stays empty
 * between calls. A key text or an object's own numbers first become a KeyRef, which Compare orders
 * exactly as the key texts would sort, even across kinds. Locate finds a key's place by searching
 * the blocks' last keys and then one block. Positions by index go through sizes_, which is updated
 * in place while its layout holds and otherwise marked stale and rebuilt at the next indexed
 * access. The place of the last insert is remembered to spare runs of neighbouring keys the
 * search.
 */
#include "world/keyed_object_list.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/numbers.h"
#include "world/rwx.h"

namespace qv {

namespace {

constexpr size_t kMaxBlock = KeyedObjectList::kBlockRoom;

// Folding goes up to capitals, not down, and that decides where the bytes between the two cases
// fall: '_' sorts after 'z'. The result is unsigned, so bytes above 127 sort after ASCII.
inline unsigned char Folded(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 32) : b;
}

// A cell's place in key order: its sign ('+' before '-'), then its twelve
// digits.
std::uint64_t CellRank(std::int32_t cell) {
  // Widened first, because negating the lowest 32-bit value would overflow. The added 2^32 puts
  // each negative cell after all others, and negatives run by magnitude: 5 ranks 5, -1 ranks 2^32
  // + 1, -2 ranks 2^32 + 2, just as "+...5", "-...1", "-...2" sort as text.
  const std::int64_t wide = cell;
  return wide >= 0 ? static_cast<std::uint64_t>(wide) : (std::uint64_t{1} << 32) + static_cast<std::uint64_t>(-wide);
}

// Twelve digits after a sign, as a cell of an object key.
bool ReadKeyCell(std::string_view text, std::int32_t& cell) {
  if (text.size() != 13 || (text[0] != '+' && text[0] != '-')) return false;
  std::int64_t magnitude = 0;
  for (size_t i = 1; i < 13; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Twelve digits reach at most 999999999999, which fits 64 bits, so the range check can wait
    // until the sign is applied.
    magnitude = magnitude * 10 + (text[i] - '0');
  }
  const std::int64_t value = text[0] == '-' ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  cell = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

// When one key is the start of the other, the shorter comes first: "ab" against "ABC" gives -1.
int CompareObjectKeys(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = Folded(a[i]);
    const unsigned char y = Folded(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {

// The number of decimal digits.
int DecimalWidth(std::uint64_t value) {
  int width = 1;
  for (; value >= 10; value /= 10) ++width;
  return width;
}

int CompareNumbers(std::uint32_t a, std::uint32_t b) { return a == b ? 0 : (a < b ? -1 : 1); }

}  // namespace

// The KeyRef only borrows the node's text, so it must not outlive the node's key.
KeyedObjectList::KeyRef KeyedObjectList::Node::Ref() const {
  KeyRef key;
  key.kind = kind;
  key.tail = tail;
  key.text = text.get();
  if (kind == KeyKind::Cell) {
    key.cellNS = static_cast<std::int32_t>(static_cast<std::uint32_t>(place >> 32));
    key.cellWE = static_cast<std::int32_t>(static_cast<std::uint32_t>(place));
  } else if (kind == KeyKind::Id) {
    key.idClock = place;
  }
  return key;
}

// Text is copied here, so the string behind the KeyRef may go away afterwards; the numeric kinds
// need no allocation.
void KeyedObjectList::Node::Hold(const KeyRef& key) {
  kind = key.kind;
  tail = key.tail;
  if (kind == KeyKind::Cell) {
    // NS takes the high half and WE the low one. WE passes through uint32 so that a negative value
    // does not spill its sign into NS: NS 1 and WE -1 give 0x00000001FFFFFFFF, which Ref splits
    // back.
    place = (std::uint64_t{static_cast<std::uint32_t>(key.cellNS)} << 32) | static_cast<std::uint32_t>(key.cellWE);
  } else if (kind == KeyKind::Id) {
    place = key.idClock;
  } else {
    text = std::make_unique_for_overwrite<char[]>(std::max<size_t>(key.tail, 1));
    std::memcpy(text.get(), key.text, key.tail);
  }
}

// Each numeric shortcut here has to give the same answer as comparing the two texts. Numeric and
// text keys share one sorted sequence, so a single disagreement would make the binary searches
// miss entries.
int KeyedObjectList::Compare(const KeyRef& a, const KeyRef& b) {
  if (a.kind == KeyKind::Cell && b.kind == KeyKind::Cell) {
    // Fixed-width signed cells, then the number's decimal text.
    if (a.cellNS != b.cellNS) return CellRank(a.cellNS) < CellRank(b.cellNS) ? -1 : 1;
    if (a.cellWE != b.cellWE) return CellRank(a.cellWE) < CellRank(b.cellWE) ? -1 : 1;
    if (a.tail == b.tail) return 0;
    // Numbers have no fixed width in the key, so they sort as text: 10 comes before 9. The tail is
    // cast back to signed because a negative number was stored as unsigned.
    char x[16], y[16];
    const char* xEnd = std::to_chars(x, x + sizeof x, static_cast<std::int32_t>(a.tail)).ptr;
    const char* yEnd = std::to_chars(y, y + sizeof y, static_cast<std::int32_t>(b.tail)).ptr;
    return CompareObjectKeys(std::string_view(x, static_cast<size_t>(xEnd - x)),
                             std::string_view(y, static_cast<size_t>(yEnd - y)));
  }
  if (a.kind == KeyKind::Id && b.kind == KeyKind::Id) {
    // The same clock: the same text up to the 8 digits. Clocks of as many
    // whole digits: texts of one length, in the order of the clocks.
    if (a.idClock == b.idClock) return CompareNumbers(a.tail, b.tail);
    // Clocks of different width cannot be compared as numbers: 999999999 stands for 9.99999999 and
    // 1000000000 for 10.00000000, yet the text of the second sorts first. Such pairs fall through
    // to the text comparison at the end.
    if (DecimalWidth(a.idClock) == DecimalWidth(b.idClock)) return a.idClock < b.idClock ? -1 : 1;
  }
  // An object key's sign sorts before an id's "@".
  if (a.kind == KeyKind::Cell && b.kind == KeyKind::Id) return -1;
  if (a.kind == KeyKind::Id && b.kind == KeyKind::Cell) return 1;
  char x[kMaxObjectKeyLength], y[kMaxObjectKeyLength];
  return CompareObjectKeys(TextOf(a, x), TextOf(b, y));
}

// The view points into the buffer for numeric keys and into the key's own text otherwise, so both
// must live as long as the view is used. Comparing two keys therefore takes two buffers.
std::string_view KeyedObjectList::TextOf(const KeyRef& key, char* buffer) {
  switch (key.kind) {
    case KeyKind::Cell:
      return std::string_view(buffer,
                              WriteObjectKey(buffer, key.cellNS, key.cellWE, static_cast<std::int32_t>(key.tail)));
    case KeyKind::Id:
      return std::string_view(buffer, WriteUniqueId(buffer, key.idClock, key.tail));
    case KeyKind::Text:
      break;
  }
  return std::string_view(key.text, key.tail);
}

std::string KeyedObjectList::KeyText(const KeyRef& key) {
  char buffer[kMaxObjectKeyLength];
  return std::string(TextOf(key, buffer));
}

// The key is written only on success; on false it keeps what the caller put there, which lets
// Probe fall back to the text form.
bool KeyedObjectList::IdKey(double time, std::uint32_t digits, KeyRef& key) {
  // Digits of fixed width only, and a clock written without a sign.
  // Ids made in a burst share their clock, so its count is worked out once.
  thread_local double lastTime = -1;
  thread_local std::uint64_t lastClock = 0;
  thread_local bool lastFits = false;
  // signbit also turns away -0.0, which a test for below zero would let pass and which would equal
  // a cached 0.0. It also means the cache's starting value of -1 can never match a time that gets
  // this far.
  if (digits >= 100000000 || std::signbit(time)) return false;
  if (time != lastTime) {
    lastFits = FixedCount(time, 8, lastClock);
    lastTime = time;
  }
  if (!lastFits) return false;
  const std::uint64_t clock = lastClock;
  key.kind = KeyKind::Id;
  key.idClock = clock;
  key.tail = digits;
  return true;
}

// Starts as a text key and turns numeric only when nothing is lost by it. The result borrows the
// string's bytes, so the string must outlive it.
KeyedObjectList::KeyRef KeyedObjectList::Probe(const std::string& key) {
  KeyRef ref;
  ref.text = key.data();
  ref.tail = static_cast<std::uint32_t>(key.size());
  // Only a key exactly as FormatObjectKey or FormatUniqueId writes it is held
  // as numbers.
  std::int32_t cellNS = 0, cellWE = 0, number = 0;
  const std::string_view text(key);
  // The shortest object key has 31 characters: two cells of 13, a space, " : " and one digit.
  if (text.size() >= 31 && text.size() <= kMaxObjectKeyLength && ReadKeyCell(text.substr(0, 13), cellNS) &&
      text[13] == ' ' && ReadKeyCell(text.substr(14, 13), cellWE) && text.substr(27, 3) == " : " &&
      std::from_chars(text.data() + 30, text.data() + text.size(), number).ptr == text.data() + text.size()) {
    char canonical[kMaxObjectKeyLength];
    // Writing the numbers out again and comparing catches texts that parse but are spelled
    // differently. "007" reads as 7 and comes back as "7", so it stays text. A number too large
    // for 32 bits leaves number at 0 while from_chars still reaches the end, and fails here as
    // well.
    if (std::string_view(canonical, WriteObjectKey(canonical, cellNS, cellWE, number)) == key) {
      ref.kind = KeyKind::Cell;
      ref.cellNS = cellNS;
      ref.cellWE = cellWE;
      ref.tail = static_cast<std::uint32_t>(number);
    }
    return ref;
  }
  double time;
  std::uint32_t digits;
  if (ParseUniqueId(key, time, digits)) IdKey(time, digits, ref);
  return ref;
}

KeyedObjectList::KeyedObjectList() = default;
KeyedObjectList::~KeyedObjectList() = default;

// On a miss, block and pos name the insertion point; pos equals the block's size only when the key
// goes after everything. Calling back() on a block relies on no block being empty.
bool KeyedObjectList::Locate(const KeyRef& key, size_t& block, size_t& pos) const {
  if (blocks_.empty()) {
    block = pos = 0;
    return false;
  }
  // Keys arriving in order (a dump written by a collection) go to the end
  // after one comparison.
  const Block& lastBlock = blocks_.back();
  const int toLast = Compare(key, lastBlock.back().Ref());
  if (toLast >= 0) {
    block = blocks_.size() - 1;
    pos = toLast == 0 ? lastBlock.size() - 1 : lastBlock.size();
    return toLast == 0;
  }
  // The first block whose last key is not below the key.
  auto it = std::lower_bound(blocks_.begin(), blocks_.end(), key,
                             [](const Block& b, const KeyRef& k) { return Compare(b.back().Ref(), k) < 0; });
  // The iterator cannot be the end, since the key was just found to be below the last key of the
  // last block.
  block = static_cast<size_t>(it - blocks_.begin());
  const Block& found = *it;
  auto at = std::lower_bound(found.begin(), found.end(), key,
                             [](const Node& node, const KeyRef& k) { return Compare(node.Ref(), k) < 0; });
  pos = static_cast<size_t>(at - found.begin());
  return at != found.end() && Compare(at->Ref(), key) == 0;
}

// One pass suffices because each slot hands its finished sum to its parent, i plus its lowest set
// bit. Block sizes 3, 5, 2, 4 become 3, 8, 2, 14 in slots 1 to 4.
void KeyedObjectList::RebuildSizes() const {
  const size_t n = blocks_.size();
  sizes_.assign(n + 1, 0);
  for (size_t i = 1; i <= n; ++i) {
    sizes_[i] += static_cast<int>(blocks_[i - 1].size());
    const size_t parent = i + (i & (~i + 1));
    if (parent <= n) sizes_[parent] += sizes_[i];
  }
  sizesValid_ = true;
}

void KeyedObjectList::AddToSize(size_t block, int delta) {
  // A stale tree is left alone, since the coming rebuild counts the blocks afresh.
  if (!sizesValid_) return;
  for (size_t i = block + 1; i < sizes_.size(); i += i & (~i + 1)) sizes_[i] += delta;
}

int KeyedObjectList::BlocksBefore(size_t block) const {
  if (!sizesValid_) RebuildSizes();
  int sum = 0;
  // Dropping the lowest set bit walks back over disjoint ranges. With sizes 3, 5, 2, 4, block 3
  // adds slot 3 (2) and slot 2 (8), giving 10.
  for (size_t i = block; i > 0; i -= i & (~i + 1)) sum += sizes_[i];
  return sum;
}

// The index must lie in 0..count_-1, which the callers check; count_ itself would yield a block
// past the end.
void KeyedObjectList::Seek(int index, size_t& block, size_t& pos) const {
  if (!sizesValid_) RebuildSizes();
  const size_t n = blocks_.size();
  size_t step = 1;
  while (step * 2 <= n) step *= 2;
  // The largest number of whole blocks whose entries all lie before index.
  size_t whole = 0;
  int rest = index;
  for (; step > 0; step /= 2) {
    // With block sizes 3, 5, 2, 4 and index 9, step 4 fails (14 > 9), step 2 takes 8 and leaves 1,
    // and step 1 fails (2 > 1): block 2, place 1. Equality must be taken too, so that index 3
    // lands at the start of block 1.
    if (whole + step <= n && sizes_[whole + step] <= rest) {
      whole += step;
      rest -= sizes_[whole];
    }
  }
  block = whole;
  pos = static_cast<size_t>(rest);
}

TqvRWX* KeyedObjectList::At(int index) const {
  if (index < 0 || index >= count_) return nullptr;
  size_t block, pos;
  Seek(index, block, pos);
  return blocks_[block][pos].object.get();
}

std::string KeyedObjectList::KeyAt(int index) const {
  if (index < 0 || index >= count_) return std::string();
  size_t block, pos;
  Seek(index, block, pos);
  return KeyText(blocks_[block][pos].Ref());
}

int KeyedObjectList::IndexOf(const std::string& key) const {
  size_t block, pos;
  if (!Locate(Probe(key), block, pos)) return -1;
  return BlocksBefore(block) + static_cast<int>(pos);
}

TqvRWX* KeyedObjectList::Find(const std::string& key) const {
  size_t block, pos;
  if (!Locate(Probe(key), block, pos)) return nullptr;
  return blocks_[block][pos].object.get();
}

bool KeyedObjectList::FollowsLastInsert(const KeyRef& key, size_t& block, size_t& pos) const {
  // After a removal lastBlock_ is SIZE_MAX, so this test also turns away a forgotten place.
  if (lastBlock_ >= blocks_.size() || lastPos_ >= blocks_[lastBlock_].size()) return false;
  const Block& last = blocks_[lastBlock_];
  if (Compare(last[lastPos_].Ref(), key) >= 0) return false;
  const Node* next = nullptr;
  if (lastPos_ + 1 < last.size()) {
    next = &last[lastPos_ + 1];
  } else if (lastBlock_ + 1 < blocks_.size()) {
    next = &blocks_[lastBlock_ + 1].front();
  }
  // Equal to the next key is a duplicate; Locate tells.
  if (next != nullptr && Compare(key, next->Ref()) >= 0) return false;
  block = lastBlock_;
  pos = lastPos_ + 1;
  return true;
}

bool KeyedObjectList::Insert(std::string key, std::unique_ptr<TqvRWX> object) {
  Node node;
  node.Hold(Probe(key));
  node.object = std::move(object);
  return InsertNode(std::move(node), nullptr);
}

bool KeyedObjectList::Insert(std::unique_ptr<TqvRWX> object, std::string* refusedKey) {
  if (object == nullptr) return false;
  // GetKey's numbers, with no text made where they can be held.
  KeyRef key;
  // Declared out here because key.text may point into it until Hold has copied the text.
  std::string id;
  if (object->GetNumber() != 0) {
    key.kind = KeyKind::Cell;
    key.cellNS = CoordToCell(object->NS);
    key.cellWE = CoordToCell(object->WE);
    key.tail = static_cast<std::uint32_t>(object->GetNumber());
  } else if (!IdKey(object->GetUniqueIdTime(), object->GetUniqueIdDigits(), key)) {
    id = object->GetUniqueId();
    key.text = id.data();
    key.tail = static_cast<std::uint32_t>(id.size());
  }
  Node node;
  node.Hold(key);
  node.object = std::move(object);
  return InsertNode(std::move(node), refusedKey);
}

bool KeyedObjectList::InsertNode(Node node, std::string* refusedKey) {
  const KeyRef key = node.Ref();
  size_t block, pos;
  // A true answer from FollowsLastInsert means the key lies strictly between two neighbours, so it
  // cannot be a duplicate and Locate is skipped. On refusal the node, and the object in it, is
  // freed on return.
  if (!FollowsLastInsert(key, block, pos) && Locate(key, block, pos)) {
    if (refusedKey != nullptr) *refusedKey = KeyText(key);
    return false;
  }
  if (blocks_.empty()) {
    blocks_.emplace_back().reserve(kMaxBlock);
    sizesValid_ = false;
  }
  if (blocks_[block].size() >= kMaxBlock) {
    if (block + 1 == blocks_.size() && pos == blocks_[block].size()) {
      // Keys arriving in order fill block after block to the brim.
      blocks_.emplace_back().reserve(kMaxBlock);
      ++block;
      pos = 0;
    } else {
      // Split before the insert, so neither half has grown past its room.
      Block& full = blocks_[block];
      const size_t half = full.size() / 2;
      Block upper;
      upper.reserve(kMaxBlock);
      const auto middle = full.begin() + static_cast<std::ptrdiff_t>(half);
      std::move(middle, full.end(), std::back_inserter(upper));
      full.erase(middle, full.end());
      // Inserting may move the blocks, so the reference to the full one is not used after this.
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upper));
      // After a split of 512 at 256, place 300 becomes 44 in the upper block, while 256 stays as
      // an append to the lower one.
      if (pos > half) {
        ++block;
        pos -= half;
      }
    }
    // The added block shifts the numbering of those behind it, so the tree's slots no longer
    // match.
    sizesValid_ = false;
  }
  Block& target = blocks_[block];
  target.insert(target.begin() + static_cast<std::ptrdiff_t>(pos), std::move(node));
  ++count_;
  ++changes_;
  lastBlock_ = block;
  lastPos_ = pos;
  AddToSize(block, 1);
  return true;
}

std::unique_ptr<TqvRWX> KeyedObjectList::ExtractAt(int index) {
  if (index < 0 || index >= count_) return nullptr;
  size_t block, pos;
  Seek(index, block, pos);
  Block& source = blocks_[block];
  // Taken out before the erase, which would otherwise free the object with its node.
  std::unique_ptr<TqvRWX> object = std::move(source[pos].object);
  source.erase(source.begin() + static_cast<std::ptrdiff_t>(pos));
  --count_;
  ++changes_;
  lastBlock_ = SIZE_MAX;
  // An empty block must go at once, because Locate reads each block's last key.
  if (source.empty()) {
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(block));
    sizesValid_ = false;
  } else {
    AddToSize(block, -1);
  }
  return object;
}

void KeyedObjectList::Clear() {
  blocks_.clear();
  ++changes_;
  lastBlock_ = SIZE_MAX;
  count_ = 0;
  sizesValid_ = false;
}

void KeyedObjectList::Swap(KeyedObjectList& other) noexcept {
  blocks_.swap(other.blocks_);
  std::swap(count_, other.count_);
  std::swap(lastBlock_, other.lastBlock_);
  std::swap(lastPos_, other.lastPos_);
  sizes_.swap(other.sizes_);
  std::swap(sizesValid_, other.sizesValid_);
  // The change counts are raised, not traded: a traded count could equal one that a watcher of
  // this list had already seen.
  ++changes_;
  ++other.changes_;
}

// The visitor must not add to or remove from this list, as the pass holds iterators into the
// blocks and leaves moved-out nodes behind it.
int KeyedObjectList::RemoveIf(const std::function<bool(TqvRWX&)>& remove) {
  int removed = 0;
  ++changes_;
  for (Block& block : blocks_) {
    // The visitor runs on every entry in order, so it may have side effects.
    auto kept = block.begin();
    for (auto it = block.begin(); it != block.end(); ++it) {
      if (remove(*it->object)) {
        ++removed;
      } else {
        // Moving a kept node down frees the removed object whose slot it takes; the erase below
        // frees whatever is left at the tail.
        if (kept != it) *kept = std::move(*it);
        ++kept;
      }
    }
    block.erase(kept, block.end());
  }
  count_ -= removed;
  lastBlock_ = SIZE_MAX;
  // With nothing removed, the block sizes are unchanged and the tree stays valid. Otherwise Repack
  // needs count_ already lowered.
  if (removed > 0) Repack();
  return removed;
}

void KeyedObjectList::Repack() {
  std::erase_if(blocks_, [](const Block& block) { return block.empty(); });
  // Many thin blocks after heavy removal: gather them into half-full ones.
  if (blocks_.size() > 1 && static_cast<size_t>(count_) < blocks_.size() * kMaxBlock / 4) {
    std::vector<Block> packed;
    Block current;
    // Half-full blocks leave room for later inserts before a split. Ten blocks with 1000 entries
    // are under the limit of 1280 and become three of 256 and one of 232.
    current.reserve(kMaxBlock / 2);
    for (Block& block : blocks_) {
      for (auto& node : block) {
        current.push_back(std::move(node));
        if (current.size() == kMaxBlock / 2) {
          packed.push_back(std::move(current));
          current = Block();
          current.reserve(kMaxBlock / 2);
        }
      }
    }
    if (!current.empty()) packed.push_back(std::move(current));
    blocks_ = std::move(packed);
  }
  sizesValid_ = false;
}

void KeyedObjectList::ForEach(const std::function<void(TqvRWX&)>& visit) const {
  for (const Block& block : blocks_) {
    for (const Node& node : block) visit(*node.object);
  }
}

// Builds a text for each entry, valid only during that call of the visitor. It is the key taken at
// insert, even if the object's cells or number have changed since.
void KeyedObjectList::ForEachWithKey(const std::function<void(const std::string&, TqvRWX&)>& visit) const {
  for (const Block& block : blocks_) {
    for (const Node& node : block) visit(KeyText(node.Ref()), *node.object);
  }
}

}  // namespace qv
