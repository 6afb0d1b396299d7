/*
 * Finds the watched words with a trie: AddWord spells them into nodes_, Build links a node to the
 * longest proper ending of its path that also starts a watched word, and Feed follows those links
 * as characters arrive. state_ lasts between Feeds, so a word split over two parts is still found.
 * Occurs walks the trie and reads the seen mark that Feed left.
 */
#include "dialogue/word_watch.h"

#include <cstddef>

namespace qv {

TqvWordWatch::TqvWordWatch() : nodes_(1) {}

int TqvWordWatch::Child(int node, unsigned char c) const {
  for (const auto& [ch, to] : nodes_[static_cast<std::size_t>(node)].next)
    if (ch == c) return to;
  return -1;
}

void TqvWordWatch::AddWord(std::string_view word) {
  if (word.empty()) return;
  int node = 0;
  for (char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    int to = Child(node, c);
    if (to < 0) {
      to = static_cast<int>(nodes_.size());
      // May move nodes_ in memory, so the parent is looked up again by index and no reference is
      // held across this step.
      nodes_.emplace_back();
      nodes_[static_cast<std::size_t>(node)].next.emplace_back(c, to);
    }
    node = to;
  }
  nodes_[static_cast<std::size_t>(node)].word = true;
}

void TqvWordWatch::Build() {
  // Breadth first: a node's fail link leads to a shallower node, set before it.
  std::vector<int> order{0};
  for (std::size_t i = 0; i < order.size(); ++i) {
    const int v = order[i];
    for (const auto& [c, w] : nodes_[static_cast<std::size_t>(v)].next) {
      int fail = 0;
      // A child of the root keeps fail 0; a search from the root would find the child itself, and
      // Feed would circle on that link for ever.
      if (v != 0) {
        int f = nodes_[static_cast<std::size_t>(v)].fail;
        while (f != 0 && Child(f, c) < 0) f = nodes_[static_cast<std::size_t>(f)].fail;
        const int to = Child(f, c);
        fail = to >= 0 ? to : 0;
      }
      Node& n = nodes_[static_cast<std::size_t>(w)];
      n.fail = fail;
      const Node& f = nodes_[static_cast<std::size_t>(fail)];
      // With "he" and "she" added, the node of "she" fails to that of "he" and takes it as its
      // outputs.
      n.outputs = f.word ? fail : f.outputs;
      order.push_back(w);
    }
  }
}

void TqvWordWatch::Feed(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    int to;
    while ((to = Child(state_, c)) < 0 && state_ != 0) state_ = nodes_[static_cast<std::size_t>(state_)].fail;
    state_ = to < 0 ? 0 : to;
    // The words ending here; a word seen before had those below it seen with it.
    int u = nodes_[static_cast<std::size_t>(state_)].word ? state_ : nodes_[static_cast<std::size_t>(state_)].outputs;
    while (u >= 0 && !nodes_[static_cast<std::size_t>(u)].seen) {
      nodes_[static_cast<std::size_t>(u)].seen = true;
      u = nodes_[static_cast<std::size_t>(u)].outputs;
    }
  }
}

bool TqvWordWatch::Occurs(std::string_view word) const {
  if (word.empty()) return false;
  int node = 0;
  for (char ch : word) {
    node = Child(node, static_cast<unsigned char>(ch));
    if (node < 0) return false;
  }
  const Node& n = nodes_[static_cast<std::size_t>(node)];
  return n.word && n.seen;
}

}  // namespace qv
