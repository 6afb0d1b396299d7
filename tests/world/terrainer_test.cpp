// The terrainer on its own: ground heights from cached pages, the job state
// and its error events. The page queries and dumps against the simulated
// universe are in tests/e2e/terrain_test.cpp.
#include "world/terrainer.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <algorithm>

#include "core/clock.h"
#include "core/folder_walk.h"
#include "core/location.h"
#include "core/paths.h"
#include "core/string_list.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "support/temp_dir.h"

namespace qv {
namespace terrainer_test {
namespace {

// A page whose corner heights are given by a function of the world cell.
template <class Height>
void CachePage(TqvTerrainer& terrainer, int pageZ, int pageX, Height height) {
  TqvTerrainPage page;
  page.SetPageZ(pageZ);
  page.SetPageX(pageX);
  for (int x = 0; x < 128; ++x)
    for (int z = 0; z < 128; ++z)
      page.Heights[static_cast<std::size_t>(x)][static_cast<std::size_t>(z)] =
          static_cast<std::int16_t>(height(PageFirstCell(pageZ) + z, PageFirstCell(pageX) + x));
  terrainer.Cache().StorePage(page);
}

// Starts a dump of `path` (without its extension) as the dump word does:
// the folder is made, then opened, and the dump given that folder.
bool StartDumpIn(TqvTerrainer& t, const std::string& path, int instance = 5) {
  EXPECT_TRUE(ForceDirectories(ExtractParentDir(path)));
  const TqvFolderHandle folder = TqvFolderHandle::Open(ExtractParentDir(path));
  return t.StartDump(folder, folder.IsOpen() ? 0 : errno, instance, 0, ".txt", path, "Park", "Demo", 0, 0, 0);
}

// The temporary files beside the dumps in a folder.
std::vector<std::string> TempFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  const TqvFolderHandle handle = TqvFolderHandle::Open(folder);
  if (handle.IsOpen()) handle.ReadNames(names, 1000);
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& n) { return n.find(".~qv") == std::string::npos; }),
              names.end());
  return names;
}

TEST(TerrainerHeights, CornersAndTheTriangleOfACell) {
  TqvTerrainer t;
  // Heights of cell corners: distinct everywhere near the origin.
  CachePage(t, 0, 0, [](int cz, int cx) { return 100 * cz + 7 * cx * cx; });
  double middle = 0;
  bool known = false;
  // At a corner: that corner (with the offset).
  EXPECT_DOUBLE_EQ(t.GroundHeightAt(3000, 2000, middle, known, 0), 300 + 28);
  EXPECT_TRUE(known);
  EXPECT_DOUBLE_EQ(t.GroundHeightAt(-5000, -1000, middle, known, 12.5), -500 + 7 + 12.5);
  // The middle of an odd cell (3 + 2): the mean of (cz, cx + 1) and (cz + 1, cx).
  const double h01 = 300 + 7 * 9, h10 = 400 + 28;
  EXPECT_DOUBLE_EQ(t.GroundHeightAt(3500, 2500, middle, known, 0), (h01 + h10) / 2);
  EXPECT_DOUBLE_EQ(middle, (h01 + h10) / 2);
  // The middle of an even cell (2 + 2): the mean of (cz, cx) and (cz + 1, cx + 1).
  EXPECT_DOUBLE_EQ(t.GroundHeightAt(2500, 2500, middle, known, 0), (228.0 + 363.0) / 2);
  // Inside the odd cell's lower triangle the plane runs through h00, h01 and h10.
  const double h00 = 328;
  EXPECT_DOUBLE_EQ(t.GroundHeightAt(3250, 2250, middle, known, 0), h00 + (h01 - h00) * 0.25 + (h10 - h00) * 0.25);
}

