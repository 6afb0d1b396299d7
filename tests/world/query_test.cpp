// The survey against a simulated world: start-up from sector files, queries
// that fetch only what changed, rounds, live update, Keep, copies, backups,
// cell scans, delete-all, the emptied world, troubled sector files and the
// watchdog, on the manual clock. The SDK deliveries reach the survey through
// handlers that do what the bot's dispatch does.
#include "world/query.h"

#include <gmock/gmock.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <algorithm>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "support/temp_dir.h"
#include "world/rwx.h"
#include "world/rwx_collection.h"
#include "world/sectors.h"

namespace qv {
namespace query_test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TqvQuery* g_query = nullptr;
TqvRWXCollection* g_cells = nullptr;  // what cell-scan blocks fill
std::vector<std::string> g_added;     // models the live update handed on

std::string Str(int attr) { return aw_string(attr); }

std::unique_ptr<TqvRWX> ReadRecord() {
  auto record = std::make_unique<TqvRWX>();
  TqvRWX& r = *record;
  r.SetOwner(aw_int(AW_OBJECT_OWNER));
  r.SetTimestamp(aw_int(AW_OBJECT_BUILD_TIMESTAMP));
  r.SetNS(aw_int(AW_OBJECT_Z));
  r.SetWE(aw_int(AW_OBJECT_X));
  r.SetAltitude(aw_int(AW_OBJECT_Y));
  r.SetYaw(aw_int(AW_OBJECT_YAW));
  r.SetTilt(aw_int(AW_OBJECT_TILT));
  r.SetRoll(aw_int(AW_OBJECT_ROLL));
  r.SetModel(Str(AW_OBJECT_MODEL));
  r.SetDescription(Str(AW_OBJECT_DESCRIPTION));
  r.SetAction(Str(AW_OBJECT_ACTION));
  r.SetWorld("Park");
  r.SetNumber(aw_int(AW_OBJECT_NUMBER));
  return record;
}

void OnCellBegin() {
  g_query->OnCellBegin(aw_instance(), aw_int(AW_CELL_Z), aw_int(AW_CELL_X), aw_int(AW_CELL_SIZE),
                       aw_int(AW_CELL_SEQUENCE));
}
void OnCellObject() { g_query->OnCellObject(aw_instance(), *ReadRecord()); }
void OnCellEnd() {
  g_query->OnCellEnd(aw_instance(), aw_int(AW_CELL_Z), aw_int(AW_CELL_X), aw_int(AW_CELL_SEQUENCE));
}
void OnObjectAdd() {
  const int objectSession = aw_int(AW_OBJECT_SESSION);
  std::unique_ptr<TqvRWX> r = ReadRecord();
  r->SetSession(objectSession);
  g_query->OnObjectAdd(aw_instance(), aw_session(), aw_int(AW_CELL_Z), aw_int(AW_CELL_X), aw_int(AW_CELL_SIZE),
                       aw_int(AW_CELL_SEQUENCE), objectSession, *r);
}
void OnObjectDelete() {
  g_query->OnObjectDelete(aw_instance(), aw_session(), aw_int(AW_CELL_Z), aw_int(AW_CELL_X), aw_int(AW_CELL_SIZE),
                          aw_int(AW_CELL_SEQUENCE), aw_int(AW_OBJECT_SESSION), aw_int(AW_OBJECT_NUMBER));
}
// As the bot: only a result of 0 carries the survey on.
void OnQuery(int rc) {
  const bool complete = aw_bool(AW_QUERY_COMPLETE) != 0;
  if (rc == 0 && g_query->IsStarted()) g_query->CarryOnQuery(complete);
}
void OnCellResult(int rc) {
  const int next = aw_int(AW_CELL_ITERATOR);
  if (g_query->GetMode() == TqvQuery::kScanAwaited) g_query->OnScanCellsResult(rc, next, *g_cells);
}
void OnDeleteAll(int rc) { g_query->SetDeleteAllResult(rc); }

class QueryTest : public ::testing::Test {
 protected:
  QueryTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    driver_.AddUniverse("Home", "home.example", 6670);
    driver_.AddCitizen("Home", 5, "Ann", "secret");
    driver_.AddCitizen("Home", 6, "Bob", "secret");
    driver_.AddWorld("Home", "Park", {5});
    driver_.AddWorld("Home", "Lake", {5});
    root_ = dir_.Path() + "/Objects/";
    folder_ = root_ + "Home/Park/";
    std::filesystem::create_directories(folder_);
    g_cells = &cells_;
    g_added.clear();
  }
  ~QueryTest() override {
    g_query = nullptr;
    g_cells = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(aw_init(41), 0);
    aw_event_set(AW_EVENT_CELL_BEGIN, OnCellBegin);
    aw_event_set(AW_EVENT_CELL_OBJECT, OnCellObject);
    aw_event_set(AW_EVENT_CELL_END, OnCellEnd);
    aw_event_set(AW_EVENT_OBJECT_ADD, OnObjectAdd);
    aw_event_set(AW_EVENT_OBJECT_DELETE, OnObjectDelete);
    aw_callback_set(AW_CALLBACK_QUERY, OnQuery);
    aw_callback_set(AW_CALLBACK_CELL_RESULT, OnCellResult);
    aw_callback_set(AW_CALLBACK_DELETE_ALL_OBJECTS, OnDeleteAll);
    ASSERT_EQ(aw_create("home.example", 6670, &instance_), 0);
    aw_int_set(AW_LOGIN_OWNER, 5);
    aw_string_set(AW_LOGIN_PRIVILEGE_PASSWORD, "secret");
    aw_string_set(AW_LOGIN_NAME, "Surveyor");
    ASSERT_EQ(aw_login(), 0);
    ASSERT_EQ(aw_enter("Park"), 0);
    aw_wait(0);
    NewSurvey();
  }

