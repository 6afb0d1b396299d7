// Terrain pages and nodes: the page geometry and keys, node lines read and
// written, the quadtree that turns a page into the fewest nodes and back, the
// value texts of dump lines, the page cache and the pages kept around a place.
#include "world/terrain_pages.h"

#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include "core/location.h"
#include "core/numbers.h"
#include "core/string_list.h"

namespace qv {
namespace terrain_pages_test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

bool SamePage(const TqvTerrainPage& a, const TqvTerrainPage& b) { return a.Heights == b.Heights && a.Textures == b.Textures; }

TEST(TerrainGeometry, CellsAndCoordinatesFallInTheirPages) {
  struct Case {
    std::int32_t cell, page;
  };
  for (const Case& c : {Case{-64, 0}, Case{-65, -1}, Case{63, 0}, Case{64, 1}, Case{0, 0}, Case{191, 1},
                        Case{192, 2}, Case{-192, -1}, Case{-193, -2}, Case{INT32_MIN / 1000, -16777}})
    EXPECT_EQ(CellToPage(c.cell), c.page) << c.cell;
  EXPECT_EQ(PageFirstCell(0), -64);
  EXPECT_EQ(PageFirstCell(-1), -192);

  struct CoordCase {
    std::int32_t coord, page, offset;
  };
  for (const CoordCase& c : {CoordCase{0, 0, 64}, CoordCase{-64000, 0, 0}, CoordCase{-64001, -1, 127},
                             CoordCase{63999, 0, 127}, CoordCase{64000, 1, 0}, CoordCase{-1, 0, 63}}) {
    std::int32_t offset = -1;
    EXPECT_EQ(CoordToPageCell(c.coord, offset), c.page) << c.coord;
    EXPECT_EQ(offset, c.offset) << c.coord;
  }
  std::int32_t pz, oz, px, ox;
  PointToPageCells(64000, -64001, pz, oz, px, ox);
  EXPECT_EQ(std::vector<std::int32_t>({pz, oz, px, ox}), std::vector<std::int32_t>({1, 0, -1, 127}));
}

TEST(TerrainGeometry, PageKeysNamePageXThenPageZ) {
  EXPECT_EQ(FormatPageKey(-2, 1), "+00001 -00002");
  EXPECT_EQ(FormatPageKey(0, 0), "+00000 +00000");
  EXPECT_EQ(FormatPageKey(123456, -7), "-00007 +123456");
  // Every width and both ends of the range read as the picture "+00000;-00000" writes them.
  for (std::int32_t v : {1, -1, 12, -123, 9999, -99999, 100000, -1000000, INT32_MAX, INT32_MIN})
    EXPECT_EQ(FormatPageKey(v, v), FormatFloat("+00000;-00000", v) + " " + FormatFloat("+00000;-00000", v)) << v;
  std::int32_t z = 99, x = 99;
  ASSERT_TRUE(ParsePageKey("+00001 -00002", z, x));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(z, -2);
  for (const char* bad : {"", "+00001", "+00001 ", "x -00002", "+00001 -2a", "1.5 2"}) {
    z = x = 99;
    EXPECT_FALSE(ParsePageKey(bad, z, x)) << bad;
    EXPECT_EQ(z, 99);
    EXPECT_EQ(x, 99);
  }
}

TEST(TerrainPage, AFlatPageIsOneLine) {
  TqvTerrainPage page;
  page.SetPageX(3);
  page.SetPageZ(-4);
  for (auto& row : page.Heights) row.fill(-250);
  for (auto& row : page.Textures) row.fill(7);
  TStringList lines;
  page.WriteNodeLines(lines);
  EXPECT_THAT(Lines(lines), ElementsAre("3 -4 0 0 64 1 1 7 -250"));
  EXPECT_TRUE(page.Nodes.empty());
}

TEST(TerrainPage, OneOddCellGivesThirteenNodesThatRebuildThePage) {
  TqvTerrainPage page;
  page.SetPageX(-1);
  page.SetPageZ(2);
  for (auto& row : page.Heights) row.fill(100);
  for (auto& row : page.Textures) row.fill(3);
  page.Heights[70][9] = 345;

  page.BuildNodes();
  ASSERT_EQ(page.Nodes.size(), 13u);
  std::map<int, int> sizes;
  for (const auto& node : page.Nodes) ++sizes[node->Size];
  EXPECT_EQ(sizes, (std::map<int, int>{{64, 3}, {32, 3}, {16, 3}, {8, 4}}));
  int listed = 0;
  for (const auto& node : page.Nodes) {
    const bool holdsCell = node->NodeX <= 70 && 70 < node->NodeX + node->Size && node->NodeZ <= 9 &&
                           9 < node->NodeZ + node->Size;
    EXPECT_EQ(node->HeightCount, holdsCell ? 64 : 1) << node->NodeX << "," << node->NodeZ;
    EXPECT_EQ(node->TextureCount, 1);
    listed += holdsCell ? 1 : 0;
  }
  EXPECT_EQ(listed, 1);
  // Sorted by node X, then node Z.
  for (std::size_t i = 1; i < page.Nodes.size(); ++i) {
    const auto& a = page.Nodes[i - 1];
    const auto& b = page.Nodes[i];
    EXPECT_TRUE(a->NodeX < b->NodeX || (a->NodeX == b->NodeX && a->NodeZ < b->NodeZ));
  }

  TStringList lines;
  page.WriteNodeLines(lines);
  ASSERT_EQ(lines.Count(), 13);
  EXPECT_EQ(lines[0], "-1 2 0 0 32 1 1 3 100");
  TqvTerrainPage again;
  again.SetPageX(-1);
  again.SetPageZ(2);
  EXPECT_EQ(again.ApplyNodeLines(lines), 13);
  EXPECT_TRUE(SamePage(page, again));
  // Lines of another page are not applied.
  TqvTerrainPage other;
  other.SetPageX(-1);
  EXPECT_EQ(other.ApplyNodeLines(lines), 0);
}

TEST(TerrainPage, AnEightCellNodeMayBeUniformInOneKindAndListedInTheOther) {
  TqvTerrainPage page;
  for (int x = 0; x < 8; ++x)
    for (int z = 0; z < 8; ++z) page.Textures[static_cast<std::size_t>(x)][static_cast<std::size_t>(z)] = x + z;
  page.BuildNodes();
  const TqvPageNode& corner = *page.Nodes.front();
  EXPECT_EQ(corner.Size, 8);
  EXPECT_EQ(corner.TextureCount, 64);
  EXPECT_EQ(corner.HeightCount, 1);
  // Textures z outer, x inner: the second value is x = 1, z = 0.
  EXPECT_EQ(NodeLineText(corner).substr(0, 20), "0 0 4 64 1 0 1 2 3 4");
}

TEST(TerrainNode, LinesAreReadWithTheirCounts) {
  TqvPageNode node;
  // A node of 16 reaching past cell 127: only the cells inside the page are written.
  ASSERT_TRUE(node.ParseLine("0 0 120 4 8 1 1 9 -3"));
  EXPECT_EQ(node.Size, 16);
  TqvTerrainPage page;
  page.ApplyNode(node);
  EXPECT_EQ(page.HeightAt(127, 19), -3);
  EXPECT_EQ(page.HeightAt(119, 4), 0);
  EXPECT_EQ(page.TextureAt(120, 4), 9);

  // A texture count of 0 leaves the textures at 0 and reads the heights at once.
  std::string heights;
  for (int i = 0; i < 64; ++i) heights += " " + std::to_string(i - 32);
  ASSERT_TRUE(node.ParseLine("5 6 8 16 4 0 64" + heights));
  EXPECT_EQ(node.TextureAt(3, 3), 0);
  EXPECT_EQ(node.HeightAt(1, 0), -31);  // x varies fastest
  EXPECT_EQ(node.HeightAt(0, 1), -24);
  EXPECT_EQ(node.PageX, 5);
  EXPECT_EQ(node.PageZ, 6);
  // A count above 1 reads n x n values whatever it says; values keep their low bits.
  std::string textures;
  for (int i = 0; i < 64; ++i) textures += " 257";
  ASSERT_TRUE(node.ParseLine("0 0 0 0 4 5 1" + textures + " 65537"));
  EXPECT_EQ(node.TextureAt(7, 7), 1);
  EXPECT_EQ(node.HeightAt(5, 2), 1);
  EXPECT_EQ(node.TextureCount, 5);
}

TEST(TerrainNode, DamagedLinesAreRefused) {
  const char* bad[] = {
      "",                       // nothing
      "0 0 0 0 4 1 1 7",        // a height missing
      "0 0 0 0 4 1 1 7 x",      // not a number
      "0 0 0 0 0 1 1 7 8",      // size 0
      "0 0 0 0 65 1 1 7 8",     // beyond a page: a giant node
      "0 0 0 0 2000000 1 1 7 8",
      "0 0 0 0 -4 1 1 7 8",
      "0 0 0 0 4 -1 1 7 8",     // negative counts
      "0 0 0 0 4 1 -64 7 8",
      "0 0 0 0 4 1 1 7 99999999999",
      "elevdump version 1",
  };
  for (const char* line : bad) {
    TqvPageNode node;
    EXPECT_FALSE(node.ParseLine(line)) << line;
  }
  TqvPageNode node;
  EXPECT_TRUE(node.ParseLine("  1  2 0 0 64 1 1 7 8   "));  // extra blanks are fine
  EXPECT_EQ(node.Size, 128);
}

TEST(TerrainNode, LineTextWritesOneValueOrAll) {
  auto node = TqvPageNode::CreateSized(2);
  node->NodeX = 8;
  node->NodeZ = 16;
  node->TextureCount = 1;
  node->HeightCount = 4;
  node->SetTexture(0, 0, 5);
  node->SetHeight(1, 0, 10);
  node->SetHeight(0, 1, 20);
  EXPECT_EQ(NodeLineText(*node), "8 16 1 1 4 5 0 10 20 0");
}

TEST(TerrainValueTexts, CountsDecideOrFollowTheValues) {
  TTerrainHeightGrid heights{};
  TTerrainTextureGrid textures{};
  heights[1][0] = 9;
  textures[0][0] = 4;
  struct Case {
    int given, n;
    const char* heightText;
    int heightCount;
  };
  for (const Case& c : {Case{0, 2, "0 9 0 0", 4}, Case{1, 2, "0", 1}, Case{4, 2, "0 9 0 0", 4},
                        Case{7, 2, "0 9 0 0", 4}, Case{0, 1, "0", 1}, Case{0, 0, "", 0}}) {
    std::string text = "old";
    int count = c.given;
    HeightsText(heights, 0, 0, text, count, c.n);
    EXPECT_EQ(text, c.heightText) << c.given << " " << c.n;
    EXPECT_EQ(count, c.heightCount == 0 ? c.given : c.heightCount) << c.given << " " << c.n;
  }
  std::string text;
  int count = 0;
  TexturesText(textures, 0, 0, text, count, 3);
  EXPECT_EQ(text, "4 0 0 0 0 0 0 0 0");
  EXPECT_EQ(count, 9);
  count = 0;
  TexturesText(textures, 1, 1, text, count, 3);
  EXPECT_EQ(text, "0");
  EXPECT_EQ(count, 1);
}

TEST(TerrainCache, PagesAreCopiesUnderTheirKeys) {
  TqvTerrain cache;
  TqvTerrainPage page;
  page.SetPageX(1);
  page.SetPageZ(-2);
  page.SetSequence(12);
  page.Heights[5][6] = 77;
  EXPECT_EQ(cache.StorePage(page), -1);
  page.Heights[5][6] = 78;  // the caller keeps its page
  ASSERT_NE(cache.FindPage(-2, 1), nullptr);
  EXPECT_EQ(cache.FindPage(-2, 1)->HeightAt(5, 6), 77);
  EXPECT_EQ(cache.FindPage(-2, 1)->Sequence, 12);
  EXPECT_EQ(cache.FindPageByKey("+00001 -00002"), cache.FindPage(-2, 1));
  EXPECT_EQ(cache.StorePage(page), 0);  // overwritten in place
  EXPECT_EQ(cache.FindPage(-2, 1)->HeightAt(5, 6), 78);
  page.SetPageX(-5);
  cache.StorePage(page);
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.KeyAt(0), "+00001 -00002");  // sorted by key
  EXPECT_EQ(cache.IndexOfPage(-2, -5), 1);
  EXPECT_EQ(cache.PageAt(2), nullptr);
  EXPECT_FALSE(cache.DeletePage(-1));
  EXPECT_TRUE(cache.DeletePage(0));
  EXPECT_EQ(cache.FindPage(-2, 1), nullptr);
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0);
}

