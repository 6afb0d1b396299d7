/*
 * Tests a route search over named waypoints joined by one-way, weighted links. Points come from
 * text lines holding a name, a place and its neighbours. MakeMarks resolves neighbour names when
 * needed, searches from start to goal and leaves the route to be read back through GetMark,
 * GetMarkNames or the Route and Next pointers. Adding a point makes the resolved links stale, so
 * the next search resolves them again. The first group shares one fixture graph; the later tests
 * build small lists of their own.
 */
#include "core/path_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace path_list_test {
namespace {

// Six waypoints, listed out of name order. alpha reaches foxtrot through bravo
// or charlie at exactly the same cost (mirror images); delta links to a point
// that does not exist; nothing leads to echo, which links to itself.
const char* const kFixture[] = {
    "# the fixture's waypoints",
    "foxtrot=0n 2w 0a",
    "charlie=1s 1w 0a,foxtrot=fly/weight:1/terrain",
    "echo=5n 5w 0a,echo=walk,foxtrot=warp",
    "alpha=0n 0w 0a,charlie=swim,bravo=run,delta=walk/weight:-2",
    "delta=0n 1e 0a,ghost=jump",
    "bravo=1n 1w 0a,foxtrot=walk",
};

// Gives each test a fresh list filled from kFixture and records the messages that list sends.
class PathListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before any line is added, so messages from loading would be caught as well.
    paths_.SetOnMessage([this](TqvPathList* sender, const std::string& text) {
      EXPECT_EQ(sender, &paths_);
      messages_.push_back(text);
    });
    for (const char* line : kFixture) {
      bool comment = line[0] == '#';
      // The # line must be refused and the six waypoint lines accepted.
      EXPECT_EQ(paths_.AddPointFromLine(line), !comment) << line;
    }
  }

  // One route point as GetMark reports it, without its place.
  struct Mark {
    std::string name;
    TqvPathMoveKind kind;
    double weight;
    int terrain;
  };
  // Reads the current route through the indexed interface. It uses EXPECT_TRUE because the ASSERT
  // macros need a function returning void; after a failed read the entry is still added.
  std::vector<Mark> Marks() {
    std::vector<Mark> marks;
    TqvLocation place;
    for (int i = 0; i < paths_.CountMarks(); ++i) {
      Mark m{};
      // Neither 0 nor 1, so a call that forgets to set the terrain shows up.
      std::uint8_t terrain = 9;
      EXPECT_TRUE(paths_.GetMark(i, &place, terrain, m.weight, m.kind, m.name));
      m.terrain = terrain;
      marks.push_back(m);
    }
    return marks;
  }

  TqvPathList paths_;
  std::vector<std::string> messages_;
};

TEST_F(PathListTest, EqualCostsTakeThePointFirstInNameOrder) {
  ASSERT_EQ(paths_.CountAll(), 6);
  // Both ways cost twice 1414.2 units, about 2828.4, so only the tie rule decides. The start is
  // given in capitals, yet the names come back as stored.
  ASSERT_TRUE(paths_.MakeMarks("ALPHA", "foxtrot"));
  EXPECT_EQ(paths_.GetMarkNames(), "alpha, bravo, foxtrot");
  // The Next pointers must form the same chain as the Route vector and end in null.
  EXPECT_EQ(paths_.Route.front()->Next, paths_.Route[1]);
  EXPECT_EQ(paths_.Route.back()->Next, nullptr);

  // The same graph with bravo and charlie swapped in place: still bravo.
  TqvPathList mirrored;
  // charlie now comes first both in the file and among alpha's neighbours, so neither order may
  // decide the tie.
  for (std::string line : {"alpha=0n 0w 0a,charlie=walk,bravo=walk", "charlie=1n 1w 0a,foxtrot=walk",
                           "bravo=1s 1w 0a,foxtrot=walk", "foxtrot=0n 2w 0a"})
    ASSERT_TRUE(mirrored.AddPointFromLine(line));
  ASSERT_TRUE(mirrored.MakeMarks("alpha", "foxtrot"));
  EXPECT_EQ(mirrored.GetMarkNames(), "alpha, bravo, foxtrot");
}

