// Terrain nodes between the SDK and the system's page grids. A node is a
// square block of a terrain page with a texture number and a height per cell;
// the SDK carries a node's textures in attribute 295 (one byte each) and its
// heights in attribute 296 (16-bit values, low byte first). In the SDK's
// buffers the first grid index runs fastest: value k of an n x n node belongs
// to [k mod n][k div n].
#pragma once

#include <array>
#include <cstdint>

namespace qv {

constexpr int kTerrainPageCells = 128;

// Indexed [a][b].
using TTerrainTextureGrid = std::array<std::array<std::uint8_t, kTerrainPageCells>, kTerrainPageCells>;
using TTerrainHeightGrid = std::array<std::array<std::int16_t, kTerrainPageCells>, kTerrainPageCells>;

int MinInt(int a, int b);

// Inside a terrain-node event: zeroes the grid, reads attribute 295 (length =
// its byte count) and writes the node into the top-left n x n block, n =
// MinInt(nodeSize, 128). A count of 1 fills the block with the first value.
// Nothing is read past the bytes the SDK handed over; cells without data stay 0.
void ReadNodeTextures(int nodeSize, int count, unsigned& length, TTerrainTextureGrid& grid);
// The same for heights (attribute 296, two bytes a value).
void ReadNodeHeights(int nodeSize, int count, unsigned& length, TTerrainHeightGrid& grid);
// The same from node data already copied out of the event.
void NodeTexturesFromData(const char* data, unsigned length, int nodeSize, int count, TTerrainTextureGrid& grid);
void NodeHeightsFromData(const char* data, unsigned length, int nodeSize, int count, TTerrainHeightGrid& grid);

// Sets attribute 295 for a node upload: with count 1 the single texture at
// [a][b], otherwise the size x size block whose corner is [a][b], first index
// fastest. -1 without an SDK call when count > 64, when the block holds more
// than 255 values, or when the cell or block is not inside the grid;
// otherwise the SDK's result (0 on success).
int SetNodeTextures(int a, int b, int size, int count, const TTerrainTextureGrid& grid);
// The same for heights and attribute 296: up to 256 values (a 16 x 16 block).
int SetNodeHeights(int a, int b, int size, int count, const TTerrainHeightGrid& grid);

}  // namespace qv
