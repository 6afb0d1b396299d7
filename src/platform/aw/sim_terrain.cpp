/*
 * Keeps terrain as square pages of cells, made when first written to, and hands them out as nodes
 * that shrink to one value where the cells are equal. SetCells stamps the blocks it writes from
 * one rising counter; QueryNodes compares the stamps with the sequence the caller brings and
 * answers with the newer blocks. NodesAfter instead lists the nodes of the pages after a given
 * one. Both can limit an answer, and their order lets the next call continue where the last
 * stopped.
 */
#include "platform/aw/sim_terrain.h"

#include <algorithm>
#include <tuple>

namespace sim {

namespace {



// Rounds down, where plain division rounds towards zero; b must be positive. With b 8, -1 and -8
// give -1, and -9 gives -2.
int FloorDiv(long long a, long long b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); }

// The node of the block of `size` cells at (x0, z0) of a page: one value of a
// kind when all are equal, else every value with x fastest.
TerrainNode MakeNode(const TerrainPage& page, int x0, int z0, int size) {
  TerrainNode node;
  node.pageX = page.pageX;
  node.pageZ = page.pageZ;
  node.nodeX = x0;
  node.nodeZ = z0;
  node.size = size;
  bool sameHeights = true, sameTextures = true;
  for (int z = 0; z < size; ++z)
    for (int x = 0; x < size; ++x) {
      sameHeights = sameHeights && page.HeightAt(x0 + x, z0 + z) == page.HeightAt(x0, z0);
      sameTextures = sameTextures && page.TextureAt(x0 + x, z0 + z) == page.TextureAt(x0, z0);
    }
  auto put = [&](int x, int z) {
    node.textures.push_back(static_cast<char>(page.TextureAt(x0 + x, z0 + z)));
  };
  auto putHeight = [&](int x, int z) {
    // Heights go out as two bytes, low byte first, and negative ones keep their bits: -2 becomes
    // FE FF. heightCount counts values, so the string is twice as long.
    auto bits = static_cast<std::uint16_t>(page.HeightAt(x0 + x, z0 + z));
    node.heights.push_back(static_cast<char>(bits & 0xFF));
    node.heights.push_back(static_cast<char>(bits >> 8));
  };
  // Heights and textures shrink independently: a sloping block of one texture has one texture but
  // all its heights.
  node.textureCount = sameTextures ? 1 : size * size;
  node.heightCount = sameHeights ? 1 : size * size;
  for (int z = 0; z < (sameTextures ? 1 : size); ++z)
    for (int x = 0; x < (sameTextures ? 1 : size); ++x) put(x, z);
  for (int z = 0; z < (sameHeights ? 1 : size); ++z)
    for (int x = 0; x < (sameHeights ? 1 : size); ++x) putHeight(x, z);
  return node;
}

bool Uniform(const TerrainPage& page) {
  for (int i = 1; i < TerrainPage::kCells * TerrainPage::kCells; ++i)
    if (page.heights[static_cast<std::size_t>(i)] != page.heights[0] ||
        page.textures[static_cast<std::size_t>(i)] != page.textures[0])
      return false;
  return true;
}

TerrainNode BlockNode(const TerrainPage& page, int block) {
  // Block numbers run through z first, the same numbering SetCells stamps by: block kBlocks + 2
  // starts at x 8, z 16.
  return MakeNode(page, (block / TerrainPage::kBlocks) * TerrainPage::kBlock, (block % TerrainPage::kBlocks) * TerrainPage::kBlock,
                  TerrainPage::kBlock);
}

// How the server hands a whole page out: one node when it is flat, else its
// blocks of 8, in (node X, node Z) order.
std::vector<TerrainNode> PageNodes(const TerrainPage& page) {
  if (Uniform(page)) return {MakeNode(page, 0, 0, TerrainPage::kCells)};
  std::vector<TerrainNode> nodes;
  for (int block = 0; block < TerrainPage::kBlocks * TerrainPage::kBlocks; ++block) nodes.push_back(BlockNode(page, block));
  return nodes;
}

}  // namespace

// Pages are centred on their number: page 0 reaches from -kCells / 2 to kCells / 2 - 1. The sum is
// made in long long so that a cell near the top of the int range does not overflow.
int PageOfCell(int cell) { return FloorDiv(static_cast<long long>(cell) + TerrainPage::kCells / 2, TerrainPage::kCells); }

TerrainPage& TerrainStore::PageFor(int pageX, int pageZ) {
  auto [it, added] = pages_.try_emplace({pageX, pageZ});
  if (added) {
    it->second.pageX = pageX;
    it->second.pageZ = pageZ;
    // Each block of a new page gets its own number above 0, so a caller who starts from 0 is given
    // them all.
    for (int& s : it->second.blockSequence) s = ++nextSequence_;
    it->second.sequence = nextSequence_;
  }
  return it->second;
}