  void TearDown() override {
    std::string all;
    for (const std::string& v : driver_.Violations()) all += "\n  " + v;
    EXPECT_TRUE(driver_.Violations().empty()) << all;
  }

  // A survey as a fresh start of the bot would make it, on a fresh collection.
  void NewSurvey() {
    query_.reset();
    survey_ = std::make_unique<TqvRWXCollection>();
    query_ = std::make_unique<TqvQuery>(survey_.get());
    query_->ObjectsRoot = root_;
    query_->OnTrace = [this](TqvQuery&, const std::string& text) { traces_.push_back(text); };
    query_->OnNote = [this](const std::string& text) { notes_.push_back(text); };
    query_->OnObjectAdded = [](int, int, std::int32_t, std::int32_t, int, std::int32_t, int,
                               std::unique_ptr<TqvRWX> object) { g_added.push_back(object->GetModel()); };
    query_->SetTickWake(TqvTickWake(&work_, kTickQuery));
    g_query = query_.get();
  }

  int Place(int we, int ns, const std::string& model = "box.rwx") {
    sim::SimObject o;
    o.x = we;
    o.z = ns;
    o.model = model;
    o.owner = 5;
    return driver_.PlaceObject("Home", "Park", o);
  }

  // A dense world: 8 objects in each of the 5 x 5 sectors around sector (0, 0).
  void PlaceDenseWorld() {
    for (int sNS = -2; sNS <= 2; ++sNS)
      for (int sWE = -2; sWE <= 2; ++sWE)
        for (int k = 0; k < 8; ++k)
          Place(sWE * 8000 - 3500 + k * 1000, sNS * 8000 - 3500 + k * 1000,
                "s" + IntToStr(sNS) + "_" + IntToStr(sWE) + "_" + IntToStr(k) + ".rwx");
  }

  bool Start(int ns = 0, int we = 0, int mode = 0, const std::string& world = "Park") {
    return query_->StartQuery(instance_, world, folder_, ns, we, mode);
  }

  // One bot tick, then the next round's deliveries; the clock moves half a
  // second. As the bot's, the tick passes over the survey while its flag is clear.
  void Tick() {
    if (work_.Has(kTickQuery)) {
      query_->Tick();
      if (query_->TickIdle()) work_.Clear(kTickQuery);
    }
    clock_.AdvanceMs(500);
    aw_wait(0);
  }

  // Ticks until the survey is live; the number of ticks, -1 after max.
  int RunUntilLive(int max = 100) {
    for (int n = 1; n <= max; ++n) {
      Tick();
      if (query_->IsLive()) return n;
    }
    return -1;
  }

  size_t Calls(const std::string& name) const { return driver_.Calls(name).size(); }

  // Cell-begin deliveries so far.
  int CellsListed() const {
    int n = 0;
    for (const sim::DeliveryRecord& d : driver_.Deliveries())
      n += !d.callback && d.number == AW_EVENT_CELL_BEGIN ? 1 : 0;
    return n;
  }

  // The world's objects whose sector lies within radius of sector (0, 0), by model.
  std::set<std::string> WorldModelsAround(int radius) const {
    std::set<std::string> models;
    for (const sim::SimObject& o : driver_.Objects("Home", "Park"))
      if (std::abs(CoordToSector(o.z)) <= radius && std::abs(CoordToSector(o.x)) <= radius) models.insert(o.model);
    return models;
  }

  static std::set<std::string> Models(const TqvRWXCollection& c) {
    std::set<std::string> models;
    for (int i = 0; i < c.Count(); ++i) models.insert(c.ObjectAt(i)->GetModel());
    return models;
  }

  std::string SectorFile(int sectorNS, int sectorWE) const {
    return folder_ + FormatSectorFileName(sectorNS, sectorWE);
  }

  int Visitor() {
    sim::VisitorPlan v;
    v.name = "Builder";
    v.citizen = 6;
    return driver_.Enter("Home", "Park", v).session;
  }

  ManualClock clock_;
  ScopedClock scope_;
  sim::Driver driver_;
  qvtest::TempDir dir_;
  std::string root_, folder_;
  int instance_ = 0;
  std::unique_ptr<TqvRWXCollection> survey_;
  std::unique_ptr<TqvQuery> query_;
  TqvRWXCollection cells_;
  std::vector<std::string> traces_, notes_;
  TqvTickWork work_;
};

TEST_F(QueryTest, TheStartUpReadsOneSectorFileATickAndTheQueryFollows) {
  struct Case {
    bool useCache;
    int queryTick;
  };
  // Nine zone sectors are listed for loading on a first start.
  for (const Case& c : {Case{false, 2}, Case{true, 11}}) {
    NewSurvey();
    query_->UseCache = c.useCache;
    const size_t before = Calls("aw_query");
    ASSERT_TRUE(Start());
    int tick = 0;
    while (Calls("aw_query") == before && tick < 50) {
      ++tick;
      Tick();
    }
    EXPECT_EQ(tick, c.queryTick) << "UseCache " << c.useCache;
    query_->StopQuery();
    Tick();
  }
}

