// TqvDelayedAnswer: who asked for a result that arrives only later (a build
// confirmed after some ticks, a survey that completes when its query does),
// over which channel, and with which answer. One pending answer per object: a
// later request replaces an earlier one that was not answered yet.
#pragma once

#include <cstdint>
#include <string>

#include "core/string_list.h"

namespace qv {

class TqvDelayedAnswer : public TObject {
 public:
  void Set(const std::string& answerText, const std::string& failureText, std::int32_t replyMode,
           std::int32_t requesterSession, const std::string& requesterName);

  // The answer; for a survey a template in which "{p}" stands for the requester.
  std::string AnswerText;
  // The building commands keep "Failed: " here; the survey keeps nothing.
  std::string FailureText;
  // 1 whisper to the requester, 2 say aloud, -1..-5 the command line's own
  // negative chat type, 0 none of these.
  std::int32_t ReplyMode = 0;
  std::int32_t RequesterSession = 0;
  std::string RequesterName;
};

}  // namespace qv