TEST_F(PathListTest, MarksReportTheLinkTheRouteTakesIntoEachPoint) {
  ASSERT_TRUE(paths_.MakeMarks("alpha", "foxtrot"));
  std::vector<Mark> marks = Marks();
  ASSERT_EQ(marks.size(), 3u);
  // The start: walk, weight 1, off.
  EXPECT_EQ(marks[0].kind, TqvPathMoveKind::Walk);
  EXPECT_EQ(marks[0].weight, 1.0);
  EXPECT_EQ(marks[0].terrain, 0);
  EXPECT_EQ(marks[1].name, "bravo");
  // The kind belongs to the link leading into the point: alpha lists bravo=run.
  EXPECT_EQ(marks[1].kind, TqvPathMoveKind::Run);
  // charlie's fly link into foxtrot is examined after bravo's walk link reached
  // it, and changes nothing: the route still walks in.
  EXPECT_EQ(marks[2].name, "foxtrot");
  EXPECT_EQ(marks[2].kind, TqvPathMoveKind::Walk);
  EXPECT_EQ(marks[2].weight, 1.0);
  EXPECT_EQ(marks[2].terrain, 0);

  TqvLocation place;
  std::uint8_t terrain = 0;
  double weight = 0;
  TqvPathMoveKind kind{};
  std::string name;
  ASSERT_TRUE(paths_.GetMark(2, &place, terrain, weight, kind, name));
  // foxtrot lies at 2w, and one coordinate step is 1000 units.
  EXPECT_EQ(place.GetWE(), 2000);
  // An index past the end, a negative one and a null place are refused.
  EXPECT_FALSE(paths_.GetMark(3, &place, terrain, weight, kind, name));
  EXPECT_FALSE(paths_.GetMark(-1, &place, terrain, weight, kind, name));
  EXPECT_FALSE(paths_.GetMark(0, nullptr, terrain, weight, kind, name));
}

TEST_F(PathListTest, UnreachableOrMissingEndsGiveNoRoute) {
  // Builds a valid route first, so the first failing search has marks it must remove.
  ASSERT_TRUE(paths_.MakeMarks("alpha", "foxtrot"));
  struct Case {
    const char* start;
    const char* goal;
  };
  // Links run one way: foxtrot lists no neighbours, so it cannot get back to alpha. ghost is only
  // named as a neighbour and is no point itself.
  for (Case c : {Case{"alpha", "echo"}, Case{"foxtrot", "alpha"}, Case{"alpha", "ghost"}, Case{"nobody", "alpha"},
                 Case{"", ""}}) {
    EXPECT_FALSE(paths_.MakeMarks(c.start, c.goal)) << c.start << " -> " << c.goal;
    EXPECT_EQ(paths_.CountMarks(), 0) << c.start << " -> " << c.goal;
    EXPECT_EQ(paths_.GetMarkNames(), "");
  }
  // A null start is a plain failure, even with a valid goal.
  EXPECT_FALSE(paths_.FindRoute(nullptr, paths_.FindPoint("alpha")));
}

TEST_F(PathListTest, StartEqualToGoalIsARouteOfOnePoint) {
  // Names match regardless of case, so both ends are the same point.
  ASSERT_TRUE(paths_.MakeMarks("bravo", "Bravo"));
  EXPECT_EQ(paths_.CountMarks(), 1);
  EXPECT_EQ(paths_.GetMarkNames(), "bravo");
  // A point linking to itself does not keep the search going.
  ASSERT_TRUE(paths_.MakeMarks("echo", "foxtrot"));
  // The last mark is foxtrot, entered by echo's second link.
  EXPECT_EQ(Marks().back().kind, TqvPathMoveKind::Warp);
}