TEST(TerrainerHeights, MissingPagesCountZeroAndAreNotKnown) {
  TqvTerrainer t;
  CachePage(t, 0, 0, [](int, int) { return 500; });
  double middle = 0;
  bool known = true;
  EXPECT_DOUBLE_EQ(t.GroundHeightAt(62000, 0, middle, known, 0), 500);
  EXPECT_TRUE(known);
  // Cell 63 is the page's last: its corners at cell 64 lie in the next page,
  // which is not cached; even its own corner is then not known.
  EXPECT_DOUBLE_EQ(t.GroundHeightAt(63000, 0, middle, known, 0), 500);
  EXPECT_FALSE(known);
  EXPECT_DOUBLE_EQ(t.GroundHeightAt(63500, 0, middle, known, 0), 250);
  EXPECT_FALSE(known);
  known = true;
  EXPECT_EQ(t.NodeHeightAt(200000, 0, known, 40), 40);
  EXPECT_FALSE(known);
  TqvLocation far;
  far.SetNS(-900000);
  EXPECT_EQ(t.LandingHeight(far, 15, known), 15);
  EXPECT_FALSE(known);
}

TEST(TerrainerHeights, LandingTakesTheHighestOfFiveProbesWhateverTheFacing) {
  TqvTerrainer t;
  // Rising 0.4 m for every 10 m north.
  CachePage(t, 0, 0, [](int cz, int) { return 40 * cz; });
  for (int yaw : {0, 900, 1800, 2700}) {
    TqvLocation spot;
    spot.SetNS(5000);
    spot.SetWE(-3000);
    spot.SetYaw(yaw);
    bool known = false;
    // The spot stands at 2 m; the probe 0.25 m north of it 1 cm higher.
    EXPECT_EQ(t.LandingHeight(spot, 0, known), 201) << yaw;
    EXPECT_TRUE(known);
    EXPECT_EQ(t.MaxGroundHeight(spot, 10, known, 0), 211) << yaw;
  }
}

// A landing height asked for again is kept only while the place, the
// heading, the offset and the cached pages are the same.
TEST(TerrainerHeights, ALandingAskedAgainFollowsEveryChangeOfItsInputs) {
  TqvTerrainer t;
  // Rising 4 m for every 10 m north: the probe 0.25 m ahead stands 10 cm higher.
  CachePage(t, 0, 0, [](int cz, int) { return 400 * cz; });
  TqvLocation spot;
  spot.SetNS(5000);
  spot.SetWE(-3000);
  bool known = false;
  EXPECT_EQ(t.LandingHeight(spot, 0, known), 2010);
  EXPECT_EQ(t.LandingHeight(spot, 0, known), 2010);
  EXPECT_TRUE(known);
  EXPECT_EQ(t.LandingHeight(spot, 30, known), 2040);
  spot.SetYaw(450);  // the probes turn off the slope
  EXPECT_EQ(t.LandingHeight(spot, 0, known), 2007);
  spot.SetNS(6000);
  EXPECT_EQ(t.LandingHeight(spot, 0, known), 2407);
  // The page under the spot is stored anew.
  CachePage(t, 0, 0, [](int, int) { return 123; });
  double middle = 0;
  EXPECT_EQ(t.LandingHeightEx(spot, 0, middle, known), 123);
  EXPECT_DOUBLE_EQ(middle, 123);
  t.Cache().DeletePage(0);
  EXPECT_EQ(t.LandingHeight(spot, 0, known), 0);
  EXPECT_FALSE(known);
  CachePage(t, 0, 0, [](int, int) { return 50; });
  EXPECT_EQ(t.LandingHeight(spot, 0, known), 50);
  EXPECT_TRUE(known);
  t.Cache().Clear();
  EXPECT_EQ(t.LandingHeight(spot, 0, known), 0);
  EXPECT_FALSE(known);
}

