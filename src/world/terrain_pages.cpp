/*
 * Converts world cells to 128-cell terrain pages, turns pages into text lines of square nodes and
 * back, and caches pages under text keys. A line is parsed into a page's scratch node and copied
 * from there into the page grids; the way back splits the grids into nodes and prints one line for
 * each. StorePage copies a finished page into the cache, where look-ups go by key and the last
 * answer is remembered. A page needs its position before lines are applied, because lines naming
 * another page are refused. Adding or removing a page must also drop the remembered answer, or
 * FindPage would return a stale one.
 */
#include "core/dates.h"
#include "world/terrain_pages.h"

#include <algorithm>
#include <charconv>

#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "world/rwx.h"

namespace qv {

namespace {

constexpr int kPage = kTerrainPageCells;

// floor(a / b) for b > 0.

bool InsidePage(std::int64_t x, std::int64_t z) { return x >= 0 && z >= 0 && x < kPage && z < kPage; }

// Only a cast for indexing, without a range check: the caller must already know that the offset
// lies in the grid.
std::size_t At(int i) { return static_cast<std::size_t>(i); }

// The next blank-separated number of a line; false when there is none or it
// is not an integer.
class NumberReader {
 public:
  explicit NumberReader(const std::string& text) : text_(text) {}
  bool Next(std::int32_t& value) {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    std::size_t end = text_.find(' ', pos_);
    if (end == std::string::npos) end = text_.size();
    // Once the text is used up, pos_ and end both equal its size, so an empty token means that the
    // line has run out of numbers.
    if (end == pos_) return false;
    bool ok = TryStrToInt(text_.substr(pos_, end - pos_), value);
    pos_ = end;
    return ok;
  }

 private:
  // Held by reference, so the text must outlive the reader.
  const std::string& text_;
  std::size_t pos_ = 0;
};

// Values of one kind into a node: a count above 1 reads n x n numbers, a
// count of 1 one number for every cell, a count of 0 none.
template <class Store>
bool ReadValues(NumberReader& reader, int count, int n, Store store) {
  // Declared outside the loops because it carries over from cell to cell: with a count of 1 the
  // number read at (0, 0) goes into the whole block, and with a count of 0 it stays 0.
  std::int32_t value = 0;
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      if (count > 1 || (count == 1 && x == 0 && z == 0)) {
        if (!reader.Next(value)) return false;
      }
      store(x, z, value);
    }
  return true;
}

template <class Grid>
void BlockText(const Grid& grid, int x0, int z0, std::string& text, int& count, int n) {
  text.clear();
  // Leaving here keeps the caller's count as it came in; only the text is emptied.
  if (n <= 0 || x0 < 0 || z0 < 0 || x0 + n > kPage || z0 + n > kPage) return;
  auto value = [&](int x, int z) { return static_cast<std::int64_t>(grid[At(x0 + x)][At(z0 + z)]); };
  bool uniform;
  if (count != 0) {
    uniform = count == 1;
  } else {
    // The scan stops at the first cell that differs from the corner. A block of one cell has
    // nothing to differ from and counts as uniform.
    uniform = true;
    for (int z = 0; z < n && uniform; ++z)
      for (int x = 0; x < n && uniform; ++x) uniform = value(x, z) == value(0, 0);
  }
  if (uniform) {
    count = 1;
    text = IntToStr(value(0, 0));
    return;
  }
  // Replaces a count given by the caller, so that the count handed back matches the number of
  // values listed.
  count = n * n;
  text.reserve(static_cast<std::size_t>(count) * 4);
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      if (x != 0 || z != 0) text += ' ';
      text += IntToStr(value(x, z));
    }
}

// The values of a node's kind for its line: one, or all, z outer and x inner.
template <class Get>
void AppendValues(std::string& line, int count, int n, Get get) {
  if (count == 1) {
    line += ' ';
    line += IntToStr(get(0, 0));
    return;
  }
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      line += ' ';
      line += IntToStr(get(x, z));
    }
}

}  // namespace

// ---- geometry ---------------------------------------------------------------------------------

std::int32_t CellToPage(std::int32_t cell) {
  // round((cell + 0.5) / 128) never falls on a tie; it is floor((cell + 64) / 128).
  return static_cast<std::int32_t>(FloorDiv(static_cast<std::int64_t>(cell) + kPage / 2, kPage));
}

