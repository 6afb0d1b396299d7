// Building end to end: a crew in one world of the simulated universe, the
// build queue at its rate, the world's answers, the build job's end and its
// report in the outbox, all on the manual clock.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/clock.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "world/mason.h"
#include "world/rwx_collection.h"

namespace qv {
namespace build_test {
namespace {

using ::testing::ElementsAre;

// Both bots in Park, whose caretaker is the crew's owner.
const char* kCrewSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nBuildRate=10\r\n"
    "[Bot2]\r\nBotName=Host\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n";

// The index shows in both the position and the model name: Wall(3) stands at NS 3000 with model
// wall103.rwx. A test can thus tell from the model alone which add it sees, and in what order.
std::unique_ptr<TqvRWX> Wall(int i) {
  auto object = std::make_unique<TqvRWX>();
  object->SetNS(1000 * i);
  object->SetWE(-500);
  object->SetModel("wall" + std::to_string(100 + i) + ".rwx");
  return object;
}

// The module is made in the constructor but not started, so a test decides when the clock begins
// to matter by calling StartCrew.
class BuildTest : public qvtest::CrewTest {
 protected:
  BuildTest() {
    AddDemoUniverse({1001});
    MakeModule(kCrewSettings);
  }

  // Must run before guide_ or host_ is used. It returns void because the ASSERT macros need that;
  // a failure here ends this method, not the calling test.
  void StartCrew() {
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    host_ = Module().Bot(1);
    // Visible, and the entry's settling apply done: building runs from now on.
    ASSERT_GE(RunUntil([&] { return guide_->CanRunBuildStep() && host_->CanRunBuildStep(); }, 30), 0);
  }

  // Counts over the whole record of the driver, so the figure keeps growing during a test. To
  // learn what one round sent, take the difference of two readings.
  size_t AddsBy(int instance) const {
    size_t n = 0;
    for (const sim::CallRecord& c : driver_.Calls("aw_object_add")) n += c.instance == instance ? 1 : 0;
    return n;
  }

  // The outbox's reply files of the first bot, oldest first, as their text.
  std::vector<std::string> GuideReplies() const {
    // Directory iteration has no defined order, hence the sort by name. The prefix 01_ keeps the
    // first bot's files and leaves out those of the second.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.File("Bot2DB")))
      if (e.path().filename().string().rfind("01_", 0) == 0) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> texts;
    for (const std::string& name : names) texts.push_back(dir_.Read("Bot2DB/" + name));
    return texts;
  }

