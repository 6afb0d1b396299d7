// The terrain data model of one bot: terrain pages of 128 x 128 cells with a
// height and a texture per cell, the square nodes a page is handed out in,
// their one-line text form (also the line of elevdump and page files), the
// page cache, and the page geometry.
//
// Axes: X is west-east (a location's WE), Z is north-south (its NS). Page p
// covers cells 128p - 64 .. 128p + 63. Grids are indexed [x][z] by the cell
// offsets inside the page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "core/terrain_nodes.h"
#include "core/tick_work.h"

namespace qv {

class TqvLocation;

// ---- page geometry ------------------------------------------------------------------

// The page holding a cell: round((cell + 0.5) / 128).
std::int32_t CellToPage(std::int32_t cell);
std::int32_t PageFirstCell(std::int32_t page);
std::int32_t CoordToPage(std::int32_t coord);
// The page of a coordinate and the cell's offset in it (0..127).
std::int32_t CoordToPageCell(std::int32_t coord, std::int32_t& offset);
void PointToPageCells(std::int32_t ns, std::int32_t we, std::int32_t& pageZ, std::int32_t& offsetZ,
                      std::int32_t& pageX, std::int32_t& offsetX);

// "+00001 -00002" for page X 1 and page Z -2: the name of a page, also of its file.
std::string FormatPageKey(std::int32_t pageZ, std::int32_t pageX);
// Splits a key at its first blank (page X first); false when a part is not an integer.
bool ParsePageKey(const std::string& key, std::int32_t& pageZ, std::int32_t& pageX);

// The value text of the n x n block at (x0, z0) of a page grid, z outer and x
// inner. A count already non-zero decides: 1 is uniform, anything else lists
// every value; a count of 0 is computed. Uniform gives count 1 and the one
// value, otherwise count n x n and all values separated by blanks. n <= 0 (or
// a block reaching outside the grid) gives an empty text.
void HeightsText(const TTerrainHeightGrid& grid, int x0, int z0, std::string& text, int& count, int n);
void TexturesText(const TTerrainTextureGrid& grid, int x0, int z0, std::string& text, int& count, int n);

// ---- nodes -----------------------------------------------------------------------------

// One square node of a page: size n, its corner inside the page and n x n
// heights and textures indexed [x][z]. A count is 1 for a uniform node and
// n x n otherwise.
class TqvPageNode : public TObject {
 public:
  // The largest node: a whole page.
  static constexpr int kMaxSize = kTerrainPageCells;

  TqvPageNode();  // size 8, all 0
  ~TqvPageNode() override;
  static std::unique_ptr<TqvPageNode> CreateSized(int n);
  // Reallocates both arrays as n x n (n clamped to 1..128) and zeroes them.
  void SetSize(int n);

  // Reads one node line (every field of the line's node part). False on any
  // bad or missing number, on a size field outside 1..64 and on a negative
  // count; the node is then not to be used.
  bool ParseLine(const std::string& text);

  std::int16_t HeightAt(int x, int z) const { return Heights[Index(x, z)]; }
  std::uint8_t TextureAt(int x, int z) const { return Textures[Index(x, z)]; }
  void SetHeight(int x, int z, std::int16_t value) { Heights[Index(x, z)] = value; }
  void SetTexture(int x, int z, std::uint8_t value) { Textures[Index(x, z)] = value; }

  int Size = 8;
  int NodeX = 0, NodeZ = 0;
  int PageX = 0, PageZ = 0;
  int HeightCount = 1, TextureCount = 1;
  std::vector<std::int16_t> Heights;
  std::vector<std::uint8_t> Textures;

 private:
  std::size_t Index(int x, int z) const {
    return static_cast<std::size_t>(x) * static_cast<std::size_t>(Size) + static_cast<std::size_t>(z);
  }
};

// The node part of a line (from the node's X onward): node X, node Z, size div
// 2, the two counts, then the textures and the heights (one value for a count
// of 1, else every value, z outer and x inner).
std::string NodeLineText(const TqvPageNode& node);

// ---- pages -------------------------------------------------------------------------------

class TqvTerrainPage : public TObject {
 public:
  TqvTerrainPage();
  ~TqvTerrainPage() override;
  TqvTerrainPage(const TqvTerrainPage&) = delete;
  TqvTerrainPage& operator=(const TqvTerrainPage&) = delete;

