#include "core/numbered_keys.h"

#include <algorithm>

#include "core/ini_file.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text.h"

namespace qv {

namespace {

// The number a key names after the prefix, or 0 when it names none in 1..count.
std::int32_t KeyNumber(const std::string& key, const std::string& prefix, std::int32_t count) {
  if (key.size() <= prefix.size() || !StartsText(prefix, key)) return 0;
  std::string digits = key.substr(prefix.size());
  if (digits[0] == '0') return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  std::int32_t n = 0;
  if (!TryStrToInt(digits, n) || n < 1 || n > count) return 0;
  return n;
}

}  // namespace

std::vector<TNumberedKey> ReadNumberedKeys(const TIniFile& ini, const std::string& section,
                                           const std::string& prefix, std::int32_t count) {
  std::vector<TNumberedKey> found;
  if (count < 1) return found;
  TStringList keys;
  ini.ReadSection(section, keys);
  for (int i = 0; i < keys.Count(); ++i) {
    std::int32_t n = KeyNumber(keys[i], prefix, count);
    if (n > 0) found.push_back(TNumberedKey{n, std::string()});
  }
  // A key repeated in the file is read once, as its first line gives it.
  std::sort(found.begin(), found.end(), [](const TNumberedKey& a, const TNumberedKey& b) { return a.Number < b.Number; });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const TNumberedKey& a, const TNumberedKey& b) { return a.Number == b.Number; }),
              found.end());
  for (TNumberedKey& key : found) key.Value = ini.ReadString(section, prefix + IntToStr(key.Number), "");
  return found;
}

void BlankNumberedKeys(TIniFile& ini, const std::string& section, const std::string& prefix, std::int32_t count,
                       const std::string& value) {
  for (const TNumberedKey& key : ReadNumberedKeys(ini, section, prefix, count))
    ini.WriteString(section, prefix + IntToStr(key.Number), value);
}

std::string ReadPiecedText(const TIniFile& ini, const std::string& section, const std::string& countKey,
                           const std::string& prefix) {
  std::int32_t count = ini.ReadInteger(section, countKey, 0);
  if (count == 0) return ini.ReadString(section, prefix, "");
  std::string text;
  for (const TNumberedKey& piece : ReadNumberedKeys(ini, section, prefix, count)) {
    if (!text.empty()) text += " ";
    text += piece.Value;
  }
  return Trim(text);
}

void WritePiecedText(TIniFile& ini, const std::string& section, const std::string& countKey,
                     const std::string& prefix, const std::string& text, int width) {
  BlankNumberedKeys(ini, section, prefix, ini.ReadInteger(section, countKey, 0), "\"\"");
  std::string rest = text;
  std::int32_t count = 0;
  while (!rest.empty()) {
    std::string piece;
    CutLineAtWidth(rest, width, kChatBreakChars, piece);
    ini.WriteString(section, prefix + IntToStr(++count), piece);
  }
  // A count of 0 would bring back the unnumbered key on the next read: an
  // empty text over one that still holds words is kept as one empty piece.
  if (count == 0 && !Trim(ini.ReadString(section, prefix, "")).empty())
    ini.WriteString(section, prefix + IntToStr(++count), "\"\"");
  ini.WriteInteger(section, countKey, count);
}

}  // namespace qv
