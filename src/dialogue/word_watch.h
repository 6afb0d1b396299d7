// TqvWordWatch: which words of a set known in advance occur in a text that
// only grows at its end. The text is read once as it grows (Aho-Corasick), so
// asking about a word never reads the text again.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

class TqvWordWatch {
 public:
  TqvWordWatch();
  // Words are added before the first Feed; an empty word is not watched.
  void AddWord(std::string_view word);
  // Readies the watch once all words are added.
  void Build();
  // The next part of the text.
  void Feed(std::string_view text);
  // Whether the word occurs in the text fed so far (as std::string::find
  // would find it); false for a word that was never added.
  bool Occurs(std::string_view word) const;

 private:
  struct Node {
    std::vector<std::pair<unsigned char, int>> next;
    int fail = 0;
    int outputs = -1;  // the nearest node by fail links that ends a word
    bool word = false;
    bool seen = false;
  };
  int Child(int node, unsigned char c) const;
  std::vector<Node> nodes_;
  int state_ = 0;
};

}  // namespace qv