  // Both stay null until StartCrew has started the module.
  TqvRoBot* guide_ = nullptr;
  TqvRoBot* host_ = nullptr;
};

TEST_F(BuildTest, TwentyFiveAddsLeaveTenTenAndFiveAndTheWorldAndTheOtherBotSeeThem) {
  StartCrew();
  const int guide = guide_->SdkInstance;
  // The adds are queued before a round runs, so the spread over the rounds comes from BuildRate=10
  // and not from the time of queueing.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(guide_->Mason->QueueAdd(*Wall(i)));
  std::vector<size_t> perTick;
  for (int round = 0; round < 4; ++round) {
    size_t before = AddsBy(guide);
    Round();
    perTick.push_back(AddsBy(guide) - before);
  }
  // 25 adds at 10 a round give 10, 10 and 5; the 0 of the fourth round shows that nothing is sent
  // twice.
  EXPECT_THAT(perTick, ElementsAre(10, 10, 5, 0));
  std::vector<std::string> sent;
  // The calls of both bots are gathered here. As the guide alone made 25, a size of 25 also proves
  // that the host sent none.
  for (const sim::CallRecord& c : driver_.Calls("aw_object_add")) sent.push_back(c.attrs.at(AW_OBJECT_MODEL).s);
  ASSERT_EQ(sent.size(), 25u);
  EXPECT_EQ(sent.front(), "wall100.rwx");
  EXPECT_EQ(sent.back(), "wall124.rwx") << "in queue order";

  // Sending is not success: the counters below depend on the world's answers, which need further
  // rounds to arrive.
  RunFor(2);
  EXPECT_EQ(guide_->Mason->CountAddSuccess(), 25);
  EXPECT_EQ(guide_->Mason->CountAddUnconfirmed(), 0);
  std::vector<sim::SimObject> objects = driver_.Objects("Demo", "Park");
  ASSERT_EQ(objects.size(), 25u);
  EXPECT_EQ(objects[0].owner, 1001);
  EXPECT_EQ(objects[0].session, guide_->SessionNumber);

  // The other bot in the world hears every new object.
  size_t heard = 0;
  // The callback flag is tested along with the number, so that a callback delivery cannot be
  // counted as an event.
  for (const sim::DeliveryRecord& d : driver_.Deliveries())
    heard += d.instance == host_->SdkInstance && !d.callback && d.number == AW_EVENT_OBJECT_ADD ? 1 : 0;
  EXPECT_EQ(heard, 25u);

  // A refusal of the world lands in the failure list with its reason.
  driver_.RefuseNextObject(AW_RC_NO_BUILD_RIGHTS, guide);
  guide_->Mason->QueueAdd(*Wall(30));
  RunFor(2);
  ASSERT_EQ(guide_->Mason->CountAddFailed(), 1);
  const auto* failed = dynamic_cast<const TqvRWX*>(guide_->Mason->List(mlAddFailed).Objects(0));
  EXPECT_EQ(failed->GetResultCode(), AW_RC_NO_BUILD_RIGHTS);
  EXPECT_EQ(driver_.Objects("Demo", "Park").size(), 25u);
}

TEST_F(BuildTest, ABuildJobEndsOnceEveryAddIsConfirmedAndTheOutboxSaysSo) {
  StartCrew();
  // Wall returns a temporary that is gone at the end of the statement, so the collection has to be
  // given a copy.
  for (int i = 0; i < 25; ++i) guide_->ProjectCollection().AddCopy(Wall(i).get());
  guide_->SetBuildRequester("DB_Alice");
  ASSERT_TRUE(guide_->StartBuild(0, 0, false));
  guide_->SetBuildRunning(true);
  double emptied = RunUntil([&] { return guide_->ProjectCollection().Count() == 0; }, 10);
  ASSERT_GE(emptied, 0);
  // With the first 10 sent at the start, the other two portions follow after about one and two
  // seconds.
  EXPECT_NEAR(emptied, 2.0, 0.6) << "fed 10, 10 and 5 a second apart";
  double confirmed = RunUntil([&] { return guide_->Mason->CountAddUnconfirmed() == 0; }, 10);
  double ended = RunUntil([&] { return !guide_->IsBuildRunning(); }, 20);
  ASSERT_GE(ended, 0);
  // The second wait starts where the first ended, so the sum is the time since the project
  // collection ran empty.
  EXPECT_LE(confirmed + ended, 1.1) << "the check after the confirmations ends it, long before the grace period";
  RunFor(1);  // the report reaches the outbox at the bot's next tick
  // The requester DB_Alice appears in the report as Alice. The first figure is the 25 confirmed
  // adds, the last the unconfirmed ones, as the next test shows with 24 and 1.
  EXPECT_THAT(GuideReplies(), ElementsAre("#1_Alice,EndBuild,25,0,0\r\n"));
  EXPECT_EQ(driver_.Objects("Demo", "Park").size(), 25u);
}

TEST_F(BuildTest, AnAddNeverConfirmedEndsTheBuildTenSecondsAfterTheFeed) {
  StartCrew();
  for (int i = 0; i < 25; ++i) guide_->ProjectCollection().AddCopy(Wall(i).get());
  guide_->SetBuildRequester("DB_Alice");
  ASSERT_TRUE(guide_->StartBuild(0, 0, false));
  guide_->SetBuildRunning(true);
  // One result is lost on its way to the guide, so one add of the 25 stays unconfirmed and the
  // build cannot end by confirmation.
  driver_.DropNextCallback(AW_CALLBACK_OBJECT_RESULT, guide_->SdkInstance);
  ASSERT_GE(RunUntil([&] { return guide_->ProjectCollection().Count() == 0; }, 10), 0);
  double ended = RunUntil([&] { return !guide_->IsBuildRunning(); }, 30);
  EXPECT_NEAR(ended, 10.5, 1.1) << "the grace period runs from the first check after the feed";
  RunFor(1);
  EXPECT_THAT(GuideReplies(), ElementsAre("#1_Alice,EndBuild,24,0,1\r\n"));
}

TEST_F(BuildTest, ALostWorldFreezesTheScanAndItsLineRunsAgainAfterTheReentry) {
  StartCrew();
  guide_->SetTaskLine("DB_Alice,Scan,");
  guide_->SetScanRequester("DB_Alice");
  guide_->SetScanning(true);
  std::vector<std::string> replayed;
  // The hook notes the first line of DBList when that step is reported with a non-empty list,
  // which proves that the kept line was really run again.
  guide_->OnStepForTest = [&](const std::string& step) {
    if (step == "DoDBScript(DBList)" && !guide_->DBList.Empty()) replayed.push_back(guide_->DBList[0]);
  };
  driver_.Disconnect(guide_->SdkInstance, AW_RC_CONNECTION_LOST);
  ASSERT_GE(RunUntil([&] { return !guide_->IsInWorld(); }, 5), 0);
  EXPECT_FALSE(guide_->IsScanning());
  EXPECT_EQ(guide_->GetTaskLine(), "DB_Alice,Scan,") << "kept for the re-entry";
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
  // The line runs again: the scan starts afresh and this time completes.
  ASSERT_GE(RunUntil([&] { return !guide_->IsScanning() && guide_->GetTaskLine().empty(); }, 30), 0);
  RunFor(1);
  EXPECT_THAT(replayed, ElementsAre("DB_Alice,Scan,"));
  EXPECT_THAT(GuideReplies(), ElementsAre("#1_Alice,FrozenScan\r\n", "#1_Alice,BeginScan\r\n",
                                          "#1_Alice,EndScan," + guide_->GetSurveyDir() + "/1_Park\r\n"));
}

}  // namespace
}  // namespace build_test
}  // namespace qv