TEST(TerrainerHeights, MaxGroundHeightSamplesAGridOfCells) {
  TqvTerrainer t;
  auto height = [](int cz, int cx) {
    if (cx != 0 && !(cz == 1 && cx == 1)) return 10;
    return cz == 1 ? 900 : cz == 60 ? 2000 : cz == 64 ? 3000 : 10;
  };
  CachePage(t, 0, 0, height);
  CachePage(t, 1, 0, height);
  TqvLocation spot;  // at the origin
  bool known = false;
  // One cell: only the point itself.
  EXPECT_EQ(t.MaxGroundHeight(spot, 0, known, 1), 10);
  EXPECT_TRUE(known);
  // Two cells: 3 x 3 points 10 m apart, the corner (1, 1) among them.
  EXPECT_EQ(t.MaxGroundHeight(spot, 5, known, 2), 905);
  // 64 cells reach cell 63 either way, and cell 60 with it.
  EXPECT_EQ(t.MaxGroundHeight(spot, 0, known, 64), 2000);
  EXPECT_TRUE(known);
  // Anything beyond what the cache can hold counts as 64 cells: cell 64 and
  // the pages that are not cached stay out of reach.
  EXPECT_EQ(t.MaxGroundHeight(spot, 0, known, 1000000), 2000);
  EXPECT_TRUE(known);
}

TEST(TerrainerJobs, BusyStartsAreRefusedAndCancelReportsOnce) {
  TqvTerrainer t;
  std::vector<std::string> events;
  t.OnQueryError = [&](int rc) { events.push_back("query " + std::to_string(rc)); };
  t.OnDumpError = [&](int rc) { events.push_back("dump " + std::to_string(rc)); };
  EXPECT_FALSE(t.IsBusy());
  EXPECT_EQ(t.FetchPage(5, 1, "", "Park", "Demo", 2), 1);
  EXPECT_TRUE(t.IsBusy());
  EXPECT_EQ(t.FetchPage(5, 1, "", "Park", "Demo", 2), 0);
  EXPECT_FALSE(t.StartDump(TqvFolderHandle(), 0, 5, 0, ".txt", "", "Park", "Demo", 0, 0, 0));
  EXPECT_THAT(events, ::testing::ElementsAre("query -2", "dump -2"));
  t.CancelJob();
  t.CancelJob();
  EXPECT_FALSE(t.IsBusy());
  EXPECT_THAT(events, ::testing::ElementsAre("query -2", "dump -2", "query -1"));
  EXPECT_TRUE(t.StartDump(TqvFolderHandle(), 0, 5, 0, ".txt", "", "Park", "Demo", 0, 0, 0));
  t.Reset();
  EXPECT_EQ(events.back(), "dump -1");
  EXPECT_FALSE(t.IsBusy());
}

TEST(TerrainerJobs, ChangedPagesAreDroppedByTheNextTickWhileTracking) {
  TqvTerrainer t;
  CachePage(t, 0, 0, [](int, int) { return 1; });
  CachePage(t, 0, 1, [](int, int) { return 2; });
  t.NoteTerrainChanged(5, 0, false, 1);
  t.Tick();
  EXPECT_EQ(t.Cache().Count(), 2);  // not tracking: changes are not taken
  t.SetTracking(true);
  t.NoteTerrainChanged(5, 0, false, 1);
  t.NoteTerrainChanged(5, 0, false, 1);
  EXPECT_EQ(t.Cache().Count(), 2);  // dropped only at the tick
  t.Tick();
  ASSERT_EQ(t.Cache().Count(), 1);
  EXPECT_EQ(t.Cache().KeyAt(0), "+00000 +00000");
  t.NoteTerrainChanged(5, 0, true, 0);
  EXPECT_EQ(t.Cache().Count(), 0);
}

