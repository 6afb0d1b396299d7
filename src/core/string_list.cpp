/*
 * Keeps lines of text, each with an optional object, in one vector whose live part begins at
 * head_. Adds go through AddObject, which uses Find on a sorted list to pick the place and to spot
 * duplicates, while removals go through EraseItem, which may shift either side of the gap and move
 * head_. Positions in items_ must therefore be worked out again after an erase. Changes to lines,
 * order or case rule raise changes_, and the text forms and file calls are built on Add, Clear and
 * SetText.
 */
#include "core/string_list.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/text.h"
#include "core/text_file.h"

namespace qv {

// Walks the dead entries before head_ as well, which does no harm because EraseItem leaves them
// with a null object.
TStringList::~TStringList() {
  if (ownsObjects_)
    for (Entry& e : items_) delete e.object;
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TStringList::FreeObject(TObject* object) {
  if (ownsObjects_) delete object;
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return Item(index).text;
}

// A sorted list refuses this, since new text in the old place could break the order that Find's
// binary search depends on.
void TStringList::Put(int index, const std::string& text) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index);
  Item(index).text = text;
  ++changes_;
}

// The change is counted before the caller edits the text. The reference lasts only until the
// list's lines next move.
std::string& TStringList::TextToEdit(int index) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index);
  ++changes_;
  return Item(index).text;
}

TObject* TStringList::Objects(int index) const {
  CheckIndex(index);
  return Item(index).object;
}

void TStringList::PutObject(int index, TObject* object) {
  CheckIndex(index);
  Entry& e = Item(index);
  // Putting back the object already attached must not free it, or the line would keep a dangling
  // pointer.
  if (e.object != object) FreeObject(e.object);
  e.object = object;
  ++changes_;
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return caseSensitive_ ? CompareStr(a, b) : CompareText(a, b);
}

// On a miss, index is the place where the text would be inserted.
bool TStringList::Find(const std::string& text, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = CompareStrings(Item(mid).text, text);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Without dupAccept one match is enough, and lo = mid ends the loop there. With dupAccept
        // the search goes on to the left for the first equal line: in a, b, b, c a search for b
        // hits 1, then tries 0, and ends with index 1. AddObject therefore puts a new equal line
        // before the old ones.
        if (duplicates_ != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

// The index counts live lines, so head_ is added. LinesAdded comes last, when an override can
// already see the new line.
void TStringList::InsertItem(int index, const std::string& text, TObject* object) {
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(head_) + index, Entry{text, object});
  ++changes_;
  LinesAdded();
}

int TStringList::Add(const std::string& text) { return AddObject(text, nullptr); }

// An owning list takes charge of the object even when it refuses the text, so the caller must not
// free it after a throw.
int TStringList::AddObject(const std::string& text, TObject* object) {
  int index;
  if (!sorted_) {
    index = Count();
  } else if (Find(text, index)) {
    switch (duplicates_) {
      case TDuplicates::dupIgnore:
        // The list keeps its line; an owned object offered with the duplicate is freed.
        if (object && object != Item(index).object) FreeObject(object);
        return index;
      case TDuplicates::dupError:
        if (object) FreeObject(object);
        throw EStringListError("String list does not allow duplicates");
      case TDuplicates::dupAccept:
        break;
    }
  }
  InsertItem(index, text, object);
  return index;
}

void TStringList::AddStrings(const TStringList& other) {
  // An owning list takes the texts only: the objects still belong elsewhere and would otherwise be
  // freed twice.
  for (int i = 0; i < other.Count(); ++i) AddObject(other.Strings(i), ownsObjects_ ? nullptr : other.Objects(i));
}

void TStringList::Insert(int index, const std::string& text) { InsertObject(index, text, nullptr); }

void TStringList::InsertObject(int index, const std::string& text, TObject* object) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  InsertItem(index, text, object);
}

