// Terrain end to end: a bot in a world of build 39 keeps the pages around it
// with one page query a tick and files them, takes changes of single pages
// and of the whole terrain, dumps the world's terrain into elevdump files,
// and walks on the ground - all on the manual clock and the simulated universe.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/file_io.h"
#include "core/folder_walk.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/string_list.h"
#include "core/text.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "world/terrainer.h"

namespace qv {
namespace terrain_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Guide stands 10 m short of the corner of four pages: X 0 and -1, Z 0 and 1.
const char* kSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nLocation=54n 54e 0a 0\r\nTecLogToText=-1\r\n";

const char* const kPageKeys[4] = {"+00000 +00001", "+00000 +00000", "-00001 +00001", "-00001 +00000"};

class TerrainTest : public qvtest::CrewTest {
 protected:
  explicit TerrainTest(bool withTerrain = true) {
    AddDemoUniverse({1001});
    driver_.SetWorldInt("Demo", "Park", AW_WORLD_BUILD_NUMBER, 39);
    if (withTerrain) {
      // Page X 0, Z 0: flat at 1 m with texture 2 and one hill corner of 7 m;
      // page X -1, Z 1: flat at 3 m with texture 4; the other two never set.
      driver_.SetTerrain("Demo", "Park", -64, -64, 128, 128, 100, 2);
      driver_.SetTerrain("Demo", "Park", -60, 10, 1, 1, 700, 2);
      driver_.SetTerrain("Demo", "Park", -192, 64, 128, 128, 300, 4);
    }
    MakeModule(kSettings);
  }

  void StartGuide() {
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
  }

  // Rounds until the four pages are cached and no job runs; at most one
  // page query went out in any round.
  void RunUntilCached() {
    ASSERT_GE(RunUntil(
                  [&] {
                    queriesPerRound_.push_back(Queries().size());
                    return guide_->Terrainer->Cache().Count() == 4 && !guide_->Terrainer->IsBusy();
                  },
                  60),
              0);
    for (std::size_t i = 1; i < queriesPerRound_.size(); ++i)
      EXPECT_LE(queriesPerRound_[i] - queriesPerRound_[i - 1], 1u) << "round " << i;
  }

  // Leaves the world on a lost connection and comes back until the four pages
  // are cached again; gives the number of page queries made before the return.
  std::size_t Reenter() {
    driver_.Disconnect(guide_->SdkInstance, AW_RC_CONNECTION_LOST);
    EXPECT_GE(RunUntil([&] { return !guide_->IsInWorld(); }, 10), 0);
    const std::size_t before = Queries().size();
    EXPECT_GE(RunUntil([&] { return guide_->IsVisible(); }, 60), 0);
    RunUntilCached();
    return before;
  }

