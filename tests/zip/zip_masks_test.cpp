/*
 * Checks two wildcard matchers and the name comparisons against tables of fixed cases, then runs
 * the matchers against slow backtracking versions written here. Random short names and masks go
 * through both sides and have to agree, so a change of matching rules must be made in the tables
 * and the references alike. The matchers treat stars and question marks differently, which is why
 * each has its own reference.
 */
#include "zip/zip_masks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/exceptions.h"
#include "core/text.h"
#include "zip/zip_errors.h"

namespace qv {
namespace zip_masks_test {
namespace {

// Pins the odd corners as well. "*.*" matches a name without a dot, and "**" matches "x" but not
// an empty name, since at the end of the name just a lone "*" may remain. That is also why "abc**"
// refuses "abc" while "abc*" takes it.
TEST(MatchWildcardTest, Cases) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"readme", "*.*", true},    {"a.txt", "*.TXT", true},   {"abc", "a?c", true},
      {"ab", "a?c", false},       {"abc", "abc**", false},    {"abc", "abc*", true},
      {"", "*", true},            {"", "*.*", true},          {"", "", true},
      {"", "?", false},           {"", "**", false},          {"a", "", false},
      {"x", "**", true},          {"docs/a.txt", "*.txt", true}, {"a.txt", "*.tx", false},
      {"abab", "*ab", true},      {"aXbXc", "a*b*c", true},   {"ac", "a*c", true},
      {"abc", "*b", false},       {"ABC", "abc", true},       {"caf\xE9", "CAF\xC9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchWildcard(c.name, c.pattern, true), c.match) << c.name << " " << c.pattern;
  EXPECT_FALSE(MatchWildcard("ABC", "abc", false));
  EXPECT_TRUE(MatchWildcard("ABC", "A?C", false));
}

TEST(MaskMatchesTest, Cases) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"C:\\dir\\File.TXT", "c:\\dir\\*.txt", true},
      {"a", "a?", false},
      {"ab", "a?", true},
      {"a", "a*", true},
      {"a", "a*?", true},  // a "?" after a star is swallowed by it
      {"abc", "*c", true},
      {"abcd", "*c", false},
      {"", "*", true},
      {"", "", true},
      {"x", "", false},
      {"report.txt", "*.TXT", true},
      {"a.b.c", "*.c", true},
      {"aaa", "*a*a*a*", true},
      {"aa", "*a*a*a*", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskMatches(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST(MaskMatchesTest, ThirtyStarredItemsAreTheLimit) {
  std::string thirty, thirtyOne;
  // Letters wrap after z, so the mask is 30 pairs or 60 characters. One more pair makes 62, the
  // position the error message reports.
  for (int i = 0; i < 30; ++i) thirty += std::string("*") + static_cast<char>('a' + i % 26);
  thirtyOne = thirty + "*z";
  EXPECT_NO_THROW(TMask{thirty});
  // The EZFException handler stands first so that an error of that class fails the test instead of
  // being taken by the more general one.
  try {
    TMask{thirtyOne};
    FAIL() << "31 starred items compiled";
  } catch (const EZFException&) {
    FAIL() << "wrong class";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "'" + thirtyOne + "' is an invalid mask at (62)");
  }
  // A trailing star gives the terminator a star: the 31st item here.
  EXPECT_THROW(TMask{thirty + "*"}, Exception);
  // Stars in a row count once.
  EXPECT_NO_THROW(TMask{"***a**b"});
}

TEST(CompareNamesTest, ByteOrderAndCaseOfAToZ) {
  EXPECT_EQ(CompareNames("abc", "abc", 3), 0);
  EXPECT_LT(CompareNames("abc", "abd", 3), 0);
  EXPECT_EQ(CompareNames("abc", "abd", 2), 0);
  EXPECT_LT(CompareNames("ab", "abc", 5), 0);
  EXPECT_GT(CompareNames("abc", "ab", 5), 0);
  EXPECT_NE(CompareNames("A", "a", 1), 0);
  EXPECT_EQ(CompareNamesNoCase("A", "a", 1), 0);
  EXPECT_EQ(CompareNamesNoCase("Readme.TXT", "README.txt", 20), 0);
  // Only A..Z fold: accented letters keep their case.
  EXPECT_NE(CompareNamesNoCase("\xC9", "\xE9", 1), 0);
  EXPECT_EQ(CompareNames("", "", 0), 0);
}

// The matchers as the component first described them: recursion and
// backtracking, exponential in stars. Small random cases must agree.
bool ReferenceWildcard(const char* n, const char* p) {
  for (;;) {
    // Has to precede the end-of-name test, or an empty name would not match "*".
    if (std::strcmp(p, "*") == 0) return true;
    if (*n == 0) return *p == 0;
    if (*p == '*') {
      // A star tries the suffixes that still have a character, not the empty one; an empty rest is
      // left to the lone star above.
      for (const char* s = n; *s != 0; ++s) {
        if (ReferenceWildcard(s, p + 1)) return true;
      }
      return false;
    }
    if (*p != '?' && UpCaseChar(*p) != UpCaseChar(*n)) return false;
    ++n;
    ++p;
  }
}

// One mask character, with star set when a star came before it. The values 0 and 1 are markers, so
// a mask holding those bytes cannot be represented.
struct RefItem {
  bool star;
  char c;  // 0 terminator, 1 any
};

bool ReferenceMaskItems(const std::vector<RefItem>& items, std::size_t t, const std::string& name, std::size_t i) {
  const RefItem& item = items[t];
  auto at = [&](std::size_t pos) {
    if (item.c == 0) return pos == name.size();
    if (pos >= name.size()) return false;
    return item.c == 1 || item.c == UpCaseChar(name[pos]);
  };
  // The terminator ends the recursion, so t + 1 stays inside the list.
  auto rest = [&](std::size_t pos) {
    return item.c == 0 ? true : ReferenceMaskItems(items, t + 1, name, pos + 1);
  };
  if (!item.star) return at(i) && rest(i);
  // The end position is tried too, since the terminator fits nowhere else. For "abcd" and "*c", c
  // fits at 2, but the terminator then needs 3 to equal 4, so the match fails.
  for (std::size_t pos = i; pos <= name.size(); ++pos) {
    if (at(pos) && rest(pos)) return true;
  }
  return false;
}

bool ReferenceMask(const std::string& name, const std::string& mask) {
  std::vector<RefItem> items;
  bool star = false;
  for (char c : mask) {
    if (c == '*') {
      star = true;
    } else if (c == '?') {
      // After a star the "?" is dropped and the star stays pending: "a*?" becomes a and a starred
      // terminator, which matches "a".
      if (!star) items.push_back({false, 1});
    } else {
      items.push_back({star, UpCaseChar(c)});
      star = false;
    }
  }
  items.push_back({star, 0});
  return ReferenceMaskItems(items, 0, name, 0);
}

TEST(MatchersTest, AgreeWithBacktrackingOnRandomCases) {
  std::mt19937 gen(7);
  const std::string nameChars = "abAB.";
  const std::string maskChars = "abA.*?";
  for (int k = 0; k < 20000; ++k) {
    std::string name, mask;
    for (int i = static_cast<int>(gen() % 8); i > 0; --i) name += nameChars[gen() % nameChars.size()];
    for (int i = static_cast<int>(gen() % 7); i > 0; --i) mask += maskChars[gen() % maskChars.size()];
    // The reference would demand a dot here, while MatchWildcard takes this one mask as matching
    // any name.
    const bool refWild = mask == "*.*" ? true : ReferenceWildcard(name.c_str(), mask.c_str());
    ASSERT_EQ(MatchWildcard(name, mask, true), refWild) << name << " / " << mask;
    ASSERT_EQ(MaskMatches(name, mask), ReferenceMask(name, mask)) << name << " / " << mask;
  }
}

TEST(MatchersTest, ManyStarsStayFast) {
  // Backtracking would take ages here; the tables answer at once.
  const std::string name(255, 'a');
  std::string mask;
  // Thirty starred items stay within the limit of TMask; the b and the terminator carry no star.
  // The name has no b, so a backtracking matcher would try every placement of the stars before
  // giving up.
  for (int i = 0; i < 30; ++i) mask += "*a";
  mask += "b";
  EXPECT_FALSE(MaskMatches(name, mask));
  EXPECT_FALSE(MatchWildcard(name, mask, true));
  EXPECT_TRUE(MatchWildcard(name + "b", mask, true));
}

}  // namespace
}  // namespace zip_masks_test
}  // namespace qv
