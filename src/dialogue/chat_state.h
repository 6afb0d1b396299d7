// TqvChatState: what a bot's chat-line processor keeps between lines: the
// bad-word list, the action table the dispatch uses and the depth of lines
// being processed inside one another. Owned by the bot.
#pragma once

#include <string>

#include "core/string_list.h"

namespace qv {

class TqvChatActionTable;

// A line may lead to another line being processed (a script reacting to the
// chat event); deeper nesting than this is refused and logged.
inline constexpr int kMaxChatLineDepth = 4;
// Chat lines are handled up to this length; a longer one is cut and logged.
inline constexpr size_t kMaxChatLineBytes = 8192;
// Answers are expanded up to this length; a longer one is cut and logged.
inline constexpr size_t kMaxAnswerBytes = 65536;
// The bad-word file is read up to this many words.
inline constexpr int kMaxBadWords = 1000;

class TqvChatState {
 public:
  // The crew's action table.
  TqvChatState();

  // The words whose use sounds the bad-word alert, and the file they came from.
  TStringList BadWords;
  std::string BadWordsFile;
  bool BadWordsRead = false;
  // The table of chat actions (not owned); tests may put their own.
  const TqvChatActionTable* Actions = nullptr;
  // Lines being processed inside one another.
  int Depth = 0;
};

}  // namespace qv
