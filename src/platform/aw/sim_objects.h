// The objects of a simulated world: numbered records indexed by cell, with a
// change sequence per sector and the sequence at which each cell last changed,
// so a property query can list exactly what a client does not know yet.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/aw/sim_attributes.h"

namespace sim {

class Platform;
struct World;

// One object as the world keeps it. Positions in hundredths of a metre
// (x west-east, z north-south, y altitude), angles in tenths of a degree.
struct SimObject {
  int number = 0;
  int owner = 0;
  int timestamp = 0;  // unix seconds
  int x = 0, y = 0, z = 0;
  int yaw = 0, tilt = 0, roll = 0;
  std::string model, description, action;
  int session = 0;  // the session that built it; 0 when placed by the driver
};

// (cell or sector X, Z).
using GridKey = std::pair<int, int>;

// The cell of a coordinate: floor(coord / 1000).
int CellOf(int coord);
// The sector of a cell: floor((cell + 4) / 8).
int SectorOfCell(int cell);

class ObjectStore {
 public:
  // The object of that number, nullptr when none.
  const SimObject* Find(int number) const;
  // The object of that number when it stands in the cell of (x, z).
  const SimObject* FindInCell(int number, int x, int z) const;
  // Files the object; a number of 0 gets the next free one. The number.
  int Add(SimObject object);
  // False when there is no such object.
  bool Remove(int number);
  // A number no object will get: what a request the world refuses is known by.
  int ReserveNumber() { return nextNumber_++; }
  int Count() const { return static_cast<int>(objects_.size()); }
  // In number order.
  std::vector<SimObject> All() const;
  // In number order.
  std::vector<SimObject> InCell(int cellX, int cellZ) const;
  // The sector's change sequence: 0 for a sector never changed.
  int SectorSequence(int sectorX, int sectorZ) const;
  // The sector sequence at which the cell last changed; 0 for never.
  int CellSequence(int cellX, int cellZ) const;
  // The cells that changed in the sector after the sequence, in (X, Z) order.
  std::vector<GridKey> CellsChangedSince(int sectorX, int sectorZ, int sequence) const;
  // The first cell holding objects after (cellX, cellZ) in (X, Z) order; false when none.
  bool NextCellAfter(int cellX, int cellZ, GridKey& next) const;
  // Removes every object; each cell that held one counts as changed.
  void RemoveAll();

 private:
  // Counts a change of the cell: its sector's sequence goes up and the cell keeps it.
  void Touch(int cellX, int cellZ);

  std::map<int, SimObject> objects_;
  std::map<GridKey, std::set<int>> cells_;
  std::map<GridKey, int> sectorSequence_;
  std::map<GridKey, int> cellSequence_;
  int nextNumber_ = 1;
};

// The fault name (Platform::faults) of an object request the world refuses
// through its answer rather than at once.
inline constexpr const char* kObjectRefusal = "object result";

// Attributes 203 to 206 of the cell of (x, z): its indices, its object count
// and its sector's sequence.
AttrMap CellAttrs(const World& world, int x, int z);
// The object record as events 4, 7 and 18 carry it.
void PutRecord(AttrMap& a, const SimObject& o);
// Attribute 92 (ObjectCount) after a change of the world's objects.
void CountObjects(World& world);

// A change of a world's objects that everyone in the world hears, the one
// who made it included: event 7 for an object added, event 8 for one removed.
// BuildObject files the object (a free number when 0) and gives its number;
// RemoveObject is false when there is no such object. `session` is the one
// who made the change (attribute 223).
int BuildObject(Platform& p, World& world, SimObject object);
bool RemoveObject(Platform& p, World& world, int number, int session);

}  // namespace sim