  // Values zeroed, sequence 0, nodes freed; the page's position stays.
  void Reset();
  // Values, position and sequence (not the nodes).
  void CopyFrom(const TqvTerrainPage& page);
  void SetPageZ(std::int32_t z) { PageZ = z; }
  void SetPageX(std::int32_t x) { PageX = x; }
  void SetSequence(std::int32_t sequence) { Sequence = sequence; }
  std::string GetKey() const { return FormatPageKey(PageZ, PageX); }
  std::int16_t HeightAt(int x, int z) const;
  std::uint8_t TextureAt(int x, int z) const;

  // Writes the n x n block of SDK node buffers with its corner at (nodeX,
  // nodeZ); cells outside the page are left out.
  void StoreNodeBlock(int nodeX, int nodeZ, const TTerrainTextureGrid& textures, const TTerrainHeightGrid& heights,
                      int n);
  void ApplyNode(const TqvPageNode& node);
  // Parses a line and applies its node when it belongs to this page.
  bool ApplyNodeLine(const std::string& text);
  // Every line in order; the number of lines applied.
  int ApplyNodeLines(const TStringList& lines);
  // The page as the fewest nodes: uniform blocks of 128, 64, 32 or 16 cells,
  // else blocks of 8, sorted by node X, then node Z.
  void BuildNodes();
  // BuildNodes, then one line per node (page X, page Z and the node part);
  // the nodes are freed afterwards.
  void WriteNodeLines(TStringList& lines);
  void ClearNodes() { Nodes.clear(); }

  TTerrainHeightGrid Heights{};
  TTerrainTextureGrid Textures{};
  std::int32_t PageZ = 0, PageX = 0;
  std::int32_t Sequence = 0;  // the server's page sequence; 0 = none
  std::vector<std::unique_ptr<TqvPageNode>> Nodes;
  bool Drop = false;

 private:
  void Split(int size, int x0, int z0);
  TqvPageNode scratch_;
};

// The page cache: pages by key, sorted; each page owned. Pages change only
// through StorePage, so a reader may keep what it worked out from them until
// Changes moves.
class TqvTerrain : public TObject {
 public:
  TqvTerrain();
  ~TqvTerrain() override;
  TqvTerrain(const TqvTerrain&) = delete;
  TqvTerrain& operator=(const TqvTerrain&) = delete;

  // A copy of the page under its key (a cached page is overwritten); the
  // index it had, or -1 when it was new. The caller keeps its page.
  int StorePage(const TqvTerrainPage& page);
  const TqvTerrainPage* FindPage(std::int32_t pageZ, std::int32_t pageX) const;
  const TqvTerrainPage* FindPageByKey(const std::string& key) const;
  int IndexOfPage(std::int32_t pageZ, std::int32_t pageX) const;
  int IndexOfKey(const std::string& key) const;
  const TqvTerrainPage* PageAt(int index) const;  // nullptr when out of range
  bool DeletePage(int index);
  int Count() const { return pages_.Count(); }
  const std::string& KeyAt(int index) const { return pages_[index]; }
  void Clear() {
    pages_.Clear();
    lastFound_ = {};
    ++changes_;
    changeWake_();
  }
  // Told of every change, as Changes moves.
  void SetChangeWake(TqvTickWake wake) { changeWake_ = wake; }
  // Grows with every page stored, deleted or cleared.
  std::uint64_t Changes() const { return changes_; }

 private:
  TqvTerrainPage* MutablePageAt(int index) const;

  TStringList pages_{true};
  std::uint64_t changes_ = 0;
  TqvTickWake changeWake_;
  // The last page FindPage answered (nullptr: not cached): ground heights ask
  // for the same page many times a tick. Every change of the cache forgets it.
  struct LastFound {
    std::int32_t pageZ = 0, pageX = 0;
    bool valid = false;
    const TqvTerrainPage* page = nullptr;
  };
  mutable LastFound lastFound_;
};

// The pages of the corners PagesAroundLocation looks at (the 640 m square's,
// then the 340 m square's), as page numbers: equal areas give equal lists.
struct PageArea {
  std::int32_t outerZ[2] = {0, 0}, outerX[2] = {0, 0}, innerZ[2] = {0, 0}, innerX[2] = {0, 0};
  bool operator==(const PageArea&) const = default;
};
PageArea PageAreaAround(const TqvLocation& location);

// The pages around a location: the needed list gets the keys of the pages
// holding the four corners of the square reaching 320 m north, south, west and
// east of it, the keep list those and the pages of the corners of the 170 m
// square. Both lists are emptied first; nothing happens without all three.
void PagesAroundLocation(const TqvLocation* location, TStringList* needed, TStringList* keep);

}  // namespace qv
