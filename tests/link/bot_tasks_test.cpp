// The remote-build job state: the scan flag's report, the job checks with
// their grace period, the script's project jobs, and the job reset.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "link/bot_tasks.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "script/script_blocks.h"
#include "script/script_host.h"
#include "world/mason.h"
#include "world/rwx_collection.h"

namespace qv {
namespace bot_tasks_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One bot's world jobs are switched on by hand and driven by calls to CheckWorldJobsDone, each
// standing for a tick. Once a job is no longer fed, a check arms a deadline; a later check ends
// the job if nothing is unconfirmed, or else when the ten seconds are over. A job ordered through
// "DB_" then writes a report line, while a script's job raises event 9000 instead. The manual
// clock moves the deadline, and a simulated world that never answers keeps requests unconfirmed.
constexpr double kSecond = 1.0 / 86400.0;

class BotTasksTest : public ::testing::Test {
 protected:
  BotTasksTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(8, 512) {
    bot_.BotName = "Guide";
    // In a world and visible, as the build-and-destroy step requires.
    bot_.SetLoggedIn(true);
    bot_.SetInWorld(true);
    bot_.SetVisible(true);
    // CheckWorldJobsDone does nothing while this flag is up, so every test that expects a job to
    // end needs it down.
    bot_.ApplyRequest = false;
  }

  // Runs after each test, so a call that breaks the SDK's rules fails the test even when its own
  // expectations hold.
  void TearDown() override {
    for (const std::string& v : driver_.Violations()) ADD_FAILURE() << "SDK violation: " << v;
  }

  // A world the bot's builder sends to. The object-result callback is not
  // installed, so no answer ever comes: every request stays unconfirmed.
  void ConnectBuilder() {
    driver_.AddUniverse("Home", "home.example", 6670);
    driver_.AddCitizen("Home", 5, "Ann", "pw");
    driver_.AddWorld("Home", "Park", {5});
    ASSERT_EQ(aw_init(41), 0);
    int instance = 0;
    ASSERT_EQ(aw_create("home.example", 6670, &instance), 0);
    // The login reads these attributes, so they have to be set before aw_login. Owner 5 and its
    // password match the citizen added above.
    aw_int_set(AW_LOGIN_OWNER, 5);
    aw_string_set(AW_LOGIN_PRIVILEGE_PASSWORD, "pw");
    aw_string_set(AW_LOGIN_APPLICATION, "test");
    aw_string_set(AW_LOGIN_NAME, "Guide");
    ASSERT_EQ(aw_login(), 0);
    aw_bool_set(AW_ENTER_GLOBAL, 0);
    ASSERT_EQ(aw_enter("Park"), 0);
    // The builder has to use the connection made here, and the same citizen number 5 that owns the
    // objects placed by SendUnanswered.
    bot_.Mason->Instance = instance;
    bot_.Mason->Citizen = 5;
  }

  // Requests the world never answers: deletes (or adds) sent and left unconfirmed.
  void SendUnanswered(int count, bool deletes) {
    // Numbers run from 100. A delete needs an object that is really in the world, so one is placed
    // under the same number first; an add needs none.
    for (int i = 0; i < count; ++i) {
      sim::SimObject placed;
      placed.number = 100 + i;
      placed.owner = 5;
      if (deletes) {
        ASSERT_EQ(driver_.PlaceObject("Home", "Park", placed), 100 + i);
      }
      TqvRWX object;
      object.SetModel("m.rwx");
      object.SetNumber(100 + i);
      if (deletes)
        bot_.Mason->QueueDelete(object);
      else
        bot_.Mason->QueueAdd(object);
    }
    // Queueing alone sends nothing. This one tick sends the requests, which then count as
    // unconfirmed.
    bot_.Mason->Tick();
  }

  // The script's project-complete handler, recorded with the value it saw.
  void BindProjectComplete() {
    // RunLines is replaced, so no script is run: each call is noted as the event's id and the
    // result the script would see, such as "9000 0".
    TqvEventHandler* handler = bot_.ActionScript->EventHandlerById(9000);
    handler->Bind("Done", 0, 0);
    bot_.ActionScript->RunLines = [this](const TqvScriptRun& run) {
      runs_.push_back(std::to_string(run.EventId) + " " + std::to_string(bot_.ActionScript->EventResult));
    };
  }

  // Whole milliseconds only: 9.9 seconds become 9900.
  void Advance(double seconds) { clock_.AdvanceMs(static_cast<std::int64_t>(seconds * 1000)); }

