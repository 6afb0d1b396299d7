#include "people/avatar_identity.h"

#include <charconv>

#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

const char kProductWord[] = "Quorvel";

// Where the marks of a bot or tourist name end: such names keep two leading characters.
size_t LeadLength(const std::string& name) {
  return (IsBotName(name) || IsTouristName(name)) ? 2 : 1;
}

bool EndsWithFirstOccurrence(const std::string& sub, const std::string& text) {
  int p = Pos(sub, text);
  return p > 0 && static_cast<size_t>(p) - 1 + sub.size() == text.size();
}

// The owner number of a greeting: at most 32 bits of hexadecimal digits.
bool ReadHexWord(const std::string& word, std::int32_t& value) {
  if (word.empty()) return false;
  std::uint64_t v = 0;
  for (char c : word) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    v = v * 16 + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFull) return false;
  }
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return true;
}

}  // namespace

TqvAvatarKind AvatarKindOfName(const std::string& name) {
  std::string t = Trim(name);
  if (t.empty()) return TqvAvatarKind::None;
  if (t[0] == '[') return TqvAvatarKind::Bot;
  if (t[0] == '"') return TqvAvatarKind::Tourist;
  return TqvAvatarKind::Citizen;
}

bool IsBotName(const std::string& name) {
  return !name.empty() && name.front() == '[' && name.back() == ']';
}

bool IsTouristName(const std::string& name) {
  return !name.empty() && name.front() == '"' && name.back() == '"';
}

bool IsCitizenName(const std::string& name) {
  return !name.empty() && !IsTouristName(name) && !IsBotName(name);
}

std::string StripNameMarks(const std::string& name) {
  std::string out;
  for (char c : name)
    if (c != '[' && c != ']' && c != '"') out.push_back(c);
  return out;
}

std::string NameInitials(const std::string& name) {
  size_t lead = LeadLength(name);
  std::string out = name.substr(0, lead);
  for (size_t i = lead; i < name.size(); ++i) {
    char before = name[i - 1];
    if ((before == ' ' || before == '_') && name[i] != ' ') out.push_back(name[i]);
  }
  return out;
}