TEST_F(QueryTest, ADenseSurveyGoesLiveWritesSectorFilesAndARestartFetchesOnlyWhatChanged) {
  PlaceDenseWorld();
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  EXPECT_EQ(Models(*survey_), WorldModelsAround(1));
  EXPECT_EQ(CellsListed(), 9 * 8);
  // One file per zone sector, headed by the world's sequence of the sector.
  const sim::ObjectStore& store = driver_.WorldObjects("Home", "Park");
  for (int sNS = -1; sNS <= 1; ++sNS) {
    for (int sWE = -1; sWE <= 1; ++sWE) {
      TStringList lines;
      lines.LoadFromFile(SectorFile(sNS, sWE));
      EXPECT_EQ(lines[0], IntToStr(store.SectorSequence(sWE, sNS)));
      EXPECT_THAT(lines[1], HasSubstr("#Date= 2026-12-12"));
      EXPECT_EQ(lines[2], "#World= Park");
      EXPECT_EQ(lines[3], "#");
      EXPECT_EQ(query_->GetTableSequence(sNS, sWE), store.SectorSequence(sWE, sNS));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(SectorFile(2, 2)));

  // A visitor builds while the survey is live: the collection follows.
  const int visitor = Visitor();
  sim::SimObject late;
  late.x = 8200;
  late.z = 8300;
  late.model = "late.rwx";
  driver_.VisitorBuild(visitor, late);
  Tick();
  EXPECT_THAT(Models(*survey_), Contains("late.rwx"));
  EXPECT_THAT(g_added, Contains("late.rwx"));

  // Meanwhile another object appears unannounced; then the bot starts anew.
  // Marks show which files the next run writes again.
  for (const auto& [sNS, sWE] : {std::pair{-1, -1}, std::pair{1, 1}}) {
    TStringList lines;
    lines.LoadFromFile(SectorFile(sNS, sWE));
    lines.Put(1, "#Date= marked");
    lines.SaveToFile(SectorFile(sNS, sWE));
  }
  Place(-8100, 100, "quiet.rwx");
  NewSurvey();
  const int listedBefore = CellsListed();
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  // Only the two changed cells come from the world; the rest from the files.
  EXPECT_EQ(CellsListed() - listedBefore, 2);
  EXPECT_EQ(Models(*survey_), WorldModelsAround(1));
  EXPECT_THAT(notes_, IsEmpty());
  // Only the sector whose sequence moved is written again.
  EXPECT_THAT(dir_.Read("Objects/Home/Park/" + FormatSectorFileName(-1, -1)), HasSubstr("#Date= marked"));
  EXPECT_THAT(dir_.Read("Objects/Home/Park/" + FormatSectorFileName(1, 1)), ::testing::Not(HasSubstr("marked")));
}

TEST_F(QueryTest, AnIncompleteAnswerIsFollowedByTheQueryAgainUntilTheWorldSaysComplete) {
  PlaceDenseWorld();
  driver_.SetQueryRoundSectors(2);
  query_->UseCache = false;
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  EXPECT_EQ(Calls("aw_query"), 5u);  // nine sectors, two a round
  EXPECT_THAT(traces_, Contains("CarryOnQuery issues a QueryWaiting"));
  EXPECT_EQ(Models(*survey_), WorldModelsAround(1));
}

TEST_F(QueryTest, LiveUpdateFollowsAddsAndDeletesInsideAndOutsideTheZone) {
  Place(500, 500, "a.rwx");
  query_->UseCache = false;
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  const int visitor = Visitor();
  sim::SimObject inside, outside;
  inside.x = 1500;
  inside.z = 500;
  inside.model = "inside.rwx";
  outside.x = 40000;
  outside.z = 500;
  outside.model = "outside.rwx";
  const int insideNumber = driver_.VisitorBuild(visitor, inside);
  driver_.VisitorBuild(visitor, outside);
  Tick();
  EXPECT_EQ(Models(*survey_), (std::set<std::string>{"a.rwx", "inside.rwx", "outside.rwx"}));
  const sim::ObjectStore& store = driver_.WorldObjects("Home", "Park");
  EXPECT_EQ(query_->GetTableSequence(0, 0), store.SectorSequence(0, 0));
  bool missing = false;
  EXPECT_EQ(survey_->GetSectorSequence(0, 5, missing), 0);  // outside: no sequence kept

  driver_.VisitorDelete(visitor, insideNumber);
  Tick();
  EXPECT_EQ(Models(*survey_), (std::set<std::string>{"a.rwx", "outside.rwx"}));
  EXPECT_EQ(query_->GetTableSequence(0, 0), store.SectorSequence(0, 0));

  // A delete of an object the survey never held: the sequence is stored, nothing is handed on.
  int deletedHandedOn = 0;
  query_->OnObjectDeleted = [&](int, int, std::int32_t, std::int32_t, int, std::int32_t, int,
                                std::unique_ptr<TqvRWX>) { ++deletedHandedOn; };
  query_->OnObjectDelete(instance_, 0, 3, 3, 0, 777, 0, 424242);
  EXPECT_EQ(deletedHandedOn, 0);
  EXPECT_EQ(query_->GetTableSequence(0, 0), 777);
}

TEST_F(QueryTest, CellsOfSectorsBeyondTheRadiusChangeNothing) {
  query_->UseCache = false;
  ASSERT_TRUE(Start());
  while (Calls("aw_query") == 0) query_->Tick();
  ASSERT_EQ(query_->GetMode(), TqvQuery::kQueryAwaited);
  TqvRWX far;
  far.SetNS(16500);
  far.SetWE(500);
  far.SetModel("far.rwx");
  far.SetNumber(99);
  query_->OnCellBegin(instance_, 16, 0, 1, 55);
  query_->OnCellObject(instance_, far);
  query_->OnCellEnd(instance_, 16, 0, 55);
  EXPECT_EQ(survey_->Count(), 0);
  EXPECT_FALSE(survey_->HasSector(2, 0));
  // The same cell for another instance is ignored too.
  query_->OnCellBegin(instance_ + 1, 0, 0, 1, 55);
  query_->OnCellObject(instance_ + 1, far);
  EXPECT_EQ(survey_->Count(), 0);
  aw_wait(0);
}

TEST_F(QueryTest, ARestartKeepsWhatCarriesASequenceNearTheHomePointAndAnotherWorldStartsEmpty) {
  PlaceDenseWorld();
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  const int held = survey_->Count();
  // Far away in the same world: the previous zone lies near the previous home, so it stays.
  ASSERT_TRUE(Start(10 * 8000, 10 * 8000));
  EXPECT_EQ(survey_->Count(), held);
  // Once the far point is home, the next start drops it.
  ASSERT_TRUE(Start(10 * 8000, 10 * 8000));
  EXPECT_EQ(survey_->Count(), 0);

  NewSurvey();
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  ASSERT_GT(survey_->Count(), 0);
  ASSERT_TRUE(Start(0, 0, 0, "Lake"));
  EXPECT_EQ(survey_->Count(), 0);
}

TEST_F(QueryTest, CopiesTakeTheCellTheSectorOrTheZoneOfThePointWithInclusiveBounds) {
  // Edges of cell (0, 0), sector (0, 0) and the 3 x 3 zone around it, as (NS, WE).
  const std::vector<std::pair<int, int>> places = {{0, 0},        {999, 999},      {1000, 0},  {-4000, 3999},
                                                   {4000, 0},     {-12000, 11999}, {12000, 0}, {-12001, 0}};
  for (size_t i = 0; i < places.size(); ++i) {
    TqvRWX object;
    object.SetNS(places[i].first);
    object.SetWE(places[i].second);
    object.SetModel("p" + IntToStr(static_cast<std::int64_t>(i)) + ".rwx");
    object.SetNumber(static_cast<std::int32_t>(i) + 1);
    ASSERT_TRUE(survey_->AddCopy(&object));
  }
  struct Case {
    void (TqvQuery::*copy)(std::int32_t, std::int32_t, TqvRWXCollection*);
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {&TqvQuery::CopyCellTo, {"p0.rwx", "p1.rwx"}},
      {&TqvQuery::CopySectorTo, {"p0.rwx", "p1.rwx", "p2.rwx", "p3.rwx"}},
      {&TqvQuery::CopyZoneTo, {"p0.rwx", "p1.rwx", "p2.rwx", "p3.rwx", "p4.rwx", "p5.rwx"}},
  };
  for (const Case& c : cases) {
    TqvRWXCollection target;
    (query_.get()->*c.copy)(500, 500, &target);
    EXPECT_EQ(Models(target), c.expected);
  }
  // The zone is that of the point's sector, not of the query's centre.
  TqvRWXCollection shifted;
  query_->CopyZoneTo(8000, 0, &shifted);
  EXPECT_EQ(Models(shifted), (std::set<std::string>{"p0.rwx", "p1.rwx", "p2.rwx", "p3.rwx", "p4.rwx", "p6.rwx"}));
  query_->CopyCellTo(500, 500, nullptr);  // no target: nothing
}

TEST_F(QueryTest, ACopyInTheLiveZoneIsImmediateElsewhereItWaitsForANewQueryThere) {
  PlaceDenseWorld();
  Place(17000, 17000, "beyond.rwx");  // sector (2, 2)
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  TqvRWXCollection cell;
  ASSERT_TRUE(query_->StartQueryDumpCell(instance_, "Park", &cell, folder_, 0, 500 - 3500, 500 - 3500));
  EXPECT_FALSE(query_->HasPendingCopy());
  EXPECT_EQ(cell.Count(), 1);

  // In the zone but not its centre sector: a zone copy needs a query centred there.
  TqvRWXCollection zone;
  const size_t queries = Calls("aw_query");
  ASSERT_TRUE(query_->StartQueryDumpZone(instance_, "Park", &zone, folder_, 0, 9000, 9000));
  EXPECT_THAT(traces_, Contains("public StartQueryDumpZone calls pStartQuery"));
  EXPECT_TRUE(query_->HasPendingCopy());
  EXPECT_EQ(zone.Count(), 0);
  ASSERT_GT(RunUntilLive(), 0);
  EXPECT_EQ(query_->GetCentreSectorNS(), 1);
  EXPECT_GT(Calls("aw_query"), queries);
  EXPECT_FALSE(query_->HasPendingCopy());
  EXPECT_THAT(Models(zone), Contains("beyond.rwx"));
  EXPECT_EQ(zone.Count(), 9 * 8 + 1);  // sectors 0..2 on both axes
}

TEST_F(QueryTest, ABackupWalksItsZonesOneQueryEachAndCopiesThemAll) {
  PlaceDenseWorld();
  // A stale file of the region must not stand in for the world.
  std::filesystem::create_directories(folder_);
  {
    TStringList stale;
    stale.Add("999999");
    stale.SaveToFile(SectorFile(0, 0));
  }
  TqvRWXCollection project;
  std::int64_t zones = 0;
  // Sectors -2..2 on both axes: two rows and two columns of zones.
  ASSERT_TRUE(query_->StartProjectBackup(instance_, "Park", &project, folder_, zones, -20000, 19999, -20000, 19999));
  EXPECT_EQ(zones, 4);
  EXPECT_FALSE(std::filesystem::exists(SectorFile(0, 0)));
  for (int n = 0; n < 400 && query_->HasPendingCopy(); ++n) Tick();
  EXPECT_FALSE(query_->HasPendingCopy());
  EXPECT_EQ(Calls("aw_query"), 4u);
  EXPECT_EQ(Models(project), WorldModelsAround(2));
  // The survey stays on the last zone.
  EXPECT_TRUE(query_->IsLive());
  EXPECT_EQ(query_->GetCentreSectorNS(), -1);
  EXPECT_EQ(query_->GetCentreSectorWE(), -1);
}

// The room check hears, before each zone, of the objects the zone adds (the
// zones share rows and columns of sectors); the first refusal ends the backup
// there, the target keeping the zones before. A zone that adds nothing asks nothing.
TEST_F(QueryTest, ABackupEndsAtTheFirstZoneItsRoomCheckRefuses) {
  struct Case {
    const char* what;
    std::size_t zonesAllowed;
    bool prefilled;  // the target holds the region already
    std::vector<std::size_t> asked;
    int count;
    std::size_t queries;
    bool cut;
  } const cases[] = {
      {"room for all", 4, false, {72, 48, 48, 32}, 200, 4, false},
      {"room for one zone", 1, false, {72, 48}, 72, 2, true},
      {"no room", 0, false, {72}, 0, 1, true},
      {"nothing new to add", 0, true, {}, 200, 4, false},
  };
  PlaceDenseWorld();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TqvRWXCollection project;
    std::int64_t zones = 0;
    if (c.prefilled) {
      ASSERT_TRUE(
          query_->StartProjectBackup(instance_, "Park", &project, folder_, zones, -20000, 19999, -20000, 19999));
      for (int n = 0; n < 400 && query_->HasPendingCopy(); ++n) Tick();
      ASSERT_EQ(project.Count(), 200);
    }
    const std::size_t before = Calls("aw_query");
    std::vector<std::size_t> asked;
    const auto room = [&](std::size_t objects) {
      asked.push_back(objects);
      return asked.size() <= c.zonesAllowed;
    };
    ASSERT_TRUE(
        query_->StartProjectBackup(instance_, "Park", &project, folder_, zones, -20000, 19999, -20000, 19999, room));
    for (int n = 0; n < 400 && query_->HasPendingCopy(); ++n) Tick();
    EXPECT_FALSE(query_->HasPendingCopy());
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(project.Count(), c.count);
    EXPECT_EQ(Calls("aw_query") - before, c.queries);
    EXPECT_EQ(query_->TakeBackupCut(), c.cut);
    EXPECT_FALSE(query_->TakeBackupCut());
    // The survey stays on the zone it ended on, and asks nothing more.
    EXPECT_TRUE(query_->IsLive());
    for (int n = 0; n < 20; ++n) Tick();
    EXPECT_EQ(Calls("aw_query") - before, c.queries);
  }
}

