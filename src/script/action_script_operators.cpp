// The operator words of the If-commands and their codes. Comparison symbols
// match exactly; operator words ignore the case of a to z.
#include <string>

#include "core/text.h"
#include "script/action_script.h"

namespace qv {

namespace {

// A code has meaning only within its own table: 1 is "=" among the symbols but IsAfter among the
// dates. Two words may share a code, so a code does not always lead back to one word.
struct OperatorWord {
  const char* word;
  int code;
};

// Whole words are compared, so "<" standing before "<=" cannot hide it. Both spellings of a
// two-character comparison give one code: ">=" and "=>" are 4.
constexpr OperatorWord kSymbols[] = {
    {"<>", 0}, {"=", 1}, {">", 2}, {"<", 3}, {">=", 4}, {"=>", 4}, {"<=", 5}, {"=<", 5},
};

// These codes go on after the symbols' 0 to 5, because ParseStringOperator returns codes from both
// tables and they must not collide.
constexpr OperatorWord kStringWords[] = {{"IsIn", 6}, {"IsNotIn", 7}, {"IsWordIn", 8}};

constexpr OperatorWord kDateWords[] = {
    {"IsDate", 0}, {"IsAfter", 1}, {"IsBefore", 2}, {"IsBetween", 3}, {"IsNotBetween", 4},
};

constexpr OperatorWord kLocationWords[] = {
    {"IsInSquare", 1},     {"IsInCircle", 2},      {"IsInTriangle", 3},   {"IsInFan", 4},
    {"IsInCube", 11},      {"IsInSphere", 12},     {"IsInVCylinder", 13}, {"IsInVFan", 14},
    {"IsNorthOf", 21},     {"IsSouthOf", 22},      {"IsWestOf", 23},      {"IsEastOf", 24},
    {"IsHigherThan", 25},  {"IsLowerThan", 26},    {"IsBehind", 27},      {"IsInFrontOf", 28},
    {"Sees", 29},          {"IsBehind3D", 30},     {"IsInFrontOf3D", 31}, {"Sees3D", 32},
};

// A Has word and the Wears word with the same ending lie 100 apart, as HasBuild 85 and WearsBuild
// 185. IsNotPresent and IsAbsent are synonyms for 12.
constexpr OperatorWord kPersonWords[] = {
    {"IsBoss", 1},
    {"IsNotBoss", 2},
    {"IsBoss1", 3},
    {"IsNotBoss1", 4},
    {"IsBoss2", 5},
    {"IsNotBoss2", 6},
    {"IsPresent", 11},
    {"IsNotPresent", 12},
    {"IsAbsent", 12},
    {"IsGreeted", 13},
    {"IsNotGreeted", 14},
    {"IsAnnounced", 15},
    {"IsNotAnnounced", 16},
    {"IsAnnouncedConMsg", 17},
    {"IsNotAnnouncedConMsg", 18},
    {"IsIdentified", 21},
    {"IsNotIdentified", 22},
    {"IsCitizen", 23},
    {"IsNotCitizen", 24},
    {"IsTourist", 25},
    {"IsNotTourist", 26},
    {"IsBot", 27},
    {"IsNotBot", 28},
    {"IsQuorvel", 29},
    {"IsNotQuorvel", 30},
    {"IsCitizenIdentified", 31},
    {"IsNotCitizenIdentified", 32},
    {"IsCitizenUnidentified", 33},
    {"IsNotCitizenUnidentified", 34},
    {"IsFollowed", 51},
    {"IsNotFollowed", 52},
    {"IsWatched", 53},
    {"IsNotWatched", 54},
    {"HasCaretaker", 80},
    {"HasEminentDomain", 81},
    {"HasEject", 82},
    {"HasPublicSpeaker", 83},
    {"HasSpecialObjects", 84},
    {"HasBuild", 85},
    {"HasBots", 86},
    {"HasEnter", 87},
    {"HasSpeak", 88},
    {"HasSpecialCommands", 89},
    {"WearsCaretaker", 180},
    {"WearsEminentDomain", 181},
    {"WearsEject", 182},
    {"WearsPublicSpeaker", 183},
    {"WearsSpecialObjects", 184},
    {"WearsBuild", 185},
    {"WearsBots", 186},
    {"WearsEnter", 187},
    {"WearsSpeak", 188},
    {"WearsSpecialCommands", 189},
    {"IsWalking", 501},
    {"IsRunning", 502},
    {"IsFlying", 503},
    {"IsSwimming", 504},
    {"IsFalling", 505},
    {"IsJumping", 506},
    {"IsWarping", 507},
};

// Scans the rows in order and returns the first match, or -1 when none fits. N comes from the
// array itself, so a row can be added without changing a count.
template <std::size_t N>
int FindWord(const OperatorWord (&table)[N], const std::string& word, bool exact) {
  for (const OperatorWord& w : table)
    if (exact ? word == w.word : SameText(word, w.word)) return w.code;
  return -1;
}

}  // namespace

int TqvActionScript::ParseNumberOperator(const std::string& word) { return FindWord(kSymbols, word, true); }

int TqvActionScript::ParseStringOperator(const std::string& word) {
  int code = FindWord(kSymbols, word, true);
  // The test is >= 0 because "<>" has the valid code 0. The word "isin" misses the symbols, then
  // matches IsIn and gives 6.
  return code >= 0 ? code : FindWord(kStringWords, word, false);
}

// Symbols are not in this table, so "=" gives -1, while "isdate" gives the valid code 0.
int TqvActionScript::ParseDateOperator(const std::string& word) { return FindWord(kDateWords, word, false); }

int TqvActionScript::ParseLocationOperator(const std::string& word) {
  return FindWord(kLocationWords, word, false);
}

int TqvActionScript::ParsePersonOperator(const std::string& word) { return FindWord(kPersonWords, word, false); }

}  // namespace qv