std::string NameCapitals(const std::string& name) {
  size_t lead = LeadLength(name);
  std::string out = name.substr(0, lead);
  for (size_t i = lead; i < name.size(); ++i) {
    char c = name[i];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

std::string AvatarIdentityKey(TqvAvatarKind kind, bool crew, std::int32_t citizen, std::int32_t session,
                              const std::string& name, const std::string& universe) {
  std::string key;
  AssignAvatarIdentityKey(key, kind, crew, citizen, session, name, universe);
  return key;
}

void AssignAvatarIdentityKey(std::string& key, TqvAvatarKind kind, bool crew, std::int32_t citizen,
                             std::int32_t session, const std::string& name, const std::string& universe) {
  // Built by appending: keys are made for every event about a person.
  key.clear();
  key.reserve(name.size() + universe.size() + 20);
  switch (kind) {
    case TqvAvatarKind::Citizen:
      key += citizen > 0 ? "cit" : "cit-";
      key += IntToStr(citizen > 0 ? citizen : session);
      key += ':';
      if (citizen <= 0) key += name;
      break;
    case TqvAvatarKind::Tourist:
      key += "tur-";
      key += IntToStr(session);
      key += ':';
      key += name;
      break;
    case TqvAvatarKind::Bot:
      key += crew ? "qvl" : "bot";
      if (citizen <= 0) key += '-';
      key += IntToStr(citizen > 0 ? citizen : session);
      key += ':';
      key += name;
      break;
    default:
      key += GetEmptyAvatarKey();
      break;
  }
  key += '*';
  for (char c : universe) key += LowCaseChar(c);
}

bool AvatarIdentityKeyIs(std::string_view key, TqvAvatarKind kind, bool crew, std::int32_t citizen,
                         std::int32_t session, const std::string& name, const std::string& universe) {
  // Walked part by part in the order AvatarIdentityKey appends them: most
  // keys compared differ within their first few characters.
  auto take = [&key](std::string_view part) {
    if (key.substr(0, part.size()) != part) return false;
    key.remove_prefix(part.size());
    return true;
  };
  auto takeNumber = [&take](std::int32_t value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return take(std::string_view(digits, static_cast<size_t>(end - digits)));
  };
  switch (kind) {
    case TqvAvatarKind::Citizen:
      if (!take(citizen > 0 ? "cit" : "cit-") || !takeNumber(citizen > 0 ? citizen : session) || !take(":")) return false;
      if (citizen <= 0 && !take(name)) return false;
      break;
    case TqvAvatarKind::Tourist:
      if (!take("tur-") || !takeNumber(session) || !take(":") || !take(name)) return false;
      break;
    case TqvAvatarKind::Bot:
      if (!take(crew ? "qvl" : "bot") || (citizen <= 0 && !take("-")) ||
          !takeNumber(citizen > 0 ? citizen : session) || !take(":") || !take(name))
        return false;
      break;
    default:
      if (!take(GetEmptyAvatarKey())) return false;
      break;
  }
  if (!take("*") || key.size() != universe.size()) return false;
  for (size_t i = 0; i < universe.size(); ++i)
    if (key[i] != LowCaseChar(universe[i])) return false;
  return true;
}

std::string GetEmptyAvatarKey() { return "---"; }

bool IsCitizenKey(const std::string& key) { return StartsStr("cit", key); }
bool IsNumberedCitizenKey(const std::string& key) { return StartsStr("cit", key) && !StartsStr("cit-", key); }
bool IsTouristKey(const std::string& key) { return StartsStr("tur", key); }
bool IsBotKey(const std::string& key) { return StartsStr("bot", key); }
bool IsCrewBotKey(const std::string& key) { return StartsStr("qvl", key); }

bool IsAvatarKey(const std::string& key) {
  return IsCitizenKey(key) || IsTouristKey(key) || IsBotKey(key) || IsCrewBotKey(key);
}

std::int32_t CitizenNumberOfKey(const std::string& key) {
  if (!IsCrewBotKey(key) && !IsNumberedCitizenKey(key)) return 0;
  std::string number = CopyFrom(key, 4);
  int colon = Pos(":", number);
  if (colon > 0) number = Copy(number, 1, colon - 1);
  return StrToIntDef(number, 0);
}

bool ParseCrewGreetingBracketed(const std::string& line, const std::string& speakerName,
                                const std::string& ownBotName, std::int32_t& ownerCitizen) {
  if (!IsBotName(speakerName)) return false;
  std::string ownName = "[" + StripNameMarks(ownBotName) + "]";
  std::string rest = Trim(line);  // the NUL characters at both ends go here
  std::string product, hexWord, speakerPart;
  SplitAtFirst(rest, " ", rest, product, 1);
  SplitAtFirst(rest, " ", rest, hexWord, 1);
  SplitAtFirst(rest, "] ", rest, speakerPart, 1);
  if (product != kProductWord) return false;
  if (speakerPart + "]" != speakerName) return false;
  if (!EndsWithFirstOccurrence(ownName, rest)) return false;
  return ReadHexWord(hexWord, ownerCitizen);
}

bool ParseCrewGreetingPlain(const std::string& line, const std::string& speakerName,
                            const std::string& ownBotName, std::int32_t& ownerCitizen) {
  if (!IsBotName(speakerName)) return false;
  std::string speaker = StripNameMarks(speakerName);
  std::string ownName = StripNameMarks(ownBotName);
  std::string rest = Trim(line);
  std::string product, hexWord, before;
  SplitAtFirst(rest, " ", rest, product, 1);
  SplitAtFirst(rest, " ", rest, hexWord, 1);
  if (speaker.empty() || Pos(speaker, rest) == 0) return false;
  SplitAtFirst(rest, speaker, rest, before, 1);
  if (!before.empty() || rest.empty()) return false;
  if (!EndsWithFirstOccurrence(ownName, rest)) return false;
  if (product != kProductWord) return false;
  return ReadHexWord(hexWord, ownerCitizen);
}

}  // namespace qv