TEST_F(QueryTest, ACellScanWaitsForTheQueryResultAndBringsItsBlock) {
  Place(-2500, -3500, "scanned.rwx");  // cell NS -4, WE -3
  query_->UseCache = false;
  ASSERT_TRUE(Start());
  while (Calls("aw_query") == 0) query_->Tick();
  ASSERT_EQ(query_->GetMode(), TqvQuery::kQueryAwaited);
  ASSERT_TRUE(query_->StartCellScan(instance_, -4, -3));
  EXPECT_EQ(query_->GetScanStartCellNS(), -4);
  EXPECT_EQ(query_->GetScanStartCellWE(), -3);
  query_->Tick();
  EXPECT_EQ(Calls("aw_cell_next"), 0u);  // the query's answer comes first
  aw_wait(0);
  Tick();
  EXPECT_EQ(Calls("aw_cell_next"), 1u);
  EXPECT_EQ(query_->GetMode(), TqvQuery::kIdle);
  EXPECT_EQ(Models(cells_), (std::set<std::string>{"scanned.rwx"}));
  // One start, one block.
  Tick();
  Tick();
  EXPECT_EQ(Calls("aw_cell_next"), 1u);
}

TEST_F(QueryTest, ALostAnswerIsAskedForAgainAfterTheWatchdogsTime) {
  PlaceDenseWorld();
  query_->UseCache = false;
  driver_.DropNextCallback(AW_CALLBACK_QUERY);
  ASSERT_TRUE(Start());
  for (int n = 0; n < 10; ++n) Tick();
  EXPECT_EQ(Calls("aw_query"), 1u);
  EXPECT_FALSE(query_->IsLive());
  clock_.AdvanceMs(TqvQuery::kResultTimeoutMs);
  ASSERT_GT(RunUntilLive(), 0);
  EXPECT_EQ(Calls("aw_query"), 2u);
  EXPECT_THAT(notes_, Contains(HasSubstr("sent again")));
  EXPECT_EQ(Models(*survey_), WorldModelsAround(1));

  // A lost cell block too.
  driver_.DropNextCallback(AW_CALLBACK_CELL_RESULT);
  query_->StartCellScan(instance_, 0, 0);
  Tick();
  Tick();
  EXPECT_EQ(query_->GetMode(), TqvQuery::kScanAwaited);
  clock_.AdvanceMs(TqvQuery::kResultTimeoutMs);
  Tick();
  Tick();
  EXPECT_EQ(Calls("aw_cell_next"), 2u);
  EXPECT_EQ(query_->GetMode(), TqvQuery::kIdle);
}

