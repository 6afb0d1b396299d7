/*
 * Sorts names into bot, tourist and citizen by their marks, writes and compares identity keys, and
 * reads the greeting lines that bots send each other. KindPartOf settles the front of a key for
 * both the writer and the comparer, so the two cannot drift apart; the key tests and
 * CitizenNumberOfKey rely on the heads it picks. The greeting readers turn a line away early by
 * its speaker and first word, then cut the rest piece by piece. Nothing is remembered between
 * calls.
 */
#include "people/avatar_identity.h"

#include <charconv>
#include <string_view>

#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

// An array, not a pointer: BeginsWithProductWord takes its length from sizeof, less one for the
// closing NUL.
const char kProductWord[] = "Quorvel";

// Where the marks of a bot or tourist name end: such names keep two leading characters.
size_t LeadLength(const std::string& name) {
  return (IsBotName(name) || IsTouristName(name)) ? 2 : 1;
}

bool EndsWithFirstOccurrence(const std::string& sub, const std::string& text) {
  int p = Pos(sub, text);
  // Pos counts from 1 and gives 0 for no match. "Bob" in "hi Bob" is at 4, and 3 + 3 is the length
  // 6, so it passes; in "Bob, hi Bob" the first match is at 1 and it fails.
  return p > 0 && static_cast<size_t>(p) - 1 + sub.size() == text.size();
}

// The line, past its leading blanks and NULs, begins with the product word:
// tried first, as every line a bot hears is offered to both readers below.
bool BeginsWithProductWord(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && IsBlankChar(line[i])) ++i;
  return line.substr(i, sizeof kProductWord - 1) == kProductWord;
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
    // Tested after each digit, so v is below 2^32 before the next step and cannot overflow its 64
    // bits; leading zeros do no harm.
    if (v > 0xFFFFFFFFull) return false;
  }
  // A number with its top bit set comes out negative: "FFFFFFFF" gives -1, "1F" gives 31.
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return true;
}

}  // namespace

// Goes by the first character only, so "[Bob" is a Bot here while IsBotName, which wants both
// brackets, says no.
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
    // lead is at least 1, so i - 1 stays inside the name. "[my_bot]" starts as "[m" and gains the
    // "b" after "_", giving "[mb".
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

namespace {

// A key's kind part: its head, then (for a person) the number in decimal, ":"
// and the name where the key carries one.
struct KeyKindPart {
  std::string_view head;
  bool person = false;
  std::int32_t number = 0;
  bool named = false;
};

// A positive citizen number settles a citizen alone, so that key leaves the name out and survives
// a rename. Sessions, and the owner numbers bots carry, get the name as well. The "-" in a head
// keeps session 12 ("cit-12:") apart from citizen 12 ("cit12:").
KeyKindPart KindPartOf(TqvAvatarKind kind, bool crew, std::int32_t citizen, std::int32_t session) {
  switch (kind) {
    case TqvAvatarKind::Citizen:
      return {citizen > 0 ? "cit" : "cit-", true, citizen > 0 ? citizen : session, citizen <= 0};
    case TqvAvatarKind::Tourist:
      return {"tur-", true, session, true};
    case TqvAvatarKind::Bot:
      if (citizen > 0) return {crew ? "qvl" : "bot", true, citizen, true};
      return {crew ? "qvl-" : "bot-", true, session, true};
    default:
      return {"---", false, 0, false};
  }
}

// The decimal digits of a number, as IntToStr writes them.
struct DecimalText {
  explicit DecimalText(std::int32_t value)
      : size(static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits)) {}
  // Points into this object, so it may be used only while the DecimalText lives; both callers
  // finish with it inside one expression.
  std::string_view View() const { return {digits, size}; }
  // The longest value, -2147483648, takes 11 characters, so to_chars always has room.
  char digits[12];
  size_t size;
};

}  // namespace