TEST(TerrainerJobs, AFloodOfChangedPagesCountsAsAChangeOfEverything) {
  TqvTerrainer t;
  t.SetTracking(true);
  CachePage(t, 0, 0, [](int, int) { return 1; });
  for (int i = 1; i <= TqvTerrainer::kMaxChangedPages; ++i) t.NoteTerrainChanged(5, i, false, i);
  EXPECT_EQ(t.Cache().Count(), 1);
  t.NoteTerrainChanged(5, 999, false, 999);  // one over the limit
  EXPECT_EQ(t.Cache().Count(), 0);
  CachePage(t, 0, 0, [](int, int) { return 1; });
  t.Tick();
  EXPECT_EQ(t.Cache().Count(), 1);  // the page 0, 0 was not among the changes left
}

TEST(TerrainerJobs, TrackingNeedsAnInstanceTheWorldAndAFolder) {
  TqvTerrainer t;
  EXPECT_FALSE(t.CanTrack());
  t.SetInstance(3);
  t.SetTracking(true);
  t.SetWorldHasTerrain(true);
  t.SetWorldName("Park");
  EXPECT_FALSE(t.CanTrack());
  t.SetPageFolder("  ");
  EXPECT_FALSE(t.CanTrack());
  t.SetPageFolder("/tmp/pages");
  EXPECT_EQ(t.GetPageFolder(), "/tmp/pages/");
  EXPECT_TRUE(t.CanTrack());
  t.Reset();
  EXPECT_FALSE(t.CanTrack());
  EXPECT_EQ(t.GetPageFolder(), "");
}

// A page query the world refuses is asked again at the next tick, as the
// page is still missing (here no universe takes any request). What goes wrong
// is said once for the run of tries, not once a tick: the refusal, and a
// damaged or unreadable page file read again for each try.
TEST(TerrainerJobs, ARunOfRefusedPageQueriesIsSaidOnceNotEveryTick) {
  struct Case {
    const char* what;
    std::string pageFile;  // "" for none; "folder" for a folder under its name
    const char* fileWords;
  } const cases[] = {
      {"no page file", "", nullptr},
      {"a damaged page file", "3 7\r\nsomething else\r\n", "is damaged"},
      {"a page file too large", std::string(TqvTerrainer::kMaxPageFileBytes + 1, ' '), "bytes allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::TempDir dir;
    TqvTerrainer t;
    std::vector<std::string> notes;
    int refusals = 0;
    t.OnNote = [&](const std::string& text) { notes.push_back(text); };
    t.OnQueryError = [&](int) { ++refusals; };
    t.SetInstance(5);
    t.SetTracking(true);
    t.SetWorldHasTerrain(true);
    t.SetWorldName("Park");
    t.SetTerrainTimestamp(7);
    t.SetPageFolder(dir.Path());
    TqvLocation here;
    t.SetTrackedPosition(here);
    TStringList needed, keep;
    PagesAroundLocation(&here, &needed, &keep);
    if (!c.pageFile.empty()) dir.Write(needed[0], c.pageFile);
    for (int i = 0; i < 50; ++i) t.Tick();
    EXPECT_EQ(refusals, 50);  // the page is asked for at every tick
    std::vector<std::string> expected = {"refused its query"};
    if (c.fileWords != nullptr) expected.insert(expected.begin(), c.fileWords);
    EXPECT_EQ(notes.size(), expected.size()) << ::testing::PrintToString(notes);
    if (notes.size() != expected.size()) continue;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      EXPECT_THAT(notes[i], ::testing::HasSubstr(expected[i]));
      EXPECT_THAT(notes[i], ::testing::HasSubstr(needed[0]));
    }
  }
}

// ---- the dump's file --------------------------------------------------------------------------

