// The chat actions: the words a dialogue entry names in its "cmd" line and
// what each does. The chat-line processor runs the action whose word equals
// the matched entry's word (case-sensitive, whole word); the words are kept in
// the order the families were added, which is the order they are compared in.
// Each family of actions lives in its own source file and adds its words to
// the crew's table (ChatActions), in the place the table's builder gives it.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class TqvRoBot;
class TqvChatLine;

// An action reads and changes the line's record (argument, answer, answer
// parts, target facts, stop matching) and acts on the bot.
using TqvChatAction = std::function<void(TqvRoBot&, TqvChatLine&)>;

class TqvChatActionTable {
 public:
  // Appends a word; a word already in the table is a programming error
  // (std::logic_error), since the first one would hide it.
  void Add(const std::string& word, TqvChatAction action);
  // Runs the action of that word; false when the table has none (an empty or
  // unknown word runs nothing).
  bool Run(const std::string& word, TqvRoBot& bot, TqvChatLine& line) const;
  bool Has(const std::string& word) const { return index_.count(word) != 0; }
  int Count() const { return static_cast<int>(words_.size()); }
  // The words in comparison order.
  const std::vector<std::string>& Words() const { return words_; }

 private:
  std::vector<std::string> words_;
  std::vector<TqvChatAction> actions_;
  std::unordered_map<std::string, size_t> index_;
};

// The crew's table: built once, families in their comparison order.
const TqvChatActionTable& ChatActions();

}  // namespace qv