void AssignAvatarIdentityKey(std::string& key, TqvAvatarKind kind, bool crew, std::int32_t citizen,
                             std::int32_t session, const std::string& name, const std::string& universe) {
  // Made in a few block copies: keys are made for every event about a person.
  const KeyKindPart part = KindPartOf(kind, crew, citizen, session);
  // name and universe must not be this same string, as it is emptied before they are read.
  key.clear();
  key.reserve(part.head.size() + 13 + name.size() + 1 + universe.size());
  key.append(part.head);
  if (part.person) {
    key.append(DecimalText(part.number).View());
    key += ':';
    if (part.named) key.append(name);
  }
  key += '*';
  const size_t universeAt = key.size();
  key.append(universe);
  for (size_t i = universeAt; i < key.size(); ++i) key[i] = LowCaseChar(key[i]);
}

bool AvatarIdentityKeyIs(std::string_view key, TqvAvatarKind kind, bool crew, std::int32_t citizen,
                         std::int32_t session, const std::string& name, const std::string& universe) {
  // Walked part by part: most keys compared differ within their first few characters.
  auto take = [&key](std::string_view part) {
    if (key.substr(0, part.size()) != part) return false;
    key.remove_prefix(part.size());
    return true;
  };
  const KeyKindPart part = KindPartOf(kind, crew, citizen, session);
  if (!take(part.head)) return false;
  if (part.person && (!take(DecimalText(part.number).View()) || !take(":") || (part.named && !take(name))))
    return false;
  // With equal lengths the loop below stays in range, and a key with anything after the universe
  // is refused.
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

bool IsSameAvatarKey(const std::string& a, const std::string& b) { return a == b && IsAvatarKey(a); }

std::int32_t CitizenNumberOfKey(const std::string& key) {
  if (!IsCrewBotKey(key) && !IsNumberedCitizenKey(key)) return 0;
  // "cit12:*home" is cut to "12:*home", then to "12"; "qvl-5:[Bob]*home" gives -5.
  std::string number = CopyFrom(key, 4);
  int colon = Pos(":", number);
  if (colon > 0) number = Copy(number, 1, colon - 1);
  return StrToIntDef(number, 0);
}

bool ParseCrewGreetingBracketed(const std::string& line, const std::string& speakerName,
                                const std::string& ownBotName, std::int32_t& ownerCitizen) {
  if (!IsBotName(speakerName) || !BeginsWithProductWord(line)) return false;
  std::string ownName = "[" + StripNameMarks(ownBotName) + "]";
  std::string rest = Trim(line);  // the NUL characters at both ends go here
  std::string product, hexWord, speakerPart;
  SplitAtFirst(rest, " ", rest, product, 1);
  SplitAtFirst(rest, " ", rest, hexWord, 1);
  // "Quorvel 1F [Ann] hello [Bob]" ends up as "Quorvel", "1F", "[Ann" and "hello [Bob]". The cut
  // at "] " eats the closing bracket, so it is put back for the comparison with the speaker.
  SplitAtFirst(rest, "] ", rest, speakerPart, 1);
  if (product != kProductWord) return false;
  if (speakerPart + "]" != speakerName) return false;
  if (!EndsWithFirstOccurrence(ownName, rest)) return false;
  return ReadHexWord(hexWord, ownerCitizen);
}

bool ParseCrewGreetingPlain(const std::string& line, const std::string& speakerName,
                            const std::string& ownBotName, std::int32_t& ownerCitizen) {
  if (!IsBotName(speakerName) || !BeginsWithProductWord(line)) return false;
  std::string speaker = StripNameMarks(speakerName);
  std::string ownName = StripNameMarks(ownBotName);
  std::string rest = Trim(line);
  std::string product, hexWord, before;
  SplitAtFirst(rest, " ", rest, product, 1);
  SplitAtFirst(rest, " ", rest, hexWord, 1);
  if (speaker.empty() || Pos(speaker, rest) == 0) return false;
  SplitAtFirst(rest, speaker, rest, before, 1);
  // Text before the name means it did not directly follow the number, and an empty rest names no
  // addressee.
  if (!before.empty() || rest.empty()) return false;
  if (!EndsWithFirstOccurrence(ownName, rest)) return false;
  if (product != kProductWord) return false;
  return ReadHexWord(hexWord, ownerCitizen);
}

}  // namespace qv