// The page last asked for is remembered; storing, deleting and clearing
// pages must never leave an old answer behind.
TEST(TerrainCache, AnswersFollowEveryChangeOfTheCache) {
  TqvTerrain cache;
  TqvTerrainPage page;
  page.SetPageX(3);
  page.SetPageZ(4);
  page.Heights[1][2] = 5;
  EXPECT_EQ(cache.FindPage(4, 3), nullptr);
  cache.StorePage(page);
  ASSERT_NE(cache.FindPage(4, 3), nullptr);
  EXPECT_EQ(cache.FindPage(4, 3)->HeightAt(1, 2), 5);
  page.SetPageX(9);
  EXPECT_EQ(cache.FindPage(4, 9), nullptr);  // a miss while another page is cached
  cache.StorePage(page);
  ASSERT_NE(cache.FindPage(4, 9), nullptr);
  EXPECT_EQ(cache.FindPage(4, 9)->GetKey(), "+00009 +00004");
  ASSERT_TRUE(cache.DeletePage(cache.IndexOfPage(4, 9)));
  EXPECT_EQ(cache.FindPage(4, 9), nullptr);
  ASSERT_NE(cache.FindPage(4, 3), nullptr);
  cache.Clear();
  EXPECT_EQ(cache.FindPage(4, 3), nullptr);
}