  std::vector<sim::CallRecord> Queries() const { return driver_.Calls("aw_terrain_query"); }
  // The sequences the queries since the given one asked with, by page ("x,z").
  std::vector<std::string> QueryArgs(std::size_t from) const {
    std::vector<std::string> args;
    std::vector<sim::CallRecord> calls = Queries();
    for (std::size_t i = from; i < calls.size(); ++i) args.push_back(calls[i].args);
    return args;
  }
  std::string PageFile(const std::string& key) const { return guide_->Terrainer->PageFileName(key); }
  std::vector<std::string> PageLines(const std::string& key) const {
    TStringList list;
    list.LoadFromFile(PageFile(key));
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
  }
  std::string PageText(const std::string& key) const {
    std::string bytes;
    ReadFileBytes(PageFile(key), bytes);
    return bytes;
  }
  std::string ReadTecLog() const {
    std::string bytes;
    ReadFileBytes(guide_->TecLog.FileName(), bytes);
    return bytes;
  }
  // How often the technical log, written out first, holds `part`.
  int TecLogCount(const std::string& part) {
    guide_->FlushTecLog();
    const std::string log = ReadTecLog();
    int n = 0;
    for (std::size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
    return n;
  }
  std::int32_t Stamp() const { return driver_.WorldAttr("Demo", "Park", AW_WORLD_TERRAIN_TIMESTAMP).i; }
  int PageSequence(int pageX, int pageZ) const { return driver_.FindTerrainPage("Demo", "Park", pageX, pageZ)->sequence; }
  double Ground(double ns, double we, bool& known) const {
    double middle = 0;
    return guide_->Terrainer->GroundHeightAt(ns, we, middle, known, 0);
  }

  TqvRoBot* guide_ = nullptr;
  std::vector<std::size_t> queriesPerRound_;
};

TEST_F(TerrainTest, TheFourPagesAroundTheBotAreQueriedOneATickAndFiled) {
  StartGuide();
  RunUntilCached();
  std::vector<std::string> args = QueryArgs(0);
  // The four corners of the 640 m square, north first, then west before east.
  EXPECT_THAT(args, ElementsAre("0,1,0", "-1,1,0", "0,0,0", "-1,0,0"));

  bool known = false;
  EXPECT_DOUBLE_EQ(Ground(10000, -60000, known), 700);
  EXPECT_TRUE(known);
  EXPECT_DOUBLE_EQ(Ground(30000, -30000, known), 100);
  EXPECT_DOUBLE_EQ(Ground(70000, -70000, known), 300);  // page X -1 (east), Z 1
  EXPECT_DOUBLE_EQ(Ground(70000, -30000, known), 0);   // never set, but cached
  EXPECT_TRUE(known);
  EXPECT_DOUBLE_EQ(Ground(-70000, -30000, known), 0);  // not around the bot
  EXPECT_FALSE(known);

  // The page files: sequence and time stamp, the header, the fewest nodes.
  const std::string stamp = IntToStr(Stamp());
  std::vector<std::string> hill = PageLines("+00000 +00000");
  ASSERT_EQ(hill.size(), 2u + 13u);
  EXPECT_EQ(hill[0], IntToStr(PageSequence(0, 0)) + " " + stamp);
  EXPECT_EQ(hill[1], "elevdump version 1");
  EXPECT_EQ(hill[2], "0 0 0 0 32 1 1 2 100");
  EXPECT_EQ(PageText("-00001 +00001"), IntToStr(PageSequence(-1, 1)) + " " + stamp + "\r\nelevdump version 1\r\n-1 1 0 0 64 1 1 4 300\r\n");
  EXPECT_EQ(PageText("+00000 +00001"), "0 " + stamp + "\r\nelevdump version 1\r\n0 1 0 0 64 1 1 0 0\r\n");
  EXPECT_THAT(guide_->Terrainer->GetPageFolder(), HasSubstr("/Demo/Park/"));
}

TEST_F(TerrainTest, ReentryUnderTheSameStampAsksFromTheFiledSequence) {
  StartGuide();
  RunUntilCached();
  const int instance = guide_->SdkInstance;
  driver_.Disconnect(instance, AW_RC_CONNECTION_LOST);
  ASSERT_GE(RunUntil([&] { return !guide_->IsInWorld(); }, 10), 0);
  EXPECT_EQ(guide_->Terrainer->Cache().Count(), 0);  // reset on leaving
  const std::size_t before = Queries().size();
  const std::size_t nodesBefore = driver_.Deliveries().size();
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 60), 0);
  RunUntilCached();
  // The set pages ask only for changes since their files; the unset ones have
  // no sequence and ask for everything, which is nothing.
  EXPECT_THAT(QueryArgs(before), ElementsAre("0,1,0", "-1,1," + IntToStr(PageSequence(-1, 1)),
                                             "0,0," + IntToStr(PageSequence(0, 0)), "-1,0,0"));
  int nodes = 0;
  const auto& deliveries = driver_.Deliveries();
  for (std::size_t i = nodesBefore; i < deliveries.size(); ++i)
    nodes += !deliveries[i].callback && deliveries[i].number == AW_EVENT_TERRAIN_DATA ? 1 : 0;
  EXPECT_EQ(nodes, 0);
  bool known = false;
  EXPECT_DOUBLE_EQ(Ground(10000, -60000, known), 700);  // from the file
}

TEST_F(TerrainTest, APageFileThatDoesNotCoverItsPageIsNotTrusted) {
  StartGuide();
  RunUntilCached();
  // The hill page's file loses its last nodes, as a write cut short would leave it.
  std::vector<std::string> lines = PageLines("+00000 +00000");
  std::string cut;
  for (std::size_t i = 0; i + 3 < lines.size(); ++i) cut += lines[i] + "\r\n";
  ASSERT_TRUE(AtomicWriteFile(PageFile("+00000 +00000"), cut));
  const std::size_t before = Reenter();
  EXPECT_THAT(QueryArgs(before), ElementsAre("0,1,0", "-1,1," + IntToStr(PageSequence(-1, 1)), "0,0,0", "-1,0,0"));
  bool known = false;
  EXPECT_DOUBLE_EQ(Ground(10000, -60000, known), 700);
  EXPECT_EQ(PageLines("+00000 +00000").size(), 2u + 13u);  // filed whole again
  guide_->FlushTecLog();
  EXPECT_THAT(ReadTecLog(), HasSubstr("terrain page file " + PageFile("+00000 +00000") +
                                      " is damaged; the page is fetched whole"));
}

TEST_F(TerrainTest, APageFileWhoseNodesCoverThePageMoreThanOnceIsNotTrusted) {
  StartGuide();
  RunUntilCached();
  // The page of one node gets that node again and again: every line names
  // all of the page's cells, more than a page file ever holds.
  std::vector<std::string> lines = PageLines("-00001 +00001");
  ASSERT_EQ(lines.size(), 3u);
  std::string flooded = lines[0] + "\r\n" + lines[1] + "\r\n";
  for (int i = 0; i < 50; ++i) flooded += lines[2] + "\r\n";
  ASSERT_TRUE(AtomicWriteFile(PageFile("-00001 +00001"), flooded));
  const std::size_t before = Reenter();
  EXPECT_THAT(QueryArgs(before), ElementsAre("0,1,0", "-1,1,0", "0,0," + IntToStr(PageSequence(0, 0)), "-1,0,0"));
  bool known = false;
  EXPECT_DOUBLE_EQ(Ground(100000, -100000, known), 300);
  EXPECT_TRUE(known);
  EXPECT_EQ(PageLines("-00001 +00001").size(), 3u);  // filed whole again
  guide_->FlushTecLog();
  EXPECT_THAT(ReadTecLog(), HasSubstr("terrain page file " + PageFile("-00001 +00001") +
                                      " is damaged; the page is fetched whole"));
}