TEST_F(PathListTest, AMissingNeighbourIsReportedOncePerConsolidation) {
  ASSERT_TRUE(paths_.MakeMarks("alpha", "foxtrot"));
  // The second search reuses the resolved links, so the message about ghost is not repeated.
  ASSERT_TRUE(paths_.MakeMarks("alpha", "delta"));
  EXPECT_EQ(messages_, std::vector<std::string>{"consolidate for child ghost of delta FAILED"});
  // A neighbour that was not found is left out of the list, and ghost was delta's only one.
  EXPECT_EQ(paths_.GetConnections("delta"), "");
  // Neighbours keep the order of the line, not name order; an unknown point gives empty text.
  EXPECT_EQ(paths_.GetConnections("ALPHA"), "charlie, bravo, delta");
  EXPECT_EQ(paths_.GetConnections("nobody"), "");

  ASSERT_TRUE(paths_.AddPointFromLine("golf=9n 9w 0a"));
  // Any new point could be the missing neighbour, so adding one clears the flag. The next search
  // then looks for ghost again and reports it a second time.
  EXPECT_FALSE(paths_.Consolidated);
  ASSERT_TRUE(paths_.MakeMarks("alpha", "delta"));
  EXPECT_EQ(messages_.size(), 2u);
}

TEST_F(PathListTest, NegativeWeightIsTakenAsItsSize) {
  ASSERT_TRUE(paths_.MakeMarks("alpha", "delta"));
  std::vector<Mark> marks = Marks();
  ASSERT_EQ(marks.size(), 2u);
  // The line says weight:-2. A negative factor would lower the cost with distance, so its size is
  // used.
  EXPECT_EQ(marks[1].weight, 2.0);
  // 1000 units at weight 2.
  EXPECT_DOUBLE_EQ(paths_.FindPoint("delta")->Cost, 2000.0);
}

// Words are split at slashes, trimmed and matched without regard to case. Matching goes by the
// first letters: runway means run, and WEIGH:0 sets weight 0. The last move word wins, so fly/walk
// walks. Unknown or empty words change nothing, and a weight that does not parse leaves 1.
TEST(PathConnect, SpecWords) {
  struct Case {
    const char* ways;
    TqvPathMoveKind kind;
    double weight;
    int terrain;
  };
  const Case cases[] = {
      {"", TqvPathMoveKind::Walk, 1.0, 0},
      {"fly/weight:3", TqvPathMoveKind::Fly, 3.0, 0},
      {"weight:-2", TqvPathMoveKind::Walk, 2.0, 0},
      {"weight:x", TqvPathMoveKind::Walk, 1.0, 0},
      {"weight", TqvPathMoveKind::Walk, 1.0, 0},
      {"WEIGH:0", TqvPathMoveKind::Walk, 0.0, 0},
      {"Warp/terrain", TqvPathMoveKind::Warp, 1.0, 1},
      {"runway", TqvPathMoveKind::Run, 1.0, 0},
      {"run/ swim ", TqvPathMoveKind::Swim, 1.0, 0},
      {"fall/jump", TqvPathMoveKind::Jump, 1.0, 0},
      {"teleport", TqvPathMoveKind::Walk, 1.0, 0},
      {"wal", TqvPathMoveKind::Walk, 1.0, 0},
      {"fly/walk", TqvPathMoveKind::Walk, 1.0, 0},
      {"weight:1e400", TqvPathMoveKind::Walk, 1.0, 0},
      {" / ", TqvPathMoveKind::Walk, 1.0, 0},
      {"/swim", TqvPathMoveKind::Swim, 1.0, 0},
      {"fly/ /", TqvPathMoveKind::Fly, 1.0, 0},
      {"jump // weight : 4 / ", TqvPathMoveKind::Jump, 4.0, 0},
  };
  for (const Case& c : cases) {
    TqvPathConnect link;
    link.Parse(c.ways);
    // The text is kept exactly as given, blanks and capitals included.
    EXPECT_EQ(link.Ways, c.ways);
    EXPECT_EQ(link.Kind, c.kind) << c.ways;
    EXPECT_EQ(link.Weight, c.weight) << c.ways;
    EXPECT_EQ(link.Terrain, c.terrain) << c.ways;
  }
}

