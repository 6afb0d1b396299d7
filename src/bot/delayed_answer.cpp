/*
 * Records a late answer together with its requester and reply channel.
 */
#include "bot/delayed_answer.h"

namespace qv {

// Overwrites all five fields, so an empty failureText also clears an earlier one.
void TqvDelayedAnswer::Set(const std::string& answerText, const std::string& failureText, std::int32_t replyMode,
                           std::int32_t requesterSession, const std::string& requesterName) {
  AnswerText = answerText;
  FailureText = failureText;
  ReplyMode = replyMode;
  RequesterSession = requesterSession;
  RequesterName = requesterName;
}

}  // namespace qv
