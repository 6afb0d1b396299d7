// Terrain in the simulated worlds: page queries that answer only what the
// client does not know, answers cut short and resumed from their sequence,
// the node walk of a dump, the changes the world announces and the refusals.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "aw_fixture.h"

namespace awtest {
namespace aw_terrain_test {
namespace {

using ::testing::ElementsAre;

// The tag in what decides which fields count: the page coordinates are set for each tag, the node
// position and size for "node" and "next", the textures and heights with their counts for "node",
// sequence and complete for "end", and rc for "next". The rest keep their defaults.
struct TerrainHeard {
  std::string what;  // "begin", "node", "end", "changed", "next"
  int pageX = 0, pageZ = 0, nodeX = 0, nodeZ = 0, size = 0, textureCount = 0, heightCount = 0;
  std::string textures, heights;
  int sequence = 0;
  bool complete = false;
  int rc = 0;
};

// The SDK takes plain function pointers as handlers, so they cannot reach the fixture and record
// here instead. The order of the entries is the order of arrival, which the tests rely on when
// they index into it.
std::vector<TerrainHeard> g_heard;

TerrainHeard Page(const char* what) {
  TerrainHeard h;
  h.what = what;
  h.pageX = aw_int(AW_TERRAIN_PAGE_X);
  h.pageZ = aw_int(AW_TERRAIN_PAGE_Z);
  return h;
}

void ReadNode(TerrainHeard& h) {
  h.nodeX = aw_int(AW_TERRAIN_NODE_X);
  h.nodeZ = aw_int(AW_TERRAIN_NODE_Z);
  h.size = aw_int(AW_TERRAIN_NODE_SIZE);
}

void OnBegin() { g_heard.push_back(Page("begin")); }
void OnChanged() { g_heard.push_back(Page("changed")); }
void OnData() {
  TerrainHeard h = Page("node");
  ReadNode(h);
  h.textureCount = aw_int(AW_TERRAIN_NODE_TEXTURE_COUNT);
  h.heightCount = aw_int(AW_TERRAIN_NODE_HEIGHT_COUNT);
  unsigned length = 0;
  const char* data = aw_data(AW_TERRAIN_NODE_TEXTURES, &length);
  // The length is passed along because the data is binary: a height such as 50 is stored as 0x32
  // 0x00, and a copy that stopped at the first zero byte would lose the rest.
  h.textures.assign(data, length);
  data = aw_data(AW_TERRAIN_NODE_HEIGHTS, &length);
  h.heights.assign(data, length);
  g_heard.push_back(h);
}
void OnEnd() {
  TerrainHeard h = Page("end");
  // This is the value to hand to the next query for the page. After a complete answer it equals
  // the page's own sequence, after a cut one it marks where to go on.
  h.sequence = aw_int(AW_TERRAIN_SEQUENCE);
  h.complete = aw_bool(AW_TERRAIN_COMPLETE) != 0;
  g_heard.push_back(h);
}
void OnNext(int rc) {
  TerrainHeard h = Page("next");
  ReadNode(h);
  h.rc = rc;
  g_heard.push_back(h);
}

class AwTerrainTest : public AwTest {
 protected:
  void SetUp() override {
    g_heard.clear();
    Start();
    ASSERT_EQ(aw_event_set(AW_EVENT_TERRAIN_BEGIN, OnBegin), 0);
    ASSERT_EQ(aw_event_set(AW_EVENT_TERRAIN_DATA, OnData), 0);
    ASSERT_EQ(aw_event_set(AW_EVENT_TERRAIN_END, OnEnd), 0);
    ASSERT_EQ(aw_event_set(AW_EVENT_TERRAIN_CHANGED, OnChanged), 0);
    ASSERT_EQ(aw_callback_set(AW_CALLBACK_TERRAIN_NEXT, OnNext), 0);
    // Page 0, 0 at 0.5 m with texture 1 and the cell at its centre at 0.8 m;
    // page 1, -1 flat at 2 m with texture 3.
    driver.SetTerrain("Home", "Park", -64, -64, 128, 128, 50, 1);
    // This has to follow the wider call above, which covers the same cell and would flatten it to
    // 50 again. The single differing cell is what keeps page 0, 0 from collapsing into one node.
    driver.SetTerrain("Home", "Park", 0, 0, 1, 1, 80, 1);
    driver.SetTerrain("Home", "Park", 64, -192, 128, 128, 200, 3);
    bot_ = Bot(5, "Ann", "Park", false);
    // Whatever terrain events came in while the bot entered are dropped, so a test starts from an
    // empty record.
    g_heard.clear();
  }