void TStringList::EraseItem(int index) {
  const size_t at = head_ + static_cast<size_t>(index);
  // Lines in the back half are erased the usual way, shifting the fewer lines behind them. When
  // the last live line goes, the dead front is dropped too.
  if (index >= Count() / 2) {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    if (head_ == items_.size()) {
      items_.clear();
      head_ = 0;
    }
    return;
  }
  // Nearer the front: the lines before it move up one and the front moves on.
  std::move_backward(items_.begin() + static_cast<std::ptrdiff_t>(head_),
                     items_.begin() + static_cast<std::ptrdiff_t>(at),
                     items_.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  // The move copies object pointers without clearing them, so the vacated front entry must be
  // blanked. Otherwise the destructor or Clear would free its object a second time.
  items_[head_] = Entry{};
  ++head_;
  // The dead front goes once it outweighs the lines, so each line is moved
  // a constant number of times on average.
  if (head_ >= 64 && head_ * 2 >= items_.size()) {
    items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  TObject* obj = Item(index).object;
  EraseItem(index);
  ++changes_;
  // Freed last, so the object's destructor finds the line already gone and the change counted.
  FreeObject(obj);
}

void TStringList::Clear() {
  std::vector<Entry> old;
  // The entries are swapped out first, so object destructors that look at the list find it empty.
  old.swap(items_);
  head_ = 0;
  ++changes_;
  if (ownsObjects_)
    for (Entry& e : old) delete e.object;
}

// The caller owns the returned object from here on, even when the list is an owning one.
TObject* TStringList::Extract(int index) {
  CheckIndex(index);
  TObject* obj = Item(index).object;
  EraseItem(index);
  ++changes_;
  return obj;
}

void TStringList::Exchange(int a, int b) {
  CheckIndex(a);
  CheckIndex(b);
  std::swap(Item(a), Item(b));
  ++changes_;
}

void TStringList::Permute(const std::vector<int>& order) {
  // Each cycle of the permutation is rotated by swaps.
  const std::size_t n = order.size();
  if (n != static_cast<std::size_t>(Count())) throw EStringListError("Permutation does not fit the list");
  std::vector<bool> placed(n, false);
  for (std::size_t start = 0; start < n; ++start) {
    // With order 2, 0, 1 the lines A B C become C B A, then C A B, and the cycle closes when order
    // leads back to start. The placed marks keep later starts from turning the same cycle again.
    for (std::size_t k = start; !placed[k];) {
      placed[k] = true;
      const std::size_t from = static_cast<std::size_t>(order[k]);
      // A negative entry has become a huge unsigned number, so this one test catches both ends.
      if (from >= n) throw EStringListError("Permutation does not fit the list");
      if (from == start) break;
      std::swap(Item(static_cast<int>(k)), Item(static_cast<int>(from)));
      k = from;
    }
  }
  ++changes_;
}

void TStringList::Move(int from, int to) {
  if (from == to) return;
  CheckIndex(from);
  CheckIndex(to);
  Entry e = Item(from);
  EraseItem(from);
  // head_ is read afresh because EraseItem may have changed it. The target counts positions after
  // the removal: moving 0 to 2 in A B C gives B C A.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(head_) + to, e);
  ++changes_;
}

void TStringList::Assign(const TStringList& other) {
  // Without this, Clear would empty the source before it is copied.
  if (&other == this) return;
  Clear();
  items_.reserve(static_cast<size_t>(other.Count()));
  for (int i = 0; i < other.Count(); ++i) {
    const Entry& e = other.Item(i);
    // Lines go straight in, without AddObject's search, so a sorted list is sorted once at the end
    // and LinesAdded is called once for the whole batch.
    items_.push_back(Entry{e.text, ownsObjects_ ? nullptr : e.object});
  }
  ++changes_;
  if (sorted_) Sort();
  if (!Empty()) LinesAdded();
}

int TStringList::IndexOf(const std::string& text) const {
  if (sorted_) {
    int index;
    return Find(text, index) ? index : -1;
  }
  // Equal texts have equal lengths under either case rule: the length rejects most lines at once.
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = Item(i).text;
    if (s.size() == text.size() && CompareStrings(s, text) == 0) return i;
  }
  return -1;
}

int TStringList::IndexOfObject(const TObject* object) const {
  for (int i = 0; i < Count(); ++i)
    if (Item(i).object == object) return i;
  return -1;
}

void TStringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) {
    // An already sorted list is not sorted again; turning the flag off leaves the order as it is.
    sorted_ = true;
    Sort();
  }
  sorted_ = sorted;
}

// Sorts indices rather than lines, so compare can look up its two lines in a list that stays still
// until the new vector is swapped in. That vector has no dead front, hence head_ = 0.
void TStringList::QuickSort(const std::function<int(int, int)>& compare) {
  // Stable, so equal texts keep their order.
  std::vector<int> order(static_cast<size_t>(Count()));
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
  std::vector<Entry> sorted;
  sorted.reserve(order.size());
  for (int i : order) sorted.push_back(Item(i));
  items_.swap(sorted);
  head_ = 0;
  ++changes_;
}

