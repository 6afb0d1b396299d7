// TqvChatState: what a bot's chat-line processor keeps between lines: the
// bad-word list, the action table the dispatch uses, the depth of lines
// being processed inside one another, and the modes and pending replies the
// chat actions leave. Owned by the bot.
#pragma once

#include <memory>
#include <string>

#include "core/report.h"
#include "core/string_list.h"
#include "dialogue/chat_line.h"

namespace qv {

class TqvChatActionTable;
class TqvResponse;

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
  ~TqvChatState();
  TqvChatState(const TqvChatState&) = delete;
  TqvChatState& operator=(const TqvChatState&) = delete;

  // The words whose use sounds the bad-word alert, and the file they came from.
  TStringList BadWords;
  std::string BadWordsFile;
  bool BadWordsRead = false;
  // The table of chat actions (not owned); tests may put their own.
  const TqvChatActionTable* Actions = nullptr;
  // The bot's own place words as the last line got them, and what they were
  // made of: every line the bot hears carries them, and an idle bot's stay
  // the same. Generation 0: none kept.
  struct OwnPlaceWords {
    std::uint64_t Generation = 0;
    std::int32_t NS = 0, WE = 0, Altitude = 0, Yaw = 0;
    TqvChatPerson Words;
  } OwnPlace;

  // The avatar-click handler also comments on clicks (the chat actions switch it).
  bool AvatarClickComments = false;
  // The give and take actions may change the world's rights.
  bool CaretakerMode = false;
  // The reply to the last trivia question load started from chat, and whether
  // the load's end is still to be answered; made by the first such load.
  std::unique_ptr<TqvResponse> TriviaLoadReply;
  bool TriviaLoadReplyPending = false;
  // What a heard line makes the processor report (the line, an answer or
  // the message cut): a chatter sends as many such lines as he likes. Last,
  // so the fields every line reads stay where they were.
  ReportLimiter HeardLineReports{5, 60 * 1000};
};

}  // namespace qv