TEST_F(TerrainTest, AChangedPageIsFetchedAgainFromItsSequence) {
  StartGuide();
  RunUntilCached();
  const int oldSequence = PageSequence(0, 0);
  const std::size_t before = Queries().size();
  driver_.ChangeTerrain("Demo", "Park", -60, 10, 1, 1, 900, 2);
  Round();  // event 30 arrives; the tick drops the page and asks again
  Round();  // the answer
  EXPECT_THAT(QueryArgs(before), ElementsAre("0,0," + IntToStr(oldSequence)));
  RunUntilCached();
  bool known = false;
  EXPECT_DOUBLE_EQ(Ground(10000, -60000, known), 900);
  EXPECT_DOUBLE_EQ(Ground(20000, -50000, known), 100);  // the rest of the page is kept
  EXPECT_EQ(PageLines("+00000 +00000")[0], IntToStr(PageSequence(0, 0)) + " " + IntToStr(Stamp()));
  EXPECT_GT(PageSequence(0, 0), oldSequence);
}

// A page file that cannot be written is said with the reason; the page stays cached.
TEST_F(TerrainTest, APageFileThatCannotBeWrittenIsSaidWithItsReason) {
  StartGuide();
  RunUntilCached();
  const std::string file = PageFile("+00000 +00000");
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_TRUE(ForceDirectories(file));
  driver_.ChangeTerrain("Demo", "Park", -60, 10, 1, 1, 900, 2);
  Round();
  Round();
  RunUntilCached();
  bool known = false;
  EXPECT_DOUBLE_EQ(Ground(10000, -60000, known), 900);
  guide_->FlushTecLog();
  EXPECT_THAT(ReadTecLog(), HasSubstr("cannot write the terrain page file " + file + " (is a folder)"));
}

// The page folders are the service's own: one swapped for a link to a folder
// outside gets no folder and no page file made through it, and that is said.
TEST_F(TerrainTest, APageFolderSwappedForALinkGetsNothingWrittenThroughIt) {
  StartGuide();
  RunUntilCached();
  std::string world = guide_->Terrainer->GetPageFolder();
  world.pop_back();
  std::string universe = ExtractParentDir(world);
  universe.pop_back();
  qvtest::TempDir outside;
  for (const std::string& swapped : {world, universe}) {
    SCOPED_TRACE(swapped);
    ASSERT_EQ(::rename(swapped.c_str(), (swapped + ".real").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Path().c_str(), swapped.c_str()), 0);
    driver_.ChangeWholeTerrain("Demo", "Park");
    Round();
    RunUntilCached();
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(outside.Path()))
      made.push_back(entry.path().string());
    EXPECT_THAT(made, ::testing::IsEmpty());
    ASSERT_EQ(::unlink(swapped.c_str()), 0);
    ASSERT_EQ(::rename((swapped + ".real").c_str(), swapped.c_str()), 0);
  }
  guide_->FlushTecLog();
  const std::string log = ReadTecLog();
  EXPECT_THAT(log, HasSubstr("cannot write the terrain page file " + world + "/"));
  EXPECT_THAT(log, HasSubstr(" (its folder lies outside " + guide_->GetTerrainPath() + "); more such failures"));
}

// A page folder swapped for a link to a folder outside holding page files of
// the same names: none of them is read (the pages are fetched whole) or
// touched through the link.
TEST_F(TerrainTest, APageFolderSwappedForALinkGetsNothingReadOrTouchedThroughIt) {
  StartGuide();
  RunUntilCached();
  std::string world = guide_->Terrainer->GetPageFolder();
  world.pop_back();
  qvtest::TempDir outside;
  std::vector<std::string> copies;
  for (const char* key : kPageKeys) {
    const std::string copy = outside.Path() + "/" + ExtractFileName(PageFile(key));
    ASSERT_TRUE(AtomicWriteFile(copy, PageText(key)));
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    copies.push_back(copy);
  }
  ASSERT_EQ(::rename(world.c_str(), (world + ".real").c_str()), 0);
  ASSERT_EQ(::symlink(outside.Path().c_str(), world.c_str()), 0);
  const std::size_t before = Reenter();
  EXPECT_THAT(QueryArgs(before), ElementsAre("0,1,0", "-1,1,0", "0,0,0", "-1,0,0"));
  for (const std::string& copy : copies) {
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << copy;
  }
  ASSERT_EQ(::unlink(world.c_str()), 0);
  ASSERT_EQ(::rename((world + ".real").c_str(), world.c_str()), 0);
  // The files inside are read again (a page is filed anew after each query).
  const std::size_t again = Reenter();
  EXPECT_THAT(QueryArgs(again), ElementsAre("0,1,0", "-1,1," + IntToStr(PageSequence(-1, 1)),
                                            "0,0," + IntToStr(PageSequence(0, 0)), "-1,0,0"));
}