TEST_F(QueryTest, ARefusedQueryIsSaidAndSentAgainAfterTheWatchdogsTime) {
  Place(500, 500);
  query_->UseCache = false;
  driver_.FailNext("aw_query", 464, instance_);
  ASSERT_TRUE(Start());
  Tick();
  Tick();
  EXPECT_EQ(Calls("aw_query"), 1u);
  EXPECT_THAT(notes_, Contains(HasSubstr("was refused: 464")));
  for (int n = 0; n < 10; ++n) Tick();
  EXPECT_FALSE(query_->IsLive());
  EXPECT_EQ(Calls("aw_query"), 1u);
  clock_.AdvanceMs(TqvQuery::kResultTimeoutMs);
  ASSERT_GT(RunUntilLive(), 0);
  EXPECT_EQ(survey_->Count(), 1);
}

TEST_F(QueryTest, DeleteAllIsSentOnTheNextTickAndCanBeCancelledBefore) {
  Place(500, 500);
  query_->RequestDeleteAllObjects(instance_);
  EXPECT_TRUE(query_->CancelDeleteAllObjects());
  EXPECT_FALSE(query_->CancelDeleteAllObjects());
  Tick();
  EXPECT_EQ(Calls("aw_delete_all_objects"), 0u);
  query_->RequestDeleteAllObjects(instance_);
  Tick();
  EXPECT_EQ(Calls("aw_delete_all_objects"), 1u);
  EXPECT_THAT(driver_.Objects("Home", "Park"), IsEmpty());
}

