// Splitting, cutting and recognising texts: the rules by which chat commands,
// script arguments and settings values are cut into words and numbers.
#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/random.h"
#include "core/string_list.h"
#include "core/text.h"

namespace qv {

const char* const kChatBreakChars = " .,:;!?\xA1\xBF";

namespace {

constexpr size_t npos = std::string::npos;

bool InSet(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// The first position from `from` on holding a or b, or size: sixteen
// characters at a time where the processor can (every bot looks for its
// name in every line it hears).
size_t FindEitherChar(const char* chars, size_t from, size_t size, char a, char b) {
#ifdef __SSE2__
  const __m128i wantA = _mm_set1_epi8(a), wantB = _mm_set1_epi8(b);
  for (; from + 16 <= size; from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + from));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, wantA), _mm_cmpeq_epi8(block, wantB)));
    if (hits != 0) return from + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
  }
#endif
  for (; from < size; ++from)
    if (chars[from] == a || chars[from] == b) return from;
  return size;
}

// Finds sep in text, first or last occurrence, optionally ignoring case.
size_t FindSep(const std::string& text, const std::string& sep, bool last, bool noCase) {
  if (sep.empty() || sep.size() > text.size()) return npos;
  if (!noCase) return last ? FindLastText(text, sep) : FindText(text, sep);
  // Folding keeps lengths, so positions in the folded copy are positions in text.
  std::string t = UpperCase(text), s = UpperCase(sep);
  return last ? FindLastText(t, s) : FindText(t, s);
}

void SplitAt(std::string text, const std::string& sep, std::string& rest, std::string& head, int trimMode,
             bool last, bool noCase) {
  bool trim = trimMode > 0;
  if (trim) text = Trim(text);
  size_t p = FindSep(text, sep, last, noCase);
  std::string h, r;
  if (p == npos) {
    h = text;
  } else if (last && p == 0) {
    // Nothing precedes the separator: what follows it is the head.
    h = text.substr(sep.size());
  } else {
    h = text.substr(0, p);
    r = text.substr(p + sep.size());
  }
  if (trim) {
    h = Trim(h);
    r = Trim(r);
  }
  head = std::move(h);
  rest = std::move(r);
}

// Characters that end an unquoted comma-text item and that CutQuotedWord counts.
bool IsWordBreak(char c) { return IsBlankChar(c) || c == ','; }

// The first item of a text from start on (no blank there), read by the
// comma-text rules. An unclosed quote takes the whole rest of the text.
std::string FirstCommaItem(const std::string& text, size_t start) {
  std::string item;
  size_t i = start, n = text.size();
  if (i < n && text[i] == '"') {
    for (++i; i < n; ++i) {
      if (text[i] == '"') {
        if (i + 1 < n && text[i + 1] == '"') {
          item += '"';
          ++i;
          continue;
        }
        break;
      }
      item += text[i];
    }
  } else {
    while (i < n && !IsWordBreak(text[i])) item += text[i++];
  }
  return item;
}

// Reads a decimal number one character at a time: optional sign, digits with an
// optional "." and fraction (at least one digit in all), then only blanks.
// Accepting() tells whether the characters fed so far read as a number.
class DecimalReader {
 public:
  void Feed(char c) {
    switch (state_) {
      case kStart:
        if (c == '+' || c == '-') {
          negative_ = c == '-';
          state_ = kSign;
          return;
        }
        [[fallthrough]];
      case kSign:
        if (IsDigit(c)) {
          AddIntDigit(c);
          state_ = kInt;
        } else if (c == '.') {
          state_ = kPointOnly;
        } else {
          state_ = kDead;
        }
        return;
      case kInt:
        if (IsDigit(c)) {
          AddIntDigit(c);
        } else if (c == '.') {
          state_ = kFraction;
        } else {
          state_ = IsBlankChar(c) ? kTrail : kDead;
        }
        return;
      case kPointOnly:
        if (IsDigit(c)) {
          fracDigits_ += c;
          state_ = kFraction;
        } else {
          state_ = kDead;
        }
        return;
      case kFraction:
        if (IsDigit(c)) {
          fracDigits_ += c;
        } else {
          state_ = IsBlankChar(c) ? kTrail : kDead;
        }
        return;
      case kTrail:
        if (!IsBlankChar(c)) state_ = kDead;
        return;
      case kDead:
        return;
    }
  }
  bool Accepting() const { return state_ == kInt || state_ == kFraction || state_ == kTrail; }
  // Only a long integer part can leave the range of a double.
  bool MayOverflow() const { return state_ == kInt && intDigits_.size() >= 309; }
  // The value read so far; false when it does not fit a double.
  bool Value(double& value) const {
    std::string s = negative_ ? "-" : "";
    s += intDigits_.empty() ? "0" : intDigits_;
    s += '.';
    s += fracDigits_.empty() ? "0" : fracDigits_;
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (res.ptr != s.data() + s.size()) return false;
    if (res.ec == std::errc::result_out_of_range && intDigits_.empty()) {
      v = negative_ ? -0.0 : 0.0;  // too small to hold: it reads as zero
    } else if (res.ec != std::errc()) {
      return false;
    }
    value = v;
    return true;
  }