TEST(TerrainCache, PagesAroundAPlace) {
  TStringList needed, keep;
  TqvLocation here;
  here.SetNS(0);
  here.SetWE(0);
  PagesAroundLocation(&here, &needed, &keep);
  EXPECT_THAT(Lines(needed), ElementsAre("+00000 +00000"));
  EXPECT_THAT(Lines(keep), ElementsAre("+00000 +00000"));

  // 10 m short of the corner of four pages: all four are needed.
  here.SetNS(64000 - 10000);
  here.SetWE(-64000 + 10000);
  PagesAroundLocation(&here, &needed, &keep);
  EXPECT_THAT(Lines(needed), UnorderedElementsAre("+00000 +00000", "+00000 +00001", "-00001 +00000", "-00001 +00001"));
  EXPECT_EQ(keep.Count(), 4);

  // 25 m inside a page edge: the 320 m square reaches over, the 170 m one does not.
  here.SetNS(64000 - 25000);
  here.SetWE(0);
  PagesAroundLocation(&here, &needed, &keep);
  EXPECT_THAT(Lines(needed), ElementsAre("+00000 +00001", "+00000 +00000"));
  EXPECT_EQ(keep.Count(), 2);

  // Nothing without a place.
  PagesAroundLocation(nullptr, &needed, &keep);
  EXPECT_EQ(needed.Count(), 2);
}

