// The word watch answers as a plain search of the whole text fed so far would,
// also for words that overlap, hold one another or cross two feeds.
#include "dialogue/word_watch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qv {
namespace word_watch_test {
namespace {

TEST(WordWatchTest, AnswersAsAPlainSearchOfAllThatWasFed) {
  struct Row {
    std::vector<std::string> words, feeds;
  };
  // The rows aim at words found together or across feeds. In the third, the feeds make "aaabx":
  // "aaab", "aab", "ab" and "b" all end at the same letter, while "abab" never occurs. In the
  // last, "abc" and "bcd" need both feeds.
  const Row rows[] = {
      {{"|a|", "|b|", "|a||b|", "||", "|c|"}, {" ", "|a|", "|b|"}},
      {{"|b|", "|a|b|", "|a|"}, {" ", "|a|b|"}},
      {{"aab", "ab", "b", "aaab", "abab"}, {"a", "a", "a", "b", "x"}},
      {{"|**lang**|", "lang", "|x|"}, {" ", "|**lang**| "}},
      {{"abc", "bcd", "cde"}, {"ab", "cd"}},
  };
  for (const Row& row : rows) {
    TqvWordWatch watch;
    for (const std::string& w : row.words) watch.AddWord(w);
    watch.Build();
    std::string text;
    for (const std::string& feed : row.feeds) {
      watch.Feed(feed);
      text += feed;
      // All words are asked again after each feed, so one found earlier must stay found.
      for (const std::string& w : row.words)
        EXPECT_EQ(watch.Occurs(w), text.find(w) != std::string::npos) << w << " in " << text;
    }
    // The empty word is not found, unlike in a plain search, so it is checked apart from the rows.
    EXPECT_FALSE(watch.Occurs("never added"));
    EXPECT_FALSE(watch.Occurs(""));
  }
}

TEST(WordWatchTest, RandomWordsAndFeedsOfAFewLetters) {
  std::mt19937 random(7);
  auto text = [&](int most) {
    std::string s(1 + random() % static_cast<unsigned>(most), ' ');
    for (char& c : s) c = "ab|"[random() % 3];
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> words;
    // With three letters to draw from, words often repeat or hold one another. A word of six
    // letters cannot fit into one feed, which has at most five.
    for (int i = 0; i < 12; ++i) words.push_back(text(6));
    TqvWordWatch watch;
    for (const std::string& w : words) watch.AddWord(w);
    watch.Build();
    std::string all;
    for (int feed = 0; feed < 8; ++feed) {
      const std::string part = text(5);
      watch.Feed(part);
      all += part;
      for (const std::string& w : words)
        ASSERT_EQ(watch.Occurs(w), all.find(w) != std::string::npos) << w << " in " << all;
    }
  }
}

}  // namespace
}  // namespace word_watch_test
}  // namespace qv