// Pages are centred on multiples of 128: page 0 starts at cell -64, page 1 at 64 and page -1 at
// -192.
std::int32_t PageFirstCell(std::int32_t page) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(page) * kPage - kPage / 2);
}

std::int32_t CoordToPage(std::int32_t coord) { return CellToPage(CoordToCell(coord)); }

// Cell -65 gives page floor(-1 / 128) = -1, whose first cell is -192, so the offset is 127.
// Rounding down rather than towards zero is what keeps offsets from going negative for negative
// cells.
std::int32_t CoordToPageCell(std::int32_t coord, std::int32_t& offset) {
  std::int32_t cell = CoordToCell(coord);
  std::int32_t page = CellToPage(cell);
  offset = static_cast<std::int32_t>(static_cast<std::int64_t>(cell) - PageFirstCell(page));
  return page;
}

void PointToPageCells(std::int32_t ns, std::int32_t we, std::int32_t& pageZ, std::int32_t& offsetZ,
                      std::int32_t& pageX, std::int32_t& offsetX) {
  pageZ = CoordToPageCell(ns, offsetZ);
  pageX = CoordToPageCell(we, offsetX);
}

namespace {

// The sign, then at least five digits: the picture "+00000;-00000". Written
// by hand because every ground-height look-up of every bot makes a key.
void AppendPageNumber(std::string& key, std::int32_t value) {
  char digits[16];
  // Widened before the sign is turned, because the magnitude of the lowest 32-bit number does not
  // fit in 32 bits.
  std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  std::size_t length = static_cast<std::size_t>(end - digits);
  key += value < 0 ? '-' : '+';
  // Numbers of more than five digits are written in full, so the length of a key is not fixed.
  if (length < 5) key.append(5 - length, '0');
  key.append(digits, length);
}

}  // namespace

// The arguments come Z first but the text has X first, and ParsePageKey makes the same swap in
// reverse. The 13 reserved characters are two signs, two times five digits and the blank.
std::string FormatPageKey(std::int32_t pageZ, std::int32_t pageX) {
  std::string key;
  key.reserve(13);
  AppendPageNumber(key, pageX);
  key += ' ';
  AppendPageNumber(key, pageZ);
  return key;
}

bool ParsePageKey(const std::string& key, std::int32_t& pageZ, std::int32_t& pageX) {
  std::string rest, head;
  SplitAtFirst(key, " ", rest, head, 0);
  // Both parts are parsed into locals first, so a bad key leaves the caller's numbers unchanged.
  std::int32_t x = 0, z = 0;
  if (!TryStrToInt(head, x) || !TryStrToInt(rest, z)) return false;
  pageX = x;
  pageZ = z;
  return true;
}

void HeightsText(const TTerrainHeightGrid& grid, int x0, int z0, std::string& text, int& count, int n) {
  BlockText(grid, x0, z0, text, count, n);
}

void TexturesText(const TTerrainTextureGrid& grid, int x0, int z0, std::string& text, int& count, int n) {
  BlockText(grid, x0, z0, text, count, n);
}

// ---- nodes -----------------------------------------------------------------------------------

TqvPageNode::TqvPageNode() { SetSize(8); }
TqvPageNode::~TqvPageNode() = default;

std::unique_ptr<TqvPageNode> TqvPageNode::CreateSized(int n) {
  auto node = std::make_unique<TqvPageNode>();
  node->SetSize(n);
  return node;
}

// Size and both arrays must change together, since a cell's index is x * Size + z. Because of the
// clamp, callers should read Size back rather than rely on the n they passed.
void TqvPageNode::SetSize(int n) {
  Size = std::clamp(n, 1, kMaxSize);
  const auto cells = static_cast<std::size_t>(Size) * static_cast<std::size_t>(Size);
  Heights.assign(cells, 0);
  Textures.assign(cells, 0);
}