void TStringList::Sort() {
  QuickSort([this](int a, int b) {
    return CompareStrings(Item(a).text, Item(b).text);
  });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  QuickSort([&](int a, int b) { return compare(*this, a, b); });
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == caseSensitive_) return;
  caseSensitive_ = value;
  // Counted for unsorted lists too, since lookups may now give other answers. A sorted list must
  // also be put in the new rule's order before Find can be used.
  ++changes_;
  if (sorted_) Sort();
}

// A line without "=" has an empty name and an empty value; "a=b=c" has the name "a" and the value
// "b=c".
std::string TStringList::Names(int index) const {
  const std::string& s = Strings(index);
  size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& s = Strings(index);
  size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

int TStringList::IndexOfName(const std::string& name) const {
  // A line's name ends at its first "=", so a name holding one is never found.
  // Otherwise a line whose text starts with the name and then "=" has that
  // name: checked without searching every line for its "=".
  if (name.find('=') != std::string::npos) return -1;
  const size_t n = name.size();
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = Item(i).text;
    if (s.size() > n && s[n] == '=' && CompareStrings(std::string_view(s).substr(0, n), name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Values(const std::string& name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(const std::string& name, const std::string& value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  if (i < 0) {
    Add(name + "=" + value);
  } else if (sorted_) {
    // The new text may belong elsewhere in the order, so the line is taken out and added again.
    // Extract, unlike Delete, keeps its object alive for the new line.
    TObject* obj = Extract(i);
    AddObject(name + "=" + value, obj);
  } else {
    Item(i).text = name + "=" + value;
    ++changes_;
  }
}

std::string TStringList::CommaText() const {
  // A single empty line is written as a quoted pair, because plain empty output already stands for
  // a list with no lines.
  if (Count() == 1 && Item(0).text.empty()) return "\"\"";
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (i) out += ',';
    const std::string& s = Item(i).text;
    bool quote = false;
    for (char c : s)
      if (IsBlankChar(c) || c == '"' || c == ',') quote = true;
    if (!quote) {
      out += s;
      continue;
    }
    out += '"';
    for (char c : s) {
      // A quote inside a quoted item is doubled: a"b is written as "a""b".
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

void TStringList::SetCommaText(const std::string& text) {
  Clear();
  size_t i = 0, n = text.size();
  while (i < n && IsBlankChar(text[i])) ++i;
  // Blanks separate items just as commas do, so a "b ""c""" d gives three items: a, then b "c",
  // then d. A quote that is never closed runs to the end of the text.
  while (i < n) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < n && !IsBlankChar(text[i]) && text[i] != ',') item += text[i++];
    }
    Add(item);
    while (i < n && IsBlankChar(text[i])) ++i;
    if (i < n && text[i] == ',') {
      ++i;
      // A comma at the very end stands for one more, empty item: "a," gives two lines, matching
      // what CommaText writes for them.
      if (i == n) Add("");
      while (i < n && IsBlankChar(text[i])) ++i;
    }
  }
}

std::string TStringList::Text() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    const Entry& e = Item(i);
    out += e.text;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(const std::string& text) {
  Clear();
  size_t start = 0, n = text.size();
  while (start < n) {
    size_t end = start;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    Add(text.substr(start, end - start));
    // CR LF counts as one line end, while two LF in a row leave an empty line between them: "a",
    // CR LF, LF, "b" gives a, an empty line and b.
    if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

bool TStringList::SetFileText(std::string bytes, std::string* problem) {
  if (!DecodeTextFile(bytes, problem)) return false;
  SetText(bytes);
  return true;
}

void TStringList::LoadFromFile(const std::string& path, std::int64_t maxBytes) {
  std::string text, problem;
  if (!ReadTextFile(path, text, &problem, maxBytes))
    throw EFOpenError("Cannot open file \"" + path + "\": " + problem);
  SetText(text);
}

void TStringList::SaveToFile(const std::string& path) const {
  const std::string text = EncodeTextFile(Text());
  AtomicFileWriter writer;
  // The chain stops at the first failure, so Commit is reached only after the whole text was
  // written.
  if (!writer.Open(path) || !writer.Write(text.data(), text.size()) || !writer.Commit())
    throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(writer.Error()));
}

void TqvOList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // The qualified name calls the base version directly; a plain call would come back here through
  // the virtual table.
  TStringList::Delete(index);
}

// Unlike CommaText this cannot always be split back: the items "a,b" and "c" give a,b,c.
std::string JoinItems(const TStringList& items) {
  std::string text;
  for (int i = 0; i < items.Count(); ++i) {
    if (i > 0) text += ',';
    text += items[i];
  }
  return text;
}

}  // namespace qv