// The world's objects and terrain folders are made at its entry below the
// service's folders: a universe folder there that is a link to a folder
// outside gets no world folder and no file made through it.
TEST_F(TerrainTest, AWorldsFoldersAreMadeAtEntryOnlyInsideTheServicesFolders) {
  qvtest::TempDir outsideObjects, outsideTerrain;
  ASSERT_TRUE(ForceDirectories(dir_.File("Objects")));
  ASSERT_TRUE(ForceDirectories(dir_.File("Terrain")));
  ASSERT_EQ(::symlink(outsideObjects.Path().c_str(), dir_.File("Objects/Demo").c_str()), 0);
  ASSERT_EQ(::symlink(outsideTerrain.Path().c_str(), dir_.File("Terrain/Demo").c_str()), 0);
  StartGuide();
  RunUntilCached();
  for (const std::string& outside : {outsideObjects.Path(), outsideTerrain.Path()}) {
    SCOPED_TRACE(outside);
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(outside))
      made.push_back(entry.path().string());
    EXPECT_THAT(made, ::testing::IsEmpty());
  }
}

// When no page file can be written (a full disk, the folder gone), every
// page fails alike: the first is said, the rest counted, and the end said once.
TEST_F(TerrainTest, PageFilesFailingAlikeAreSaidOnceAndCounted) {
  StartGuide();
  RunUntilCached();
  std::string folder = guide_->Terrainer->GetPageFolder();
  folder.pop_back();
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(AtomicWriteFile(folder, "a file where the folder was\r\n"));
  auto lines = [this](const std::string& part) { return TecLogCount(part); };
  for (int change = 0; change < 3; ++change) {
    driver_.ChangeWholeTerrain("Demo", "Park");
    Round();
    RunUntilCached();
  }
  EXPECT_EQ(lines("cannot write the terrain page file"), 1);
  EXPECT_EQ(lines("are written again"), 0);
  std::filesystem::remove(folder);
  driver_.ChangeWholeTerrain("Demo", "Park");
  Round();
  RunUntilCached();
  EXPECT_EQ(lines("cannot write the terrain page file"), 1);
  EXPECT_EQ(lines("terrain page files are written again in " + folder + "/; 12 could not be written"), 1);
  EXPECT_EQ(PageLines("+00000 +00000")[0], IntToStr(PageSequence(0, 0)) + " " + IntToStr(Stamp()));
}

// A page query the world refuses is asked for again at the next tick: the
// first refusal is said, the others counted, and their end said once.
TEST_F(TerrainTest, ARunOfRefusedPageQueriesIsSaidOnceAndItsEndCounted) {
  StartGuide();
  RunUntilCached();
  auto lines = [this](const std::string& part) { return TecLogCount(part); };
  driver_.ChangeWholeTerrain("Demo", "Park");
  for (int refused = 0; refused < 3; ++refused) {
    const std::size_t asked = Queries().size();
    driver_.FailNext("aw_terrain_query", AW_RC_INVALID_REQUEST, guide_->SdkInstance);
    ASSERT_GE(RunUntil([&] { return Queries().size() > asked; }, 10), 0);
  }
  EXPECT_EQ(guide_->Terrainer->Cache().Count(), 0);
  queriesPerRound_.clear();  // one query a round from here on
  RunUntilCached();
  EXPECT_EQ(lines("terrain page +00000 +00001: the world refused its query (reason " +
                  IntToStr(AW_RC_INVALID_REQUEST) + ")"),
            1);
  EXPECT_EQ(lines("refused its query"), 1);
  EXPECT_EQ(lines("terrain page queries are taken again; 3 were refused"), 1);
}

TEST_F(TerrainTest, TerrainChangedUnderAStandingBotChangesItsLandingHeight) {
  StartGuide();
  RunUntilCached();
  bool known = false;
  EXPECT_EQ(guide_->Terrainer->LandingHeight(*guide_->TargetState, 0, known), 100);
  EXPECT_TRUE(known);
  driver_.ChangeTerrain("Demo", "Park", -56, 52, 4, 4, 900, 2);
  RunFor(1);
  RunUntilCached();
  EXPECT_EQ(guide_->Terrainer->LandingHeight(*guide_->TargetState, 0, known), 900);
  EXPECT_TRUE(known);
}