std::vector<std::pair<int, int>> TerrainStore::SetCells(int cellX, int cellZ, int width, int depth, int height,
                                                        int texture) {
  std::vector<std::pair<int, int>> touched;
  if (width <= 0 || depth <= 0) return touched;
  // The ends are exclusive, and long long keeps the sums from overflowing.
  const long long x1 = static_cast<long long>(cellX) + width, z1 = static_cast<long long>(cellZ) + depth;
  for (int px = PageOfCell(cellX); px <= PageOfCell(static_cast<int>(x1 - 1)); ++px)
    for (int pz = PageOfCell(cellZ); pz <= PageOfCell(static_cast<int>(z1 - 1)); ++pz) {
      TerrainPage& page = PageFor(px, pz);
      const long long first = static_cast<long long>(px) * TerrainPage::kCells - TerrainPage::kCells / 2;
      const long long firstZ = static_cast<long long>(pz) * TerrainPage::kCells - TerrainPage::kCells / 2;
      std::array<bool, TerrainPage::kBlocks * TerrainPage::kBlocks> changed{};
      for (int x = 0; x < TerrainPage::kCells; ++x)
        for (int z = 0; z < TerrainPage::kCells; ++z) {
          const long long cx = first + x, cz = firstZ + z;
          if (cx < cellX || cx >= x1 || cz < cellZ || cz >= z1) continue;
          const auto i = static_cast<std::size_t>(x * TerrainPage::kCells + z);
          page.heights[i] = static_cast<std::int16_t>(height);
          page.textures[i] = static_cast<std::uint8_t>(texture);
          changed[static_cast<std::size_t>((x / TerrainPage::kBlock) * TerrainPage::kBlocks + z / TerrainPage::kBlock)] = true;
        }
      // A block is stamped once per call, even if the values written equal the old ones. The
      // stamps differ between blocks, so QueryNodes can cut its answer between any two.
      for (std::size_t b = 0; b < changed.size(); ++b)
        if (changed[b]) page.blockSequence[b] = ++nextSequence_;
      page.sequence = *std::max_element(page.blockSequence.begin(), page.blockSequence.end());
      touched.emplace_back(px, pz);
    }
  return touched;
}

const TerrainPage* TerrainStore::Page(int pageX, int pageZ) const {
  auto it = pages_.find({pageX, pageZ});
  return it == pages_.end() ? nullptr : &it->second;
}

std::vector<TerrainNode> TerrainStore::QueryNodes(int pageX, int pageZ, int sequence, bool& complete,
                                                  int& answerSequence) const {
  complete = true;
  answerSequence = 0;
  const TerrainPage* page = Page(pageX, pageZ);
  if (page == nullptr) return {};
  // A sequence this page never gave (0, or from before the world's terrain
  // was set anew) asks for everything.
  const bool fresh = sequence <= 0 || sequence > page->sequence;
  const int since = fresh ? 0 : sequence;
  // A whole page that fits the limit goes out at once, a flat one as a single node. Otherwise the
  // code below sends its blocks in portions, counting from 0.
  if (fresh) {
    std::vector<TerrainNode> whole = PageNodes(*page);
    if (nodesPerQuery <= 0 || static_cast<int>(whole.size()) <= nodesPerQuery) {
      answerSequence = page->sequence;
      return whole;
    }
  }
  std::vector<int> blocks;
  for (int b = 0; b < TerrainPage::kBlocks * TerrainPage::kBlocks; ++b)
    if (page->blockSequence[static_cast<std::size_t>(b)] > since) blocks.push_back(b);
  // Oldest stamp first, so a shortened answer leaves out just the newer blocks.
  std::sort(blocks.begin(), blocks.end(), [&](int a, int b) {
    return page->blockSequence[static_cast<std::size_t>(a)] < page->blockSequence[static_cast<std::size_t>(b)];
  });
  if (nodesPerQuery > 0 && static_cast<int>(blocks.size()) > nodesPerQuery) {
    blocks.resize(static_cast<std::size_t>(nodesPerQuery));
    complete = false;
  }
  std::vector<TerrainNode> nodes;
  for (int b : blocks) nodes.push_back(BlockNode(*page, b));
  // With a limit of 2 and blocks stamped 5, 6 and 9, the answer holds the first two, complete is
  // false and the sequence is 6. Asking again with 6 brings the block stamped 9.
  answerSequence = complete || blocks.empty() ? page->sequence
                                              : page->blockSequence[static_cast<std::size_t>(blocks.back())];
  return nodes;
}

std::vector<TerrainNode> TerrainStore::NodesAfter(int pageX, int pageZ, int nodeX, int nodeZ, int size) const {
  std::vector<TerrainNode> nodes;
  const auto cursor = std::make_tuple(pageX, pageZ, nodeX, nodeZ);
  for (const auto& [key, page] : pages_) {
    // A node's X is below kCells, so this skips the pages before the cursor's without building
    // their nodes. It needs pages_ to run in key order; size 0 means there is no cursor and the
    // list starts at the beginning.
    if (size != 0 && std::make_tuple(key.first, key.second, TerrainPage::kCells, 0) < cursor) continue;
    for (TerrainNode& node : PageNodes(page)) {
      // Strictly greater, so the node the caller already has is not given again.
      if (size != 0 && !(std::make_tuple(node.pageX, node.pageZ, node.nodeX, node.nodeZ) > cursor)) continue;
      nodes.push_back(std::move(node));
      if (nodesPerNext > 0 && static_cast<int>(nodes.size()) >= nodesPerNext) return nodes;
    }
  }
  return nodes;
}

}  // namespace sim
