/*
 * Converts terrain node textures and heights between the byte buffers of the aw data attributes
 * and page grids indexed [a][b]. Reading clears the whole grid and then fills its corner at
 * [0][0]; writing packs a square block from any place inside the grid. Both directions run through
 * the first index fastest, and a count of 1 means that one value stands for the whole node.
 */
#include "core/terrain_nodes.h"

#include <string>

#include "platform/aw/aw.h"

namespace qv {

namespace {

bool InsideGrid(int a, int b) { return a >= 0 && b >= 0 && a < kTerrainPageCells && b < kTerrainPageCells; }

// The size x size block at [a][b] lies inside the grid (64-bit: no overflow near the int limits).
bool BlockInsideGrid(int a, int b, int size) {
  // InsideGrid rules out negative starts; size itself is not checked for being positive, so
  // callers test that first.
  return InsideGrid(a, b) && static_cast<std::int64_t>(a) + size <= kTerrainPageCells &&
         static_cast<std::int64_t>(b) + size <= kTerrainPageCells;
}

std::int64_t BlockValues(int size) { return static_cast<std::int64_t>(size) * size; }

}  // namespace

int MinInt(int a, int b) { return a < b ? a : b; }

// The length reported by aw_data is also handed back to the caller.
void ReadNodeTextures(int nodeSize, int count, unsigned& length, TTerrainTextureGrid& grid) {
  length = 0;
  const char* data = aw_data(AW_TERRAIN_NODE_TEXTURES, &length);
  NodeTexturesFromData(data, length, nodeSize, count, grid);
}

void ReadNodeHeights(int nodeSize, int count, unsigned& length, TTerrainHeightGrid& grid) {
  length = 0;
  const char* data = aw_data(AW_TERRAIN_NODE_HEIGHTS, &length);
  NodeHeightsFromData(data, length, nodeSize, count, grid);
}

void NodeTexturesFromData(const char* data, unsigned length, int nodeSize, int count, TTerrainTextureGrid& grid) {
  for (auto& row : grid) row.fill(0);
  int n = MinInt(nodeSize, kTerrainPageCells);
  if (n <= 0 || data == nullptr) return;
  for (int k = 0; k < n * n; ++k) {
    // With count 1 each cell reads the first byte. Otherwise value k goes to [k % n][k / n]: with
    // n = 4, value 6 lands in [2][1].
    unsigned at = count == 1 ? 0 : static_cast<unsigned>(k);
    // Short data is no error: the cells it does not reach keep the 0 set above.
    if (at >= length) break;
    grid[static_cast<std::size_t>(k % n)][static_cast<std::size_t>(k / n)] = static_cast<std::uint8_t>(data[at]);
  }
}

void NodeHeightsFromData(const char* data, unsigned length, int nodeSize, int count, TTerrainHeightGrid& grid) {
  for (auto& row : grid) row.fill(0);
  int n = MinInt(nodeSize, kTerrainPageCells);
  if (n <= 0 || data == nullptr) return;
  for (int k = 0; k < n * n; ++k) {
    unsigned at = count == 1 ? 0 : static_cast<unsigned>(k) * 2;
    // Both bytes of a height must be there, so an odd byte at the end is ignored.
    if (at + 1 >= length) break;
    // Going through unsigned char keeps a high bit from spreading into the other byte. Low byte
    // first, 0x38 and 0xFF give 0xFF38, which is -200.
    auto low = static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]));
    auto high = static_cast<std::uint16_t>(static_cast<unsigned char>(data[at + 1]));
    grid[static_cast<std::size_t>(k % n)][static_cast<std::size_t>(k / n)] =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
}

// Returns -1 without calling aw_data_set when the request does not fit, otherwise that call's
// result.
int SetNodeTextures(int a, int b, int size, int count, const TTerrainTextureGrid& grid) {
  if (count > 64) return -1;
  std::string buffer;
  if (count == 1) {
    if (!InsideGrid(a, b)) return -1;
    buffer.push_back(static_cast<char>(grid[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]));
  } else {
    // A 15 x 15 block (225 values) passes, 16 x 16 (256) does not; SetNodeHeights does take 16 x
    // 16.
    if (size < 1 || BlockValues(size) > 255 || !BlockInsideGrid(a, b, size)) return -1;
    for (int j = 0; j < size; ++j)
      for (int i = 0; i < size; ++i)
        buffer.push_back(static_cast<char>(grid[static_cast<std::size_t>(a + i)][static_cast<std::size_t>(b + j)]));
  }
  return aw_data_set(AW_TERRAIN_NODE_TEXTURES, buffer.data(), static_cast<unsigned>(buffer.size()));
}

int SetNodeHeights(int a, int b, int size, int count, const TTerrainHeightGrid& grid) {
  std::string buffer;
  // Writes the low byte first, the order NodeHeightsFromData reads.
  auto put = [&buffer](std::int16_t value) {
    auto bits = static_cast<std::uint16_t>(value);
    buffer.push_back(static_cast<char>(bits & 0xFF));
    buffer.push_back(static_cast<char>(bits >> 8));
  };
  if (count == 1) {
    if (!InsideGrid(a, b)) return -1;
    put(grid[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]);
  } else {
    if (size < 1 || BlockValues(size) > 256 || !BlockInsideGrid(a, b, size)) return -1;
    // The first index runs in the inner loop, to match the reader's k % n.
    for (int j = 0; j < size; ++j)
      for (int i = 0; i < size; ++i) put(grid[static_cast<std::size_t>(a + i)][static_cast<std::size_t>(b + j)]);
  }
  return aw_data_set(AW_TERRAIN_NODE_HEIGHTS, buffer.data(), static_cast<unsigned>(buffer.size()));
}

}  // namespace qv
