// The bot's tick driver: its guard, its steps and its small countdowns.
#include <gtest/gtest.h>

#include <stdexcept>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "people/owner_register.h"

namespace qv {
namespace {

class RobotTickTest : public ::testing::Test {
 protected:
  RobotTickTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(7, 512) {
    for (TqvRoBot* bot : {&guide_, &host_}) {
      bot->SetOnBotMessage([this](int n, const std::string&, int, const std::string& text, const std::string&,
                                  int category, TDateTime) {
        messages_.push_back(std::to_string(n) + ":" + std::to_string(category) + ":" + text);
      });
    }
  }

  void TickBoth() {
    guide_.Tick();
    host_.Tick();
    clock_.AdvanceMs(512);
  }

  ManualClock clock_;
  ScopedClock scope_;
  TqvBotCentral central_;
  TqvRoBot guide_{0, nullptr, &central_, nullptr};
  TqvRoBot host_{1, nullptr, &central_, nullptr};
  std::vector<std::string> messages_;
};

TEST_F(RobotTickTest, AFailingStepEndsThatTickOnlyAndIsReported) {
  std::vector<std::string> steps;
  bool fail = true;
  guide_.OnStepForTest = [&](const std::string& step) {
    steps.push_back(step);
    if (fail && step == "Say......") throw std::runtime_error("queue broke");
  };
  TickBoth();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), "Say......");  // the steps after it did not run
  EXPECT_EQ(messages_, std::vector<std::string>{"0:19:ERROR in Say......: Exception - queue broke"});
  fail = false;
  steps.clear();
  TickBoth();
  EXPECT_EQ(steps.front(), "Facilities.DBCom.GetBotCmd(BotNumber, DBList)");
  EXPECT_EQ(steps.back(), "citizen attributes...");
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(RobotTickTest, AutoLoginNeedsAnOwnerCitizen) {
  guide_.AutoLogin = true;
  host_.AutoLogin = true;
  host_.Owners->SetOwner(1001, "pw", "Owner", "");
  TickBoth();
  EXPECT_FALSE(guide_.ApplyRequest);
  EXPECT_TRUE(host_.ApplyRequest);
  EXPECT_EQ(host_.TargetState->GetLevel(), 2);  // level 4 without a world name reads as 2
}

TEST_F(RobotTickTest, MessagesFromUnknownSendersAreDropped) {
  guide_.FromBotMsgList.Add("Nobody,hello");
  guide_.FromBotMsgList.Add("Host,hi there");
  TickBoth();
  EXPECT_TRUE(guide_.FromBotMsgList.Empty());
}

TEST_F(RobotTickTest, CacheLimitsAreWholeMebibytesAndNeverNegative) {
  struct Row { std::int64_t in; std::int32_t out; };
  for (const Row& r : {Row{0, 1048576}, Row{1572864, 2097152}, Row{2621440, 2097152},  // 2.5 MiB: halves to even
                       Row{2147483647, 2047 * 1048576}, Row{-5, 1048576}}) {
    guide_.SetMaxCache(r.in);
    EXPECT_EQ(guide_.MaxCache, r.out) << r.in;
  }
}

}  // namespace
}  // namespace qv
