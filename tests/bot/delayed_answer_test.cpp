/*
 * Two calls of Set on one object stand for a second command arriving before the first was
 * answered. The second call has to replace the texts, the reply mode and the requester together,
 * so the tests read each field after it.
 */
#include "bot/delayed_answer.h"

#include <gtest/gtest.h>

namespace qv {
namespace delayed_answer_test {
namespace {

TEST(DelayedAnswerTest, ALaterCommandReplacesTheUnansweredOne) {
  TqvDelayedAnswer building;
  building.Set("Built for Alice", "Alice's failed: ", 1, 12, "Alice");
  building.Set("Success", "Failed: ", 2, 34, "Bob");
  EXPECT_EQ(building.AnswerText, "Success");
  EXPECT_EQ(building.FailureText, "Failed: ");
  EXPECT_EQ(building.ReplyMode, 2);
  EXPECT_EQ(building.RequesterSession, 34);
  EXPECT_EQ(building.RequesterName, "Bob");
}

TEST(DelayedAnswerTest, ASurveyWithoutAnAnswerChannelKeepsReplyModeZero) {
  TqvDelayedAnswer survey;
  survey.Set("{p}, the survey is done", "not done", 1, 5, "Alice");
  // Zeros and an empty text must overwrite too, not count as "leave as it was".
  survey.Set("{p}, the cells are counted", "", 0, 0, "[Helper]");
  EXPECT_EQ(survey.ReplyMode, 0);
  EXPECT_EQ(survey.AnswerText, "{p}, the cells are counted");
  EXPECT_EQ(survey.FailureText, "");
  EXPECT_EQ(survey.RequesterSession, 0);
  EXPECT_EQ(survey.RequesterName, "[Helper]");
}

}  // namespace
}  // namespace delayed_answer_test
}  // namespace qv