// A dump runs against a world of the simulated universe that is in it; its
// end (an answer without nodes) is handed to the terrainer directly.
class TerrainerDumpFile : public ::testing::Test {
 protected:
  TerrainerDumpFile() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    driver_.AddUniverse("Demo", "demo.example", 6670);
    driver_.AddCitizen("Demo", 5, "Ann", "pw");
    driver_.AddWorld("Demo", "Park", {5});
    driver_.SetWorldInt("Demo", "Park", AW_WORLD_BUILD_NUMBER, 39);
    EXPECT_EQ(aw_init(41), 0);
    EXPECT_EQ(aw_create("demo.example", 6670, &instance_), 0);
    EXPECT_EQ(aw_instance_set(instance_), 0);
    aw_int_set(AW_LOGIN_OWNER, 5);
    aw_string_set(AW_LOGIN_PRIVILEGE_PASSWORD, "pw");
    aw_string_set(AW_LOGIN_APPLICATION, "test");
    aw_string_set(AW_LOGIN_NAME, "Digger");
    EXPECT_EQ(aw_login(), 0);
    aw_bool_set(AW_ENTER_GLOBAL, 0);
    EXPECT_EQ(aw_enter("Park"), 0);
    t_.OnDumpError = [this](int rc) { events_.push_back("dump " + std::to_string(rc)); };
    t_.OnNote = [this](const std::string& text) { notes_.push_back(text); };
  }
  ~TerrainerDumpFile() override { aw_term(); }
  void TearDown() override {
    for (const std::string& v : driver_.Violations()) ADD_FAILURE() << "SDK violation: " << v;
  }
  bool Start() { return StartDumpIn(t_, dir_.File("dumps/world"), instance_); }
  // Sends the dump's request and ends the dump with an answer without nodes:
  // the result the script would hear.
  int Finish(TqvTerrainer& t) {
    EXPECT_TRUE(t.Tick());
    EXPECT_TRUE(t.IsAwaiting());
    const int rc = t.OnTerrainNextResult(0);
    EXPECT_FALSE(t.IsBusy());
    return rc;
  }
  // The kind of entry under the name, links not followed.
  std::string Kind(const std::string& name) const {
    struct stat st {};
    if (::lstat(dir_.File(name).c_str(), &st) != 0) return "none";
    if (S_ISLNK(st.st_mode)) return "link";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    return S_ISREG(st.st_mode) ? "file" : "other";
  }

  sim::Driver driver_;
  ManualClock clock_;
  ScopedClock scope_;
  int instance_ = 0;
  qvtest::TempDir dir_;
  TqvTerrainer t_;
  std::vector<std::string> events_, notes_;
};

TEST_F(TerrainerDumpFile, ANewDumpTakesTheNameOnlyWhenCompleteAndKeepsThePreviousAsBackup) {
  // Until its end the dump is a temporary file beside the name.
  ASSERT_TRUE(Start());
  EXPECT_EQ(Kind("dumps/world.txt"), "none");
  ASSERT_EQ(TempFilesIn(dir_.File("dumps")).size(), 1u);
  EXPECT_EQ(dir_.Read("dumps/" + TempFilesIn(dir_.File("dumps"))[0]), "elevdump version 1\r\n");
  EXPECT_EQ(Finish(t_), 0);
  EXPECT_EQ(dir_.Read("dumps/world.txt"), "elevdump version 1\r\n");
  EXPECT_EQ(Kind("dumps/world.bac"), "none");
  dir_.Write("dumps/world.txt", "the previous dump\r\n");
  // A dump cancelled halfway changes nothing.
  ASSERT_TRUE(Start());
  t_.CancelJob();
  EXPECT_EQ(dir_.Read("dumps/world.txt"), "the previous dump\r\n");
  EXPECT_EQ(Kind("dumps/world.bac"), "none");
  ASSERT_TRUE(Start());
  EXPECT_EQ(dir_.Read("dumps/world.txt"), "the previous dump\r\n");
  EXPECT_EQ(Finish(t_), 0);
  EXPECT_EQ(dir_.Read("dumps/world.txt"), "elevdump version 1\r\n");
  EXPECT_EQ(Kind("dumps/world.txt"), "file");
  EXPECT_EQ(dir_.Read("dumps/world.bac"), "the previous dump\r\n");
  EXPECT_THAT(TempFilesIn(dir_.File("dumps")), ::testing::IsEmpty());
  EXPECT_THAT(events_, ::testing::ElementsAre("dump -1"));  // the cancel
  EXPECT_THAT(notes_, ::testing::IsEmpty());
}