 private:
  enum State { kStart, kSign, kInt, kPointOnly, kFraction, kTrail, kDead };
  // Leading zeros are not kept, so intDigits_ holds the significant digits.
  void AddIntDigit(char c) {
    if (c != '0' || !intDigits_.empty()) intDigits_ += c;
  }

  State state_ = kStart;
  bool negative_ = false;
  std::string intDigits_, fracDigits_;
};

}  // namespace

// ---- splitting and cutting --------------------------------------------------

void SplitAtFirst(std::string text, const std::string& sep, std::string& rest, std::string& head, int trimMode) {
  SplitAt(std::move(text), sep, rest, head, trimMode, false, false);
}

std::vector<std::string> SplitTrimmedPieces(const std::string& text, char sep) {
  return SplitTrimmedPieces(text, sep, static_cast<std::size_t>(-1), nullptr);
}

std::vector<std::string> SplitTrimmedPieces(const std::string& text, char sep, std::size_t maxPieces,
                                            std::size_t* total) {
  std::vector<std::string> pieces;
  std::size_t count = 0;
  ForEachTrimmedPiece(text, sep, [&](std::string_view piece) {
    if (count++ < maxPieces) pieces.emplace_back(piece);
  });
  if (total != nullptr) *total = count;
  return pieces;
}

void ForEachTrimmedPiece(std::string_view text, char sep, const std::function<void(std::string_view)>& each) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlankChar(text[begin])) ++begin;
  while (end > begin && IsBlankChar(text[end - 1])) --end;
  while (begin < end) {
    size_t cut = text.find(sep, begin);
    if (cut == npos || cut >= end) cut = end;
    size_t pieceEnd = cut;
    while (pieceEnd > begin && IsBlankChar(text[pieceEnd - 1])) --pieceEnd;
    each(text.substr(begin, pieceEnd - begin));
    if (cut == end) break;
    begin = cut + 1;
    while (begin < end && IsBlankChar(text[begin])) ++begin;
  }
}

void SplitAtFirstNoCase(std::string text, const std::string& sep, std::string& rest, std::string& head,
                        int trimMode) {
  SplitAt(std::move(text), sep, rest, head, trimMode, false, true);
}

void SplitAtLast(std::string text, const std::string& sep, std::string& rest, std::string& head, int trimMode) {
  SplitAt(std::move(text), sep, rest, head, trimMode, true, false);
}

void SplitAtLastNoCase(std::string text, const std::string& sep, std::string& rest, std::string& head,
                       int trimMode) {
  SplitAt(std::move(text), sep, rest, head, trimMode, true, true);
}

std::string CopyUntilAnyChar(const std::string& text, const std::string& chars) {
  if (text.empty() || chars.empty()) return text;
  size_t p = TByteSet(chars).FindIn(text);
  return p == npos ? text : text.substr(0, p);
}

void SplitAtAnyCharEx(std::string text, const std::string& chars, std::string& rest, std::string& head,
                      std::string& found) {
  found.clear();
  if (text.empty() || chars.empty()) return;
  size_t p = TByteSet(chars).FindIn(text);
  if (p == npos || p == 0) {
    head = std::move(text);
    rest.clear();
    return;
  }
  found = std::string(1, text[p]);
  head = text.substr(0, p);
  rest = text.substr(p + 1);
}

void SplitAtAnyChar(std::string text, const std::string& chars, std::string& rest, std::string& head) {
  std::string found;
  SplitAtAnyCharEx(std::move(text), chars, rest, head, found);
}

