#include "world/keyed_object_list.h"

#include <algorithm>

#include "world/rwx.h"

namespace qv {

namespace {

// A block splits in two when it grows past this.
constexpr size_t kMaxBlock = 512;

inline unsigned char Folded(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 32) : b;
}

}  // namespace

int CompareObjectKeys(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = Folded(a[i]);
    const unsigned char y = Folded(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

struct KeyedObjectList::Node {
  std::string key;
  std::unique_ptr<TqvRWX> object;
};

KeyedObjectList::KeyedObjectList() = default;
KeyedObjectList::~KeyedObjectList() = default;

bool KeyedObjectList::Locate(const std::string& key, size_t& block, size_t& pos) const {
  if (blocks_.empty()) {
    block = pos = 0;
    return false;
  }
  // Keys arriving in order (a dump written by a collection) go to the end
  // after one comparison.
  const Block& lastBlock = blocks_.back();
  const int toLast = CompareObjectKeys(key, lastBlock.back()->key);
  if (toLast >= 0) {
    block = blocks_.size() - 1;
    pos = toLast == 0 ? lastBlock.size() - 1 : lastBlock.size();
    return toLast == 0;
  }
  // The first block whose last key is not below the key.
  auto it = std::lower_bound(blocks_.begin(), blocks_.end(), key, [](const Block& b, const std::string& k) {
    return CompareObjectKeys(b.back()->key, k) < 0;
  });
  block = static_cast<size_t>(it - blocks_.begin());
  const Block& found = *it;
  auto at = std::lower_bound(found.begin(), found.end(), key, [](const std::unique_ptr<Node>& node, const std::string& k) {
    return CompareObjectKeys(node->key, k) < 0;
  });
  pos = static_cast<size_t>(at - found.begin());
  return at != found.end() && CompareObjectKeys((*at)->key, key) == 0;
}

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
  if (!sizesValid_) return;
  for (size_t i = block + 1; i < sizes_.size(); i += i & (~i + 1)) sizes_[i] += delta;
}

int KeyedObjectList::BlocksBefore(size_t block) const {
  if (!sizesValid_) RebuildSizes();
  int sum = 0;
  for (size_t i = block; i > 0; i -= i & (~i + 1)) sum += sizes_[i];
  return sum;
}

void KeyedObjectList::Seek(int index, size_t& block, size_t& pos) const {
  if (!sizesValid_) RebuildSizes();
  const size_t n = blocks_.size();
  size_t step = 1;
  while (step * 2 <= n) step *= 2;
  // The largest number of whole blocks whose entries all lie before index.
  size_t whole = 0;
  int rest = index;
  for (; step > 0; step /= 2) {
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
  return blocks_[block][pos]->object.get();
}

const std::string& KeyedObjectList::KeyAt(int index) const {
  static const std::string kNone;
  if (index < 0 || index >= count_) return kNone;
  size_t block, pos;
  Seek(index, block, pos);
  return blocks_[block][pos]->key;
}

int KeyedObjectList::IndexOf(const std::string& key) const {
  size_t block, pos;
  if (!Locate(key, block, pos)) return -1;
  return BlocksBefore(block) + static_cast<int>(pos);
}

TqvRWX* KeyedObjectList::Find(const std::string& key) const {
  size_t block, pos;
  if (!Locate(key, block, pos)) return nullptr;
  return blocks_[block][pos]->object.get();
}

bool KeyedObjectList::FollowsLastInsert(const std::string& key, size_t& block, size_t& pos) const {
  if (lastBlock_ >= blocks_.size() || lastPos_ >= blocks_[lastBlock_].size()) return false;
  const Block& last = blocks_[lastBlock_];
  if (CompareObjectKeys(last[lastPos_]->key, key) >= 0) return false;
  const Node* next = nullptr;
  if (lastPos_ + 1 < last.size()) {
    next = last[lastPos_ + 1].get();
  } else if (lastBlock_ + 1 < blocks_.size()) {
    next = blocks_[lastBlock_ + 1].front().get();
  }
  // Equal to the next key is a duplicate; Locate tells.
  if (next != nullptr && CompareObjectKeys(key, next->key) >= 0) return false;
  block = lastBlock_;
  pos = lastPos_ + 1;
  return true;
}

bool KeyedObjectList::Insert(std::string key, std::unique_ptr<TqvRWX> object) {
  size_t block, pos;
  if (!FollowsLastInsert(key, block, pos) && Locate(key, block, pos)) return false;
  auto node = std::make_unique<Node>();
  node->key = std::move(key);
  node->object = std::move(object);
  if (blocks_.empty()) {
    blocks_.emplace_back();
    sizesValid_ = false;
  }
  Block& target = blocks_[block];
  target.insert(target.begin() + static_cast<std::ptrdiff_t>(pos), std::move(node));
  ++count_;
  lastBlock_ = block;
  lastPos_ = pos;
  if (target.size() > kMaxBlock) {
    const size_t half = target.size() / 2;
    Block upper;
    upper.reserve(kMaxBlock);
    const auto middle = target.begin() + static_cast<std::ptrdiff_t>(half);
    std::move(middle, target.end(), std::back_inserter(upper));
    target.erase(middle, target.end());
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upper));
    sizesValid_ = false;
    if (pos >= half) {
      lastBlock_ = block + 1;
      lastPos_ = pos - half;
    }
  } else {
    AddToSize(block, 1);
  }
  return true;
}

std::unique_ptr<TqvRWX> KeyedObjectList::ExtractAt(int index) {
  if (index < 0 || index >= count_) return nullptr;
  size_t block, pos;
  Seek(index, block, pos);
  Block& source = blocks_[block];
  std::unique_ptr<TqvRWX> object = std::move(source[pos]->object);
  source.erase(source.begin() + static_cast<std::ptrdiff_t>(pos));
  --count_;
  lastBlock_ = SIZE_MAX;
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
  lastBlock_ = SIZE_MAX;
  count_ = 0;
  sizesValid_ = false;
}

int KeyedObjectList::RemoveIf(const std::function<bool(TqvRWX&)>& remove) {
  int removed = 0;
  for (Block& block : blocks_) {
    // The visitor runs on every entry in order, so it may have side effects.
    auto kept = block.begin();
    for (auto it = block.begin(); it != block.end(); ++it) {
      if (remove(*(*it)->object)) {
        ++removed;
      } else {
        if (kept != it) *kept = std::move(*it);
        ++kept;
      }
    }
    block.erase(kept, block.end());
  }
  count_ -= removed;
  lastBlock_ = SIZE_MAX;
  if (removed > 0) Repack();
  return removed;
}

void KeyedObjectList::Repack() {
  std::erase_if(blocks_, [](const Block& block) { return block.empty(); });
  // Many thin blocks after heavy removal: gather them into half-full ones.
  if (blocks_.size() > 1 && static_cast<size_t>(count_) < blocks_.size() * kMaxBlock / 4) {
    std::vector<Block> packed;
    Block current;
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
    for (const auto& node : block) visit(*node->object);
  }
}

}  // namespace qv
