// Terrain nodes from the SDK: a node event with any size, counts and data is
// read into the page grids without reading past the data, and the setters
// send exactly the block they accept. The input's first bytes are the node's
// size and counts and a block's corner and size; the rest is split between
// textures and heights.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/clock.h"
#include "core/terrain_nodes.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"

namespace {

qv::TTerrainTextureGrid g_textures;
qv::TTerrainHeightGrid g_heights;
int g_size = 0;

void OnTerrainData() {
  unsigned length = 0;
  qv::ReadNodeTextures(g_size, aw_int(AW_TERRAIN_NODE_TEXTURE_COUNT), length, g_textures);
  qv::ReadNodeHeights(g_size, aw_int(AW_TERRAIN_NODE_HEIGHT_COUNT), length, g_heights);
}

int Signed(std::uint8_t byte) { return static_cast<int>(static_cast<std::int8_t>(byte)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  qv::ManualClock clock(45000.5);
  qv::ScopedClock scoped(clock);
  sim::Driver driver;
  driver.AddUniverse("Home", "home.example", 6670);
  int instance = 0;
  if (aw_init(41) != 0 || aw_event_set(AW_EVENT_TERRAIN_DATA, OnTerrainData) != 0 ||
      aw_create("home.example", 6670, &instance) != 0)
    std::abort();

  g_size = Signed(data[0]) * 2;  // -256 .. 254: also beyond the page
  sim::TerrainNode node;
  node.size = g_size;
  node.textureCount = Signed(data[1]);
  node.heightCount = Signed(data[2]);
  std::string rest(reinterpret_cast<const char*>(data) + 7, size - 7);
  node.textures = rest.substr(0, rest.size() / 2);
  node.heights = rest.substr(rest.size() / 2);
  driver.SendTerrainNode(instance, node);
  aw_wait(0);

  int a = Signed(data[3]) + 64, b = Signed(data[4]) + 64, blockSize = Signed(data[5]) / 4, count = Signed(data[6]);
  sim::Value sent;
  if (qv::SetNodeTextures(a, b, blockSize, count, g_textures) == 0) {
    if (!driver.PendingAttr(instance, AW_TERRAIN_NODE_TEXTURES, sent)) std::abort();
    std::size_t expected = count == 1 ? 1 : static_cast<std::size_t>(blockSize * blockSize);
    if (sent.s.size() != expected) std::abort();
  }
  if (qv::SetNodeHeights(a, b, blockSize, count, g_heights) == 0) {
    if (!driver.PendingAttr(instance, AW_TERRAIN_NODE_HEIGHTS, sent)) std::abort();
    std::size_t expected = count == 1 ? 2 : static_cast<std::size_t>(2 * blockSize * blockSize);
    if (sent.s.size() != expected) std::abort();
  }
  if (!driver.Violations().empty()) std::abort();
  aw_term();
  return 0;
}