TEST_F(TerrainTest, MovingToAnotherPageAreaLoadsItsPagesAndDropsTheOldOnes) {
  StartGuide();
  RunUntilCached();
  const std::size_t before = Queries().size();
  RunFor(3);
  EXPECT_EQ(Queries().size(), before);  // standing still asks nothing
  // A few metres within the same area: nothing to fetch either.
  guide_->TargetState->SetNS(guide_->TargetState->GetNS() + 500);
  RunFor(2);
  EXPECT_EQ(Queries().size(), before);
  // 300 m north: page Z 2 and 3 instead of 0 and 1.
  guide_->TargetState->SetNS(300000);
  guide_->StateChangeNeeded = true;
  const TqvTerrain& cache = guide_->Terrainer->Cache();
  ASSERT_GE(RunUntil([&] { return cache.IndexOfKey("+00000 +00003") >= 0 && cache.Count() == 4 &&
                                  !guide_->Terrainer->IsBusy(); },
                     30),
            0);
  EXPECT_THAT(QueryArgs(before), ElementsAre("0,3,0", "-1,3,0", "0,2,0", "-1,2,0"));
  std::vector<std::string> keys;
  for (int i = 0; i < cache.Count(); ++i) keys.push_back(cache.KeyAt(i));
  EXPECT_THAT(keys, ElementsAre("+00000 +00002", "+00000 +00003", "-00001 +00002", "-00001 +00003"));
  EXPECT_EQ(guide_->TargetState->GetNS(), 300000);
}

TEST_F(TerrainTest, ARaisedTimeStampEmptiesTheCacheAndIgnoresTheFiles) {
  StartGuide();
  RunUntilCached();
  const std::size_t before = Queries().size();
  driver_.ChangeWholeTerrain("Demo", "Park");
  Round();  // event 11 with the new stamp
  EXPECT_EQ(guide_->Terrainer->Cache().Count(), 0);
  RunUntilCached();
  EXPECT_THAT(QueryArgs(before), ElementsAre("0,1,0", "-1,1,0", "0,0,0", "-1,0,0"));
  EXPECT_EQ(PageLines("+00000 +00000")[0], IntToStr(PageSequence(0, 0)) + " " + IntToStr(Stamp()));
}

TEST_F(TerrainTest, ALostAnswerIsGivenUpAfterThirtySeconds) {
  driver_.DropNextEvent(AW_EVENT_TERRAIN_END);
  StartGuide();
  const double seconds = RunUntil([&] { return guide_->Terrainer->Cache().Count() == 4 && !guide_->Terrainer->IsBusy(); }, 60);
  EXPECT_GT(seconds, 30);
  EXPECT_EQ(Queries().size(), 5u);  // the first page asked twice
  EXPECT_EQ(QueryArgs(0)[0], QueryArgs(0)[1]);
}

TEST_F(TerrainTest, APageQueryLongerThanOneAnswerIsAskedOnFromItsSequence) {
  driver_.SetTerrainAnswerSizes("Demo", "Park", 100, 64);
  StartGuide();
  RunUntilCached();
  // The uneven page has 256 nodes of 8 cells: three answers.
  std::vector<std::string> args = QueryArgs(0);
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[2], "0,0,0");
  EXPECT_THAT(args[3], ::testing::StartsWith("0,0,"));
  EXPECT_THAT(args[4], ::testing::StartsWith("0,0,"));
  EXPECT_NE(args[3], args[4]);
  EXPECT_NE(args[3], "0,0,0");
  bool known = false;
  EXPECT_DOUBLE_EQ(Ground(10000, -60000, known), 700);
  EXPECT_EQ(PageLines("+00000 +00000").size(), 2u + 13u);
}

// The lines a dump of the test world holds, in the server's order.
std::string ExpectedDump() {
  std::string text = "elevdump version 1\r\n-1 1 0 0 64 1 1 4 300\r\n";
  for (int nx = 0; nx < 128; nx += 8)
    for (int nz = 0; nz < 128; nz += 8) {
      text += "0 0 " + IntToStr(nx) + " " + IntToStr(nz) + " 4 1 ";
      if (nx == 0 && nz == 72) {
        // The hill at cell offset (4, 74): z outer, x inner.
        text += "64 2";
        for (int i = 0; i < 64; ++i) text += i == 2 * 8 + 4 ? " 700" : " 100";
      } else {
        text += "1 2 100";
      }
      text += "\r\n";
    }
  return text;
}

class DumpTest : public TerrainTest {
 protected:
  explicit DumpTest(bool withTerrain = true) : TerrainTest(withTerrain) {}

  void LoadScript() {
    std::string text =
        "[Head]\r\nType=Script\r\n[Script]\r\nOnElevDumpCompleteEvent Done\r\n%r = 99\r\n%t = 0\r\nWait 3600\r\nEnd\r\n"
        "Event Done\r\nGetEventResult %r\r\nGetEventType %t\r\nEndEvent\r\n";
    ASSERT_TRUE(guide_->LoadScript(dir_.Write("dump.txt", text)));
    ASSERT_TRUE(guide_->StartScript());
  }
  double Num(const std::string& name) {
    double v = -12345;
    EXPECT_TRUE(guide_->ActionScript->GetNumValue(name, v)) << name;
    return v;
  }
  // Starts a dump of `path` (without its extension) in its folder, made and
  // opened as the dump word does.
  bool StartDumpIn(const std::string& path) {
    EXPECT_TRUE(ForceDirectories(ExtractParentDir(path)));
    const TqvFolderHandle folder = TqvFolderHandle::Open(ExtractParentDir(path));
    return guide_->Terrainer->StartDump(folder, folder.IsOpen() ? 0 : errno, guide_->SdkInstance, 0, ".txt", path,
                                        "Park", "Demo", 0, 0, 0);
  }
  // A dump to dumps/world.txt, run to its end.
  void Dump() {
    RunUntil([&] { return !guide_->Terrainer->IsBusy(); }, 60);
    ASSERT_TRUE(StartDumpIn(dir_.File("dumps/world")));
    ASSERT_GE(RunUntil([&] { return !guide_->Terrainer->IsBusy(); }, 60), 0);
  }
};

