// sim::Driver: the terrain of the worlds.
#include <algorithm>

#include "platform/aw/sim_driver.h"

namespace sim {

// Edits the cells silently: the pages that SetCells returns are dropped and no event goes out,
// whereas ChangeTerrain announces them.
void Driver::SetTerrain(const std::string& universe, const std::string& world, int cellX, int cellZ, int width,
                        int depth, int height, int texture) {
  World& w = W(universe, world);
  w.terrain.SetCells(cellX, cellZ, width, depth, height, texture);
  // A world with terrain has a time stamp; page files are kept under it.
  if (w.attrs[AW_WORLD_TERRAIN_TIMESTAMP].i == 0) w.attrs[AW_WORLD_TERRAIN_TIMESTAMP] = Value::Int(UnixNow());
}

// Sends the world one event for each page that SetCells returns, carrying only the page's X and Z
// and not the new heights or textures. The world's time stamp is left as it was.
void Driver::ChangeTerrain(const std::string& universe, const std::string& world, int cellX, int cellZ, int width,
                           int depth, int height, int texture) {
  World& w = W(universe, world);
  for (const auto& [pageX, pageZ] : w.terrain.SetCells(cellX, cellZ, width, depth, height, texture)) {
    AttrMap attrs;
    attrs[AW_TERRAIN_PAGE_X] = Value::Int(pageX);
    attrs[AW_TERRAIN_PAGE_Z] = Value::Int(pageZ);
    platform_->SendToWorld(w, 0, AW_EVENT_TERRAIN_CHANGED, attrs);
  }
}

void Driver::ChangeWholeTerrain(const std::string& universe, const std::string& world) {
  const World& w = W(universe, world);
  // Looked up with find because the world is const here and indexing would insert; a missing
  // attribute counts as 0.
  auto it = w.attrs.find(AW_WORLD_TERRAIN_TIMESTAMP);
  const std::int32_t old = it != w.attrs.end() ? it->second.i : 0;
  // The stamp has to grow on every call, even twice within one second: with an old stamp of 1000
  // and a clock still at 1000, the new one is 1001.
  SetWorldInt(universe, world, AW_WORLD_TERRAIN_TIMESTAMP, std::max(old + 1, UnixNow()));
}

void Driver::SetTerrainAnswerSizes(const std::string& universe, const std::string& world, int perQuery,
                                   int perNext) {
  World& w = W(universe, world);
  w.terrain.nodesPerQuery = perQuery;
  w.terrain.nodesPerNext = perNext;
}

const TerrainPage* Driver::FindTerrainPage(const std::string& universe, const std::string& world, int pageX,
                                           int pageZ) const {
  return W(universe, world).terrain.Page(pageX, pageZ);
}

}  // namespace sim
