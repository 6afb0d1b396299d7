// What the bot owns of the periphery: its waypoint graph reports through the
// central's trace, its avatar definitions through its technical messages.
#include <gtest/gtest.h>

#include <functional>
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
#include "world/mason.h"
#include "world/terrainer.h"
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

// A bot named after a common word: only its own lines that open with its name
// name it; a part's or a service's text that starts with the same word does not.
TEST_F(RobotPeripheryTest, OnlyTheBotsOwnLinesNameIt) {
  bot_.BotName = "build";
  using Source = TqvRoBot::TextSource;
  struct Case {
    std::function<void(const std::string&)> say;
    std::string text;
    std::string journal;
  } cases[] = {
      {bot_.Mason->OnNote, "build queue full (100 waiting)", "Bot build: build queue full (100 waiting)"},
      {bot_.Terrainer->OnFailure, "build area refused", "Bot build: build area refused"},
      {[&](const std::string& t) { bot_.Report(Severity::Warning, t, Source::Part); }, "build: mail refused",
       "Bot build: build: mail refused"},
      {[&](const std::string& t) { bot_.NoteTrouble(t); }, "build says too much at once",
       "Bot build says too much at once"},
      {[&](const std::string& t) { bot_.Report(Severity::Warning, t); }, "build: 100 people present",
       "Bot build: 100 people present"},
      {[&](const std::string& t) { bot_.Report(Severity::Warning, t); }, "build:er", "Bot build: build:er"},
  };
  std::vector<std::string> journal;
  qvtest::JournalSinkGuard previous([&](Severity, const std::string& t) { journal.push_back(t); });
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    c.say(c.text);
    expected.push_back(c.journal);
  }
  previous.Restore();
  EXPECT_EQ(journal, expected);
  // The technical side keeps each text as given.
  ASSERT_EQ(messages_.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(messages_[i], cases[i].text);
}

}  // namespace
}  // namespace robot_periphery_test
}  // namespace qv