  // Queries a page and returns what came back.
  std::vector<TerrainHeard> Query(int pageX, int pageZ, int sequence) {
    // The record is emptied first and returned by value, so the result holds this one answer and
    // stays intact when a later query clears the global again.
    g_heard.clear();
    EXPECT_EQ(aw_instance_set(bot_), 0);
    EXPECT_EQ(aw_terrain_query(pageX, pageZ, sequence), 0);
    Wait();
    return g_heard;
  }
  static int Nodes(const std::vector<TerrainHeard>& heard) {
    int n = 0;
    for (const TerrainHeard& h : heard) n += h.what == "node" ? 1 : 0;
    return n;
  }

  int bot_ = 0;
};

TEST_F(AwTerrainTest, AQueryAnswersWhatTheClientDoesNotKnowYet) {
  std::vector<TerrainHeard> heard = Query(0, 0, 0);
  // The page is 128 cells wide and comes in blocks of 8, so 16 by 16 gives 256 nodes, framed by
  // one begin and one end.
  ASSERT_EQ(heard.size(), 1u + 256u + 1u);
  EXPECT_EQ(heard.front().what, "begin");
  EXPECT_EQ(heard.back().what, "end");
  EXPECT_TRUE(heard.back().complete);
  const int sequence = heard.back().sequence;
  EXPECT_EQ(sequence, driver.FindTerrainPage("Home", "Park", 0, 0)->sequence);
  // The block with the odd cell (offset 64, 64) lists its heights, x first.
  const TerrainHeard& odd = heard[1 + 8 * 16 + 8];
  EXPECT_EQ(odd.nodeX, 64);
  EXPECT_EQ(odd.nodeZ, 64);
  EXPECT_EQ(odd.size, 8);
  EXPECT_EQ(odd.textureCount, 1);
  EXPECT_EQ(odd.textures, std::string(1, '\1'));
  ASSERT_EQ(odd.heightCount, 64);
  ASSERT_EQ(odd.heights.size(), 128u);
  // Heights are two bytes each, low byte first: 0x50 is the odd cell's 80 and 0x32 its neighbour's
  // 50. The explicit length 4 keeps the zero bytes, and 64 cells make the 128 bytes checked above.
  EXPECT_EQ(odd.heights.substr(0, 4), std::string("\x50\0\x32\0", 4));
  // A block whose cells are all equal sends a single height instead of 64.
  EXPECT_EQ(heard[1].heightCount, 1);
  EXPECT_EQ(heard[1].heights, std::string("\x32\0", 2));

  // Known already: nothing but the frame.
  heard = Query(0, 0, sequence);
  EXPECT_EQ(Nodes(heard), 0);
  EXPECT_EQ(heard.back().sequence, sequence);

  // A change is announced to the world and answered alone.
  driver.ChangeTerrain("Home", "Park", 10, 20, 1, 1, 90, 1);
  g_heard.clear();
  Wait();
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].what, "changed");
  EXPECT_EQ(g_heard[0].pageX, 0);
  EXPECT_EQ(g_heard[0].pageZ, 0);
  heard = Query(0, 0, sequence);
  ASSERT_EQ(Nodes(heard), 1);
  EXPECT_EQ(heard[1].nodeX, 72);
  EXPECT_EQ(heard[1].nodeZ, 80);
  EXPECT_GT(heard.back().sequence, sequence);

