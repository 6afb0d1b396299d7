/*
 * Checks how terrain node data moves between the SDK's byte strings and the two-index grids, in
 * both directions. For reading, a simulated driver queues a node, aw_wait calls the registered
 * handler, and the handler unpacks the attributes into a global that the test then inspects. For
 * writing, the setters gather a block from a grid and the test looks at the attribute bytes left
 * pending in the driver. The fixture must initialise the SDK, register the handler and create the
 * instance before either works, and it fails a test that leaves contract violations behind.
 */
#include "core/terrain_nodes.h"

#include <gtest/gtest.h>

#include <string>

#include "core/clock.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"

namespace qv {
namespace terrain_nodes_test {
namespace {

// What the terrain-node handler read during the last delivery.
struct Heard {
  int size = 0;
  unsigned textureLength = 0;
  unsigned heightLength = 0;
  TTerrainTextureGrid textures{};
  TTerrainHeightGrid heights{};
  int calls = 0;
};
// The handler takes no arguments, so its results reach the tests through this global. The
// fixture's constructor resets it for each test.
Heard g_heard;

void OnTerrainData() {
  // The size is read first because both readers need it to place the values.
  g_heard.size = aw_int(AW_TERRAIN_NODE_SIZE);
  ReadNodeTextures(g_heard.size, aw_int(AW_TERRAIN_NODE_TEXTURE_COUNT), g_heard.textureLength, g_heard.textures);
  ReadNodeHeights(g_heard.size, aw_int(AW_TERRAIN_NODE_HEIGHT_COUNT), g_heard.heightLength, g_heard.heights);
  ++g_heard.calls;
}

std::string Bytes(int count, int first) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(first + i));
  return bytes;
}

// Little-endian 16-bit values first, first + 1, ...
std::string Heights(int count, int first) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    // The conversion wraps negatives to two's complement: -8 becomes FFF8 and is stored as the
    // bytes F8, FF.
    auto v = static_cast<std::uint16_t>(first + i);
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
  }
  return bytes;
}

class TerrainNodesTest : public ::testing::Test {
 protected:
  // clock_ is declared before scoped_, which takes it here; changing the order of the members
  // would hand over a clock not yet constructed.
  TerrainNodesTest() : clock_(45000.5), scoped_(clock_) {
    g_heard = Heard{};
    driver_.AddUniverse("Home", "home.example", 6670);
  }

  void SetUp() override {
    ASSERT_EQ(aw_init(41), 0);
    ASSERT_EQ(aw_event_set(AW_EVENT_TERRAIN_DATA, OnTerrainData), 0);
    // The host and port have to match the universe added in the constructor.
    ASSERT_EQ(aw_create("home.example", 6670, &instance_), 0);
  }

  // Runs after each test, so a test that breaks the SDK contract on purpose must take its
  // violations out first.
  void TearDown() override {
    std::string all;
    for (const std::string& v : driver_.Violations()) all += "\n  " + v;
    EXPECT_TRUE(driver_.Violations().empty()) << "contract violations:" << all;
    aw_term();
  }

  // Sending only queues the node; the handler runs inside aw_wait. Exactly one call is required,
  // and the counter is reset so that a test can deliver again.
  void Deliver(const sim::TerrainNode& node) {
    driver_.SendTerrainNode(instance_, node);
    ASSERT_EQ(aw_wait(0), 0);
    ASSERT_EQ(g_heard.calls, 1);
    g_heard.calls = 0;
  }

  // Reads the bytes a setter stored for the instance, without sending anything.
  std::string Pending(int attr) {
    sim::Value v;
    EXPECT_TRUE(driver_.PendingAttr(instance_, attr, v)) << attr;
    return v.s;
  }

  ManualClock clock_;
  ScopedClock scoped_;
  sim::Driver driver_;
  int instance_ = 0;
};