TEST_F(DumpTest, TheWholeTerrainByteExactAndTheScriptHearsTheEnd) {
  StartGuide();
  LoadScript();
  Round();
  ASSERT_EQ(Num("%r"), 99);
  const std::size_t before = driver_.Calls("aw_terrain_next").size();
  Dump();
  EXPECT_EQ(dir_.Read("dumps/world.txt"), ExpectedDump());
  // 257 nodes, 64 an answer, and one answer without a node.
  EXPECT_EQ(driver_.Calls("aw_terrain_next").size() - before, 6u);
  EXPECT_EQ(Num("%r"), 0);
  EXPECT_EQ(Num("%t"), 10501);
  // The dump file with the script's folder aliases.
  EXPECT_EQ(guide_->ActionScript->EventText, "$:application\\dumps\\world.txt");
}

TEST_F(DumpTest, TheSecondDumpKeepsTheFirstAsBackupAndTheThirdReplacesIt) {
  StartGuide();
  Dump();
  const std::string first = dir_.Read("dumps/world.txt");
  EXPECT_FALSE(dir_.Exists("dumps/world.bac"));
  driver_.ChangeTerrain("Demo", "Park", -192, 64, 128, 128, 500, 4);
  Dump();
  const std::string second = dir_.Read("dumps/world.txt");
  EXPECT_NE(second, first);
  EXPECT_THAT(second, HasSubstr("-1 1 0 0 64 1 1 4 500\r\n"));
  EXPECT_EQ(dir_.Read("dumps/world.bac"), first);
  driver_.ChangeTerrain("Demo", "Park", -192, 64, 128, 128, 600, 4);
  Dump();
  EXPECT_EQ(dir_.Read("dumps/world.bac"), second);
  EXPECT_THAT(dir_.Read("dumps/world.txt"), HasSubstr("-1 1 0 0 64 1 1 4 600\r\n"));
}

// The descriptor this process holds open on the file, -1 when none.
int DescriptorOf(const std::string& path) {
  char real[PATH_MAX];
  if (::realpath(path.c_str(), real) == nullptr) return -1;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(fds)) {
    std::string target(PATH_MAX, '\0');
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n > 0 && target.compare(0, static_cast<std::size_t>(n), real) == 0 && std::strlen(real) == std::size_t(n))
      found = std::atoi(entry->d_name);
  }
  ::closedir(fds);
  return found;
}

// The temporary files beside the dumps in a folder.
std::vector<std::string> TempFilesIn(const std::string& folder) {
  std::vector<std::string> names, temps;
  const TqvFolderHandle handle = TqvFolderHandle::Open(folder);
  if (handle.IsOpen()) handle.ReadNames(names, 1000);
  for (const std::string& name : names)
    if (name.find(".~qv") != std::string::npos) temps.push_back(name);
  return temps;
}

// From here on every write to the running dump's file (the one file of the
// folder this process holds open) fails.
void FailWritesOfTheDump(const std::string& folder) {
  std::vector<std::string> names;
  ASSERT_TRUE(TqvFolderHandle::Open(folder).ReadNames(names, 1000));
  int fd = -1;
  for (const std::string& name : names)
    if (fd < 0) fd = DescriptorOf(folder + "/" + name);
  ASSERT_GE(fd, 0);
  const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  ASSERT_EQ(::dup2(readOnly, fd), fd);
  ::close(readOnly);
}

