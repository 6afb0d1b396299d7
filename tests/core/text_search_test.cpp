/*
 * Compares two faster ways of finding a phrase with the plain FindText. TTextIndex is built at
 * once from a text. TTextSearch begins with plain searches and builds its index after a fixed
 * number of them, so the tests check both its answers and the moment it switches. Random texts
 * come from a fixed seed, which makes a failure repeatable.
 */
#include "core/text_search.h"

#include <gtest/gtest.h>

#include <string>

#include "core/random.h"
#include "core/text.h"

namespace qv {
namespace text_search_test {
namespace {

using namespace std::string_literals;

// RandomInt(n) gives 0 to n - 1, so the length runs from 0 to most inclusive, and only the first
// count letters are used. The count is passed because the letters may include a NUL.
std::string RandomText(std::int64_t most, const char* letters, std::int64_t count) {
  std::string text(static_cast<std::size_t>(RandomInt(most + 1)), ' ');
  for (char& c : text) c = letters[RandomInt(count)];
  return text;
}

// The index finds the first place, as the plain search does, on texts of few
// letters (long runs, many near misses) and of every byte.
TEST(TextIndexTest, FindsTheFirstPlaceAsThePlainSearch) {
  SetRandomSeed(11);
  for (int round = 0; round < 400; ++round) {
    // One letter gives pure runs, two give many near misses, and four add the NUL and FF bytes.
    const std::int64_t letters = round % 3 == 0 ? 1 : round % 3 == 1 ? 2 : 4;
    const std::string text = RandomText(round % 4 ? 60 : 600, "ab\0\xFF", letters);
    const TTextIndex index(text);
    for (int query = 0; query < 40; ++query) {
      // Each fifth query is cut out of the text so that it must be found. Near the end substr
      // shortens it, so the cut is never out of range.
      const std::string sub = query % 5 == 0 && !text.empty()
                                  ? text.substr(static_cast<std::size_t>(RandomInt(static_cast<std::int64_t>(text.size()))),
                                                static_cast<std::size_t>(RandomInt(8) + 1))
                                  : RandomText(query % 7 ? 6 : 80, "ab\0\xFF", letters);
      ASSERT_EQ(index.Find(sub), FindText(text, sub)) << "round " << round << " query " << query;
    }
  }
}

TEST(TextIndexTest, Table) {
  struct Row { std::string text, sub; std::size_t at; };
  const std::size_t none = std::string::npos;
  // An empty phrase is never found, unlike with std::string::find. "ssi" stands at 2 and at 5 in
  // "mississippi", and the first place counts.
  for (const Row& r : {Row{"", "a", none}, Row{"abc", "", none}, Row{"abc", "abcd", none}, Row{"abc", "abc", 0},
                       Row{"abcabc", "bc", 1}, Row{"aaaa", "aa", 0}, Row{"baaa", "aaa", 1}, Row{"a\0b"s, "\0"s, 1},
                       Row{"x\xFFy\xFF", "\xFF", 1}, Row{"mississippi", "issip", 4}, Row{"mississippi", "ssi", 2},
                       Row{"mississippi", "ppi", 8}, Row{"mississippi", "pis", none}}) {
    EXPECT_EQ(TTextIndex(r.text).Find(r.sub), r.at) << r.text << " / " << r.sub;
  }
}

// The search gives the same places before and after it builds its index, and
// builds it only once the plain searches have read the text many times over.
TEST(TextSearchTest, SameAnswersBeforeAndAfterTheIndex) {
  SetRandomSeed(12);
  const std::string text = RandomText(3000, "abc", 3) + "needle" + RandomText(3000, "abc", 3);
  TTextSearch search(text);
  std::uint64_t searches = 0;
  for (int round = 0; round < 200; ++round) {
    const std::string sub = round % 10 == 0 ? "needle"s : RandomText(9, "abc", 3);
    EXPECT_EQ(search.Find(sub), FindText(text, sub)) << "round " << round;
    // Counted after the call, so the search that builds the index is left out. Empty and overlong
    // phrases are left out too, since they do not advance the switch.
    if (!sub.empty() && sub.size() <= text.size() && !search.Indexed()) ++searches;
  }
  EXPECT_TRUE(search.Indexed());
  EXPECT_EQ(searches, TTextSearch::kPlainReadings);
  EXPECT_EQ(search.Find(""), std::string::npos);
  EXPECT_EQ(search.Find(text + "a"), std::string::npos);
  EXPECT_EQ(search.Find(text), 0u);
}

TEST(TextSearchTest, FewSearchesBuildNoIndex) {
  TTextSearch search("the quick brown fox");
  // Uses up the plain searches exactly; the next one, for "fox", is the one that builds the index.
  for (std::uint64_t i = 0; i < TTextSearch::kPlainReadings; ++i) EXPECT_EQ(search.Find("brown"), 10u);
  EXPECT_FALSE(search.Indexed());
  EXPECT_EQ(search.Find("fox"), 16u);
  EXPECT_TRUE(search.Indexed());
}

}  // namespace
}  // namespace text_search_test
}  // namespace qv