// Each request sets the tick's flag again after an idle tick cleared it, and
// the request is carried out by the next tick.
TEST_F(QueryTest, EachRequestWakesTheTickAfterItWentIdle) {
  Place(-2500, -3500, "scanned.rwx");
  query_->UseCache = false;
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  Tick();
  ASSERT_FALSE(work_.Has(kTickQuery)) << "a live survey with nothing asked is idle";
  for (int time = 1; time <= 2; ++time) {
    SCOPED_TRACE(time);
    ASSERT_TRUE(query_->StartCellScan(instance_, -4, -3));
    EXPECT_TRUE(work_.Has(kTickQuery));
    Tick();
    EXPECT_EQ(Calls("aw_cell_next"), static_cast<size_t>(time));
    Tick();
    EXPECT_FALSE(work_.Has(kTickQuery));

    query_->RequestDeleteAllObjects(instance_);
    EXPECT_TRUE(work_.Has(kTickQuery));
    Tick();
    EXPECT_EQ(Calls("aw_delete_all_objects"), static_cast<size_t>(time));
    Tick();
    EXPECT_FALSE(work_.Has(kTickQuery));
    Place(-2500, -3500, "scanned.rwx");
  }
}

TEST_F(QueryTest, AnEmptiedWorldEmptiesTheSurveyAndItsFilesOnlyInsideTheObjectsFolder) {
  PlaceDenseWorld();
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  ASSERT_TRUE(std::filesystem::exists(SectorFile(0, 0)));
  query_->AllObjectsGone();
  EXPECT_EQ(survey_->Count(), 0);
  EXPECT_FALSE(std::filesystem::exists(SectorFile(0, 0)));
  EXPECT_TRUE(query_->IsStarted());
  EXPECT_FALSE(query_->IsLive());
  EXPECT_THAT(traces_, Contains("public AllObjectsGone calls pStartQuery"));

  // A folder outside the objects folder keeps its files.
  const std::string elsewhere = dir_.Path() + "/Elsewhere/";
  std::filesystem::create_directories(elsewhere);
  const std::string precious = dir_.Write("Elsewhere/precious.txt", "keep me");
  ASSERT_TRUE(query_->StartQuery(instance_, "Park", elsewhere, 0, 0, 0));
  query_->AllObjectsGone();
  EXPECT_TRUE(std::filesystem::exists(precious));
  EXPECT_THAT(notes_, Contains(HasSubstr("lies outside the objects folder")));
  // Nor does the objects folder itself lose anything.
  const std::string other = dir_.Write("Objects/Home/Lake/keep.txt", "other world");
  ASSERT_TRUE(query_->StartQuery(instance_, "Park", root_, 0, 0, 0));
  query_->AllObjectsGone();
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_THAT(notes_, Contains(HasSubstr("is the objects folder")));
}

// The object a sector file of cell 0,0 holds in these tests.
void MakeCachedSectorObject(TqvRWX& cached) {
  cached.SetNS(600);
  cached.SetWE(600);
  cached.SetModel("cached.rwx");
  cached.SetNumber(4242);
}

TEST_F(QueryTest, ASectorFileThatCannotStandForTheWorldIsLeftOutAndSaidSo) {
  Place(500, 500, "world.rwx");
  TqvRWX cached;
  MakeCachedSectorObject(cached);
  TqvRWX stray;
  stray.Assign(&cached);
  stray.SetNS(50000);
  stray.SetModel("stray.rwx");
  stray.SetNumber(4343);
  struct Case {
    std::string first;
    bool withStray;
    std::string note;
  };
  const Case cases[] = {
      {"not a number", false, "is no sequence number"},
      {"999999", true, "lie outside its sector"},
  };
  for (const Case& c : cases) {
    notes_.clear();
    TStringList lines;
    lines.Add(c.first);
    lines.Add("#World= Park");
    lines.Add("#");
    lines.Add(FormatObjectText(cached));
    if (c.withStray) lines.Add(FormatObjectText(stray));
    lines.SaveToFile(SectorFile(0, 0));
    NewSurvey();
    ASSERT_TRUE(Start());
    ASSERT_GT(RunUntilLive(), 0);
    EXPECT_THAT(notes_, Contains(HasSubstr(c.note))) << c.first;
    // Neither the stray nor the cached object outlives the world's answer.
    EXPECT_EQ(Models(*survey_), (std::set<std::string>{"world.rwx"})) << c.first;
    query_->StopQuery();
  }
  // A huge file is not read at all.
  std::filesystem::resize_file(SectorFile(0, 0), TqvQuery::kMaxSectorFileBytes + 1);
  notes_.clear();
  NewSurvey();
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  EXPECT_THAT(notes_, Contains(HasSubstr("is not read")));
  EXPECT_EQ(Models(*survey_), (std::set<std::string>{"world.rwx"}));
}

