// Replacing and escaping: placeholders, URL, list-value and HTML encodings,
// and the number texts of world attributes.
#include <algorithm>
#include <string_view>

#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text.h"

namespace qv {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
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
  for (size_t p = find.empty() ? std::string::npos : haystack.find(find); p != std::string::npos;
       p = haystack.find(find, from)) {
    if (!add(text, from, p - from) || !add(replace, 0, replace.size())) return out;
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

bool StripUtf8Bom(std::string& bytes) {
  if (!StartsStr("\xEF\xBB\xBF", bytes)) return false;
  bytes.erase(0, 3);
  return true;
}

std::string ReplaceAllNoCase(const std::string& text, const std::string& find, const std::string& replace) {
  return ReplaceFound(text, UpperCase(text), UpperCase(find), replace);
}

std::string EscapeCharsInSet(const std::string& text, const std::string& chars, const std::string& escape) {
  if (escape.empty()) return text;
  std::string out;
  for (char c : text) {
    if (chars.find(c) != std::string::npos) out += escape[0];
    out += c;
  }
  return out;
}

std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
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
  list->Clear();
  std::string rest = Trim(query);
  while (!rest.empty()) {
    std::string piece, name, value;
    SplitAtFirst(rest, "&", rest, piece, 1);
    SplitAtFirst(piece, "=", value, name, 1);
    name = UrlDecode(name);
    value = UrlDecode(value);
    if (!name.empty() && !value.empty()) list->SetValue(name, value);
  }
}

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
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '%' && next >= '1' && next <= '3') {
      out += next == '1' ? '%' : (next == '2' ? ',' : '=');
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
      case '\xA0': out += "&nbsp;"; break;
      default: out += c;
    }
  }
  return out;
}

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