// Whatever takes the name between the old dump's keeping and the new file's
// rename is replaced, never followed: a FIFO would hold the bot until someone
// read it, a link would send the dump to the file it leads to.
TEST_F(TerrainerDumpFile, WhatTakesTheNameOnceTheOldDumpMovedAsideIsReplacedNotFollowed) {
  struct Case {
    const char* what;
    const char* kind;
    bool victimExists;
  };
  for (const Case& c : {Case{"a FIFO", "fifo", false}, Case{"a link to a file", "link", true},
                        Case{"a link to no file yet", "link", false}}) {
    SCOPED_TRACE(c.what);
    qvtest::TempDir dir;
    const std::string name = dir.File("dumps/world.txt"), victim = dir.File("victim");
    dir.Write("dumps/world.txt", "the previous dump\r\n");
    if (c.victimExists) dir.Write("victim", "precious");
    TqvTerrainer t;
    std::vector<std::string> events, notes;
    t.OnDumpError = [&](int rc) { events.push_back("dump " + std::to_string(rc)); };
    t.OnNote = [&](const std::string& text) { notes.push_back(text); };
    t.OnDumpTakingNameForTest = [&](const std::string& path) {
      ASSERT_EQ(path, name);
      ASSERT_EQ(::unlink(path.c_str()), 0);
      if (std::string(c.kind) == "fifo")
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      else
        ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    };
    ASSERT_TRUE(StartDumpIn(t, dir.File("dumps/world"), instance_));
    EXPECT_EQ(Finish(t), 0);
    EXPECT_THAT(events, ::testing::IsEmpty());
    EXPECT_THAT(notes, ::testing::IsEmpty());
    // Nothing went through the link, and the previous dump is kept.
    EXPECT_EQ(dir.Read("victim"), c.victimExists ? "precious" : "");
    EXPECT_EQ(dir.Exists("victim"), c.victimExists);
    EXPECT_EQ(dir.Read("dumps/world.bac"), "the previous dump\r\n");
    EXPECT_EQ(dir.Read("dumps/world.txt"), "elevdump version 1\r\n");
    struct stat st {};
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_THAT(TempFilesIn(dir.File("dumps")), ::testing::IsEmpty());
  }
}

// A complete dump that cannot take its name (a folder put in the way of the
// dump or of its backup just then) leaves both names as they stood, no
// temporary file beside them, and says so once, as a failure naming the file.
TEST_F(TerrainerDumpFile, ADumpThatCannotTakeItsNameLeavesTheNameAndTheBackupAsTheyWere) {
  for (const char* blocked : {"world.txt", "world.bac"}) {
    SCOPED_TRACE(blocked);
    qvtest::TempDir dir;
    const std::string name = dir.Write("dumps/world.txt", "the previous dump\r\n");
    dir.Write("dumps/world.bac", "an older dump\r\n");
    TqvTerrainer t;
    std::vector<std::string> events, notes, failures;
    t.OnDumpError = [&](int rc) { events.push_back("dump " + std::to_string(rc)); };
    t.OnNote = [&](const std::string& text) { notes.push_back(text); };
    t.OnFailure = [&](const std::string& text) { failures.push_back(text); };
    // Someone moves the file away and leaves a folder in its place.
    t.OnDumpTakingNameForTest = [&](const std::string&) {
      const std::string what = dir.File(std::string("dumps/") + blocked);
      ::rename(what.c_str(), dir.File("moved").c_str());
      dir.Write(std::string("dumps/") + blocked + "/inside", "x");
    };
    ASSERT_TRUE(StartDumpIn(t, dir.File("dumps/world"), instance_));
    EXPECT_EQ(Finish(t), -1);
    EXPECT_THAT(events, ::testing::ElementsAre("dump -1"));
    EXPECT_THAT(notes, ::testing::IsEmpty());
    EXPECT_THAT(failures, ::testing::ElementsAre("cannot put the terrain dump " + name +
                                                 " in place (is a folder); the previous dump and its backup are kept"));
    if (std::string(blocked) == "world.txt") {
      EXPECT_EQ(dir.Read("dumps/world.bac"), "an older dump\r\n");
    } else {
      EXPECT_EQ(dir.Read("dumps/world.txt"), "the previous dump\r\n");
    }
    EXPECT_EQ(dir.Read(std::string("dumps/") + blocked + "/inside"), "x");
    EXPECT_THAT(TempFilesIn(dir.File("dumps")), ::testing::IsEmpty());
  }
}