// The first line of a sector file is shown quoted and cut: a line of
// megabytes or an escape sequence never reaches the log.
TEST_F(QueryTest, ASectorFilesFirstLineIsShownQuotedAndCut) {
  Place(500, 500, "world.rwx");
  TqvRWX cached;
  MakeCachedSectorObject(cached);
  TStringList lines;
  lines.Add("77\x1B[2J" + std::string(100000, '7') + "x");
  lines.Add("#World= Park");
  lines.Add("#");
  lines.Add(FormatObjectText(cached));
  lines.SaveToFile(SectorFile(0, 0));
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  std::vector<std::string> said;
  for (const std::string& note : notes_)
    if (note.find("is no sequence number") != std::string::npos) said.push_back(note);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], HasSubstr("the first line \"77?[2J777"));
  EXPECT_THAT(said[0], HasSubstr("...\" is no sequence number"));
  EXPECT_LT(said[0].size(), 1000u);
  EXPECT_EQ(std::count_if(said[0].begin(), said[0].end(), [](char ch) { return static_cast<unsigned char>(ch) < 32; }),
            0);
  EXPECT_EQ(Models(*survey_), (std::set<std::string>{"world.rwx"}));
}

// A damaged sector file of many bad records costs a few note lines, not one each.
TEST_F(QueryTest, ASectorFileOfManyBadRecordsIsSaidInAFewLines) {
  Place(500, 500, "world.rwx");
  TqvRWX cached;
  MakeCachedSectorObject(cached);
  TStringList lines;
  lines.Add("999999");
  lines.Add("#World= Park");
  lines.Add("#");
  constexpr int kCopies = 2000;
  for (int i = 0; i < kCopies; ++i) lines.Add(FormatObjectText(cached));
  lines.SaveToFile(SectorFile(0, 0));
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  std::vector<std::string> fileNotes;
  for (const std::string& note : notes_)
    if (note.find("Sector file " + SectorFile(0, 0)) == 0) fileNotes.push_back(note);
  ASSERT_EQ(fileNotes.size(), 6u);
  EXPECT_THAT(fileNotes[0], HasSubstr("is in the list twice"));
  EXPECT_THAT(fileNotes.back(), HasSubstr(IntToStr(kCopies - 1 - 5) + " more objects not kept"));
  EXPECT_EQ(Models(*survey_), (std::set<std::string>{"world.rwx"}));
}

TEST_F(QueryTest, ASectorFileThatCannotBeWrittenIsSaidAndTheSurveyGoesOn) {
  Place(500, 500);
  // A file stands where the folder should be.
  const std::string blocked = dir_.Write("Objects/Home/Blocked", "not a folder");
  query_->UseCache = false;
  ASSERT_TRUE(query_->StartQuery(instance_, "Park", blocked + "/", 0, 0, 0));
  ASSERT_GT(RunUntilLive(), 0);
  EXPECT_EQ(survey_->Count(), 1);
  EXPECT_THAT(notes_, Contains(HasSubstr("not written")));
}

// The sector-file folders are the service's own: one swapped for a link to a
// folder outside gets no folder and no file made through it; that is said,
// and the survey goes on.
TEST_F(QueryTest, ASectorFolderSwappedForALinkGetsNothingWrittenThroughIt) {
  Place(500, 500);
  qvtest::TempDir outside;
  for (const std::string& swapped : {root_ + "Home/Park", root_ + "Home"}) {
    SCOPED_TRACE(swapped);
    ASSERT_EQ(::rename(swapped.c_str(), (swapped + ".real").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Path().c_str(), swapped.c_str()), 0);
    NewSurvey();
    query_->UseCache = false;
    notes_.clear();
    ASSERT_TRUE(Start());
    ASSERT_GT(RunUntilLive(), 0);
    EXPECT_EQ(survey_->Count(), 1);
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(outside.Path()))
      made.push_back(entry.path().string());
    EXPECT_THAT(made, ::testing::IsEmpty());
    EXPECT_THAT(notes_, Contains(HasSubstr("not written (the folder lies outside " + root_ + ")")));
    ASSERT_EQ(::unlink(swapped.c_str()), 0);
    ASSERT_EQ(::rename((swapped + ".real").c_str(), swapped.c_str()), 0);
  }
}

