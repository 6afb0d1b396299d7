// Replacing and escaping: placeholders, URL, list-value and HTML encodings,
// the number texts of world attributes, and Windows-1252 to and from UTF-8.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text.h"

namespace qv {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // A negative result marks a character that is no hexadecimal digit; UrlDecode tests for it
  // before combining two digits.
  return -1;
}

// Replaces every occurrence found in `haystack` (text itself, or a folded
// copy of the same length); replaced text is never searched again. The result
// stops at `limit` characters; `cut` tells whether it had to.
std::string ReplaceFound(const std::string& text, const std::string& haystack, const std::string& find,
                         const std::string& replace, size_t limit = std::string::npos, bool* cut = nullptr) {
  if (cut) *cut = false;
  std::string out;
  size_t from = 0;
  // Appends up to `count` characters of `part` from `pos`, where npos means all the rest. False
  // means the limit cut the piece short and the caller must stop. `out` never grows past the
  // limit, so limit - out.size() cannot wrap; a piece that fits exactly is not a cut.
  auto add = [&](const std::string& part, size_t pos, size_t count) {
    count = std::min(count, part.size() - pos);
    if (out.size() + count <= limit) {
      out.append(part, pos, count);
      return true;
    }
    out.append(part, pos, limit - out.size());
    if (cut) *cut = true;
    return false;
  };
  // Matches are located in `haystack` but the output is copied from `text`, so every offset must
  // mean the same place in both. An empty `find` is never found, and the text comes back
  // unreplaced.
  for (size_t p = FindText(haystack, find); p != std::string::npos; p = FindText(haystack, find, from)) {
    if (!add(text, from, p - from) || !add(replace, 0, replace.size())) return out;
    // Going on behind the whole match keeps matches from overlapping: replacing "aa" by "b" in
    // "aaa" gives "ba".
    from = p + find.size();
  }
  add(text, from, std::string::npos);
  return out;
}

}  // namespace

std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replace) {
  return ReplaceFound(text, text, find, replace);
}

std::string ReplaceAllUpTo(const std::string& text, const std::string& find, const std::string& replace,
                           size_t limit, bool& cut) {
  return ReplaceFound(text, text, find, replace, limit, &cut);
}

// Computes the length ReplaceAll would produce without building the text; any length over the
// limit is reported as limit + 1. For "a,a" with "," replaced by "--" and a limit of 3, the first
// match gives 3 - 1 + 2 = 4, so the answer is 4.
size_t ReplacedLength(const std::string& text, const std::string& find, const std::string& replace, size_t limit) {
  // The same search as ReplaceFound's: replaced text is never searched again.
  size_t length = text.size();
  const bool grows = replace.size() > find.size();
  for (size_t p = FindText(text, find); p != std::string::npos; p = FindText(text, find, p + find.size())) {
    length = length - find.size() + replace.size();
    // Only a growing text can stop early: a shrinking one may end within the limit.
    if (grows && length > limit) return limit + 1;
  }
  return length > limit ? limit + 1 : length;
}

namespace {

// Unicode of the bytes 0x80..0x9F; 0 where the code page assigns nothing.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three bytes, which covers code points up to 0xFFFF; the callers pass only single
// bytes or 16-bit table entries. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The reverse of the table lookup: 0x20AC is entry 0 and gives byte 0x80. Code points the code
// page lacks, 0x80 to 0x9F among them, give '?'.
char Cp1252Byte(std::uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] != 0 && kHighControls[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

bool StripUtf8Bom(std::string& bytes) {
  if (!bytes.starts_with(kUtf8Bom)) return false;
  bytes.erase(0, kUtf8Bom.size());
  return true;
}


std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    // The tab is the one control character with a readable substitute. Line feeds and carriage
    // returns fall into the next branch and become '?'.
    if (b == '\t') {
      out += ' ';
    } else if (b < 0x20 || b == 0x7F) {
      out += '?';
    } else if (b < 0x80) {
      out += c;
    } else if (b < 0xA0) {
      const std::uint16_t cp = kHighControls[b - 0x80];
      if (cp == 0) {
        out += '?';
      } else {
        AppendUtf8(out, cp);
      }
    } else {
      // From 0xA0 up the byte value is the code point itself: 0xE9 is written as C3 A9.
      AppendUtf8(out, b);
    }
  }
  return out;
}

// The lead byte tells how many bytes follow and supplies the top bits; each following byte adds
// six more. E2 82 AC starts with 2, grows to 0x82 and then to 0x20AC, which becomes byte 0x80.
std::string Utf8ToCp1252(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    int follow = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      follow = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      follow = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      follow = 3;
      cp = b & 0x07;
    } else {
      // A stray following byte, or one from 0xF8 up, cannot start a character: it costs one '?'
      // and decoding resumes at the next byte.
      out += '?';
      ++i;
      continue;
    }
    // The last byte of the sequence must lie inside the text; this is settled before the loop
    // reads any of them.
    bool whole = i + static_cast<std::size_t>(follow) < text.size();
    for (int k = 1; whole && k <= follow; ++k) {
      const unsigned char n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) whole = false;
      cp = (cp << 6) | (n & 0x3F);
    }
    // Overlong forms are as broken as cut ones.
    static const std::uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (!whole || cp < kLeast[follow]) {
      out += '?';
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(follow) + 1;
    // Control characters, tabs and line ends included, vanish without a '?', unlike characters the
    // code page cannot express.
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) continue;
    out += Cp1252Byte(cp);
  }
  return out;
}