// A dump that fails midway, however it fails, leaves the last good dump under
// its name and the backup as it was, with no temporary file beside them, and
// is told once; twice in a row too. A dump that then completes rotates them.
TEST_F(DumpTest, AFailedDumpKeepsTheLastGoodDumpAndItsBackup) {
  enum class Fault { kWrite, kNoAnswer, kRefused };
  struct Case {
    const char* name;
    Fault fault;
    double result;     // what the script hears
    const char* note;  // the one line said, or none
  };
  StartGuide();
  LoadScript();
  Round();
  ASSERT_EQ(Num("%r"), 99);
  for (const Case& c : {Case{"a write error", Fault::kWrite, -1, "cannot write the terrain dump"},
                        Case{"no answer", Fault::kNoAnswer, -1, "had no answer for 30 seconds"},
                        Case{"the world refuses", Fault::kRefused, AW_RC_NOT_AVAILABLE, nullptr}}) {
    SCOPED_TRACE(c.name);
    dir_.Write("dumps/world.bac", "an older dump\r\n");
    ::unlink(dir_.File("dumps/world.txt").c_str());
    Dump();
    const std::string good = dir_.Read("dumps/world.txt");
    ASSERT_EQ(good, ExpectedDump());
    std::vector<std::string> notes;
    guide_->Terrainer->OnNote = [&](const std::string& text) { notes.push_back(text); };
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt);
      notes.clear();
      ASSERT_TRUE(StartDumpIn(dir_.File("dumps/world")));
      // Midway: the first answer's nodes are written, the next request is due.
      const std::size_t before = driver_.Calls("aw_terrain_next").size();
      ASSERT_GE(RunUntil([&] { return driver_.Calls("aw_terrain_next").size() > before; }, 60), 0);
      Round();
      ASSERT_TRUE(guide_->Terrainer->IsBusy());
      if (c.fault == Fault::kWrite) FailWritesOfTheDump(dir_.File("dumps"));
      if (c.fault == Fault::kNoAnswer) driver_.DropNextCallback(AW_CALLBACK_TERRAIN_NEXT, guide_->SdkInstance);
      if (c.fault == Fault::kRefused) driver_.FailNext("aw_terrain_next", AW_RC_NOT_AVAILABLE, guide_->SdkInstance);
      ASSERT_GE(RunUntil([&] { return !guide_->Terrainer->IsBusy(); }, 60), 0);
      Round();
      EXPECT_EQ(Num("%r"), c.result);
      EXPECT_EQ(Num("%t"), 10501);
      EXPECT_EQ(dir_.Read("dumps/world.txt"), good);
      EXPECT_EQ(dir_.Read("dumps/world.bac"), "an older dump\r\n");
      EXPECT_THAT(TempFilesIn(dir_.File("dumps")), ::testing::IsEmpty());
      if (c.note == nullptr) {
        EXPECT_THAT(notes, ::testing::IsEmpty());
      } else {
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_THAT(notes[0], HasSubstr(c.note));
      }
    }
    guide_->Terrainer->OnNote = nullptr;
    driver_.ChangeTerrain("Demo", "Park", -192, 64, 128, 128, 500, 4);
    Dump();
    EXPECT_EQ(Num("%r"), 0);
    EXPECT_THAT(dir_.Read("dumps/world.txt"), HasSubstr("-1 1 0 0 64 1 1 4 500\r\n"));
    EXPECT_EQ(dir_.Read("dumps/world.bac"), good);
    EXPECT_THAT(TempFilesIn(dir_.File("dumps")), ::testing::IsEmpty());
    driver_.ChangeTerrain("Demo", "Park", -192, 64, 128, 128, 300, 4);
  }
}