// The fields are page X, page Z, node X, node Z, half the size, texture count and height count,
// followed by the textures and then the heights. "0 0 0 0 4 1 1 7 120" gives an 8 x 8 node with
// texture 7 and height 120 in every cell.
bool TqvPageNode::ParseLine(const std::string& text) {
  NumberReader reader(text);
  std::int32_t field[7];
  for (std::int32_t& f : field)
    if (!reader.Next(f)) return false;
  // A size beyond a page or a negative count can only come from a damaged
  // line; taken as it stands it would ask for a node of any size.
  if (field[4] < 1 || field[4] > kMaxSize / 2 || field[5] < 0 || field[6] < 0) return false;
  // Up to this point a refused line has changed nothing; a failure further down leaves the new
  // header with partly filled values.
  PageX = field[0];
  PageZ = field[1];
  NodeX = field[2];
  NodeZ = field[3];
  // Must come before the values are read, because it resizes and zeroes the arrays they are stored
  // in.
  SetSize(2 * field[4]);
  TextureCount = field[5];
  HeightCount = field[6];
  const int n = Size;
  if (!ReadValues(reader, TextureCount, n,
                  [&](int x, int z, std::int32_t v) { SetTexture(x, z, static_cast<std::uint8_t>(v & 0xFF)); }))
    return false;
  // Continues where the textures ended, as both share one reader. Only the low 16 bits are kept,
  // so 65535 and -1 both become height -1.
  return ReadValues(reader, HeightCount, n, [&](int x, int z, std::int32_t v) {
    SetHeight(x, z, static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)));
  });
}

// Starts at node X; WriteNodeLines puts the page numbers in front, which completes the line
// ParseLine expects. The size is halved here and doubled again there.
std::string NodeLineText(const TqvPageNode& node) {
  std::string line = Format("%d %d %d %d %d", node.NodeX, node.NodeZ, node.Size / 2, node.TextureCount,
                            node.HeightCount);
  // A count of 1 prints only the cell at (0, 0), so it may be set only when all cells of that kind
  // are equal.
  AppendValues(line, node.TextureCount, node.Size, [&](int x, int z) { return node.TextureAt(x, z); });
  AppendValues(line, node.HeightCount, node.Size, [&](int x, int z) { return node.HeightAt(x, z); });
  return line;
}

// ---- pages ------------------------------------------------------------------------------------

TqvTerrainPage::TqvTerrainPage() = default;
TqvTerrainPage::~TqvTerrainPage() = default;

void TqvTerrainPage::Reset() {
  for (auto& row : Heights) row.fill(0);
  for (auto& row : Textures) row.fill(0);
  Sequence = 0;
  Nodes.clear();
  scratch_.SetSize(8);
}

// Drop is not copied either: the target keeps its own flag.
void TqvTerrainPage::CopyFrom(const TqvTerrainPage& page) {
  Heights = page.Heights;
  Textures = page.Textures;
  PageZ = page.PageZ;
  PageX = page.PageX;
  Sequence = page.Sequence;
}

// Outside the page the answer is 0, which cannot be told from a stored height of 0.
std::int16_t TqvTerrainPage::HeightAt(int x, int z) const { return InsidePage(x, z) ? Heights[At(x)][At(z)] : 0; }

std::uint8_t TqvTerrainPage::TextureAt(int x, int z) const {
  return InsidePage(x, z) ? Textures[At(x)][At(z)] : 0;
}

void TqvTerrainPage::StoreNodeBlock(int nodeX, int nodeZ, const TTerrainTextureGrid& textures,
                                    const TTerrainHeightGrid& heights, int n) {
  // The source buffers hold one page at most, so a larger n would read past them. An n of 0 or
  // less writes nothing.
  n = std::min(n, kPage);
  for (int x = 0; x < n; ++x)
    for (int z = 0; z < n; ++z) {
      // A block of 8 at node X 124 writes only its first four columns, 124 to 127, and the rest is
      // skipped.
      const std::int64_t px = static_cast<std::int64_t>(nodeX) + x, pz = static_cast<std::int64_t>(nodeZ) + z;
      if (!InsidePage(px, pz)) continue;
      Heights[static_cast<std::size_t>(px)][static_cast<std::size_t>(pz)] = heights[At(x)][At(z)];
      Textures[static_cast<std::size_t>(px)][static_cast<std::size_t>(pz)] = textures[At(x)][At(z)];
    }
}

void TqvTerrainPage::ApplyNode(const TqvPageNode& node) {
  for (int x = 0; x < node.Size; ++x)
    for (int z = 0; z < node.Size; ++z) {
      // A parsed line may carry any 32-bit corner, so the sum is made in 64 bits: a huge corner
      // then falls outside the page instead of overflowing.
      const std::int64_t px = static_cast<std::int64_t>(node.NodeX) + x, pz = static_cast<std::int64_t>(node.NodeZ) + z;
      if (!InsidePage(px, pz)) continue;
      Heights[static_cast<std::size_t>(px)][static_cast<std::size_t>(pz)] = node.HeightAt(x, z);
      Textures[static_cast<std::size_t>(px)][static_cast<std::size_t>(pz)] = node.TextureAt(x, z);
    }
}

