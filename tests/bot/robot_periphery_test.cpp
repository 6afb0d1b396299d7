// What the bot owns of the periphery: its waypoint graph reports through the
// central's trace, its avatar definitions through its technical messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/ini_mem.h"
#include "core/path_list.h"
#include "core/report.h"
#include "people/avatars_dat.h"
#include "support/journal_sink_guard.h"
#include "support/temp_dir.h"

namespace qv {
namespace robot_periphery_test {
namespace {

class RobotPeripheryTest : public ::testing::Test {
 protected:
  RobotPeripheryTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(6, 512) {
    central_.OnTrace = [this](const std::string& text) { traces_.push_back(text); };
    bot_.BotName = "Guide";
    bot_.SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&, int,
                                TDateTime) { messages_.push_back(text); });
  }

  ManualClock clock_;
  ScopedClock scope_;
  TqvBotCentral central_;
  TqvRoBot bot_{0, nullptr, &central_, nullptr};
  std::vector<std::string> traces_;
  std::vector<std::string> messages_;
};

TEST_F(RobotPeripheryTest, WaypointMessagesGoToTheCentralTrace) {
  ASSERT_TRUE(bot_.PathList->AddPointFromLine("gate=0n 0w 0a,ghost=walk"));
  EXPECT_FALSE(bot_.PathList->MakeMarks("gate", "ghost"));
  EXPECT_EQ(traces_, std::vector<std::string>{"PathFinder Guide: consolidate for child ghost of gate FAILED"});
}

TEST_F(RobotPeripheryTest, AvatarDefinitionsReportWhatTheyLeaveOut) {
  qvtest::TempDir dir;
  std::string file = dir.Write("avatars.dat", "avatar\ngeometry=x.rwx\nendavatar\navatar\nname=A\nendavatar\n");
  EXPECT_EQ(bot_.AvatarsDat->LoadFromFile(file), 1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], file + ": 1 avatar blocks without a name left out");
  EXPECT_EQ(bot_.IniMem->SectionCount(), 0);
}

// A part's trouble often names the bot already ("Guide says too much"): the
// journal line names it once, the technical log keeps the text as given.
TEST_F(RobotPeripheryTest, ATroubleLineNamesTheBotOnce) {
  struct Case {
    std::string text;
    std::string journal;
  } cases[] = {
      {"Guide says too much at once: later text dropped", "Bot Guide says too much at once: later text dropped"},
      {"Guide: Eve has too many chat lines waiting", "Bot Guide: Eve has too many chat lines waiting"},
      {"build queue full", "Bot Guide: build queue full"},
      {"Guidebook missing", "Bot Guide: Guidebook missing"},
      {"guide says hello", "Bot Guide: guide says hello"},
  };
  std::vector<std::string> journal;
  qvtest::JournalSinkGuard previous([&](Severity, const std::string& t) { journal.push_back(t); });
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    bot_.NoteTrouble(c.text);
    expected.push_back(c.journal);
  }
  previous.Restore();
  EXPECT_EQ(journal, expected);
  ASSERT_EQ(messages_.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(messages_[i], cases[i].text);
}

}  // namespace
}  // namespace robot_periphery_test
}  // namespace qv
