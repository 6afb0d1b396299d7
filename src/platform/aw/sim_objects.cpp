/*
 * Keeps a world's objects in one map by number and a second index from cell to numbers, which Add
 * and Remove change together. Both end in Touch, which raises the sector's sequence and stamps the
 * cell with it. A reader who remembers a sector's sequence can then ask CellsChangedSince for just
 * the cells stamped later.
 */
#include "platform/aw/sim_objects.h"

#include "core/location.h"

namespace sim {

int CellOf(int coord) {
  int cell = coord / 1000;
  // Division rounds toward zero, so negative coordinates need a step down: -1 gives 0 and becomes
  // -1, while -1000 divides evenly and stays -1.
  if (coord % 1000 != 0 && coord < 0) --cell;
  return cell;
}

int SectorOfCell(int cell) { return qv::SectorFromCell(cell); }

const SimObject* ObjectStore::Find(int number) const {
  auto it = objects_.find(number);
  return it == objects_.end() ? nullptr : &it->second;
}

const SimObject* ObjectStore::FindInCell(int number, int x, int z) const {
  const SimObject* object = Find(number);
  if (object == nullptr || CellOf(object->x) != CellOf(x) || CellOf(object->z) != CellOf(z)) return nullptr;
  return object;
}

int ObjectStore::Add(SimObject object) {
  // A number that is already taken is replaced as well, so adding never overwrites an object;
  // callers must use the returned number.
  if (object.number <= 0 || objects_.count(object.number) != 0) object.number = nextNumber_;
  // Numbers are never handed out twice, so a late answer cannot name a newer object.
  if (object.number >= nextNumber_) nextNumber_ = object.number + 1;
  const int cellX = CellOf(object.x), cellZ = CellOf(object.z);
  cells_[{cellX, cellZ}].insert(object.number);
  // Read before the move below, which gives the object away.
  const int number = object.number;
  objects_[number] = std::move(object);
  Touch(cellX, cellZ);
  return number;
}

bool ObjectStore::Remove(int number) {
  auto it = objects_.find(number);
  if (it == objects_.end()) return false;
  // Worked out before the erase, which ends the record the iterator points at.
  const GridKey cell{CellOf(it->second.x), CellOf(it->second.z)};
  objects_.erase(it);
  auto c = cells_.find(cell);
  if (c != cells_.end()) {
    c->second.erase(number);
    // Empty cells leave the index because NextCellAfter takes each key in it for a cell with
    // objects.
    if (c->second.empty()) cells_.erase(c);
  }
  Touch(cell.first, cell.second);
  return true;
}

std::vector<SimObject> ObjectStore::All() const {
  std::vector<SimObject> all;
  all.reserve(objects_.size());
  for (const auto& [number, object] : objects_) all.push_back(object);
  return all;
}

std::vector<SimObject> ObjectStore::InCell(int cellX, int cellZ) const {
  std::vector<SimObject> result;
  auto c = cells_.find({cellX, cellZ});
  if (c == cells_.end()) return result;
  // Relies on the cell index naming only objects still filed; at() would throw on a stale number.
  for (int number : c->second) result.push_back(objects_.at(number));
  return result;
}

int ObjectStore::SectorSequence(int sectorX, int sectorZ) const {
  auto it = sectorSequence_.find({sectorX, sectorZ});
  return it == sectorSequence_.end() ? 0 : it->second;
}

int ObjectStore::CellSequence(int cellX, int cellZ) const {
  auto it = cellSequence_.find({cellX, cellZ});
  return it == cellSequence_.end() ? 0 : it->second;
}

std::vector<GridKey> ObjectStore::CellsChangedSince(int sectorX, int sectorZ, int sequence) const {
  std::vector<GridKey> cells;
  // A sector spans 8 x 8 cells, the first at 8s - 4.
  for (int x = 8 * sectorX - 4; x <= 8 * sectorX + 3; ++x) {
    for (int z = 8 * sectorZ - 4; z <= 8 * sectorZ + 3; ++z) {
      if (CellSequence(x, z) > sequence) cells.push_back({x, z});
    }
  }
  return cells;
}

bool ObjectStore::NextCellAfter(int cellX, int cellZ, GridKey& next) const {
  // Strictly after the given cell, so passing back the last cell found walks on without repeating
  // it.
  auto it = cells_.upper_bound({cellX, cellZ});
  if (it == cells_.end()) return false;
  next = it->first;
  return true;
}

void ObjectStore::RemoveAll() {
  while (!objects_.empty()) Remove(objects_.begin()->first);
}

void ObjectStore::Touch(int cellX, int cellZ) {
  int& sequence = sectorSequence_[{SectorOfCell(cellX), SectorOfCell(cellZ)}];
  ++sequence;
  // If the sector goes from 5 to 6, the cell keeps 6: a query that knows 5 lists it, one that
  // knows 6 does not.
  cellSequence_[{cellX, cellZ}] = sequence;
}

}  // namespace sim