TEST(PathList, LinesThatAddNothing) {
  TqvPathList paths;
  // Blanks around names, places and separators are dropped.
  ASSERT_TRUE(paths.AddPointFromLine("  gate = 10n 20w 0a , hall = walk , = fly, roof"));
  // Gate is a duplicate because case is ignored; the others lack a name or an equals sign, or are
  // a comment.
  for (const char* line : {"Gate=1n 1w", "# comment", "x", "", "=1n 1w", "   "})
    EXPECT_FALSE(paths.AddPointFromLine(line)) << "'" << line << "'";
  EXPECT_EQ(paths.CountAll(), 1);
  TqvPathPoint* gate = paths.FindPoint("GATE");
  ASSERT_NE(gate, nullptr);
  // Still 10n from the first line: the refused duplicate did not overwrite the place with 1n.
  EXPECT_EQ(gate->GetNS(), 10000);
  EXPECT_EQ(gate->GetWE(), 20000);
  // The empty name is skipped; a neighbour without a ways walks at weight 1.
  ASSERT_EQ(gate->ConnectionCount(), 2);
  EXPECT_EQ(gate->GetConnectionName(1), "roof");
  EXPECT_EQ(gate->GetConnection(1)->Kind, TqvPathMoveKind::Walk);
  EXPECT_EQ(gate->GetConnection(1)->Weight, 1.0);
  // Out-of-range indexes give a null link or an empty name.
  EXPECT_EQ(gate->GetConnection(2), nullptr);
  EXPECT_EQ(gate->GetConnectionName(-1), "");
}

TEST(PathList, PointsAKilometreApartAreAHundredThousandUnitsApart) {
  TqvPathList paths;
  ASSERT_TRUE(paths.AddPointFromLine("near=0n 0w 0a,far"));
  ASSERT_TRUE(paths.AddPointFromLine("far=100n 0w 0a"));
  ASSERT_TRUE(paths.AddPointFromLine("high=0n 0w 1000a,near"));
  // Called directly because no search runs here to trigger it.
  paths.Consolidate();
  EXPECT_EQ(paths.FindPoint("near")->GetConnection(0)->Distance, 100000.0);
  // Only the altitude differs, so height counts in the distance; 1000a is 100000 units, 100 for
  // each metre.
  EXPECT_EQ(paths.FindPoint("high")->GetConnection(0)->Distance, 100000.0);
  // Far corners of the coordinate range do not overflow either.
  ASSERT_TRUE(paths.AddPointFromLine("corner=2000000n 2000000w 0a,edge"));
  ASSERT_TRUE(paths.AddPointFromLine("edge=2000000s 2000000w 0a"));
  ASSERT_TRUE(paths.MakeMarks("corner", "edge"));
  // The points lie at plus and minus 2e9 units, each within 32 bits, but their difference of 4e9
  // is not.
  EXPECT_DOUBLE_EQ(paths.FindPoint("edge")->Cost, 4e9);
}

TEST(PathList, ClearEmptiesPointsAndRoute) {
  TqvPathList paths;
  ASSERT_TRUE(paths.AddPointFromLine("a=0n 0w,b"));
  ASSERT_TRUE(paths.AddPointFromLine("b=1n 0w"));
  ASSERT_TRUE(paths.MakeMarks("a", "b"));
  paths.Clear();
  EXPECT_EQ(paths.CountAll(), 0);
  EXPECT_EQ(paths.CountMarks(), 0);
  // The name is free again; a point left behind would make this line a duplicate.
  EXPECT_TRUE(paths.AddPointFromLine("a=0n 0w"));
}

}  // namespace
}  // namespace path_list_test
}  // namespace qv