bool TqvTerrainPage::ApplyNodeLine(const std::string& text) {
  // ParseLine has to run first, since the position checks read what it stored. The scratch node is
  // reused from line to line, and the grids stay untouched when a line is refused.
  if (!scratch_.ParseLine(text) || scratch_.PageZ != PageZ || scratch_.PageX != PageX) return false;
  ApplyNode(scratch_);
  return true;
}

// A refused line does not stop the rest, and where nodes overlap the later line wins.
int TqvTerrainPage::ApplyNodeLines(const TStringList& lines) {
  int applied = 0;
  for (int i = 0; i < lines.Count(); ++i) applied += ApplyNodeLine(lines[i]) ? 1 : 0;
  return applied;
}

// Divides a square into quarters until a part is uniform in both heights and textures or is down
// to 8 cells. A flat page with one odd cell in a corner becomes three nodes each of 64, 32 and 16
// cells plus four of 8, thirteen in all.
void TqvTerrainPage::Split(int size, int x0, int z0) {
  if (size < 8) return;
  const std::int16_t h0 = Heights[At(x0)][At(z0)];
  const std::uint8_t t0 = Textures[At(x0)][At(z0)];
  bool sameHeights = true, sameTextures = true;
  for (int x = x0; x < x0 + size; ++x)
    for (int z = z0; z < z0 + size; ++z) {
      sameHeights = sameHeights && Heights[At(x)][At(z)] == h0;
      sameTextures = sameTextures && Textures[At(x)][At(z)] == t0;
    }
  if (size == 8 || (sameHeights && sameTextures)) {
    // The node's own PageX and PageZ are left at 0; WriteNodeLines takes the page numbers from the
    // page instead.
    auto node = TqvPageNode::CreateSized(size);
    node->NodeX = x0;
    node->NodeZ = z0;
    for (int x = 0; x < size; ++x)
      for (int z = 0; z < size; ++z) {
        node->SetHeight(x, z, Heights[At(x0 + x)][At(z0 + z)]);
        node->SetTexture(x, z, Textures[At(x0 + x)][At(z0 + z)]);
      }
    // The two counts are settled separately: a block of 8 with one texture but uneven heights gets
    // a texture count of 1 and a height count of 64.
    node->HeightCount = sameHeights ? 1 : size * size;
    node->TextureCount = sameTextures ? 1 : size * size;
    Nodes.push_back(std::move(node));
    return;
  }
  const int half = size / 2;
  Split(half, x0, z0);
  Split(half, x0, z0 + half);
  Split(half, x0 + half, z0);
  Split(half, x0 + half, z0 + half);
}

void TqvTerrainPage::BuildNodes() {
  Nodes.clear();
  Split(kPage, 0, 0);
  // Split finishes one quarter before the next, so node (8, 0) can come before node (0, 16);
  // sorting puts (0, 16) first.
  std::stable_sort(Nodes.begin(), Nodes.end(), [](const auto& a, const auto& b) {
    return a->NodeX != b->NodeX ? a->NodeX < b->NodeX : a->NodeZ < b->NodeZ;
  });
}

void TqvTerrainPage::WriteNodeLines(TStringList& lines) {
  BuildNodes();
  for (const auto& node : Nodes) lines.Add(Format("%d %d %s", PageX, PageZ, NodeLineText(*node)));
  Nodes.clear();
}

// ---- cache ------------------------------------------------------------------------------------

TqvTerrain::TqvTerrain() {
  pages_.SetSorted(true);
  pages_.SetDuplicates(TDuplicates::dupError);
}

TqvTerrain::~TqvTerrain() = default;

int TqvTerrain::StorePage(const TqvTerrainPage& page) {
  const std::string key = page.GetKey();
  int index = IndexOfKey(key);
  ++changes_;
  changeWake_();
  if (index >= 0) {
    // Overwritten in place: pointers handed out earlier, lastFound_ included, stay valid and see
    // the new values.
    MutablePageAt(index)->CopyFrom(page);
    return index;
  }
  auto copy = std::make_unique<TqvTerrainPage>();
  copy->CopyFrom(page);
  // The list owns its objects, so release hands the copy over to it.
  pages_.AddObject(key, copy.release());
  // FindPage also remembers misses; without this, a remembered miss for this very page would go on
  // hiding it.
  lastFound_ = {};
  return -1;
}

