// The survey end to end: a crew bot in a dense simulated world surveys it,
// caches it in sector files and re-queries only what changed on a second
// run; a scan walks its zones and reports its file; a trash hands the scanned
// objects to the builder; a caretaker empties the world; a lost answer does
// not stall the survey. All on the manual clock.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/delayed_answer.h"
#include "bot/robot.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "people/aw_person.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "script/script_values.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "world/bot_survey.h"
#include "world/mason.h"
#include "world/query.h"
#include "world/rwx_collection.h"
#include "world/sectors.h"

namespace qv {
namespace survey_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Citizen 1001, universe Demo and world Park here must match what the fixture registers in the
// simulator and where Place puts objects; otherwise the bot would log in or survey somewhere else.
const char* kCrewSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n";

// Fixture for a crew of one bot, Guide. A test first fills the world, then calls StartCrew, then
// starts a survey or scan; nothing moves on until RunFor or RunUntil plays rounds of the manual
// clock.
class SurveyTest : public qvtest::CrewTest {
 protected:
  SurveyTest() {
    AddDemoUniverse({1001});
    MakeModule(kCrewSettings);
  }
  // The crew outlives these members: its last lines must not reach them.
  ~SurveyTest() override {
    // Both handlers capture this and append to the vectors below, which are destroyed before the
    // base class and its module. guide_ is still null when the service never started, hence the
    // checks.
    if (guide_) guide_->SetOnBotMessage(nullptr);
    if (Module().BotCentral()) Module().BotCentral()->OnTrace = nullptr;
  }

  // 8 objects in each of the 5 x 5 sectors around sector (0, 0), one a cell.
  void PlaceDenseWorld() {
    // Sector centres lie 8000 apart and cells are 1000 wide, so k walks a diagonal through eight
    // cells. Sector (0, 0) gets objects from (-3500, -3500) to (3500, 3500), and the 25 sectors
    // hold 200 objects between -19500 and 19500.
    for (int sNS = -2; sNS <= 2; ++sNS)
      for (int sWE = -2; sWE <= 2; ++sWE)
        for (int k = 0; k < 8; ++k) Place(sWE * 8000 - 3500 + k * 1000, sNS * 8000 - 3500 + k * 1000);
  }

  // West-east goes to x and north-south to z. The object is put into the simulator directly, with
  // no visitor building it, and belongs to citizen 1001, the number the bot logs in with.
  void Place(int we, int ns, const std::string& model = "box.rwx") {
    sim::SimObject o;
    o.x = we;
    o.z = ns;
    o.model = model;
    o.owner = 1001;
    driver_.PlaceObject("Demo", "Park", o);
  }

  void StartCrew() {
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    ASSERT_GE(RunUntil([&] { return guide_->CanRunBuildStep(); }, 30), 0);
    // Set only once the bot is ready to build, so start-up lines are not recorded. The category
    // goes in front of the text, as in "14:scanning zone 2 of 4".
    guide_->SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&,
                                   int category, TDateTime) {
      messages_.push_back(IntToStr(category) + ":" + text);
    });
    Module().BotCentral()->OnTrace = [this](const std::string& text) { traces_.push_back(text); };
  }

  // Follows guide_, so it may be used only after StartCrew has succeeded.
  TqvQuery& Query() { return *guide_->Survey->Query; }

  // Cell lists (event 3) the bot's instance has heard.
  int CellsHeard() const {
    int n = 0;
    // Callbacks and events are numbered separately, so a callback with the same number must not
    // count. The total runs from the start of the test; callers compare two readings.
    for (const sim::DeliveryRecord& d : driver_.Deliveries())
      n += d.instance == guide_->SdkInstance && !d.callback && d.number == AW_EVENT_CELL_BEGIN ? 1 : 0;
    return n;
  }

  // A set answers only whether a model is present: the 200 boxes give one entry. Amounts are
  // checked with the collection's Count.
  std::set<std::string> SurveyModels() const {
    std::set<std::string> models;
    for (int i = 0; i < guide_->SurveyCollection().Count(); ++i)
      models.insert(guide_->SurveyCollection().ObjectAt(i)->GetModel());
    return models;
  }

  // The outbox's reply lines of the bot, oldest first.
  std::vector<std::string> Replies() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.File("Bot2DB")))
      names.push_back(e.path().filename().string());
    // A directory iterator promises no order, so "oldest first" rests on the file names sorting by
    // age.
    std::sort(names.begin(), names.end());
    std::vector<std::string> lines;
    for (const std::string& name : names) {
      TStringList file;
      file.LoadFromFile(dir_.File("Bot2DB/" + name));
      for (int i = 0; i < file.Count(); ++i) lines.push_back(file[i]);
    }
    return lines;
  }

  // What the Scan and Trash commands set before the backup runs.
  void StartScan(bool trash, std::int64_t& zones) {
    // Fills zones, which the zone count below needs, so this call comes first. The setters after
    // it still take effect in time because no round is played in between.
    ASSERT_TRUE(guide_->StartProjectBackup(-16000, 16000, -16000, 16000, &guide_->ProjectCollection(), zones));
    guide_->SetTaskLine(trash ? "DB_Alice,Trash," : "DB_Alice,Scan,");
    guide_->SetScanRequester("DB_Alice");
    if (trash) guide_->SetTrashRequester("DB_Alice");
    guide_->SetScanning(true);
    guide_->SetTrashAfterScan(trash);
    guide_->Survey->BackupZoneCount = zones;
    guide_->Survey->BackupZonesDone = 0;
  }

  TqvRoBot* guide_ = nullptr;
  std::vector<std::string> messages_;
  std::vector<std::string> traces_;
};