// A dump whose file stops taking lines (a full disk, a quota) ends with the
// failed write, and its end does not pass for a complete dump.
TEST_F(DumpTest, ADumpWhoseFileFailsMidwayEndsThereAndIsNotReportedComplete) {
  StartGuide();
  LoadScript();
  Round();
  ASSERT_EQ(Num("%r"), 99);
  std::vector<std::string> notes;
  guide_->Terrainer->OnNote = [&](const std::string& text) { notes.push_back(text); };
  RunUntil([&] { return !guide_->Terrainer->IsBusy(); }, 60);
  const std::size_t before = driver_.Calls("aw_terrain_next").size();
  ASSERT_TRUE(StartDumpIn(dir_.File("dumps/world")));
  FailWritesOfTheDump(dir_.File("dumps"));
  ASSERT_GE(RunUntil([&] { return !guide_->Terrainer->IsBusy(); }, 60), 0);
  EXPECT_EQ(Num("%r"), -1);
  EXPECT_EQ(Num("%t"), 10501);
  EXPECT_EQ(guide_->ActionScript->EventText, "$:application\\dumps\\world.txt");
  EXPECT_FALSE(dir_.Exists("dumps/world.txt"));
  EXPECT_THAT(TempFilesIn(dir_.File("dumps")), ::testing::IsEmpty());
  // No request after the answer whose first node could not be written.
  EXPECT_EQ(driver_.Calls("aw_terrain_next").size() - before, 1u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_THAT(notes[0], HasSubstr("cannot write the terrain dump " + dir_.File("dumps/world.txt")));
  // The next dump runs as usual.
  guide_->Terrainer->OnNote = nullptr;
  Dump();
  EXPECT_EQ(dir_.Read("dumps/world.txt"), ExpectedDump());
  EXPECT_EQ(Num("%r"), 0);
}

// A dump whose request cannot go out, or whose answer never comes, still ends
// for the script waiting on it: with the request's result, or -1 after 30 s.
TEST_F(DumpTest, ADumpGivenUpStillTellsTheScriptItEnded) {
  struct Case {
    const char* name;
    bool lostAnswer;
    int rc;  // the failure of the request as it is sent
    double expected;
  };
  StartGuide();
  LoadScript();
  Round();
  ASSERT_EQ(Num("%r"), 99);
  for (const Case& c : {Case{"the request fails", false, AW_RC_NOT_AVAILABLE, AW_RC_NOT_AVAILABLE},
                        Case{"the answer is lost", true, 0, -1}}) {
    SCOPED_TRACE(c.name);
    RunUntil([&] { return !guide_->Terrainer->IsBusy(); }, 60);
    if (c.lostAnswer)
      driver_.DropNextCallback(AW_CALLBACK_TERRAIN_NEXT, guide_->SdkInstance);
    else
      driver_.FailNext("aw_terrain_next", c.rc, guide_->SdkInstance);
    ASSERT_TRUE(StartDumpIn(dir_.File("dumps/world")));
    const double seconds = RunUntil([&] { return !guide_->Terrainer->IsBusy(); }, 60);
    ASSERT_GE(seconds, 0);
    if (c.lostAnswer) {
      EXPECT_GT(seconds, 30);
    }
    EXPECT_EQ(Num("%r"), c.expected);
    EXPECT_EQ(Num("%t"), 10501);
    EXPECT_EQ(guide_->ActionScript->EventText, "$:application\\dumps\\world.txt");
    // The next dump runs as usual.
    Dump();
    EXPECT_EQ(dir_.Read("dumps/world.txt"), ExpectedDump());
    EXPECT_EQ(Num("%r"), 0);
  }
}

class EmptyWorldDumpTest : public DumpTest {
 protected:
  EmptyWorldDumpTest() : DumpTest(false) {}
};

TEST_F(EmptyWorldDumpTest, AWorldWithoutTerrainGivesTheHeaderOnly) {
  StartGuide();
  LoadScript();
  Round();
  Dump();
  EXPECT_EQ(dir_.Read("dumps/world.txt"), "elevdump version 1\r\n");
  EXPECT_EQ(driver_.Calls("aw_terrain_next").size(), 1u);
  EXPECT_EQ(Num("%r"), 0);
  EXPECT_EQ(Num("%t"), 10501);
}

TEST_F(TerrainTest, ATerrainEventOutsideAWorldResetsTheTerrainer) {
  StartGuide();
  RunUntilCached();
  std::vector<int> errors;
  guide_->Terrainer->OnDumpError = [&](int rc) { errors.push_back(rc); };
  driver_.Disconnect(guide_->SdkInstance, AW_RC_CONNECTION_LOST);
  ASSERT_GE(RunUntil([&] { return !guide_->IsInWorld(); }, 10), 0);
  ASSERT_TRUE(
      guide_->Terrainer->StartDump(TqvFolderHandle(), 0, guide_->SdkInstance, 0, ".txt", "", "Park", "Demo", 0, 0, 0));
  sim::TerrainNode node;
  node.size = 8;
  node.textureCount = node.heightCount = 1;
  node.textures = std::string(1, '\0');
  node.heights = std::string(2, '\0');
  driver_.SendTerrainNode(guide_->SdkInstance, node);
  Round();
  EXPECT_THAT(errors, ElementsAre(-1));
  EXPECT_FALSE(guide_->Terrainer->IsBusy());
}

TEST_F(TerrainTest, WalkingKeysKeepTheBotOnTheGroundPlusTheWorldsOffset) {
  driver_.SetWorldFloat("Demo", "Park", AW_WORLD_TERRAIN_OFFSET, 1.5f);
  StartGuide();
  RunUntilCached();
  guide_->KeyMotion->Press(TqvMotionKey::Forward);
  const int instance = guide_->SdkInstance;
  for (int i = 0; i < 10; ++i) {
    Round();
    EXPECT_EQ(guide_->TargetState->GetAltitude(), 100 + 150) << i;
  }
  EXPECT_GT(guide_->TargetState->GetNS(), 54400);
  EXPECT_EQ(driver_.Instance(instance).y, 250);
}


// A bot wandering around a visitor keeps to the ground under each new spot.
TEST_F(TerrainTest, ABotOnRandomHereStaysOnTheGround) {
  dir_.Write("Chat/dialog0.txt",
             "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=Wander\r\nAwN=n\r\nAwS=s\r\nAwW=w\r\nAwE=e\r\n"
             "[Owner]\r\ncmd={do_random_here}\r\nhear=random here\r\nsay1=Around {coords}.\r\n");
  MakeModule(std::string(kSettings) + "Dialog=Wander\r\nLimitedHear=0\r\n[Files]\r\nChatPath=.\\Chat\r\n");
  StartGuide();
  RunUntilCached();
  sim::VisitorPlan owner;
  owner.name = "DemoOwner";
  owner.citizen = owner.privilege = 1001;
  owner.x = -54000;
  owner.z = 54000;
  owner.y = 100;
  const int session = driver_.Enter("Demo", "Park", owner).session;
  RunFor(4);
  driver_.Say(session, "Guide, random here");
  RunFor(2);
  ASSERT_EQ(guide_->MotionMode, 1);
  const int instance = guide_->SdkInstance;
  double farthest = 0;
  for (int i = 0; i < 200; ++i) {
    Round();
    const sim::InstanceState s = driver_.Instance(instance);
    ASSERT_EQ(s.y, 100) << "tick " << i;
    farthest = std::max(farthest, std::hypot(s.z - 54000.0, s.x + 54000.0));
  }
  EXPECT_GT(farthest, 500) << "it wandered";
}

}  // namespace
}  // namespace terrain_test
}  // namespace qv