// A sector folder swapped for a link to a folder outside holding a sector
// file of the same name: it is neither read (the sector comes from the world)
// nor touched through the link.
TEST_F(QueryTest, ASectorFolderSwappedForALinkGetsNothingReadOrTouchedThroughIt) {
  Place(500, 500);
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  const std::string file = FormatSectorFileName(0, 0);
  std::string text = dir_.Read("Objects/Home/Park/" + file);
  const std::size_t model = text.find("box.rwx");
  ASSERT_NE(model, std::string::npos);
  text.replace(model, 7, "far.rwx");
  struct Case {
    std::string swapped, below;  // the folder made a link, and where the file lies below the link's target
  };
  for (const Case& c : {Case{root_ + "Home/Park", ""}, Case{root_ + "Home", "Park/"}}) {
    SCOPED_TRACE(c.swapped);
    qvtest::TempDir outside;
    const std::string copy = outside.Write(c.below + file, text);
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    ASSERT_EQ(::rename(c.swapped.c_str(), (c.swapped + ".real").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Path().c_str(), c.swapped.c_str()), 0);
    NewSurvey();
    ASSERT_TRUE(Start());
    ASSERT_GT(RunUntilLive(), 0);
    EXPECT_EQ(Models(*survey_), std::set<std::string>{"box.rwx"});
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(outside.Read(c.below + file), text);
    ASSERT_EQ(::unlink(c.swapped.c_str()), 0);
    ASSERT_EQ(::rename((c.swapped + ".real").c_str(), c.swapped.c_str()), 0);
  }
  // The file inside is read and touched in its place, not written anew.
  const std::string inside = SectorFile(0, 0);
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, inside.c_str(), times, 0), 0);
  struct stat before {}, after {};
  ASSERT_EQ(::stat(inside.c_str(), &before), 0);
  NewSurvey();
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  EXPECT_EQ(Models(*survey_), std::set<std::string>{"box.rwx"});
  ASSERT_EQ(::stat(inside.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_NE(after.st_mtim.tv_sec, 1000000000);
}

// A backup deletes the stale sector files of its region from the sector
// folder reached from the objects folder by descriptor: one swapped for a link
// to a folder outside loses nothing there, whether the region is walked name
// by name or (a world-wide one) by listing the folder, and that is said.
TEST_F(QueryTest, ABackupDeletesNoSectorFileThroughAFolderSwappedForALink) {
  struct Case {
    std::string swapped, below;  // the folder made a link, and where the file lies below the link's target
    std::int32_t low, high;      // the region on both axes
  };
  const std::int32_t min = -2147483647 - 1, max = 2147483647;
  const std::string file = FormatSectorFileName(0, 0);
  for (const Case& c : {Case{root_ + "Home/Park", "", -20000, 19999}, Case{root_ + "Home", "Park/", -20000, 19999},
                        Case{root_ + "Home/Park", "", min, max}}) {
    SCOPED_TRACE(c.swapped + " " + IntToStr(c.low));
    qvtest::TempDir outside;
    const std::string copy = outside.Write(c.below + file, "999999\r\n");
    ASSERT_EQ(::rename(c.swapped.c_str(), (c.swapped + ".real").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Path().c_str(), c.swapped.c_str()), 0);
    NewSurvey();
    notes_.clear();
    TqvRWXCollection project;
    std::int64_t zones = 0;
    EXPECT_TRUE(query_->StartProjectBackup(instance_, "Park", &project, folder_, zones, c.low, c.high, c.low, c.high));
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_THAT(notes_, Contains(HasSubstr("not deleted (the folder lies outside " + root_ + ")")));
    ASSERT_EQ(::unlink(c.swapped.c_str()), 0);
    ASSERT_EQ(::rename((c.swapped + ".real").c_str(), c.swapped.c_str()), 0);
  }
  // In its place, the folder loses the region's files and nothing is said.
  const std::string inside = dir_.Write("Objects/Home/Park/" + file, "999999\r\n");
  NewSurvey();
  notes_.clear();
  TqvRWXCollection project;
  std::int64_t zones = 0;
  EXPECT_TRUE(query_->StartProjectBackup(instance_, "Park", &project, folder_, zones, -20000, 19999, -20000, 19999));
  EXPECT_FALSE(std::filesystem::exists(inside));
  EXPECT_THAT(notes_, IsEmpty());
}

// A sector file that holds the world's own sequence but not all of its
// objects (a record cut off at the end, or one that reads into another
// sector) must not pass for current: the world, asked with that sequence,
// would never send the missing object again.
TEST_F(QueryTest, ASectorFileMissingAnObjectIsNotTakenForCurrent) {
  Place(500, 500, "a.rwx");
  Place(1500, 1500, "b.rwx");
  ASSERT_TRUE(Start());
  ASSERT_GT(RunUntilLive(), 0);
  ASSERT_EQ(Models(*survey_), (std::set<std::string>{"a.rwx", "b.rwx"}));
  query_->StopQuery();
  TStringList written;
  written.LoadFromFile(SectorFile(0, 0));
  ASSERT_GE(written.Count(), 12);
  // b's record comes last: "*", the model line, the place line, the owner line.
  const int place = written.Count() - 2;
  ASSERT_THAT(written[place - 1], HasSubstr("b.rwx"));
  struct Case {
    const char* name;
    std::function<void(TStringList&)> damage;
    const char* note;
  };
  const Case cases[] = {
      {"cut short", [](TStringList& l) { l.Delete(l.Count() - 1); }, "is cut short"},
      {"moved away", [place](TStringList& l) { l.Put(place, "90.000n 1.500w 0.00a 0.0\xB0, "); },
       "lie outside its sector"},
  };
  for (const Case& c : cases) {
    TStringList lines;
    lines.Assign(written);
    c.damage(lines);
    lines.SaveToFile(SectorFile(0, 0));
    notes_.clear();
    NewSurvey();
    ASSERT_TRUE(Start());
    ASSERT_GT(RunUntilLive(), 0);
    EXPECT_EQ(Models(*survey_), (std::set<std::string>{"a.rwx", "b.rwx"})) << c.name;
    EXPECT_THAT(notes_, Contains(HasSubstr(c.note))) << c.name;
    EXPECT_THAT(notes_, Contains(HasSubstr("fetched from the world"))) << c.name;
    query_->StopQuery();
  }
}

TEST_F(QueryTest, WithoutACollectionNothingStarts) {
  TqvQuery bare(nullptr);
  EXPECT_FALSE(bare.StartQuery(instance_, "Park", folder_, 0, 0, 0));
  EXPECT_FALSE(bare.IsStarted());
  std::int64_t zones = 0;
  TqvRWXCollection target;
  EXPECT_FALSE(bare.StartProjectBackup(instance_, "Park", &target, folder_, zones, 0, 0, 0, 0));
  EXPECT_EQ(zones, 1);
}

}  // namespace
}  // namespace query_test
}  // namespace qv