std::string ReplaceAllNoCase(const std::string& text, const std::string& find, const std::string& replace) {
  // UpperCase changes characters in place and keeps the length, so positions in the folded copy
  // hold for `text`. Whatever lies outside the matches keeps its own case.
  return ReplaceFound(text, UpperCase(text), UpperCase(find), replace);
}

std::string EscapeCharsInSet(const std::string& text, const std::string& chars, const std::string& escape) {
  // Only the first character of `escape` is ever used. It is itself escaped only if `chars`
  // contains it.
  if (escape.empty()) return text;
  const TByteSet set(chars);
  std::string out;
  for (char c : text) {
    if (set.Holds(c)) out += escape[0];
    out += c;
  }
  return out;
}

std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    // Only ASCII letters, digits and the underscore pass unchanged; "-" and "." become %2D and
    // %2E.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string UrlDecode(const std::string& text) {
  std::string out;
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
      ++i;
    } else if (c == '%') {
      // A "%" without two hexadecimal digits is dropped together with them.
      if (i + 2 < n) {
        int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
        if (hi >= 0 && lo >= 0) out += static_cast<char>(hi * 16 + lo);
      }
      // All three places are skipped whether or not the digits were valid: "%zz1" gives "1". At
      // the end of the text this may step past n, which simply ends the loop, so "a%4" gives "a".
      i += 3;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

void ParseUrlParams(const std::string& query, TStringList* list) {
  if (!list) return;
  // Earlier lines are discarded even when the query yields no pairs.
  list->Clear();
  // The first line of each name part, so that a long query is read in one
  // pass; the keys fold as the list compares names.
  std::unordered_map<std::string, int> firstLine;
  auto keyOf = [list](const std::string& name) { return list->CaseSensitive() ? name : UpperCase(name); };
  for (const std::string& piece : SplitTrimmedPieces(query, '&')) {
    std::string name, value;
    SplitAtFirst(piece, "=", value, name, 1);
    // Decoding waits until both splits are done, so an encoded "&" (%26) or "=" (%3D) stays part
    // of the name or value.
    name = UrlDecode(name);
    value = UrlDecode(value);
    // A pair lacking either part is ignored, so in "a=1&a=" the second piece does not erase the
    // first.
    if (name.empty() || value.empty()) continue;
    // The line numbers kept in firstLine hold only while lines are appended at the end, which a
    // sorted list does not promise. Such a list is therefore updated by name.
    if (list->Sorted()) {
      list->SetValue(name, value);
      continue;
    }
    const std::string line = name + "=" + value;
    // A decoded name holding "=" matches no line's name part: it is appended,
    // and its line's name part is what later names find.
    const size_t eq = name.find('=');
    auto found = eq == std::string::npos ? firstLine.find(keyOf(name)) : firstLine.end();
    if (found != firstLine.end()) {
      // A repeated name takes the last value but keeps its first place: "a=1&b=2&a=3" leaves "a=3"
      // before "b=2".
      list->Put(found->second, line);
    } else {
      // Count() is read before Add, so it is the index the new line is about to get. try_emplace
      // keeps an index already noted, which leaves the first line of a name part in charge.
      firstLine.try_emplace(keyOf(name.substr(0, eq)), list->Count());
      list->Add(line);
    }
  }
}

// The percent sign is escaped along with the two separators, so that decoding is unambiguous:
// "50%,a=b" becomes "50%1%2a%3b".
std::string DbEncode(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '%': out += "%1"; break;
      case ',': out += "%2"; break;
      case '=': out += "%3"; break;
      default: out += c;
    }
  }
  return out;
}

std::string DbDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The NUL stands for "no next character", so a "%" at the very end is copied as it is, like
    // one followed by anything but 1, 2 or 3.
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '%' && next >= '1' && next <= '3') {
      out += next == '1' ? '%' : (next == '2' ? ',' : '=');
      // Skipping the digit keeps decoded text from being decoded again: "%12" gives "%2", not a
      // comma.
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string HtmlEncode(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // This takes the text as single-byte, where A0 is the no-break space; in UTF-8 the same byte
      // can be the second half of a letter.
      case '\xA0': out += "&nbsp;"; break;
      default: out += c;
    }
  }
  return out;
}

// Tries the preferred characters in their order, then the punctuation, then bytes 160 to 255, and
// returns the first that `text` does not contain. 0xFF is also the answer when every candidate
// occurs.
char FindUnusedChar(const std::string& text, const std::string& preferred) {
  static constexpr std::string_view kSeparators = "/\\|~!@$%^&*:;,?{}[]_=-+";
  for (char c : preferred)
    if (text.find(c) == std::string::npos) return c;
  for (char c : kSeparators)
    if (text.find(c) == std::string::npos) return c;
  for (int b = 160; b <= 255; ++b)
    if (text.find(static_cast<char>(b)) == std::string::npos) return static_cast<char>(b);
  return '\xFF';
}

std::string TrimTrailingZeros(const std::string& text) {
  std::string t = TrimRight(text);
  size_t point = t.find('.');
  if (point == std::string::npos) return t;
  size_t end = t.size();
  // Keep one digit after the point.
  while (end > point + 2 && t[end - 1] == '0') --end;
  return t.substr(0, end);
}

std::string FormatDecimals(double value, int decimals, bool trimZeros) {
  std::string s = FormatFixed(value, decimals);
  return trimZeros ? TrimTrailingZeros(s) : s;
}

}  // namespace qv
