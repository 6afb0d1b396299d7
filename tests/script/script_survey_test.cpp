// Survey, cell, ground-height and terrain-dump words of scripts on a bot
// without a universe: what ends a run, the report of a survey that cannot
// start, the terrain tests' failures and the conditions of a dump.
#include <gmock/gmock.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "script_bot.h"
#include "world/bot_survey.h"
#include "world/query.h"
#include "world/rwx.h"
#include "world/rwx_collection.h"
#include "world/terrainer.h"

namespace qv {
namespace script_survey_test {
namespace {

using ::testing::ElementsAre;

// The bot has no universe, so QueryAt aims the survey but cannot start it. The failing line ends
// the slice, not the script.
TEST(ScriptSurveyTest, ASurveyThatCannotStartIsReportedAndTheSliceEnds) {
  qvtest::ScriptBot b;
  TqvRoBot& bot = b.Bot();
  bot.SetBotName("Guide");
  bot.SetLogFile(b.Folder().File("chat.txt"));
  bot.SetTecLogFile(b.Folder().File("tec.txt"));
  bot.SetFulLogFile(b.Folder().File("full.txt"));
  std::vector<std::string> shown;
  bot.SetOnBotMessage([&](int, const std::string&, int, const std::string& text, const std::string&, int category,
                          TDateTime) { shown.push_back(std::to_string(category) + ":" + text); });
  // Wait 3600 keeps the script from reaching End during the test, so its state can still be
  // inspected.
  b.Run({"Var %a", "QueryAt \"1.000n 2.000w\"", "%a = 1", "Wait 3600", "End"});
  b.Slice();
  EXPECT_EQ(b.Num("%a"), 0);
  EXPECT_THAT(shown, ElementsAre("14:Cannot query"));
  // The survey was aimed all the same.
  EXPECT_EQ(bot.Survey->QueryPoint.NS, 1000);
  // Coordinates are kept in thousandths with north and west positive: 1.000n gives NS 1000 and
  // 2.000w gives WE 2000.
  EXPECT_EQ(bot.Survey->QueryPoint.WE, 2000);
  EXPECT_EQ(bot.SurveyCollection().Title, "Object Survey");
  // The lines are read back from the files below, so whatever the logs still buffer has to be
  // written out first.
  ASSERT_TRUE(bot.FlushLog());
  ASSERT_TRUE(bot.FlushTecLog());
  ASSERT_TRUE(bot.FlushFulLog());
  for (const char* log : {"chat.txt", "tec.txt", "full.txt"})
    EXPECT_NE(b.Folder().Read(log).find("10:00:00 .ActionScript: \tCannot query\r\n"), std::string::npos) << log;
  // The next slice resumes behind the QueryAt line instead of retrying it, so the assignment now
  // runs.
  b.Slice();
  EXPECT_EQ(b.Num("%a"), 1);
}

TEST(ScriptSurveyTest, APlaceThatDoesNotResolveEndsEveryRun) {
  qvtest::ScriptBot b;
  // $e is declared but never given a value, so neither query command has a place to aim at. One
  // fails in the main body, the other in the event run.
  b.Run({"OnChatEvent Heard", "Var %a, %b, %c, $e", "QueryAt $e", "%a = 1", "Wait 3600", "End", "Event Heard",
         "Query3x3At $e", "%b = 1", "EndEvent"});
  b.Slice();
  EXPECT_EQ(b.Num("%a"), 0);
  // The event run stops at Query3x3At, before %b is set, and must not disturb the position where
  // the main body paused.
  b.Raise(kEventOnChat);
  EXPECT_EQ(b.Num("%b"), 0);
  b.Slice();  // the main body goes on after the line
  EXPECT_EQ(b.Num("%a"), 1);

  // A cell scan outside a world ends an event run too.
  b.Run({"OnChatEvent Heard", "Var %b", "Wait 3600", "End", "Event Heard", "GetCellAt \"1n 1w\"", "%b = 1",
         "EndEvent"});
  b.Slice();
  b.Raise(kEventOnChat);
  EXPECT_EQ(b.Num("%b"), 0);
}

TEST(ScriptSurveyTest, TerrainTestsNeedABuildAbove38AndAnExistingNumberVariable) {
  qvtest::ScriptBot b;
  TqvRoBot& bot = b.Bot();
  bot.SetLoggedIn(true);
  bot.SetInWorld(true);
  // -1 counts as on: in the pass with build 39, IfHasTerrain succeeds on it.
  bot.WorldAttributes.SetValue("EnableTerrain", "-1");
  for (int build : {38, 39}) {
    bot.WorldAttributes.SetValue("BuildNumber", std::to_string(build));
    // %missing and $nothing are not declared. The first failure must lead to the Else line; the
    // second must leave %height at 7, neither filled with a height nor set to 2 by the command on
    // its own line.
    b.Run({"Var %t, %e, %height=7, @p", "IfHasTerrain %t = 1", "IfGetTerAlt %missing @p %height = 1",
           "Else %e = 1", "IfGetTerAvAlt %height $nothing %height = 2", "Wait 3600", "End"});
    b.Slice();
    EXPECT_EQ(b.Num("%t"), build == 39 ? 1 : 0) << build;
    EXPECT_EQ(b.Num("%e"), 1);
    EXPECT_EQ(b.Num("%height"), 7);
  }
  // Pages that are not cached: the height counts them 0 and the test fails.
  b.Run({"Var %height=7, %e, @p", "IfGetTerAlt %height @p %e = 1", "Else %e = 2", "Wait 3600", "End"});
  b.Slice();
  // The loop left the build at 39, so this run gets as far as the height lookup. Unlike the
  // refused tests above, it overwrites the 7 although the test fails.
  EXPECT_EQ(b.Num("%height"), 0);
  EXPECT_EQ(b.Num("%e"), 2);
}

TEST(ScriptSurveyTest, ADumpStartsOnlyInATerrainWorldOnAnAllowedPathWhenTheTerrainerIsFree) {
  qvtest::ScriptBot b;
  TqvRoBot& bot = b.Bot();
  b.Central().SetFileAccessRestricted(true);
  bot.SetLoggedIn(true);
  bot.SetInWorld(true);
  bot.WorldAttributes.SetValue("BuildNumber", "38");
  // The process id keeps the name apart from other test runs, so the later check that no such
  // folder exists is not upset by them.
  const std::string outside = b.Folder().File("../elsewhere-" + std::to_string(::getpid()) + "/x.txt");
  // The results start at 9 so that both answers, 0 for started and -1 for refused, show as
  // written. Wait 1 splits the script: %a is decided under build 38, the other three under build
  // 39.
  b.Run({"Var %a=9, %b=9, %c=9, %d=9, $f", "$f = \"" + outside + "\"", "ElevDump dumps/a.txt %a", "Wait 1",
         "ElevDump $f %b", "ElevDump dumps/c.txt %c", "ElevDump dumps/d.txt %d", "Wait 3600", "End"});
  b.Slice();
  EXPECT_EQ(b.Num("%a"), -1);  // below build 39
  EXPECT_FALSE(b.Folder().Exists("dumps"));
  bot.WorldAttributes.SetValue("BuildNumber", "39");
  // 1500 ms carries the clock past Wait 1.
  b.Clock().AdvanceMs(1500);
  b.Slice();
  EXPECT_EQ(b.Num("%b"), -1);
  EXPECT_FALSE(b.Folder().Exists("../elsewhere-" + std::to_string(::getpid())));
  EXPECT_EQ(b.Num("%c"), 0);
  // Started: its file is written beside the name until the dump is complete.
  EXPECT_FALSE(b.Folder().Exists("dumps/c.txt"));
  std::vector<std::string> names;
  ASSERT_TRUE(TqvFolderHandle::Open(b.Folder().File("dumps")).ReadNames(names, 100));
  ASSERT_EQ(names.size(), 1u);
  // Only the start of the name is compared, because the temporary name goes on after this prefix.
  EXPECT_EQ(names[0].rfind("c.txt.~qv", 0), 0u);
  EXPECT_EQ(b.Num("%d"), -1);  // busy with the first
  EXPECT_FALSE(b.Folder().Exists("dumps/d.txt"));
  EXPECT_TRUE(bot.Terrainer->IsBusy());
}

TEST(ScriptSurveyTest, QueryStopEmptiesTheSurveyAndQueryUseCacheTakesOnOrOff) {
  qvtest::ScriptBot b;
  TqvRoBot& bot = b.Bot();
  b.Run({"Var $w", "$w = off", "QueryUseCache $w", "Wait 3600", "End"});
  b.Slice();
  EXPECT_FALSE(bot.Survey->Query->UseCache);
  // The setting outlives a script, so the off from the run before still holds here, and an unknown
  // word must not turn it on.
  b.Run({"QueryUseCache maybe", "Wait 3600", "End"});
  b.Slice();
  EXPECT_FALSE(bot.Survey->Query->UseCache);
  b.Run({"QueryUseCache ON", "QueryStop", "Wait 3600", "End"});
  // Set by hand before the slice runs the commands, so that QueryStop has an automatic query to
  // switch off and an object to remove.
  bot.Survey->Query->SetAutoQuery(true);
  TqvRWX object;
  object.SetModel("tree.rwx");
  ASSERT_TRUE(bot.SurveyCollection().AddCopy(&object));
  b.Slice();
  EXPECT_TRUE(bot.Survey->Query->UseCache);
  EXPECT_FALSE(bot.Survey->Query->GetAutoQuery());
  EXPECT_FALSE(bot.Survey->Query->IsStarted());
  EXPECT_EQ(bot.SurveyCollection().Count(), 0);
}

TEST(ScriptSurveyTest, GetFilenameReadsTheEventsFile) {
  qvtest::ScriptBot b;
  b.Run({"OnElevDumpCompleteEvent Done", "Var $f, %number=3", "Wait 3600", "End", "Event Done", "GetFilename $f",
         "GetFilename %number", "EndEvent"});
  b.Slice();
  // No dump runs here; the file name is set directly, before the event that reads it. It starts
  // with $ like a text variable and holds a backslash, yet must come back unchanged.
  b.Script().EventFileName = "$:usbd\\t.txt";
  b.Raise(kEventOnElevDumpComplete);
  EXPECT_EQ(b.Text("$f"), "$:usbd\\t.txt");
  // A number variable is no target for the name and keeps its 3.
  EXPECT_EQ(b.Num("%number"), 3);
}

}  // namespace
}  // namespace script_survey_test
}  // namespace qv
