#include "script/script_names.h"

#include <algorithm>

#include "core/text.h"

namespace qv {

namespace {

bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }
bool IsNameChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

// Checks a lower-cased, trimmed text and gives its kind.
bool KindOfKey(const std::string& key, TqvVarKind& kind) {
  if (key.size() < 2) return false;
  size_t body;  // index of the first character after the sigil or prefix
  switch (key[0]) {
    case '%': kind = TqvVarKind::Num; body = 1; break;
    case '$': kind = TqvVarKind::Alpha; body = 1; break;
    case '^': kind = TqvVarKind::Packer; body = 1; break;
    case '@': kind = TqvVarKind::Location; body = 1; break;
    case '!': kind = TqvVarKind::DateTime; body = 1; break;
    case '&': kind = TqvVarKind::Avatar; body = 1; break;
    case '~': kind = TqvVarKind::RWX; body = 1; break;
    case '/': {
      // The text up to and including its first "_" must be one of the prefixes.
      if (key.size() < 3 || key[2] != '_') return false;
      switch (key[1]) {
        case 't': kind = TqvVarKind::TimeList; break;
        case 's': kind = TqvVarKind::PointerList; break;
        case 'v': kind = TqvVarKind::Vec; break;
        case 'm': kind = TqvVarKind::Mat; break;
        default: return false;
      }
      body = 3;
      // The prefix alone is a name.
      if (key.size() == body) return true;
      break;
    }
    default:
      return false;
  }
  if (!IsLetter(key[body])) return false;
  for (size_t i = body + 1; i < key.size(); ++i)
    if (!IsNameChar(key[i])) return false;
  return true;
}

}  // namespace

// Trimmed and lower-cased in one pass (every variable access makes one).
std::vector<std::string> SplitScriptVarList(const std::string& list) {
  // Cut in one pass: cutting the rest again at each comma copied it each
  // time, and a long line of names held the crew for minutes.
  std::vector<std::string> parts = SplitTrimmedPieces(list, ',');
  const auto empty = std::find_if(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); });
  parts.erase(empty, parts.end());
  return parts;
}

std::string ScriptVarKey(const std::string& name) {
  size_t first = 0, last = name.size();
  while (first < last && IsBlankChar(name[first])) ++first;
  while (last > first && IsBlankChar(name[last - 1])) --last;
  std::string key(name, first, last - first);
  for (char& ch : key) ch = LowCaseChar(ch);
  return key;
}

bool ScriptVarKindOf(const std::string& name, TqvVarKind& kind) { return KindOfKey(ScriptVarKey(name), kind); }

bool ScriptVarKindOfKey(const std::string& key, TqvVarKind& kind) { return KindOfKey(key, kind); }

bool IsValidScriptVarName(const std::string& name) {
  TqvVarKind kind;
  return ScriptVarKindOf(name, kind);
}

}  // namespace qv
