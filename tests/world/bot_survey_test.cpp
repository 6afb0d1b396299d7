// The bot's survey starts and its object-result handler: the query mode by
// the world's build, starts outside a world, the script's object-result event
// for known and unknown answers, and the build answer by its reply mode.
#include "world/bot_survey.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/delayed_answer.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/reason_texts.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "world/mason.h"
#include "world/query.h"

namespace qv {
namespace bot_survey_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Two bots share one reason table and one central, so an answer of Guide can reach Host. Both bots
// hold pointers to reasons_ and central_, which must therefore stay declared before them.
class BotSurveyTest : public ::testing::Test {
 protected:
  BotSurveyTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(8, 512) {
    guide_.BotName = "Guide";
    host_.BotName = "Host";
    guide_.SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string& speaker,
                                  int category, TDateTime) {
      // A message of category 4 spoken by Guide is kept as "4:Guide:Success".
      messages_.push_back(std::to_string(category) + ":" + speaker + ":" + text);
    });
  }
  // messages_ is declared last and so destroyed before guide_; without the handler, a bot's
  // teardown cannot push into a dead vector.
  ~BotSurveyTest() override { guide_.SetOnBotMessage(nullptr); }

  // Sets the in-world state by hand, with no login; the build number is stored as text, as a world
  // attribute.
  void EnterWorld(int build) {
    guide_.SetLoggedIn(true);
    guide_.SetInWorld(true);
    guide_.CurrentWorld = "Park";
    guide_.WorldAttributes.SetValue("BuildNumber", std::to_string(build));
  }

  ManualClock clock_;
  ScopedClock scope_;
  TMededeling reasons_;
  TqvBotCentral central_;
  TqvRoBot guide_{0, &reasons_, &central_, nullptr};
  TqvRoBot host_{1, &reasons_, &central_, nullptr};
  std::vector<std::string> messages_;
};

TEST_F(BotSurveyTest, TheQueryModeFollowsTheWorldsBuildAndTheThreeByThreeFlag) {
  struct Case {
    int build;
    bool threeByThree;
    int mode;
  };
  // Build 32 gives mode 0 and 33 gives mode 1, so the limit lies between them; the flag brings
  // even build 80 back to mode 0.
  for (const Case& c : {Case{32, false, 0}, Case{33, false, 1}, Case{80, true, 0}}) {
    EnterWorld(c.build);
    ASSERT_TRUE(guide_.StartDirectQuery(1000, 2000, c.threeByThree)) << c.build;
    EXPECT_TRUE(guide_.ScriptQueryWait);
    EXPECT_EQ(guide_.Survey->Query->GetQueryMode(), c.mode) << c.build << " " << c.threeByThree;
    EXPECT_EQ(guide_.Survey->Query->GetWorld(), "Park");
  }
}

TEST_F(BotSurveyTest, OutsideAWorldNothingStartsAndTheFlagIsCleared) {
  EnterWorld(80);
  // This start succeeds first, so a false ScriptQueryWait below shows that the refused start
  // cleared it.
  ASSERT_TRUE(guide_.StartDirectQuery(0, 0, true));
  guide_.SetInWorld(false);
  EXPECT_FALSE(guide_.StartDirectQuery(0, 0, true));
  EXPECT_FALSE(guide_.ScriptQueryWait);
  // Starting from 7 shows that the refused backup itself writes the 0.
  std::int64_t zones = 7;
  EXPECT_FALSE(guide_.StartProjectBackup(0, 1, 0, 1, &guide_.ProjectCollection(), zones));
  EXPECT_EQ(zones, 0);
  // An unknown kind starts nothing.
  EnterWorld(80);
  // The bot is in a world again, so only the unknown kind can cause the refusal.
  EXPECT_FALSE(guide_.StartSurveyQuery(0, 0, true, "querydirect", nullptr));
}

TEST_F(BotSurveyTest, EveryObjectAnswerOfTheOwnInstanceReachesTheScriptFoundOrNot) {
  guide_.SdkInstance = 3;
  // Result 310 comes from instance 3, the bot's own. The object is not known here, so the script
  // gets "NA" and an object with an empty model rather than null.
  guide_.OnObjectResult(310, 3, 77, 5);
  EXPECT_EQ(guide_.ActionScript->EventType, kEventOnObjectResult);
  EXPECT_FALSE(guide_.ActionScript->EventFound);
  EXPECT_EQ(guide_.ActionScript->ActionCodeText, "NA");
  EXPECT_EQ(guide_.ActionScript->EventResult, 310);
  ASSERT_NE(guide_.ActionScript->SecondEventObject, nullptr);
  EXPECT_EQ(guide_.ActionScript->SecondEventObject->GetModel(), "");

  // Another instance's answer touches nothing but the session.
  guide_.ActionScript->EventType = 0;
  // Instance 4 is not the bot's 3, so the event type reset above must stay 0.
  guide_.OnObjectResult(0, 4, 77, 5);
  EXPECT_EQ(guide_.ActionScript->EventType, 0);
}

TEST_F(BotSurveyTest, TheBuildAnswerGoesTheWayItsRequestCameAndOnlyOnce) {
  guide_.SdkInstance = 3;
  struct Case {
    int mode;
    int rc;
    std::string message;   // message event
    std::string report;    // the bot's report list
    std::string hostLine;  // the other bot's command list
  };
  // Modes 0 and -1 answer as a message, -4 in Guide's report list and -3 in the command list of
  // the bot named Host. A nonzero rc adds its number and reason text after the "Failed: " prefix.
  const Case cases[] = {
      {0, 0, "4:Guide:Success", "", ""},
      {-1, 310, "4:Guide:Failed: 310 No build rights", "", ""},
      {-4, 0, "", "#1,Answer,Success", ""},
      {-3, 301, "", "", "BOT_Guide,Answer,Failed: 301 No such object"},
      {-5, 0, "", "", ""},  // no client link
  };
  for (const Case& c : cases) {
    messages_.clear();
    // Both lists are read at index 0 below, so a line left from an earlier case would be taken for
    // this one's answer.
    guide_.ReportList.Clear();
    host_.DBList.Clear();
    guide_.BuildAnswer->Set("", "Failed: ", c.mode, 0, "Host");
    // The handler clears this flag when it answers, so each case has to set it again.
    guide_.Survey->BuildAnswerPending = true;
    guide_.OnObjectResult(c.rc, 3, 1, 5);
    EXPECT_FALSE(guide_.Survey->BuildAnswerPending);
    std::vector<std::string> answers;
    // Only entries that start with "4:" count as answers; messages of other categories are left
    // out of the comparison.
    for (const std::string& m : messages_)
      if (m.rfind("4:", 0) == 0) answers.push_back(m);
    EXPECT_EQ(answers, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
        << c.mode;
    EXPECT_EQ(guide_.ReportList.Count() > 0 ? guide_.ReportList[0] : "", c.report) << c.mode;
    EXPECT_EQ(host_.DBList.Count() > 0 ? host_.DBList[0] : "", c.hostLine) << c.mode;
  }
  // Nothing pending and no announcing: no answer at all.
  messages_.clear();
  // The last case left the flag cleared, so this second result finds no request to answer.
  guide_.OnObjectResult(0, 3, 1, 5);
  EXPECT_THAT(messages_, IsEmpty());
}

}  // namespace
}  // namespace bot_survey_test
}  // namespace qv
