/*
 * Checks how an avatar's name decides its kind, how an identity key is built from kind, numbers,
 * name and universe, and how such a key is read back. The greeting tests cover the lines by which
 * a bot names its owner, in a bracketed and a plain form. Nearly all tests are tables: a row holds
 * the input and the expected results, and the loop below it runs the functions over each row. The
 * key strings in the building and reading tests follow one format, so a change to it must be made
 * in both.
 */
#include "people/avatar_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace avatar_identity_test {
namespace {

using namespace std::string_literals;

// The three name tests and the kind are separate rules and may disagree. A non-empty name that is
// neither bot nor tourist counts as a citizen, so a name of three blanks is a citizen by the test
// yet has kind None.
TEST(AvatarIdentityTest, NameTests) {
  struct Case {
    std::string name;
    bool bot, tourist, citizen;
    TqvAvatarKind kind;
  } cases[] = {
      {"[Guide]", true, false, false, TqvAvatarKind::Bot},
      {"[Guide", false, false, true, TqvAvatarKind::Bot},  // kind follows the first character only
      {"Guide]", false, false, true, TqvAvatarKind::Citizen},
      {"\"Visitor\"", false, true, false, TqvAvatarKind::Tourist},
      {"\"", false, true, false, TqvAvatarKind::Tourist},  // one double quote is both ends
      {"John", false, false, true, TqvAvatarKind::Citizen},
      {"", false, false, false, TqvAvatarKind::None},
      {"  [Guide] ", false, false, true, TqvAvatarKind::Bot},  // tests do not trim, the kind does
      {"   ", false, false, true, TqvAvatarKind::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBotName(c.name), c.bot) << c.name;
    EXPECT_EQ(IsTouristName(c.name), c.tourist) << c.name;
    EXPECT_EQ(IsCitizenName(c.name), c.citizen) << c.name;
    EXPECT_EQ(AvatarKindOfName(c.name), c.kind) << c.name;
  }
}

TEST(AvatarIdentityTest, StripInitialsAndCapitals) {
  // Brackets and double quotes are dropped wherever they stand, not just at the ends.
  EXPECT_EQ(StripNameMarks("[Tour \"Guide\"]x]"), "Tour Guidex");
  // The first character is kept by both functions, whatever it is, and a leading bracket or quote
  // lets the character after it in too. Digits count as capitals: "JohnSmith2" gives J, S and 2.
  // In "a  b__c" the second "_" follows a separator, so it is taken, and being a separator itself
  // it lets c in as well: "ab_c".
  struct Case {
    std::string name, initials, capitals;
  } cases[] = {
      {"John_Smith Jr", "JSJ", "JSJ"},
      {"[Tour Guide]", "[TG", "[TG"},
      {"\"visitor two\"", "\"vt", "\"v"},
      {"JohnSmith2", "J", "JS2"},
      {"a  b__c", "ab_c", "a"},  // a blank after a separator is skipped; "_" is not a blank
      {"x", "x", "x"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameInitials(c.name), c.initials) << c.name;
    EXPECT_EQ(NameCapitals(c.name), c.capitals) << c.name;
  }
}

// A key is a prefix for the kind, a number, a colon, the name, "*" and the universe in lower case.
// A positive citizen number is used as it is; otherwise the session stands in with a minus sign,
// so citizen 0 in session 5 gives "cit-5". Numbered citizens leave the name out, which keeps their
// key the same after a renaming. Tourists go by session even when a citizen number is given.
TEST(AvatarIdentityTest, KeyTable) {
  using K = TqvAvatarKind;
  struct Case {
    K kind;
    bool crew;
    int citizen, session;
    std::string name, universe, key;
  } cases[] = {
      {K::Citizen, false, 12, 5, "John", "Main", "cit12:*main"},
      {K::Citizen, false, 12, 99, "Johnny", "MAIN", "cit12:*main"},  // same across sessions and names
      {K::Citizen, false, 0, 5, "John", "Main", "cit-5:John*main"},
      {K::Citizen, false, -3, 5, "John", "Main", "cit-5:John*main"},
      {K::Citizen, true, 12, 5, "John", "Main", "cit12:*main"},  // the crew flag is for bots only
      {K::Tourist, false, 0, 7, "\"Tom\"", "Active Worlds", "tur-7:\"Tom\"*active worlds"},
      {K::Tourist, false, 12, 7, "\"Tom\"", "aw", "tur-7:\"Tom\"*aw"},
      {K::Bot, true, 12, 9, "[Guide]", "AW", "qvl12:[Guide]*aw"},
      {K::Bot, true, 0, 9, "[Guide]", "AW", "qvl-9:[Guide]*aw"},
      {K::Bot, false, 12, 9, "[Guide]", "AW", "bot12:[Guide]*aw"},
      {K::Bot, false, -1, 9, "[Guide]", "AW", "bot-9:[Guide]*aw"},
      {K::None, false, 0, 0, "", "", "---*"},
      {K::None, true, 12, 9, "x", "AW", "---*aw"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AvatarIdentityKey(c.kind, c.crew, c.citizen, c.session, c.name, c.universe), c.key) << c.key;
  EXPECT_EQ(GetEmptyAvatarKey(), "---");

  // The comparison without a key made agrees with comparing made keys: with
  // every key of the table, and with each key cut, lengthened or changed at
  // any one place (a case in the universe part counts).
  for (const auto& c : cases) {
    // Some rows share a key, such as "cit12:*main", so the expected answer is worked out by
    // comparing strings and not by comparing row positions.
    std::vector<std::string> others;
    for (const auto& d : cases) others.push_back(d.key);
    others.push_back(c.key + "x");
    others.push_back("");
    for (size_t i = 0; i < c.key.size(); ++i) {
      // From i = 0 on this gives each shorter beginning of the key, the empty one included.
      others.push_back(c.key.substr(0, i));
      std::string changed = c.key;
      // The replacement differs from the character it replaces in either case, so the changed key
      // is never equal to the original.
      changed[i] = changed[i] == 'A' ? 'a' : 'A';
      others.push_back(changed);
    }
    for (const std::string& other : others)
      EXPECT_EQ(AvatarIdentityKeyIs(other, c.kind, c.crew, c.citizen, c.session, c.name, c.universe), other == c.key)
          << c.key << " against " << other;
  }
}

// Keys are sorted by their prefix. A citizen key counts as numbered unless a minus follows the
// prefix, even if what follows is no number, as in "citx". The number is read for numbered
// citizens and crew bots; other keys give 0, so "bot12" yields 0 and not 12.
TEST(AvatarIdentityTest, KeyTests) {
  struct Case {
    std::string key;
    bool citizen, numbered, tourist, bot, crew, avatar;
    int number;
  } cases[] = {
      {"cit12:*main", true, true, false, false, false, true, 12},
      {"cit-5:John*main", true, false, false, false, false, true, 0},
      {"tur-7:\"Tom\"*aw", false, false, true, false, false, true, 0},
      {"bot12:[Guide]*aw", false, false, false, true, false, true, 0},
      {"qvl12:[Guide]*aw", false, false, false, false, true, true, 12},
      {"qvl-9:[Guide]*aw", false, false, false, false, true, true, -9},  // minus the session
      {"---*", false, false, false, false, false, false, 0},
      {"---", false, false, false, false, false, false, 0},
      {"citx:*aw", true, true, false, false, false, true, 0},  // number does not read
      {"CIT12:*aw", false, false, false, false, false, false, 0},  // case-sensitive
      {"", false, false, false, false, false, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCitizenKey(c.key), c.citizen) << c.key;
    EXPECT_EQ(IsNumberedCitizenKey(c.key), c.numbered) << c.key;
    EXPECT_EQ(IsTouristKey(c.key), c.tourist) << c.key;
    EXPECT_EQ(IsBotKey(c.key), c.bot) << c.key;
    EXPECT_EQ(IsCrewBotKey(c.key), c.crew) << c.key;
    EXPECT_EQ(IsAvatarKey(c.key), c.avatar) << c.key;
    EXPECT_EQ(CitizenNumberOfKey(c.key), c.number) << c.key;
  }
}

// An accepted line holds the product word, the owner's number in hexadecimal, the speaker in
// brackets, some text, and the listener's own name in brackets at the very end. The listener's
// name may be passed with or without its brackets. 1F is 1 * 16 + 15 = 31, and FFFFFFFF fills all
// 32 bits and reads as -1 in the signed result.
TEST(AvatarIdentityTest, CrewGreetingBracketed) {
  struct Case {
    std::string line, speaker, own;
    bool ok;
    int owner;
  } cases[] = {
      {"\0Quorvel 1F [Alpha] Hello there [Me]\0"s, "[Alpha]", "Me", true, 31},
      {"\0Quorvel 1F [Alpha] Hello there [Me]\0"s, "[Alpha]", "[Me]", true, 31},
      {"\0Quorvel 3039 [Tour Guide] Hi [Me Too]\0"s, "[Tour Guide]", "Me Too", true, 0x3039},
      {"\0Quorvel ff [Alpha] Hello [Me]\0"s, "[Alpha]", "Me", true, 255},
      {"\0Quorvel FFFFFFFF [Alpha] Hello [Me]\0"s, "[Alpha]", "Me", true, -1},
      {" \t\0 Quorvel 1F [Alpha] Hello [Me]"s, "[Alpha]", "Me", true, 31},   // blanks before the word
      // refused:
      {"\0Quorvel 1F [Alpha] Hello there [Me]\0"s, "Alpha", "Me", false, 0},    // speaker is no bot
      {"\0quorvel 1F [Alpha] Hello there [Me]\0"s, "[Alpha]", "Me", false, 0},  // product word case
      {"\0Quorvel 1G [Alpha] Hello there [Me]\0"s, "[Alpha]", "Me", false, 0},  // not hexadecimal
      {"\0Quorvel 100000000 [Alpha] Hi [Me]\0"s, "[Alpha]", "Me", false, 0},   // wider than 32 bits
      {"\0Quorvel 1F [Beta] Hello there [Me]\0"s, "[Alpha]", "Me", false, 0},   // claims another speaker
      {"\0Quorvel 1F [Alpha] Hi [Me], I am [Me]\0"s, "[Alpha]", "Me", false, 0}, // own name earlier too
      {"\0Quorvel 1F [Alpha] Hello there [You]\0"s, "[Alpha]", "Me", false, 0}, // someone else
      {"\0Quorvel 1F [Alpha] Hello [Me] !\0"s, "[Alpha]", "Me", false, 0},      // text after the name
      {"\0Quorvel 1F [Alpha]\0"s, "[Alpha]", "Me", false, 0},
      {"Quorvel 1F"s, "[Alpha]", "Me", false, 0},
      {""s, "[Alpha]", "Me", false, 0},
      {"\0Quorve"s, "[Alpha]", "Me", false, 0},
      {"\0Quorvel1F [Alpha] Hello [Me]\0"s, "[Alpha]", "Me", false, 0},       // the word runs on
      {"\0Hi Quorvel 1F [Alpha] Hello [Me]\0"s, "[Alpha]", "Me", false, 0},   // a word before it
  };
  for (const auto& c : cases) {
    // A value that no row expects, so the second check shows that a refused line leaves the
    // caller's variable untouched.
    std::int32_t owner = 777;
    EXPECT_EQ(ParseCrewGreetingBracketed(c.line, c.speaker, c.own, owner), c.ok) << c.line.substr(1);
    EXPECT_EQ(owner, c.ok ? c.owner : 777) << c.line.substr(1);
  }
}

// The plain form has no brackets in the line, while the speaker must still be passed in them to
// count as a bot. Without brackets to mark the names, position decides: the speaker comes right
// after the number and the own name ends the line, appearing nowhere before. Number-like text in
// between, such as "2A", does not disturb the owner read from the front. A speaker of "[]" is
// refused, as no name is left inside the brackets.
TEST(AvatarIdentityTest, CrewGreetingPlain) {
  struct Case {
    std::string line, speaker, own;
    bool ok;
    int owner;
  } cases[] = {
      {"\0Quorvel 1F Alpha Nice to meet you 2A Me\0"s, "[Alpha]", "[Me]", true, 31},
      {"\0Quorvel 1F Alpha Nice to meet you 2A Me\0"s, "[Alpha]", "Me", true, 31},
      {"\0Quorvel a0 Tour Guide hi Me Too\0"s, "[Tour Guide]", "[Me Too]", true, 160},
      // refused:
      {"\0Quorvel 1F Alpha Nice to meet you 2A Me\0"s, "Alpha", "Me", false, 0},   // speaker is no bot
      {"\0Quorvel 1F Hey Alpha hi Me\0"s, "[Alpha]", "Me", false, 0},             // text before speaker
      {"\0Quorvel 1F Alpha\0"s, "[Alpha]", "Me", false, 0},                      // nothing after it
      {"\0Quorvel 1F Beta hi Me\0"s, "[Alpha]", "Me", false, 0},                 // speaker missing
      {"\0QUORVEL 1F Alpha hi Me\0"s, "[Alpha]", "Me", false, 0},
      {"\0Quorvel zz Alpha hi Me\0"s, "[Alpha]", "Me", false, 0},
      {"\0Quorvel 1F Alpha Me greets Me\0"s, "[Alpha]", "Me", false, 0},         // own name earlier
      {"\0Quorvel 1F Alpha hi You\0"s, "[Alpha]", "Me", false, 0},
      {"\0Quorvel 1F Alpha hi Me\0"s, "[]", "Me", false, 0},
      {" \0\tQuorvel 1F Alpha hi Me"s, "[Alpha]", "Me", true, 31},
      {"\0Quorvel1F Alpha hi Me\0"s, "[Alpha]", "Me", false, 0},
      {"\0Hi Quorvel 1F Alpha hi Me\0"s, "[Alpha]", "Me", false, 0},
  };
  for (const auto& c : cases) {
    // Reset for each row, so an owner parsed from an earlier line cannot pass for this one's.
    std::int32_t owner = 777;
    EXPECT_EQ(ParseCrewGreetingPlain(c.line, c.speaker, c.own, owner), c.ok) << c.line.substr(1);
    EXPECT_EQ(owner, c.ok ? c.owner : 777) << c.line.substr(1);
  }
}

}  // namespace
}  // namespace avatar_identity_test
}  // namespace qv