TEST_F(TerrainNodesTest, TheFirstIndexRunsFastest) {
  sim::TerrainNode node;
  node.size = 4;
  node.textureCount = 16;
  node.heightCount = 16;
  node.textures = Bytes(16, 0);
  node.heights = Heights(16, -8);
  Deliver(node);
  EXPECT_EQ(g_heard.textureLength, 16u);
  EXPECT_EQ(g_heard.heightLength, 32u);
  // Value k belongs at [k % 4][k / 4]: the seventh value, k = 6, lands at [2][1].
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(g_heard.textures[k % 4][k / 4], k) << k;
    EXPECT_EQ(g_heard.heights[k % 4][k / 4], k - 8) << k;
  }
  EXPECT_EQ(g_heard.textures[1][0], 1);
  EXPECT_EQ(g_heard.textures[0][1], 4);
  // Counts stray cells outside the 4 by 4 node, so a failure gives one message instead of
  // thousands.
  int nonZero = 0;
  for (int a = 0; a < kTerrainPageCells; ++a)
    for (int b = 0; b < kTerrainPageCells; ++b)
      if ((a >= 4 || b >= 4) && (g_heard.textures[a][b] != 0 || g_heard.heights[a][b] != 0)) ++nonZero;
  EXPECT_EQ(nonZero, 0);
}

TEST_F(TerrainNodesTest, CountOneFillsTheNode) {
  sim::TerrainNode node;
  node.size = 4;
  // A count of one stands for the whole node: the single value has to appear in all 16 cells and
  // nowhere beyond them.
  node.textureCount = 1;
  node.heightCount = 1;
  node.textures = Bytes(1, 7);
  node.heights = Heights(1, 300);
  Deliver(node);
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      EXPECT_EQ(g_heard.textures[a][b], 7);
      EXPECT_EQ(g_heard.heights[a][b], 300);
    }
  EXPECT_EQ(g_heard.textures[4][0], 0);
}

TEST_F(TerrainNodesTest, NodeSizeAboveThePageIsReadAsThePageAndShortDataStopsTheRead) {
  sim::TerrainNode node;
  node.size = 200;
  node.textureCount = 200 * 200;
  node.heightCount = 200 * 200;
  node.textures = std::string(200 * 200, '\x05');
  // Seven bytes make three heights. The odd byte is dropped, so the fourth cell stays zero.
  node.heights = Heights(3, 1) + "\x09";  // three whole values and a stray byte
  Deliver(node);
  EXPECT_EQ(g_heard.textures[127][127], 5);
  EXPECT_EQ(g_heard.heights[0][0], 1);
  EXPECT_EQ(g_heard.heights[2][0], 3);
  EXPECT_EQ(g_heard.heights[3][0], 0);

  // No data at all, and a node of no size, leave the grids zeroed.
  g_heard.textures[0][0] = 99;
  node.size = 0;
  node.textures.clear();
  Deliver(node);
  // The planted 99 is gone, so the reader clears the grid itself and does not rely on a fresh one.
  EXPECT_EQ(g_heard.textures[0][0], 0);
}