void CutQuotedWordAt(const std::string& text, size_t& pos, std::string& word) {
  const size_t n = text.size();
  while (pos < n && IsBlankChar(text[pos])) ++pos;
  word = pos < n ? FirstCommaItem(text, pos) : std::string();
  if (pos >= n) return;
  // The rest is found by counting breaks rather than by re-reading the quotes:
  // it starts after the (n+1)-th break from pos, n being the breaks inside the
  // word.
  size_t inside = 0;
  for (char c : word)
    if (IsWordBreak(c)) ++inside;
  size_t seen = 0;
  for (size_t i = pos; i < n; ++i) {
    if (IsWordBreak(text[i]) && ++seen == inside + 1) {
      pos = i + 1;
      return;
    }
  }
  pos = n;
}

void CutQuotedWord(std::string& text, std::string& word) {
  size_t pos = 0;
  CutQuotedWordAt(text, pos, word);
  text.erase(0, pos);
}

std::vector<std::string> QuotedWords(const std::string& text) {
  std::vector<std::string> words;
  size_t pos = 0;
  std::string word;
  for (;;) {
    while (pos < text.size() && IsBlankChar(text[pos])) ++pos;
    if (pos >= text.size()) break;
    CutQuotedWordAt(text, pos, word);
    words.push_back(std::move(word));
  }
  return words;
}

bool CutLeadingNumber(std::string& text, double& value) {
  size_t run = 0;
  while (run < text.size() && (text[run] == '.' || text[run] == '+' || text[run] == '-')) ++run;
  // The candidates all start at the beginning of the text (the run included),
  // so one reader fed character by character judges each in turn.
  DecimalReader reader;
  for (size_t i = 0; i < run; ++i) reader.Feed(text[i]);
  size_t best = 0;  // length of the longest candidate that read
  for (size_t len = run + 1; len <= text.size(); ++len) {
    char c = text[len - 1];
    // "e" is the east suffix of coordinate text, never an exponent.
    if (c == 'e' || c == 'E') break;
    reader.Feed(c);
    if (!reader.Accepting()) break;
    double v;
    if (reader.MayOverflow() && !reader.Value(v)) break;
    best = len;
  }
  if (best == 0) return false;
  DecimalReader exact;
  for (size_t i = 0; i < best; ++i) exact.Feed(text[i]);
  if (!exact.Value(value)) return false;
  text.erase(0, best);
  return true;
}

bool SplitAtNumber(std::string text, std::string& before, double& value, std::string& after) {
  // A number begins at the first digit or at most two characters before it
  // ("-5", ".5", "-.5"): only those places are tried, since reading the rest
  // of the text again from every place takes time growing with its square.
  const size_t digit = TByteSet("0123456789").FindIn(text);
  if (digit != npos) {
    for (size_t i = digit - std::min<size_t>(digit, 2); i <= digit; ++i) {
      std::string tail = text.substr(i);
      double v;
      if (CutLeadingNumber(tail, v)) {
        before = text.substr(0, i);
        value = v;
        after = std::move(tail);
        return true;
      }
    }
  }
  before = std::move(text);
  value = 0;
  after.clear();
  return false;
}

std::int32_t ExtractFirstInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && !IsDigit(text[i])) ++i;
  if (i == text.size()) return -1;
  std::int64_t v = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > INT32_MAX) return -1;
  }
  return static_cast<std::int32_t>(v);
}

int PosFrom(const std::string& sub, const std::string& text, std::int64_t start) {
  std::int64_t len = static_cast<std::int64_t>(text.size());
  if (sub.empty() || text.empty() || start < 0 || start > len) return 0;
  size_t from = start == 0 ? 0 : static_cast<size_t>(start - 1);
  size_t p = FindText(text, sub, from);
  return p == npos ? 0 : static_cast<int>(p) + 1;
}

void CutLineAtWidthEx(std::string& text, int width, const std::string& breakChars, std::string& line, int mode) {
  // A width below 1 would cut nothing off, and a caller looping until the text
  // is empty would never end.
  size_t w = width < 1 ? 1 : static_cast<size_t>(width);
  if (text.size() <= w) {
    line = std::move(text);
    text.clear();
    return;
  }
  size_t cut = w;  // characters going into the line
  if (text[w] != ' ') {
    size_t p = breakChars.empty() ? npos : text.find_last_of(breakChars, w - 1);
    if (p != npos) cut = p + 1;
  }
  std::string rest = text.substr(cut);
  line = text.substr(0, cut);
  if (mode == 1) {
    rest = Trim(rest);
  } else if (mode == 2) {
    rest = TrimLeft(rest);
  }
  text = std::move(rest);
}

void CutLineAtWidth(std::string& text, int width, const std::string& breakChars, std::string& line) {
  CutLineAtWidthEx(text, width, breakChars, line, 2);
}