TEST_F(SurveyTest, ADenseWorldGoesLiveIsCachedAndASecondRunAsksOnlyForWhatChanged) {
  PlaceDenseWorld();
  StartCrew();
  // {p} becomes the name given last, so the reply expected below reads "Surveyed for Alice".
  guide_->SurveyAnswer->Set("Surveyed for {p}", "Failed: ", -4, 0, "Alice");
  // At 6 sectors a round, four rounds bring at most 24 of the 25 sectors, so the survey is still
  // under way when the visitor builds.
  driver_.SetQueryRoundSectors(6);
  ASSERT_TRUE(guide_->StartDirectQuery(0, 0, false));
  EXPECT_EQ(Query().GetQueryMode(), 1) << "5 x 5 in a world of build 80";
  // A visitor builds while the survey runs.
  sim::VisitorPlan mason;
  mason.name = "Mason";
  mason.citizen = 1001;
  const int visitor = driver_.Enter("Demo", "Park", mason).session;
  RunFor(6);
  sim::SimObject during;
  // The same spot as the box with k = 4 in the sector north of the centre (x 500, z 8000 - 3500 +
  // 4000 = 8500). Two objects at one place must still count as two, giving 201.
  during.x = 500;
  during.z = 8500;
  during.model = "during.rwx";
  driver_.VisitorBuild(visitor, during);
  ASSERT_GE(RunUntil([&] { return Query().IsLive(); }, 60), 0);
  EXPECT_GT(driver_.Calls("aw_query_5x5").size(), 1u) << "several rounds";
  EXPECT_EQ(guide_->SurveyCollection().Count(), 25 * 8 + 1);
  EXPECT_THAT(SurveyModels(), Contains("during.rwx"));
  for (int sNS = -2; sNS <= 2; ++sNS)
    for (int sWE = -2; sWE <= 2; ++sWE)
      EXPECT_TRUE(std::filesystem::exists(guide_->GetWorldObjectsDir() + FormatSectorFileName(sNS, sWE)));
  RunFor(1);
  EXPECT_THAT(Replies(), Contains("#1,Answer,Surveyed for Alice"));

  // A complete answer while live is only traced.
  const size_t replies = Replies().size();
  // Hands the bot a successful, complete result by hand. The reply count taken before it shows
  // that the requester is not answered a second time.
  guide_->OnQueryResult(0, true, guide_->SessionNumber);
  EXPECT_THAT(traces_, Contains("Guide - Callback Query received while in live update, rc=0, complete=1"));
  RunFor(1);
  EXPECT_EQ(Replies().size(), replies);

  // Second run: one object appeared unannounced; only its cell comes from the world.
  Place(-8100, 100, "quiet.rwx");
  Query().StopQuery();
  const int heard = CellsHeard();
  ASSERT_TRUE(guide_->StartDirectQuery(0, 0, false));
  ASSERT_GE(RunUntil([&] { return Query().IsLive(); }, 60), 0);
  EXPECT_EQ(CellsHeard() - heard, 1);
  // The 200 boxes, during.rwx and quiet.rwx; the first two groups can come from the sector files.
  EXPECT_EQ(guide_->SurveyCollection().Count(), 25 * 8 + 2);

  // Live: the visitor's next object reaches the collection at once.
  sim::SimObject after;
  after.x = -9000;
  after.z = -9000;
  after.model = "after.rwx";
  driver_.VisitorBuild(visitor, after);
  RunFor(1);
  EXPECT_THAT(SurveyModels(), Contains("after.rwx"));
  // The script hears of it with the builder's session on the event's person.
  TqvActionScript& script = *guide_->ActionScript;
  // The script keeps the details of its latest event, so these checks must come before the bot
  // builds its own object, which overwrites them.
  EXPECT_EQ(script.EventType, kEventOnObjectAdd);
  EXPECT_EQ(script.EventObject().GetModel(), "after.rwx");
  EXPECT_EQ(script.EventPerson().GetSession(), visitor);
  // What the bot builds itself names the bot as its builder.
  TqvRWX own;
  own.SetNS(-9500);
  own.SetWE(-9500);
  own.SetModel("own.rwx");
  ASSERT_TRUE(guide_->Mason->QueueAdd(own));
  RunFor(2);
  EXPECT_THAT(SurveyModels(), Contains("own.rwx"));
  EXPECT_EQ(script.EventType, kEventOnObjectAdd);
  EXPECT_TRUE(script.SourceDefined);
  EXPECT_EQ(script.EventPerson().GetSession(), guide_->SessionNumber);
  // Bots appear in a world with their name in square brackets.
  EXPECT_EQ(script.EventPerson().GetName(), "[Guide]");
}