TEST_F(TerrainNodesTest, SettersGatherBlocksFirstIndexFastest) {
  TTerrainTextureGrid textures{};
  TTerrainHeightGrid heights{};
  for (int a = 0; a < kTerrainPageCells; ++a)
    for (int b = 0; b < kTerrainPageCells; ++b) {
      // Neighbours differ by 1 along the first index and by 3 along the second, so swapped indexes
      // show up. The heights are unique and reach -16383, which fits 16 bits.
      textures[a][b] = static_cast<std::uint8_t>(a + 3 * b);
      heights[a][b] = static_cast<std::int16_t>(-(a * 128 + b));
    }

  // With a count other than one the whole block is sent: 15 times 15 gives 225 bytes. Byte 15
  // starts the next step of the second index, at [10][21].
  ASSERT_EQ(SetNodeTextures(10, 20, 15, 2, textures), 0);
  std::string sent = Pending(AW_TERRAIN_NODE_TEXTURES);
  ASSERT_EQ(sent.size(), 225u);
  EXPECT_EQ(static_cast<std::uint8_t>(sent[0]), textures[10][20]);
  EXPECT_EQ(static_cast<std::uint8_t>(sent[1]), textures[11][20]);
  EXPECT_EQ(static_cast<std::uint8_t>(sent[15]), textures[10][21]);

  // With a count of one only the corner cell is sent, so a size of 16 is accepted here although it
  // is too large for a full block of textures.
  ASSERT_EQ(SetNodeTextures(5, 6, 16, 1, textures), 0);
  EXPECT_EQ(Pending(AW_TERRAIN_NODE_TEXTURES), std::string(1, static_cast<char>(textures[5][6])));

  // The block ends at 115 and 127, so it touches the edge of the page without crossing it. Its 256
  // heights take two bytes each.
  ASSERT_EQ(SetNodeHeights(100, 112, 16, 256, heights), 0);
  sent = Pending(AW_TERRAIN_NODE_HEIGHTS);
  ASSERT_EQ(sent.size(), 512u);
  // Each byte goes through an unsigned type first; a low byte of 80 or more would otherwise spread
  // its sign over the high byte.
  auto value = [&sent](int k) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(sent[2 * k]) |
                                     (static_cast<std::uint8_t>(sent[2 * k + 1]) << 8));
  };
  EXPECT_EQ(value(0), heights[100][112]);
  EXPECT_EQ(value(1), heights[101][112]);
  EXPECT_EQ(value(16), heights[100][113]);
  EXPECT_EQ(value(255), heights[115][127]);
}

TEST_F(TerrainNodesTest, SettersRefuseWhatTheyCannotSend) {
  TTerrainTextureGrid textures{};
  TTerrainHeightGrid heights{};
  struct Case {
    const char* what;
    int a, b, size, count;
    bool texturesRefused, heightsRefused;
  };
  // The two flags differ where only textures hit a limit. 120 + 9 is 129, one past the 128 cells,
  // and 65536 squared would wrap to 0 in 32 bits, so the size must be checked before it is
  // multiplied.
  const Case cases[] = {
      {"more than 64 textures", 0, 0, 4, 65, true, false},
      {"16 x 16 textures", 0, 0, 16, 2, true, false},
      {"17 x 17", 0, 0, 17, 2, true, true},
      {"a block over the edge", 120, 0, 16, 2, true, true},
      {"a block over the far edge", 0, 120, 9, 2, true, true},
      {"a negative corner", -1, 0, 2, 2, true, true},
      {"no block", 0, 0, 0, 2, true, true},
      {"a negative size", 0, 0, -3, 2, true, true},
      {"a single cell outside", 128, 0, 1, 1, true, true},
      {"a huge size", 0, 0, 65536, 2, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetNodeTextures(c.a, c.b, c.size, c.count, textures) == -1, c.texturesRefused) << c.what;
    EXPECT_EQ(SetNodeHeights(c.a, c.b, c.size, c.count, heights) == -1, c.heightsRefused) << c.what;
  }
  // Each row refuses its textures, so the attribute must never have been set. Heights are not
  // checked this way, as two rows accept them.
  sim::Value v;
  // Refused blocks never reach the SDK.
  EXPECT_FALSE(driver_.PendingAttr(instance_, AW_TERRAIN_NODE_TEXTURES, v));
}

TEST_F(TerrainNodesTest, TheSdkResultIsPassedOn) {
  TTerrainTextureGrid textures{};
  // Leaves no instance selected, so the SDK's own error code has to come back instead of the -1
  // used for refused blocks.
  aw_instance_set(0);
  EXPECT_EQ(SetNodeTextures(0, 0, 2, 4, textures), AW_RC_NO_INSTANCE);
  // Empties the list that TearDown would otherwise report for this deliberate misuse.
  driver_.TakeViolations();
}

}  // namespace
}  // namespace terrain_nodes_test
}  // namespace qv
