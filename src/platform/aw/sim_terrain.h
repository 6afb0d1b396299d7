// The terrain of a simulated world: pages of 128 x 128 cells, each cell with
// a height and a texture. A page changes in blocks of 8 x 8 cells; every
// block remembers the world's terrain sequence at its last change, all
// different, so a page query can answer exactly what a client does not know
// yet, and an answer cut short can be resumed from the sequence it gave.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/aw/sim_attributes.h"

namespace sim {

// One terrain node as event 27 carries it (attributes 288 to 296).
struct TerrainNode {
  int pageX = 0, pageZ = 0;
  int nodeX = 0, nodeZ = 0;
  int size = 0;
  int textureCount = 0, heightCount = 0;
  std::string textures;  // one byte a cell, first index (x) fastest
  std::string heights;   // two bytes a cell, low byte first
};

// Event 27's attributes for a node.
AttrMap TerrainNodeAttrs(const TerrainNode& node);

struct TerrainPage {
  static constexpr int kCells = 128;
  static constexpr int kBlock = 8;
  static constexpr int kBlocks = kCells / kBlock;  // per side

  int pageX = 0, pageZ = 0;
  std::array<std::int16_t, kCells * kCells> heights{};  // [x * 128 + z]
  std::array<std::uint8_t, kCells * kCells> textures{};
  std::array<int, kBlocks * kBlocks> blockSequence{};  // [bx * 16 + bz]
  int sequence = 0;  // the last change's

  std::int16_t HeightAt(int x, int z) const { return heights[static_cast<std::size_t>(x * kCells + z)]; }
  std::uint8_t TextureAt(int x, int z) const { return textures[static_cast<std::size_t>(x * kCells + z)]; }
};

// The page of a cell: page p holds cells 128p - 64 .. 128p + 63.
int PageOfCell(int cell);

class TerrainStore {
 public:
  // Nodes an aw_terrain_query answer carries at most (0 = the whole page),
  // and nodes one aw_terrain_next gives.
  int nodesPerQuery = 0;
  int nodesPerNext = 64;

  // Sets the cells of a rectangle (world cell numbers, X west-east and Z
  // north-south); the pages touched, as (page X, page Z), in order.
  std::vector<std::pair<int, int>> SetCells(int cellX, int cellZ, int width, int depth, int height, int texture);
  // nullptr when the page was never set.
  const TerrainPage* Page(int pageX, int pageZ) const;
  bool Empty() const { return pages_.empty(); }

  // The answer to a query of a page from the client's sequence: what changed
  // since (everything for 0 or a sequence the page never had), at most
  // nodesPerQuery nodes; complete, and the sequence the client takes on.
  std::vector<TerrainNode> QueryNodes(int pageX, int pageZ, int sequence, bool& complete, int& answerSequence) const;
  // The world's nodes in (page X, page Z, node X, node Z) order after the
  // cursor (from the first with size 0), at most nodesPerNext.
  std::vector<TerrainNode> NodesAfter(int pageX, int pageZ, int nodeX, int nodeZ, int size) const;

 private:
  TerrainPage& PageFor(int pageX, int pageZ);

  std::map<std::pair<int, int>, TerrainPage> pages_;  // by (page X, page Z)
  int nextSequence_ = 0;
};

}  // namespace sim