// A FIFO or a link already under the name when the dump starts is no
// previous dump: it is refused at once, and the backup stays.
TEST_F(TerrainerDumpFile, AFifoOrALinkUnderTheNameIsRefusedAtTheStart) {
  for (const char* kind : {"fifo", "link"}) {
    SCOPED_TRACE(kind);
    qvtest::TempDir dir;
    const std::string name = dir.File("dumps/world.txt");
    dir.Write("dumps/world.bac", "the last good dump\r\n");
    const std::string victim = dir.Write("victim", "precious");
    if (std::string(kind) == "fifo")
      ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    else
      ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
    TqvTerrainer t;
    std::vector<std::string> notes;
    t.OnNote = [&](const std::string& text) { notes.push_back(text); };
    EXPECT_FALSE(StartDumpIn(t, dir.File("dumps/world"), instance_));
    EXPECT_FALSE(t.IsBusy());
    EXPECT_THAT(notes, ::testing::ElementsAre("cannot start the terrain dump " + name +
                                              ": the file cannot be put in place (something else took its name)"));
    EXPECT_EQ(dir.Read("dumps/world.bac"), "the last good dump\r\n");
    EXPECT_EQ(dir.Read("victim"), "precious");
    EXPECT_THAT(TempFilesIn(dir.File("dumps")), ::testing::IsEmpty());
  }
}

