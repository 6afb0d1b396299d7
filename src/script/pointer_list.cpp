/*
 * Sorts the lines of a string list, keeps its current-line index valid and holds its size within
 * limits. A sort makes one Key per line, orders line indexes by those keys and lets Reorder move
 * the lines. The size check works on a running character count, bytes_, which Grow raises before
 * lines are added and Recount brings back in step with the lines.
 */
#include "script/pointer_list.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

using TOrder = TqvPointerList::TOrder;

// A sort key, classified once, so that every comparison is a strict weak
// ordering whatever the keys hold.
struct Key {
  std::string folded;  // decoded when the order asks, then a..z raised
  bool isNumber = false;
  // Meaningful only while isNumber is true.
  double number = 0;  // a 32-bit integer for the integer orders
};

bool IsIntOrder(TOrder o) { return o == TOrder::Int || o == TOrder::IntDown; }
bool IsRealOrder(TOrder o) { return o == TOrder::Real || o == TOrder::RealDown; }

// Blanks are trimmed before decoding, so an encoded one survives: "%20b" in a URL order keeps its
// leading blank and sorts ahead of "a".
Key MakeKey(std::string_view raw, TOrder order) {
  Key k;
  while (!raw.empty() && IsBlankChar(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && IsBlankChar(raw.back())) raw.remove_suffix(1);
  // The key text is made once and raised in place.
  std::string text(raw);
  switch (order) {
    case TOrder::UrlText:
    case TOrder::UrlTextDown: text = UrlDecode(text); break;
    case TOrder::DbText:
    case TOrder::DbTextDown: text = DbDecode(text); break;
    default: break;
  }
  if (IsIntOrder(order)) {
    std::int32_t n;
    if ((k.isNumber = TryStrToInt(text, n))) k.number = n;
  } else if (IsRealOrder(order)) {
    k.isNumber = TryStrToFloat(text, k.number);
  }
  // Upper-cased bytes compare as the case-insensitive text comparison does.
  for (char& c : text) c = UpCaseChar(c);
  k.folded = std::move(text);
  return k;
}

// a before b.
bool Before(const Key& a, const Key& b, TOrder order) {
  switch (order) {
    case TOrder::Text:
    case TOrder::UrlText:
    case TOrder::DbText: return a.folded < b.folded;
    case TOrder::TextDown:
    case TOrder::UrlTextDown:
    case TOrder::DbTextDown: return b.folded < a.folded;
    case TOrder::Int:
    case TOrder::Real:
      if (a.isNumber && b.isNumber) return a.number < b.number;
      // A number against a text is decided by kind alone. Comparing such pairs as text would make
      // a cycle: 9 before 10 as numbers, but "10" before "5X" before "9" as text.
      if (a.isNumber != b.isNumber) return a.isNumber;
      return a.folded < b.folded;
    case TOrder::IntDown:
      if (a.isNumber && b.isNumber) return b.number < a.number;
      if (a.isNumber != b.isNumber) return b.isNumber;
      return b.folded < a.folded;
    // Texts come first here as in IntDown, but in ascending order: 2, 10, A, B becomes A, B, 10,
    // 2, where IntDown gives B, A, 10, 2.
    case TOrder::RealDown:
      if (a.isNumber && b.isNumber) return b.number < a.number;
      if (a.isNumber != b.isNumber) return b.isNumber;
      return a.folded < b.folded;
  }
  return false;
}

// Element k of the result is the old index of the line that moves to place k. std::sort is not
// stable, so lines with equal keys have no promised order.
std::vector<int> SortedOrder(const std::vector<Key>& keys, TOrder order) {
  std::vector<int> idx(keys.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i);
  std::sort(idx.begin(), idx.end(), [&](int a, int b) {
    return Before(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)], order);
  });
  return idx;
}

}  // namespace

// Reading also repairs the stored index, as the list may have shrunk since. An index outside the
// list goes to the first line, not the nearest: with 3 lines, 5 becomes 0. An empty list gives -1.
int TqvPointerList::GetPointer() {
  std::int32_t p = std::max(-1, std::min(Count(), Pointer));
  if (p >= Count()) p = -1;
  if (p == -1 && Count() > 0) p = 0;
  Pointer = p;
  return p;
}

void TqvPointerList::SetPointer(int index) {
  Pointer = index;
  GetPointer();
}

std::string TqvPointerList::NamePart(const std::string& line) { return line.substr(0, line.find('=')); }

// Only the first "=" splits: "a=b=c" has the value "b=c".
std::string TqvPointerList::ValuePart(const std::string& line) {
  size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

void TqvPointerList::SortByName(TOrder order) {
  if (Count() < 2) return;
  std::vector<Key> keys;
  keys.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = Strings(i);
    keys.push_back(MakeKey(std::string_view(line).substr(0, line.find('=')), order));
  }
  Reorder(SortedOrder(keys, order), true);
}

void TqvPointerList::SortByField(std::int64_t field, TOrder order) {
  if (Empty()) return;
  const bool numeric = IsIntOrder(order) || IsRealOrder(order);
  std::vector<Key> keys;
  keys.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = Strings(i);
    std::string key = field == -2 ? line : field == -1 ? Trim(NamePart(line)) : GetListItemField(line, field);
    // An empty key then sorts among the numbers as zero instead of with the texts.
    if (numeric && key.empty()) key = "0";
    keys.push_back(MakeKey(key, order));
  }
  Reorder(SortedOrder(keys, order), false);
}

void TqvPointerList::Reorder(const std::vector<int>& order, bool keepObjects) {
  // The pointer keeps its index: after a sort, item 1 is the new first line.
  Permute(order);
  if (!keepObjects)
    for (int i = 0; i < Count(); ++i) PutObject(i, nullptr);
}

std::size_t TqvPointerList::ByteCount() const {
  std::size_t total = 0;
  for (int i = 0; i < Count(); ++i) total += Strings(i).size();
  return total;
}

void TqvPointerList::Recount() { bytes_ = ByteCount(); }

bool TqvPointerList::Grow(std::size_t lines, std::size_t bytes) {
  if (Count() > kMaxLines || lines > static_cast<std::size_t>(kMaxLines - Count())) return false;
  // Subtracting from the limit, once bytes is known to fit it, avoids a sum that could wrap
  // around.
  if (bytes > kMaxBytes || bytes_ > kMaxBytes - bytes) {
    // The kept count may be behind or ahead of the lines: look before refusing.
    if (Count() == fullCount_ && bytes_ == fullBytes_) return false;
    Recount();
    if (bytes > kMaxBytes || bytes_ > kMaxBytes - bytes) {
      fullCount_ = Count();
      fullBytes_ = bytes_;
      return false;
    }
  }
  bytes_ += bytes;
  // No count equals -1, so the remembered refusal is void.
  fullCount_ = -1;
  FullReported = false;
  return true;
}

}  // namespace qv