std::vector<std::string> ListWords(const std::string& listText, const std::string& delims) {
  // Trimming only removes characters up to the blank, so cutting at every
  // delimiter and trimming the pieces gives the words a cut-and-trim loop would.
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= listText.size()) {
    size_t end = delims.empty() ? npos : listText.find_first_of(delims, start);
    if (end == npos) end = listText.size();
    std::string word = Trim(listText.substr(start, end - start));
    if (!word.empty()) words.push_back(std::move(word));
    start = end + 1;
  }
  return words;
}

bool IsWordInList(const std::string& word, const std::string& listText, const std::string& delims,
                  bool caseSensitive) {
  for (const std::string& head : ListWords(listText, delims))
    if (caseSensitive ? head == word : SameText(head, word)) return true;
  return false;
}

void VisitWordPieces(const std::string& text, const std::string& delims,
                     const std::function<bool(size_t, size_t)>& visit) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = delims.empty() ? npos : text.find_first_of(delims, start);
    bool hasDelim = end != npos;
    size_t pieceLen = hasDelim ? end - start + 1 : text.size() - start;
    // A piece made of one delimiter is compared whole, and is then what was found.
    size_t wordLen = hasDelim && pieceLen > 1 ? pieceLen - 1 : pieceLen;
    if (!visit(start, wordLen)) return;
    start += pieceLen;
  }
}

bool SplitAroundWord(const std::string& word, std::string text, const std::string& delims, bool caseSensitive,
                     std::string& before, std::string& found, std::string& after) {
  before.clear();
  found.clear();
  after.clear();
  if (word.empty() || text.empty()) return false;
  bool hit = false;
  VisitWordPieces(text, delims, [&](size_t start, size_t length) {
    std::string candidate = text.substr(start, length);
    if (!(caseSensitive ? candidate == word : SameText(candidate, word))) return true;
    before = text.substr(0, start);
    after = text.substr(start + length);
    found = std::move(candidate);
    hit = true;
    return false;
  });
  if (!hit) before = std::move(text);
  return hit;
}

std::string ReverseText(const std::string& text) { return std::string(text.rbegin(), text.rend()); }

std::string GetListItemField(const std::string& line, std::int64_t n) {
  size_t eq = line.find('=');
  if (n <= 0) return Trim(line.substr(0, eq));
  if (eq == npos) return std::string();
  // One pass over the value, whatever the number asks for.
  size_t start = eq + 1;
  for (std::int64_t k = 1;; ++k) {
    size_t comma = line.find(',', start);
    if (k == n) return Trim(line.substr(start, comma == npos ? npos : comma - start));
    if (comma == npos) return std::string();
    start = comma + 1;
  }
}

// ---- recognisers -----------------------------------------------------------------

bool ReadDottedQuad(std::string_view text, std::uint32_t& address, bool* shaped) {
  if (shaped != nullptr) *shaped = false;
  const size_t n = text.size();
  size_t i = 0;
  std::uint32_t read = 0;
  bool fits = true;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= n || text[i] != '.') return false;
      ++i;
    }
    const size_t start = i;
    std::uint32_t value = 0;
    for (; i < n && IsDigit(text[i]); ++i)
      if (value <= 255) value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');  // past 255 it stays past
    if (i == start) return false;
    // A leading zero reads as octal to inet_addr and the resolver, as decimal elsewhere.
    if (value > 255 || (i - start > 1 && text[start] == '0')) fits = false;
    read |= (value & 0xFF) << (8 * part);
  }
  if (i != n) return false;
  if (shaped != nullptr) *shaped = true;
  if (!fits) return false;
  address = read;
  return true;
}

bool IsDottedQuad(const std::string& text) {
  std::uint32_t address = 0;
  return ReadDottedQuad(text, address);
}

std::int32_t DottedQuadToAddr(const std::string& text) {
  std::uint32_t address = 0;
  return ReadDottedQuad(text, address) ? static_cast<std::int32_t>(address) : 0;
}

std::string AddrToDottedQuad(std::int32_t addr) {
  std::uint32_t a = static_cast<std::uint32_t>(addr);
  std::string out;
  for (int i = 0; i < 4; ++i) {
    if (i) out += '.';
    out += std::to_string((a >> (8 * i)) & 0xFF);
  }
  return out;
}