// When the previous dump cannot be moved aside, the refusal says why, and the
// previous dump and whatever stands under the backup's name stay as they were.
TEST_F(TerrainerDumpFile, ABackupThatCannotBeReplacedIsReportedWithItsReason) {
  const struct {
    const char* what;
    std::string reason;
  } cases[] = {
      {"a folder", "is a folder"},
      {"a read-only file", std::strerror(EACCES)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::TempDir dir;
    TqvTerrainer t;
    std::vector<std::string> events, notes;
    t.OnDumpError = [&](int rc) { events.push_back("dump " + std::to_string(rc)); };
    t.OnNote = [&](const std::string& text) { notes.push_back(text); };
    const std::string name = dir.Write("dumps/world.txt", "the previous dump\r\n");
    if (std::string(c.what) == "a folder") {
      ASSERT_TRUE(ForceDirectories(dir.File("dumps/world.bac")));
    } else {
      ASSERT_EQ(::chmod(dir.Write("dumps/world.bac", "an older dump").c_str(), 0444), 0);
    }
    EXPECT_FALSE(StartDumpIn(t, dir.File("dumps/world")));
    EXPECT_FALSE(t.IsBusy());
    EXPECT_THAT(events, ::testing::ElementsAre("dump -1"));
    EXPECT_THAT(notes, ::testing::ElementsAre("cannot start the terrain dump " + name +
                                              ": the file cannot be put in place (" + c.reason + ")"));
    EXPECT_EQ(dir.Read("dumps/world.txt"), "the previous dump\r\n");
    if (std::string(c.what) == "a folder")
      EXPECT_TRUE(DirectoryExists(dir.File("dumps/world.bac")));
    else
      EXPECT_EQ(dir.Read("dumps/world.bac"), "an older dump");
  }
}

// A link under the backup's name that leads nowhere is an older backup like
// any other: it goes (its target is not made), and the previous dump takes the name.
TEST_F(TerrainerDumpFile, ABackupLinkThatLeadsNowhereIsReplaced) {
  const std::string name = dir_.Write("dumps/world.txt", "the previous dump\r\n");
  ASSERT_EQ(::symlink(dir_.File("victim").c_str(), dir_.File("dumps/world.bac").c_str()), 0);
  EXPECT_TRUE(Start());
  EXPECT_EQ(Finish(t_), 0);
  EXPECT_EQ(dir_.Read("dumps/world.bac"), "the previous dump\r\n");
  EXPECT_EQ(dir_.Read("dumps/world.txt"), "elevdump version 1\r\n");
  EXPECT_FALSE(dir_.Exists("victim"));
}

// A link that leads nowhere yet is no previous dump: it stays, and no dump
// goes through it to create the file it names.
TEST_F(TerrainerDumpFile, ALinkToNoFileUnderTheNameIsNotFollowed) {
  ASSERT_TRUE(ForceDirectories(dir_.File("dumps")));
  ASSERT_EQ(::symlink(dir_.File("victim").c_str(), dir_.File("dumps/world.txt").c_str()), 0);
  EXPECT_FALSE(Start());
  EXPECT_FALSE(dir_.Exists("victim"));
  EXPECT_EQ(Kind("dumps/world.txt"), "link");
  EXPECT_THAT(events_, ::testing::ElementsAre("dump -1"));
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_THAT(notes_[0], ::testing::HasSubstr("something else took its name"));
}

// In a folder the caller opened: the old dump moves aside and the new one is
// made there, whatever its path now leads to; a folder the caller could not
// open or refused is said with its reason and nothing is written.
TEST_F(TerrainerDumpFile, AFolderGivenIsAllTheDumpUsesAndARefusedOneIsSaid) {
  dir_.Write("dumps/world.txt", "the previous dump\r\n");
  dir_.Write("elsewhere/world.txt", "not mine");
  const TqvFolderHandle folder = TqvFolderHandle::Open(dir_.File("dumps"));
  ASSERT_TRUE(folder.IsOpen());
  ASSERT_EQ(::rename(dir_.File("dumps").c_str(), dir_.File("dumps.real").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.File("elsewhere").c_str(), dir_.File("dumps").c_str()), 0);
  EXPECT_TRUE(t_.StartDump(folder, 0, instance_, 0, ".txt", dir_.File("dumps/world"), "Park", "Demo", 0, 0, 0));
  EXPECT_EQ(Finish(t_), 0);
  EXPECT_EQ(dir_.Read("dumps.real/world.bac"), "the previous dump\r\n");
  EXPECT_EQ(dir_.Read("dumps.real/world.txt"), "elevdump version 1\r\n");
  EXPECT_EQ(dir_.Read("elsewhere/world.txt"), "not mine");
  EXPECT_FALSE(dir_.Exists("elsewhere/world.bac"));
  EXPECT_THAT(TempFilesIn(dir_.File("elsewhere")), ::testing::IsEmpty());
  events_.clear();

  EXPECT_FALSE(t_.StartDump(TqvFolderHandle(), EACCES, 5, 0, ".txt", dir_.File("dumps/world"), "Park", "Demo", 0, 0,
                            0));
  EXPECT_FALSE(t_.IsBusy());
  EXPECT_THAT(events_, ::testing::ElementsAre("dump -1"));
  EXPECT_THAT(notes_, ::testing::ElementsAre("cannot start the terrain dump " + dir_.File("dumps/world.txt") +
                                             ": the file cannot be put in place (" + std::strerror(EACCES) + ")"));
  EXPECT_EQ(dir_.Read("elsewhere/world.txt"), "not mine");
}

}  // namespace
}  // namespace terrainer_test
}  // namespace qv