// The terrainer skips its cache upkeep while the page area stays: places of
// one area must have the same page lists.
TEST(TerrainPagesTest, PlacesOfOneAreaHaveTheSamePageLists) {
  struct Place {
    PageArea area;
    std::string lists;
  };
  auto at = [](std::int32_t ns, std::int32_t we) {
    TqvLocation here;
    here.SetNS(ns);
    here.SetWE(we);
    TStringList needed, keep;
    PagesAroundLocation(&here, &needed, &keep);
    return Place{PageAreaAround(here), needed.CommaText() + "/" + keep.CommaText()};
  };
  // Around the edges where the 320 m and 170 m squares cross into the next page.
  std::vector<std::int32_t> coords = {-2147483647 - 1, 2147483647};
  for (std::int32_t edge : {-64000, 64000, 192000})
    for (std::int32_t reach : {-32000, -17000, 0, 17000, 32000})
      for (std::int32_t d : {-1, 0, 1}) coords.push_back(edge + reach + d);
  std::vector<Place> places;
  for (std::int32_t ns : coords)
    for (std::int32_t we : {coords[3], coords[9], coords[10], coords[20]}) places.push_back(at(ns, we));
  int sameAreas = 0;
  for (const Place& a : places)
    for (const Place& b : places)
      if (a.area == b.area) {
        ++sameAreas;
        EXPECT_EQ(a.lists, b.lists);
      }
  EXPECT_GT(sameAreas, static_cast<int>(places.size()));  // some places do share an area
}

}  // namespace
}  // namespace terrain_pages_test
}  // namespace qv