bool NormalizeMailAddress(std::string& address) {
  static const std::string kMailto = "mailto:";
  size_t at = address.find('@');
  if (at == npos) return false;
  std::string user = address.substr(0, at), domain = address.substr(at + 1);
  if (user.empty() || domain.empty()) return false;
  if (domain.find('.') == npos || domain.back() == '.') return false;
  if (StartsStr(kMailto, user) && user.size() <= kMailto.size()) return false;
  if (address.find(kMailto) == npos) address.insert(0, kMailto);
  return true;
}

bool NormalizeWebUrl(std::string& url) {
  if (StartsText("http://", url) || StartsText("https://", url)) return true;
  if (!StartsText("www.", url)) return false;
  url.insert(0, "http://");
  return true;
}

// Nothing is built for it: the speaker of every line heard is looked up.
bool CommaListHoldsNumber(std::string_view list, std::int32_t number) {
  if (list.empty()) return false;
  char framed[16];
  framed[0] = ',';
  char* end = std::to_chars(framed + 1, framed + sizeof framed - 1, number).ptr;
  *end++ = ',';
  return list.find(std::string_view(framed, static_cast<size_t>(end - framed))) != std::string_view::npos;
}

bool ContainsPunctuatedWord(const std::string& word, const std::string& text) {
  static constexpr std::string_view kBefore = ".,:;!?\xA1\xBF{";
  static constexpr std::string_view kAfter = " .,:;!?\xA1\xBF}";
  if (word.empty()) return false;
  // Searched in place in "." + text + "." upper-cased: every bot asks it of
  // every line it hears, with its own name.
  const size_t n = text.size() + 2, m = word.size();
  // Position 0 wraps to past the text: both ends read as the full stop.
  auto at = [&](size_t i) { return i - 1 < text.size() ? UpCaseChar(text[i - 1]) : '.'; };
  const char first = UpCaseChar(word[0]);
  const char firstLower = LowCaseChar(first);
  size_t previousEnd = npos;
  // 1: found, 0: the scan ends, -1: go on.
  auto occursAt = [&](size_t p) {
    if (p + m > n) return 0;
    size_t j = 1;
    while (j < m && at(p + j) == UpCaseChar(word[j])) ++j;
    if (j < m) return -1;
    if (p == previousEnd) return 0;
    size_t end = p + m;
    if (p > 0 && end < n && InSet(at(p - 1), kBefore) && InSet(at(end), kAfter)) return 1;
    previousEnd = end;
    return -1;
  };
  if (first == '.') {
    int verdict = occursAt(0);
    if (verdict >= 0) return verdict == 1;
  }
  const char* chars = text.data();
  for (size_t i = FindEitherChar(chars, 0, text.size(), first, firstLower); i < text.size();
       i = FindEitherChar(chars, i + 1, text.size(), first, firstLower)) {
    int verdict = occursAt(i + 1);
    if (verdict >= 0) return verdict == 1;
  }
  return first == '.' && occursAt(n - 1) == 1;
}

bool IsBracketedText(const std::string& text) {
  return text.size() >= 3 && text.front() == '[' && text.back() == ']';
}

bool IsQuotedText(const std::string& text) {
  return text.size() >= 3 && text.front() == '"' && text.back() == '"';
}

bool IsPlainWord(const std::string& text) {
  return !text.empty() && !IsBracketedText(text) && !IsQuotedText(text) && text.find_first_of("\"[]") == npos;
}

std::string AbbreviateText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 0 || text[i - 1] == ' ' || (c >= 'A' && c <= 'Z') || IsDigit(c)) out += c;
  }
  return out;
}

// ---- flags, colours, words and lists ------------------------------------------------

bool ParseBoolWord(const std::string& text, const std::string& trueWord, const std::string& falseWord,
                   bool& value) {
  std::string t = Trim(text);
  if (SameText(t, trueWord)) {
    value = true;
    return true;
  }
  if (SameText(t, falseWord)) {
    value = false;
    return true;
  }
  return false;
}

bool TextToBool(const std::string& text) {
  std::string t = Trim(text);
  return !t.empty() && t != "0";
}

std::string BoolToText(bool flag) { return flag ? "-1" : "0"; }
std::string IntFlagToText(std::int64_t value) { return value != 0 ? "-1" : "0"; }
std::int32_t BoolToInt(bool flag) { return flag ? -1 : 0; }
std::int32_t IntIfTrue(bool flag, std::int32_t value) { return flag ? value : 0; }

namespace {

std::int32_t ColorPart(std::int32_t color, int shift) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(color) >> shift) & 0xFF);
}

