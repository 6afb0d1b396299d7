// Sectors (8 x 8 cells): the record a collection keeps per sector with the
// world's query sequence number, the sector table, and the sector geometry the
// survey plans with (centres, nearness, 3 x 3 backup zones, sector files).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv {

class TqvRWX;

// What a collection knows of one sector.
class TqvAWSector {
 public:
  TqvAWSector(std::int32_t sectorNS, std::int32_t sectorWE) : SectorNS(sectorNS), SectorWE(sectorWE) {}
  // Copies the indices and the sequence (not Outside).
  void Assign(const TqvAWSector& other);

  std::int32_t SectorNS = 0;
  std::int32_t SectorWE = 0;
  std::int32_t Sequence = 0;
  // Set by the survey on records it is about to drop.
  bool Outside = false;
};

// Sector records keyed and ordered by their sector key (FormatSectorKey, as
// text); owns its records. Looking a sector up never creates a record.
class TqvSectorTable {
 public:
  int Count() const { return static_cast<int>(records_.size()); }
  TqvAWSector* Find(std::int32_t sectorNS, std::int32_t sectorWE) const;
  // The record, created with sequence 0 when missing.
  TqvAWSector& Ensure(std::int32_t sectorNS, std::int32_t sectorWE);
  // The record of the object's sector.
  void AddObject(const TqvRWX& object);
  bool Has(std::int32_t sectorNS, std::int32_t sectorWE) const { return Find(sectorNS, sectorWE) != nullptr; }
  // The sequence and missing = false; 0 and missing = true without a record.
  std::int32_t GetSequence(std::int32_t sectorNS, std::int32_t sectorWE, bool& missing) const;
  void SetSequence(std::int32_t sectorNS, std::int32_t sectorWE, std::int32_t sequence);
  // Frees every record whose Outside is set.
  void PurgeOutside();
  void Clear();
  // Every record in key order (those present when the visit began).
  void ForEach(const std::function<void(TqvAWSector&)>& visit) const;

 private:
  // The place of a sector in slots_, or of the empty slot where it would go.
  std::size_t SlotOf(std::int32_t sectorNS, std::int32_t sectorWE) const;
  void Rehash(std::size_t slotCount);

  // Records in the order they were made, found through slots_ (open
  // addressing; a slot holds its sector and the record's index + 1, 0 when
  // empty). A load asks for the sector of every object, so a look-up must not
  // chase tree nodes.
  struct Slot {
    std::int32_t sectorNS = 0, sectorWE = 0;
    std::uint32_t entry = 0;
  };
  std::vector<std::unique_ptr<TqvAWSector>> records_;
  std::vector<Slot> slots_;
  // The records in key order, sorted again on the first visit after a change.
  mutable std::vector<TqvAWSector*> ordered_;
  mutable bool orderedValid_ = true;
  // The record asked for last: objects in key order come cell by cell, so
  // most look-ups hit it.
  std::pair<std::int32_t, std::int32_t> lastKey_{0, 0};
  TqvAWSector* last_ = nullptr;
};

// The coordinate of a sector's centre line: sector * 8000 (saturated).
std::int32_t SectorToCoord(std::int64_t sector);
// The centre line of the sector holding the coordinate.
std::int32_t SnapToSectorCentre(std::int32_t coord);
// The point lies within range sectors of the sector, on both axes.
bool IsNearSector(std::int32_t sectorNS, std::int32_t sectorWE, std::int32_t coordNS, std::int32_t coordWE,
                  std::int32_t range);

// The n-th (1-based) 3 x 3-sector zone of the region between the two corners:
// zones run from the north-west corner southwards, then column by column
// eastwards. zoneCount is always set; false when n is outside 1..zoneCount.
// Counts are 64-bit: a region as wide as the world has about 3 * 10^10 zones.
bool PlanBackupZone(std::int32_t ns1, std::int32_t ns2, std::int32_t we1, std::int32_t we2, std::int64_t n,
                    std::int32_t& centreNS, std::int32_t& centreWE, std::int64_t& zoneCount);

// "000012n000012e": the sector's lowest cell NS with n/s, then its lowest
// cell WE with w/e, six digits at least, no extension.
std::string FormatSectorFileName(std::int32_t sectorNS, std::int32_t sectorWE);

// Deletes the sector file of every sector of the region from the folder;
// missing files and failed deletions are ignored. A region with more sectors
// than a walk should try is handled by listing the folder instead. The folder
// is reached from `root` by descriptor, never through a link, as the sector
// files are read and written (an empty root: the folder as named). False with
// errno set when the folder cannot be opened (EXDEV: it lies outside root);
// a missing folder has nothing to delete and gives true.
bool DeleteSectorFiles(std::int32_t ns1, std::int32_t ns2, std::int32_t we1, std::int32_t we2,
                       const std::string& folder, const std::string& root = std::string());

}  // namespace qv