TEST_F(SurveyTest, AScanWalksItsFourZonesReportsEachAndWritesItsFile) {
  PlaceDenseWorld();
  StartCrew();
  std::int64_t zones = 0;
  StartScan(false, zones);
  // The rectangle is 32000 on a side and splits into four zones. Boxes out to 19500 lie beyond it,
  // yet all 200 are expected in the file, so the zone queries reach past its edges.
  EXPECT_EQ(zones, 4);
  ASSERT_GE(RunUntil([&] { return !guide_->IsScanning(); }, 120), 0);
  std::vector<std::string> progress;
  for (const std::string& m : messages_)
    if (m.find("zone") != std::string::npos) progress.push_back(m);
  // The first zone gets no line of its own, so four zones give three messages, in this order.
  EXPECT_THAT(progress, ElementsAre("14:scanning zone 2 of 4", "14:scanning zone 3 of 4", "14:scanning zone 4 of 4"));
  EXPECT_EQ(driver_.Calls("aw_query").size(), 4u);
  RunFor(1);
  const std::string path = guide_->GetSurveyDir() + "/1_Park";
  EXPECT_THAT(Replies(), Contains("#1_Alice,EndScan," + path));
  EXPECT_EQ(guide_->GetTaskLine(), "");
  TStringList dump;
  dump.LoadFromFile(path);
  TqvRWXCollection scanned;
  scanned.LoadFromList(dump, 0, false);
  // Exactly 200 means that no object was missed at a zone border and none was filed twice.
  EXPECT_EQ(scanned.Count(), 25 * 8);
}

TEST_F(SurveyTest, ATrashAfterItsScanHandsTheObjectsToTheBuilderForDeletion) {
  PlaceDenseWorld();
  // Far outside the scanned area, so it must survive. It also makes the wait below precise: one
  // object left means all 200 boxes are gone and nothing else.
  Place(40000, 40000, "beyond.rwx");
  StartCrew();
  std::int64_t zones = 0;
  StartScan(true, zones);
  ASSERT_GE(RunUntil([&] { return guide_->IsTrashRunning(); }, 120), 0);
  // Once the trash runs, the request for it is used up; a flag still set would ask for another
  // after the next scan.
  EXPECT_FALSE(guide_->IsTrashAfterScan());
  ASSERT_GE(RunUntil([&] { return driver_.Objects("Demo", "Park").size() == 1; }, 120), 0);
  EXPECT_EQ(driver_.Objects("Demo", "Park")[0].model, "beyond.rwx");
  RunFor(1);
  EXPECT_THAT(Replies(), Contains("#1_Alice,BeginTrash"));
}