  // A flat page is one node; a page never set has none.
  heard = Query(1, -1, 0);
  ASSERT_EQ(Nodes(heard), 1);
  EXPECT_EQ(heard[1].size, 128);
  EXPECT_EQ(heard[1].heights, std::string("\xC8\0", 2));
  // Even an unknown page gets its frame, so a client can tell an empty answer from one still on
  // its way.
  heard = Query(5, 5, 0);
  EXPECT_EQ(Nodes(heard), 0);
  EXPECT_TRUE(heard.back().complete);
  EXPECT_EQ(heard.back().sequence, 0);
}

TEST_F(AwTerrainTest, AnAnswerCutShortIsResumedFromItsSequence) {
  driver.SetTerrainAnswerSizes("Home", "Park", 100, 64);
  std::vector<int> counts;
  int sequence = 0;
  bool complete = false;
  // With at most 100 nodes to an answer, the 256 nodes take three rounds: 100, 100 and 56. The
  // limit of five rounds ends the test with a failed comparison if the sequence never moves on.
  for (int round = 0; round < 5 && !complete; ++round) {
    std::vector<TerrainHeard> heard = Query(0, 0, sequence);
    counts.push_back(Nodes(heard));
    sequence = heard.back().sequence;
    complete = heard.back().complete;
  }
  EXPECT_THAT(counts, ElementsAre(100, 100, 56));
  EXPECT_EQ(sequence, driver.FindTerrainPage("Home", "Park", 0, 0)->sequence);
}

// The position is not kept between calls: each round writes the last node received back into the
// attributes as the cursor. The first round uses zeros with size 0, and its answer still includes
// node 0, 0 of page 0, 0, so size 0 there stands for a start before that node.
TEST_F(AwTerrainTest, TheNodeWalkGoesOnAfterTheCursorUntilNothingIsLeft) {
  int pageX = 0, pageZ = 0, nodeX = 0, nodeZ = 0, size = 0, total = 0, calls = 0;
  std::vector<std::string> firsts;
  while (calls < 10) {
    g_heard.clear();
    ASSERT_EQ(aw_instance_set(bot_), 0);
    aw_int_set(AW_TERRAIN_PAGE_X, pageX);
    aw_int_set(AW_TERRAIN_PAGE_Z, pageZ);
    aw_int_set(AW_TERRAIN_NODE_X, nodeX);
    aw_int_set(AW_TERRAIN_NODE_Z, nodeZ);
    aw_int_set(AW_TERRAIN_NODE_SIZE, size);
    ASSERT_EQ(aw_terrain_next(), 0);
    ++calls;
    Wait();
    ASSERT_FALSE(g_heard.empty());
    const TerrainHeard& result = g_heard.back();
    ASSERT_EQ(result.what, "next");
    EXPECT_EQ(result.rc, 0);
    const int nodes = static_cast<int>(g_heard.size()) - 1;
    // The callback comes last and is not a node. An answer with the callback alone ends the walk,
    // and leaving here also keeps the size - 2 index below from wrapping around.
    if (nodes == 0) break;
    firsts.push_back(std::to_string(g_heard[0].pageX) + "," + std::to_string(g_heard[0].pageZ) + " " +
                     std::to_string(g_heard[0].nodeX) + "," + std::to_string(g_heard[0].nodeZ));
    total += nodes;
    const TerrainHeard& last = g_heard[g_heard.size() - 2];
    // The callback names the last node given.
    EXPECT_EQ(result.nodeX, last.nodeX);
    EXPECT_EQ(result.size, last.size);
    pageX = last.pageX;
    pageZ = last.pageZ;
    nodeX = last.nodeX;
    nodeZ = last.nodeZ;
    size = last.size;
  }
  EXPECT_EQ(total, 256 + 1);
  // The nodes come 64 to a call, which is four columns of 16, so the first node moves on by 32 in
  // X. Four calls use up page 0, 0, the fifth brings the flat page's one node and the sixth finds
  // nothing.
  EXPECT_EQ(calls, 6);
  // Pages by X, then Z; nodes by X, then Z.
  EXPECT_THAT(firsts, ElementsAre("0,0 0,0", "0,0 32,0", "0,0 64,0", "0,0 96,0", "1,-1 0,0"));
}

TEST_F(AwTerrainTest, TerrainNeedsAWorldWithTerrain) {
  // Two conditions are tested apart: build 38 is refused although terrain is enabled, and build 39
  // is refused once terrain is switched off.
  driver.SetWorldInt("Home", "Park", AW_WORLD_BUILD_NUMBER, 38);
  ASSERT_EQ(aw_instance_set(bot_), 0);
  EXPECT_EQ(aw_terrain_query(0, 0, 0), AW_RC_INVALID_REQUEST);
  EXPECT_EQ(aw_terrain_next(), AW_RC_INVALID_REQUEST);
  driver.SetWorldInt("Home", "Park", AW_WORLD_BUILD_NUMBER, 39);
  driver.SetWorldBool("Home", "Park", AW_WORLD_ENABLE_TERRAIN, false);
  EXPECT_EQ(aw_terrain_query(0, 0, 0), AW_RC_INVALID_REQUEST);
  driver.SetWorldBool("Home", "Park", AW_WORLD_ENABLE_TERRAIN, true);
  // This accepted query is deliberately left without a Wait, so its answer is still pending when
  // the bot exits.
  EXPECT_EQ(aw_terrain_query(0, 0, 0), 0);
  ASSERT_EQ(aw_exit(), 0);
  EXPECT_EQ(aw_terrain_query(0, 0, 0), AW_RC_WORLD_NOT_SET);
  Wait();
  // What was queued for the world went with the exit.
  for (const TerrainHeard& h : g_heard) EXPECT_NE(h.what, "node");
}

TEST_F(AwTerrainTest, AWholeChangeRaisesTheTimeStampForTheWorld) {
  const int before = driver.WorldAttr("Home", "Park", AW_WORLD_TERRAIN_TIMESTAMP).i;
  EXPECT_GT(before, 0);  // set with the terrain
  ClearHeard();
  driver.ChangeWholeTerrain("Home", "Park");
  Wait();
  EXPECT_GT(driver.WorldAttr("Home", "Park", AW_WORLD_TERRAIN_TIMESTAMP).i, before);
  // The bot hears event 11, the same one that world attribute changes raise, because the time
  // stamp is itself a world attribute.
  EXPECT_THAT(Trace(bot_), ElementsAre("event 11"));
}

}  // namespace
}  // namespace aw_terrain_test
}  // namespace awtest