// The pointer returned is good until the page is deleted or the cache is cleared. Although const,
// this writes lastFound_, so calls on one cache must not overlap between threads.
const TqvTerrainPage* TqvTerrain::FindPage(std::int32_t pageZ, std::int32_t pageX) const {
  // A world without terrain pages is asked for ground heights all the same.
  if (pages_.Count() == 0) return nullptr;
  if (lastFound_.valid && lastFound_.pageZ == pageZ && lastFound_.pageX == pageX) return lastFound_.page;
  const TqvTerrainPage* page = FindPageByKey(FormatPageKey(pageZ, pageX));
  lastFound_ = {pageZ, pageX, true, page};
  return page;
}

const TqvTerrainPage* TqvTerrain::FindPageByKey(const std::string& key) const { return PageAt(IndexOfKey(key)); }

int TqvTerrain::IndexOfPage(std::int32_t pageZ, std::int32_t pageX) const {
  return IndexOfKey(FormatPageKey(pageZ, pageX));
}

int TqvTerrain::IndexOfKey(const std::string& key) const {
  int index = -1;
  // The boolean decides, not the index, because a sorted search may also set the index on a miss.
  return pages_.Find(key, index) ? index : -1;
}

const TqvTerrainPage* TqvTerrain::PageAt(int index) const { return MutablePageAt(index); }

TqvTerrainPage* TqvTerrain::MutablePageAt(int index) const {
  if (index < 0 || index >= pages_.Count()) return nullptr;
  // Only StorePage files lines, each with its page: no run-time type check on
  // this path, which every ground-height look-up takes.
  return static_cast<TqvTerrainPage*>(pages_.Objects(index));
}

bool TqvTerrain::DeletePage(int index) {
  if (index < 0 || index >= pages_.Count()) return false;
  // Frees the page and moves later pages down by one, so indices obtained earlier no longer hold.
  pages_.Delete(index);
  // The remembered page may be the one just freed.
  lastFound_ = {};
  ++changes_;
  changeWake_();
  return true;
}

// ---- pages around a location ------------------------------------------------------------------

namespace {

constexpr std::int64_t kOuterReach = 32000, kInnerReach = 17000;  // 320 m and 170 m

std::int32_t PageReached(std::int32_t coord, std::int64_t reach) {
  // Added in 64 bits and clamped, so a location near the end of the coordinate range gives the
  // outermost page instead of wrapping to the opposite side.
  return CoordToPage(static_cast<std::int32_t>(std::clamp<std::int64_t>(coord + reach, INT32_MIN, INT32_MAX)));
}

}  // namespace

PageArea PageAreaAround(const TqvLocation& location) {
  PageArea area;
  const std::int32_t ns = location.GetNS(), we = location.GetWE();
  for (int i = 0; i < 2; ++i) {
    // Element 0 of each pair is the page towards the larger coordinate and element 1 the one
    // towards the smaller; PagesAroundLocation depends on this for the order of its lists.
    const std::int64_t sign = i == 0 ? 1 : -1;
    area.outerZ[i] = PageReached(ns, sign * kOuterReach);
    area.outerX[i] = PageReached(we, sign * kOuterReach);
    area.innerZ[i] = PageReached(ns, sign * kInnerReach);
    area.innerX[i] = PageReached(we, sign * kInnerReach);
  }
  return area;
}

void PagesAroundLocation(const TqvLocation* location, TStringList* needed, TStringList* keep) {
  if (location == nullptr || needed == nullptr || keep == nullptr) return;
  needed->Clear();
  keep->Clear();
  const PageArea area = PageAreaAround(*location);
  // North before south, then west before east.
  for (std::int32_t pageZ : area.outerZ)
    for (std::int32_t pageX : area.outerX) {
      // The outer square is 64000 units wide and a page 128000 (128 cells of 1000), so its corners
      // touch one or two pages per axis. The four keys therefore come down to 1, 2 or 4 different
      // ones, and the look-up drops the repeats.
      std::string key = FormatPageKey(pageZ, pageX);
      if (needed->IndexOf(key) < 0) {
        needed->Add(key);
        keep->Add(key);
      }
    }
  for (std::int32_t pageZ : area.innerZ)
    for (std::int32_t pageX : area.innerX) {
      std::string key = FormatPageKey(pageZ, pageX);
      if (keep->IndexOf(key) < 0) keep->Add(key);
    }
}

}  // namespace qv