TEST_F(SurveyTest, ACaretakerEmptiesTheWorldAndTheSurveyStartsAgainWithoutItsFiles) {
  PlaceDenseWorld();
  StartCrew();
  ASSERT_TRUE(guide_->StartDirectQuery(0, 0, true));
  ASSERT_GE(RunUntil([&] { return Query().IsLive(); }, 30), 0);
  const std::string file = guide_->GetWorldObjectsDir() + FormatSectorFileName(0, 0);
  ASSERT_TRUE(std::filesystem::exists(file));
  // The deletion goes through the world, and the survey restarts only after its objects are gone.
  // The trace checked below tells that restart from the survey that was already live.
  Query().RequestDeleteAllObjects(guide_->SdkInstance);
  ASSERT_GE(RunUntil([&] { return driver_.Objects("Demo", "Park").empty(); }, 5), 0);
  RunFor(1);
  EXPECT_THAT(traces_, Contains("Guide - Surveyor says: public AllObjectsGone calls pStartQuery"));
  ASSERT_GE(RunUntil([&] { return Query().IsLive(); }, 30), 0);
  EXPECT_EQ(guide_->SurveyCollection().Count(), 0);
  // What the restarted survey wrote holds no object.
  TStringList lines;
  // An empty sector may have no file at all, so a missing one is accepted and leaves the list
  // empty.
  if (std::filesystem::exists(file)) lines.LoadFromFile(file);
  EXPECT_LE(lines.Count(), 4);
}

TEST_F(SurveyTest, ALostQueryAnswerDoesNotStallTheSurvey) {
  PlaceDenseWorld();
  StartCrew();
  // Armed before the query starts, so that the survey's first answer is the one lost.
  driver_.DropNextCallback(AW_CALLBACK_QUERY, guide_->SdkInstance);
  ASSERT_TRUE(guide_->StartDirectQuery(0, 0, true));
  const double live = RunUntil([&] { return Query().IsLive(); }, 60);
  // Going live sooner than the timeout would mean that no answer was lost and the test proved
  // nothing.
  EXPECT_GE(live, TqvQuery::kResultTimeoutMs / 1000.0);
  EXPECT_THAT(messages_, Contains(HasSubstr("did not answer the property query")));
  // Started with true, the survey covers 3 x 3 sectors, so 72 of the 200 boxes are expected.
  EXPECT_EQ(guide_->SurveyCollection().Count(), 9 * 8);
}

TEST_F(SurveyTest, WhateverAHandlerRaisesEndsInTheBotsLogAndTheSurveyGoesOn) {
  PlaceDenseWorld();
  StartCrew();
  ASSERT_TRUE(guide_->StartDirectQuery(0, 0, true));
  ASSERT_GE(RunUntil([&] { return Query().IsLive(); }, 30), 0);
  // Throws an int, not a std::exception, so only a handler that catches everything can stop it.
  // The survey is live by now, so the next object built reaches this hook.
  Query().OnObjectAdded = [](int, int, std::int32_t, std::int32_t, int, std::int32_t, int,
                             std::unique_ptr<TqvRWX>) { throw 42; };
  sim::VisitorPlan mason;
  mason.name = "Mason";
  mason.citizen = 1001;
  const int visitor = driver_.Enter("Demo", "Park", mason).session;
  sim::SimObject o;
  o.x = 100;
  o.z = 100;
  o.model = "thrown.rwx";
  driver_.VisitorBuild(visitor, o);
  RunFor(1);
  EXPECT_THAT(messages_, Contains(HasSubstr("ERROR in OnAwEventObjectAdd")));
  EXPECT_THAT(SurveyModels(), Contains("thrown.rwx")) << "the collection was updated before the hook";
  o.model = "next.rwx";
  o.x = 1100;
  // With the throwing hook removed, a second object in another cell shows that events are still
  // handled after the error.
  Query().OnObjectAdded = nullptr;
  driver_.VisitorBuild(visitor, o);
  RunFor(1);
  EXPECT_THAT(SurveyModels(), Contains("next.rwx"));
}

}  // namespace
}  // namespace survey_test
}  // namespace qv
