// The runtime-style basics of text.h: trimming, case, comparison and the
// 1-based Copy/Pos/Delete/Insert with their clamping rules.
#include "core/text.h"

#include <string.h>

namespace qv {

// The kept part is the half-open range [b, e). On text made only of blanks, b reaches the end and
// the second loop does not run, so e never falls below b and the length cannot wrap.
std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlankChar(text[b])) ++b;
  while (e > b && IsBlankChar(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string TrimLeft(const std::string& text) {
  size_t b = 0;
  while (b < text.size() && IsBlankChar(text[b])) ++b;
  return text.substr(b);
}

std::string TrimRight(const std::string& text) {
  size_t e = text.size();
  while (e > 0 && IsBlankChar(text[e - 1])) --e;
  return text.substr(0, e);
}

std::string UpperCase(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = UpCaseChar(c);
  return out;
}

std::string LowerCase(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = LowCaseChar(c);
  return out;
}

// Orders two texts by their characters folded to upper case, taken as unsigned bytes, so bytes
// from 0x80 up sort after ASCII. When one text is the start of the other, the shorter comes first:
// "ab" against "ABC" gives -1.
int CompareText(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(UpCaseChar(a[i]));
    unsigned char y = static_cast<unsigned char>(UpCaseChar(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int CompareStr(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  // compare promises only the sign of its result, so it is reduced to -1, 0 or 1 here.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

bool StartsText(const std::string& prefix, const std::string& text) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsText(const std::string& suffix, const std::string& text) {
  // The length test has to come first: with a suffix longer than the text the unsigned subtraction
  // would wrap and substr would throw.
  return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

bool StartsStr(const std::string& prefix, const std::string& text) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsStr(const std::string& suffix, const std::string& text) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Copy(const std::string& text, std::int64_t index, std::int64_t count) {
  // Moving the index up to 1 does not shorten the count: Copy("hello", -3, 2) gives "he".
  if (index < 1) index = 1;
  std::int64_t len = static_cast<std::int64_t>(text.size());
  if (count <= 0 || index > len) return std::string();
  // Comparing with the characters left, rather than computing index + count, avoids an overflow
  // for a huge count. Copy("hello", 4, 10) has 5 - 4 + 1 = 2 left and gives "lo".
  if (count > len - index + 1) count = len - index + 1;
  return text.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

std::string CopyFrom(const std::string& text, std::int64_t index) {
  // The count is one more than the whole text holds, so Copy always cuts it down to the rest.
  return Copy(text, index, static_cast<std::int64_t>(text.size()) + 1);
}

size_t FindText(std::string_view text, std::string_view sub, size_t from) {
  // `from` is checked before the subtraction so that it cannot wrap. An empty pattern is found
  // nowhere, unlike with std::string::find; ReplaceFound relies on this, as its loop would not
  // advance on empty matches.
  if (sub.empty() || from > text.size() || sub.size() > text.size() - from) return std::string::npos;
  // The standard find compares the pattern at every place: a short pattern
  // keeps that within a small multiple of the text, and it is several times
  // faster there than memmem, which sets up a table at every call (a heard
  // line meets every phrase of a dialogue). A long pattern of near misses
  // would make it quadratic: memmem is linear in the worst case.
  constexpr size_t kShortPattern = 32;
  if (sub.size() <= kShortPattern) return text.find(sub, from);
  const void* hit = ::memmem(text.data() + from, text.size() - from, sub.data(), sub.size());
  // The offset is measured from the start of the text, not from `from`, so both branches return
  // the same kind of position.
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : std::string::npos;
}

size_t FindLastText(std::string_view text, std::string_view sub) {
  if (sub.empty() || sub.size() > text.size()) return std::string::npos;
  // The last match is the first one in both texts reversed.
  const std::string reversedText(text.rbegin(), text.rend()), reversedSub(sub.rbegin(), sub.rend());
  const size_t p = FindText(reversedText, reversedSub);
  // A match at p in the reversed text ends p characters before the end of the original. For "ab"
  // in "abcab", "ba" is found at 0 in "bacba", which gives 5 - 0 - 2 = 3.
  return p == std::string::npos ? p : text.size() - p - sub.size();
}

TByteSet::TByteSet(std::string_view chars) {
  for (char c : chars) {
    const unsigned b = static_cast<unsigned char>(c);
    // The upper bits of the byte choose the 64-bit word and the low six the bit in it: 'A' is 65,
    // so word 1, bit 1. The unsigned cast above keeps bytes from 0x80 up from becoming a negative
    // index.
    bits_[b >> 6] |= std::uint64_t{1} << (b & 63);
  }
}

size_t TByteSet::FindIn(std::string_view text, size_t from) const {
  for (size_t i = from; i < text.size(); ++i)
    if (Holds(text[i])) return i;
  return std::string::npos;
}

int Pos(const std::string& sub, const std::string& text) {
  const size_t p = FindText(text, sub);
  // Shifts to 1-based positions, which leaves 0 free to mean "not found"; an empty `sub` also
  // gives 0.
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

int PosNoCase(const std::string& sub, const std::string& text) { return Pos(UpperCase(sub), UpperCase(text)); }

void Delete(std::string& text, std::int64_t index, std::int64_t count) {
  std::int64_t len = static_cast<std::int64_t>(text.size());
  // Unlike Copy, an index below 1 is not moved up to 1: the call then changes nothing.
  if (index < 1 || index > len || count <= 0) return;
  if (count > len - index + 1) count = len - index + 1;
  text.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Insert(const std::string& sub, std::string& text, std::int64_t index) {
  if (index < 1) index = 1;
  std::int64_t len = static_cast<std::int64_t>(text.size());
  // Position len + 1 means appending, and anything beyond it is treated the same: inserting "x"
  // into "ab" at 9 gives "abx".
  if (index > len + 1) index = len + 1;
  text.insert(static_cast<size_t>(index - 1), sub);
}

std::string StringOfChar(char c, std::int64_t count) {
  // The test guards the cast, which would turn a negative count into an enormous size.
  return count > 0 ? std::string(static_cast<size_t>(count), c) : std::string();
}

std::string WithoutBlanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (!IsBlankChar(c)) out.push_back(c);
  }
  return out;
}

}  // namespace qv