  ManualClock clock_;
  ScopedClock scope_;
  sim::Driver driver_;
  TqvBotCentral central_;
  TqvRoBot bot_{0, nullptr, &central_, nullptr};
  std::vector<std::string> runs_;
};

// A report needs all three: the flag going from on to off, a task line still set, and a requester
// that starts with "DB_". The prefix is cut off, so "DB_Alice" is reported as "#1_Alice". Each row
// but the first takes one of these away.
TEST_F(BotTasksTest, StoppingARegisteredScanReportsItFrozenToTheDatabaseOnly) {
  struct Row {
    bool scanning;
    std::string taskLine, requester;
    std::string report;
  };
  const Row rows[] = {
      {true, "DB_Alice,Scan,", "DB_Alice", "#1_Alice,FrozenScan"},
      {true, "BOT_Host,Scan,", "BOT_Host", ""},
      {true, "", "DB_Alice", ""},  // the scan ended normally: its line was emptied first
      {false, "DB_Alice,Scan,", "DB_Alice", ""},
  };
  for (const Row& row : rows) {
    bot_.ReportList.Clear();
    // The flag is set before the task line and requester, so only the later SetScanning(false) can
    // see this row's values.
    bot_.SetScanning(row.scanning);
    bot_.SetTaskLine(row.taskLine);
    bot_.SetScanRequester(row.requester);
    bot_.SetScanning(false);
    EXPECT_FALSE(bot_.IsScanning());
    EXPECT_EQ(bot_.ReportList.Count() == 0 ? std::string() : bot_.ReportList[0], row.report) << row.taskLine;
  }
}

// Even with nothing to wait for, a job takes two checks: the first only arms the deadline.
TEST_F(BotTasksTest, ABuildEndsAtTheCheckAfterTheDeadlineIsArmed) {
  bot_.SetBuildRequester("DB_Alice");
  bot_.SetBuildRunning(true);
  bot_.CheckWorldJobsDone();
  EXPECT_GT(bot_.GetBuildDeadline(), 0) << "the first check arms the deadline";
  EXPECT_TRUE(bot_.IsBuildRunning());
  bot_.CheckWorldJobsDone();
  EXPECT_FALSE(bot_.IsBuildRunning()) << "nothing unconfirmed: the next check ends it";
  EXPECT_THAT(bot_.ReportList.Text(), "#1_Alice,EndBuild,0,0,0\r\n");
}

// Objects left in the project mean that more may still be sent, so the deadline is not even armed,
// however many checks run.
TEST_F(BotTasksTest, AJobWaitsWhileTheProjectStillFeedsTheBuilder) {
  TqvRWX object;
  bot_.ProjectCollection().AddCopy(&object);
  bot_.SetBuildRunning(true);
  for (int i = 0; i < 3; ++i) bot_.CheckWorldJobsDone();
  EXPECT_EQ(bot_.GetBuildDeadline(), 0);
  EXPECT_TRUE(bot_.IsBuildRunning());
}

// Armed at T, the deadline is T + 10 s. The check at 9.9 s finds it still ahead and three deletes
// open, so the job goes on; the one at 10.1 s ends it. The last number of the report, 3, is the
// deletes never confirmed.
TEST_F(BotTasksTest, UnconfirmedDeletesEndTheDestroyTenSecondsLater) {
  ConnectBuilder();
  SendUnanswered(3, true);
  ASSERT_EQ(bot_.Mason->CountDeleteUnconfirmed(), 3);
  bot_.SetDestroyRequester("DB_Alice");
  bot_.SetDestroyRunning(true);
  bot_.CheckWorldJobsDone();
  const TDateTime armed = VrtNow();
  Advance(9.9);
  bot_.CheckWorldJobsDone();
  EXPECT_TRUE(bot_.IsDestroyRunning());
  Advance(0.2);
  bot_.CheckWorldJobsDone();
  EXPECT_FALSE(bot_.IsDestroyRunning());
  // TDateTime counts in days, so dividing by kSecond, a 86400th of a day, gives seconds.
  EXPECT_NEAR((VrtNow() - armed) / kSecond, 10.1, 0.01);
  EXPECT_EQ(bot_.ReportList.Text(), "#1_Alice,EndDestroy,0,0,3\r\n");
}

// Only the "DB_" prefix leads to a report; a bot, a link client or a bare name gets none, but the
// job still ends. Switching the trash on clears the old deadline, so each round needs its own two
// checks.
TEST_F(BotTasksTest, JobsOrderedByOtherBotsOrLinkClientsEndWithoutAReport) {
  for (const char* requester : {"BOT_Host", "CL_Remote", "Alice"}) {
    bot_.SetTrashRequester(requester);
    bot_.SetTrashRunning(true);
    bot_.CheckWorldJobsDone();
    bot_.CheckWorldJobsDone();
    EXPECT_FALSE(bot_.IsTrashRunning()) << requester;
  }
  EXPECT_THAT(bot_.ReportList.Text(), IsEmpty());
}

// Ending the trash must leave the shared deadline armed. Were it cleared, the destroy would need a
// fourth check to arm it again. Each report still goes to the requester of its own job.
TEST_F(BotTasksTest, OneCheckATickTheTrashFirstAndBothShareOneDeadline) {
  bot_.SetTrashRequester("DB_A");
  bot_.SetDestroyRequester("DB_B");
  bot_.SetTrashRunning(true);
  bot_.SetDestroyRunning(true);
  bot_.CheckWorldJobsDone();  // arms the shared deadline
  bot_.CheckWorldJobsDone();  // the trash ends
  EXPECT_FALSE(bot_.IsTrashRunning());
  EXPECT_TRUE(bot_.IsDestroyRunning());
  bot_.CheckWorldJobsDone();  // the deadline is still armed: the destroy ends at once
  EXPECT_FALSE(bot_.IsDestroyRunning());
  EXPECT_EQ(bot_.ReportList.Text(), "#1_A,EndTrash,0,0,0\r\n#1_B,EndDestroy,0,0,0\r\n");
}

TEST_F(BotTasksTest, NoCheckRunsOutsideTheBuildStepsConditions) {
  bot_.SetBuildRunning(true);
  // Each flag is raised alone, which shows that any one of them is enough to hold the checks back.
  for (auto block : {&TqvRoBot::ApplyRequest, &TqvRoBot::ExpelRequest, &TqvRoBot::DestroyRequest}) {
    bot_.*block = true;
    bot_.CheckWorldJobsDone();
    bot_.*block = false;
  }
  bot_.SetVisible(false);
  bot_.CheckWorldJobsDone();
  // The project is empty, so a single check that got through would have armed the deadline; 0
  // proves that none did.
  EXPECT_EQ(bot_.GetBuildDeadline(), 0);
}

// The build runs into its deadline with two adds unconfirmed, and the handler sees -1. The destroy
// sent nothing, ends at its second check and gives 0.
TEST_F(BotTasksTest, TheScriptHearsItsProjectJobsEnd) {
  ConnectBuilder();
  BindProjectComplete();
  SendUnanswered(2, false);
  bot_.SetScriptBuildRunning(true);
  bot_.CheckWorldJobsDone();
  Advance(11);
  bot_.CheckWorldJobsDone();
  EXPECT_FALSE(bot_.IsScriptBuildRunning());
  bot_.SetScriptDestroyRunning(true);
  bot_.CheckWorldJobsDone();
  bot_.CheckWorldJobsDone();
  EXPECT_FALSE(bot_.IsScriptDestroyRunning());
  EXPECT_THAT(runs_, ElementsAre("9000 -1", "9000 0"));
  EXPECT_TRUE(bot_.ReportList.Empty()) << "the script's jobs write no reports";
}

// A script's run whose feed stopped with objects left in the project (the
// bot left the world, or a destroy took only its own objects) still ends.
TEST_F(BotTasksTest, AScriptRunEndsOnceItsFeedIsOverWhateverTheProjectHolds) {
  BindProjectComplete();
  TqvRWX object;
  object.SetModel("left.rwx");
  bot_.ProjectCollection().AddCopy(&object);
  // For a script's job it is the builder's feed that counts, not what the project holds. While
  // StartBuild is in force the checks arm nothing; after StopBuild the usual two checks end the
  // job.
  ASSERT_TRUE(bot_.StartBuild(0, 0, false));
  bot_.SetScriptBuildRunning(true);
  for (int i = 0; i < 3; ++i) bot_.CheckWorldJobsDone();
  EXPECT_TRUE(bot_.IsScriptBuildRunning()) << "the builder still feeds from the project";
  bot_.StopBuild();
  bot_.CheckWorldJobsDone();
  bot_.CheckWorldJobsDone();
  EXPECT_FALSE(bot_.IsScriptBuildRunning());
  ASSERT_TRUE(bot_.StartDestroy(0, 5));
  bot_.SetScriptDestroyRunning(true);
  bot_.CheckWorldJobsDone();
  EXPECT_TRUE(bot_.IsScriptDestroyRunning());
  bot_.StopDestroy();
  bot_.CheckWorldJobsDone();
  bot_.CheckWorldJobsDone();
  EXPECT_FALSE(bot_.IsScriptDestroyRunning());
  EXPECT_THAT(runs_, ElementsAre("9000 0", "9000 0"));
  // Neither run took the object out, so both ended with the project still filled.
  EXPECT_EQ(bot_.ProjectCollection().Count(), 1);
}

// After the step back the old deadline lies an hour and ten seconds ahead. A check that finds it
// further off than the ten seconds of grace sets it again from the current time, so the job ends
// 10.5 s later and not after an hour.
TEST_F(BotTasksTest, ADeadlineAClockStepBackWouldDelayIsArmedAfresh) {
  ConnectBuilder();
  SendUnanswered(1, false);
  bot_.SetBuildRunning(true);
  bot_.CheckWorldJobsDone();
  clock_.SetUtc(clock_.UtcNow() - 1.0 / 24);  // an hour back
  bot_.CheckWorldJobsDone();
  EXPECT_NEAR((bot_.GetBuildDeadline() - VrtNow()) / kSecond, 10, 0.01);
  Advance(10.5);
  bot_.CheckWorldJobsDone();
  EXPECT_FALSE(bot_.IsBuildRunning());
}

// A deadline left from an earlier job would end a new one too soon, so the change from off to on
// clears it. Trash and destroy share the delete deadline; the build and the script's jobs each
// have their own.
TEST_F(BotTasksTest, SwitchingAJobOnClearsItsDeadline) {
  bot_.SetDeleteDeadline(5);
  bot_.SetTrashRunning(true);
  EXPECT_EQ(bot_.GetDeleteDeadline(), 0);
  bot_.SetDeleteDeadline(5);
  bot_.SetTrashRunning(true);  // already on: kept
  EXPECT_EQ(bot_.GetDeleteDeadline(), 5);
  bot_.SetDestroyRunning(true);
  EXPECT_EQ(bot_.GetDeleteDeadline(), 0);
  bot_.SetBuildDeadline(5);
  bot_.SetBuildRunning(true);
  EXPECT_EQ(bot_.GetBuildDeadline(), 0);
  bot_.SetScriptJobDeadline(5);
  bot_.SetScriptDestroyRunning(true);
  EXPECT_EQ(bot_.GetScriptJobDeadline(), 0);
  // Trash, destroy, build and script destroy are all on at this point, and none of them makes the
  // bot busy; a scan or a suspended world does.
  EXPECT_FALSE(bot_.IsBusy());
  bot_.SetScanning(true);
  EXPECT_TRUE(bot_.IsBusy());
  bot_.SetScanning(false);
  bot_.WorldSuspended = true;
  EXPECT_TRUE(bot_.IsBusy());
}

// The reset empties the survey and clears the build's flag, its requester and the task line. The
// notify setting, the project and the script's own job flag must survive it.
TEST_F(BotTasksTest, TheJobResetStopsTheBuilderAndClearsTheJobsButNotTheSettings) {
  TqvRWX object;
  bot_.ProjectCollection().AddCopy(&object);
  bot_.SurveyCollection().AddCopy(&object);
  ASSERT_TRUE(bot_.StartBuild(0, 0, false));
  bot_.SetNotifyOn(true);
  bot_.SetBuildRequester("DB_Alice");
  bot_.SetBuildRunning(true);
  bot_.SetScriptBuildRunning(true);
  bot_.SetTaskLine("DB_Alice,Scan,");
  bot_.ResetWorldJobs();
  EXPECT_FALSE(bot_.Mason->IsBusy());
  EXPECT_EQ(bot_.SurveyCollection().Count(), 0);
  EXPECT_EQ(bot_.ProjectCollection().Count(), 1) << "the project stays";
  EXPECT_FALSE(bot_.IsBuildRunning());
  EXPECT_EQ(bot_.GetBuildRequester(), "");
  EXPECT_EQ(bot_.GetTaskLine(), "");
  EXPECT_TRUE(bot_.IsNotifyOn());
  EXPECT_TRUE(bot_.IsScriptBuildRunning());

  // A reconnection keeps the interrupted line for the re-entry.
  bot_.SetTaskLine("DB_Alice,Trash,");
  // With this flag up the task line is left alone; otherwise the reset would empty it, as it did
  // above.
  bot_.ResumeTaskAfterEntry = true;
  bot_.ResetWorldJobs();
  EXPECT_EQ(bot_.GetTaskLine(), "DB_Alice,Trash,");
}

// One setting drives two fields of the builder, so adds and deletes keep the same pace.
TEST_F(BotTasksTest, TheBuildRateSettingSetsBothRates) {
  bot_.SetBuildRate(3);
  EXPECT_EQ(bot_.Mason->BuildRate, 3);
  EXPECT_EQ(bot_.Mason->DeleteRate, 3);
  EXPECT_EQ(bot_.GetBuildRate(), 3);
}

}  // namespace
}  // namespace bot_tasks_test
}  // namespace qv