// Wraps value into 0..255 (-1 gives 255, 256 gives 0) and puts it in place.
std::int32_t ColorWithPart(std::int32_t color, int shift, std::int32_t value) {
  std::uint32_t part = static_cast<std::uint32_t>(value) & 0xFF;
  std::uint32_t c = static_cast<std::uint32_t>(color) & ~(0xFFu << shift);
  return static_cast<std::int32_t>(c | (part << shift));
}

}  // namespace

std::int32_t ColorRed(std::int32_t color) { return ColorPart(color, 0); }
std::int32_t ColorGreen(std::int32_t color) { return ColorPart(color, 8); }
std::int32_t ColorBlue(std::int32_t color) { return ColorPart(color, 16); }

std::int32_t MakeColor(std::int32_t red, std::int32_t green, std::int32_t blue) {
  std::uint32_t c = static_cast<std::uint32_t>(blue) * 65536u + static_cast<std::uint32_t>(green) * 256u +
                    static_cast<std::uint32_t>(red);
  return static_cast<std::int32_t>(c);
}

std::int32_t ColorWithRed(std::int32_t color, std::int32_t value) { return ColorWithPart(color, 0, value); }
std::int32_t ColorWithGreen(std::int32_t color, std::int32_t value) { return ColorWithPart(color, 8, value); }
std::int32_t ColorWithBlue(std::int32_t color, std::int32_t value) { return ColorWithPart(color, 16, value); }

void SplitLongToWords(std::int32_t value, std::int32_t& high, std::int32_t& low) {
  std::uint32_t v = static_cast<std::uint32_t>(value);
  high = static_cast<std::int16_t>(static_cast<std::uint16_t>(v >> 16));
  low = static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
}

std::int32_t MakeLongFromWords(std::int32_t high, std::int32_t low) {
  std::uint32_t v = (static_cast<std::uint32_t>(high) << 16) | (static_cast<std::uint32_t>(low) & 0xFFFF);
  return static_cast<std::int32_t>(v);
}

void SetNameValue(TStringList* list, const std::string& name, const std::string& value) {
  if (!list || name.empty()) return;
  // Unlike the list's own value setter, an empty value keeps the line as "Name=".
  std::string line = name + "=" + value;
  int i = list->IndexOfName(name);
  if (i < 0) {
    list->Add(line);
  } else if (list->Sorted()) {
    // Extract takes the line out of the list, keeping its object.
    TObject* object = list->Extract(i);
    list->AddObject(line, object);
  } else {
    list->Put(i, line);
  }
}

bool HasName(const std::string& name, const TStringList* list) {
  return list && !name.empty() && list->IndexOfName(name) >= 0;
}

void ShuffleStrings(TStringList& list) {
  // Each step takes the pick-th of the lines still remaining, in list order.
  // A Fenwick tree over "still there" finds that line in logarithmic time, so
  // a long list shuffles without moving the remaining lines up at every step;
  // the lines are then swapped into place, never copied.
  const size_t n = static_cast<size_t>(list.Count());
  std::vector<int> tree(n + 1, 0);
  for (size_t i = 1; i <= n; ++i) {
    tree[i] += 1;
    size_t parent = i + (i & (~i + 1));
    if (parent <= n) tree[parent] += tree[i];
  }
  size_t top = 1;
  while (top * 2 <= n) top *= 2;
  std::vector<int> order;
  order.reserve(n);
  for (size_t remaining = n; remaining > 0; --remaining) {
    std::int64_t pick = RandomInt(static_cast<std::int64_t>(remaining));
    // The position (1-based) whose prefix count first exceeds pick.
    size_t pos = 0;
    for (size_t step = top; step > 0; step /= 2) {
      if (pos + step <= n && tree[pos + step] <= pick) {
        pos += step;
        pick -= tree[pos];
      }
    }
    ++pos;
    order.push_back(static_cast<int>(pos - 1));
    for (size_t i = pos; i <= n; i += i & (~i + 1)) tree[i] -= 1;
  }
  if (list.Sorted()) {
    // A sorted list puts each line back at its place, as adding does.
    std::vector<std::string> lines;
    lines.reserve(n);
    for (int from : order) lines.push_back(list[from]);
    list.Clear();
    for (const std::string& s : lines) list.Add(s);
    return;
  }
  list.Permute(order);
  // The lines leave their objects behind.
  for (int i = 0; i < list.Count(); ++i)
    if (list.Objects(i)) list.PutObject(i, nullptr);
}

std::string PCharMax255(const std::string& text) { return text.substr(0, 255); }

}  // namespace qv
