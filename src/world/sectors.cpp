#include "world/sectors.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/folder_walk.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "world/rwx.h"

namespace qv {

// ---- records and table -------------------------------------------------------------

void TqvAWSector::Assign(const TqvAWSector& other) {
  SectorNS = other.SectorNS;
  SectorWE = other.SectorWE;
  Sequence = other.Sequence;
}

namespace {

// "+000000000007" against "-000000000003" as text: "+" (zero and up) sorts
// before "-", then the twelve digits of the magnitude.
int CompareAsKeyText(std::int32_t a, std::int32_t b) {
  const bool negativeA = a < 0, negativeB = b < 0;
  if (negativeA != negativeB) return negativeA ? 1 : -1;
  const std::int64_t magnitudeA = negativeA ? -static_cast<std::int64_t>(a) : a;
  const std::int64_t magnitudeB = negativeB ? -static_cast<std::int64_t>(b) : b;
  return magnitudeA < magnitudeB ? -1 : (magnitudeA > magnitudeB ? 1 : 0);
}

}  // namespace

namespace {

// The order of the sector keys as text, without making the texts.
bool KeyTextLess(const TqvAWSector* a, const TqvAWSector* b) {
  const int ns = CompareAsKeyText(a->SectorNS, b->SectorNS);
  return ns != 0 ? ns < 0 : CompareAsKeyText(a->SectorWE, b->SectorWE) < 0;
}

}  // namespace

std::size_t TqvSectorTable::SlotOf(std::int32_t sectorNS, std::int32_t sectorWE) const {
  const std::size_t mask = slots_.size() - 1;
  std::uint64_t hash = (std::uint64_t{static_cast<std::uint32_t>(sectorNS)} << 32) | static_cast<std::uint32_t>(sectorWE);
  hash *= 0x9E3779B97F4A7C15ULL;
  std::size_t slot = static_cast<std::size_t>(hash >> 32) & mask;
  for (;; slot = (slot + 1) & mask) {
    const Slot& at = slots_[slot];
    if (at.entry == 0 || (at.sectorNS == sectorNS && at.sectorWE == sectorWE)) return slot;
  }
}

void TqvSectorTable::Rehash(std::size_t slotCount) {
  slots_.assign(slotCount, Slot());
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const TqvAWSector& record = *records_[i];
    slots_[SlotOf(record.SectorNS, record.SectorWE)] = {record.SectorNS, record.SectorWE,
                                                         static_cast<std::uint32_t>(i + 1)};
  }
}

TqvAWSector* TqvSectorTable::Find(std::int32_t sectorNS, std::int32_t sectorWE) const {
  if (last_ != nullptr && lastKey_.first == sectorNS && lastKey_.second == sectorWE) return last_;
  if (slots_.empty()) return nullptr;
  const std::uint32_t entry = slots_[SlotOf(sectorNS, sectorWE)].entry;
  return entry == 0 ? nullptr : records_[entry - 1].get();
}

TqvAWSector& TqvSectorTable::Ensure(std::int32_t sectorNS, std::int32_t sectorWE) {
  if (last_ != nullptr && lastKey_.first == sectorNS && lastKey_.second == sectorWE) return *last_;
  // At most half the slots in use keeps the probes short.
  if ((records_.size() + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? 64 : slots_.size() * 2);
  Slot& slot = slots_[SlotOf(sectorNS, sectorWE)];
  if (slot.entry == 0) {
    records_.push_back(std::make_unique<TqvAWSector>(sectorNS, sectorWE));
    slot = {sectorNS, sectorWE, static_cast<std::uint32_t>(records_.size())};
    orderedValid_ = false;
  }
  lastKey_ = {sectorNS, sectorWE};
  last_ = records_[slot.entry - 1].get();
  return *last_;
}

void TqvSectorTable::Clear() {
  records_.clear();
  slots_.clear();
  ordered_.clear();
  orderedValid_ = true;
  last_ = nullptr;
}

void TqvSectorTable::AddObject(const TqvRWX& object) { Ensure(object.GetSectorNS(), object.GetSectorWE()); }

std::int32_t TqvSectorTable::GetSequence(std::int32_t sectorNS, std::int32_t sectorWE, bool& missing) const {
  const TqvAWSector* record = Find(sectorNS, sectorWE);
  missing = record == nullptr;
  return record == nullptr ? 0 : record->Sequence;
}

void TqvSectorTable::SetSequence(std::int32_t sectorNS, std::int32_t sectorWE, std::int32_t sequence) {
  Ensure(sectorNS, sectorWE).Sequence = sequence;
}

void TqvSectorTable::PurgeOutside() {
  last_ = nullptr;
  const std::size_t before = records_.size();
  std::erase_if(records_, [](const auto& record) { return record->Outside; });
  if (records_.size() == before) return;
  orderedValid_ = false;
  Rehash(slots_.size());
}

void TqvSectorTable::ForEach(const std::function<void(TqvAWSector&)>& visit) const {
  if (!orderedValid_) {
    ordered_.clear();
    for (const auto& record : records_) ordered_.push_back(record.get());
    std::sort(ordered_.begin(), ordered_.end(), KeyTextLess);
    orderedValid_ = true;
  }
  // A visitor may add records; this visit keeps to those it began with.
  const std::vector<TqvAWSector*> ordered = ordered_;
  for (TqvAWSector* record : ordered) visit(*record);
}

// ---- geometry ------------------------------------------------------------------------

namespace {

std::int32_t Saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

struct SectorSpan {
  std::int64_t topNS, bottomNS, topWE, bottomWE;
};

SectorSpan SpanOf(std::int32_t ns1, std::int32_t ns2, std::int32_t we1, std::int32_t we2) {
  return {CoordToSector(std::max(ns1, ns2)), CoordToSector(std::min(ns1, ns2)), CoordToSector(std::max(we1, we2)),
          CoordToSector(std::min(we1, we2))};
}

// Six digits at least and the suffix of the sign.
std::string FileNamePart(std::int64_t cell, char positive, char negative) {
  std::string digits = IntToStr(cell < 0 ? -cell : cell);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return digits + (cell < 0 ? negative : positive);
}

// Reads one part of a sector file name ("000012n") at pos; the sector whose
// lowest cell it names.
bool ReadFileNamePart(const std::string& name, size_t& pos, char positive, char negative, std::int64_t& sector) {
  const size_t start = pos;
  std::int64_t cell = 0;
  while (pos < name.size() && name[pos] >= '0' && name[pos] <= '9' && pos - start < 12) {
    cell = cell * 10 + (name[pos] - '0');
    ++pos;
  }
  if (pos == start || pos >= name.size()) return false;
  if (name[pos] == negative) {
    cell = -cell;
  } else if (name[pos] != positive) {
    return false;
  }
  ++pos;
  if ((cell + 4) % 8 != 0) return false;
  sector = (cell + 4) / 8;
  return true;
}

// The sector a file name stands for, when it is one FormatSectorFileName writes.
bool ParseSectorFileName(const std::string& name, std::int64_t& sectorNS, std::int64_t& sectorWE) {
  size_t pos = 0;
  if (!ReadFileNamePart(name, pos, 'n', 's', sectorNS) || !ReadFileNamePart(name, pos, 'w', 'e', sectorWE)) {
    return false;
  }
  if (pos != name.size()) return false;
  if (sectorNS != Saturate(sectorNS) || sectorWE != Saturate(sectorWE)) return false;
  return FormatSectorFileName(static_cast<std::int32_t>(sectorNS), static_cast<std::int32_t>(sectorWE)) == name;
}

// Regions up to this many sectors are walked name by name; larger ones (a
// whole world's boundary) by listing the folder, which holds far fewer files.
constexpr std::int64_t kMaxSectorWalk = 65536;

}  // namespace

std::int32_t SectorToCoord(std::int64_t sector) { return Saturate(sector * 8000); }

std::int32_t SnapToSectorCentre(std::int32_t coord) { return SectorToCoord(CoordToSector(coord)); }

bool IsNearSector(std::int32_t sectorNS, std::int32_t sectorWE, std::int32_t coordNS, std::int32_t coordWE,
                  std::int32_t range) {
  const std::int64_t dNS = static_cast<std::int64_t>(sectorNS) - CoordToSector(coordNS);
  const std::int64_t dWE = static_cast<std::int64_t>(sectorWE) - CoordToSector(coordWE);
  return (dNS < 0 ? -dNS : dNS) <= range && (dWE < 0 ? -dWE : dWE) <= range;
}

bool PlanBackupZone(std::int32_t ns1, std::int32_t ns2, std::int32_t we1, std::int32_t we2, std::int64_t n,
                    std::int32_t& centreNS, std::int32_t& centreWE, std::int64_t& zoneCount) {
  const SectorSpan span = SpanOf(ns1, ns2, we1, we2);
  const std::int64_t rows = (span.topNS - span.bottomNS) / 3 + 1;
  const std::int64_t columns = (span.topWE - span.bottomWE) / 3 + 1;
  zoneCount = rows * columns;
  if (n <= 0 || n > zoneCount) return false;
  // Zone 1 sits one sector south and east of the north-west corner; each later
  // zone is three sectors further south, and after the last row three sectors
  // further east, never below the sector after the south or east edge.
  std::int64_t ns = span.topNS - 1;
  std::int64_t we = span.topWE - 1;
  const std::int64_t k = n - 1;
  if (k > 0) {
    ns = std::max(span.topNS - 1 - 3 * (k % rows), span.bottomNS + 1);
    we = std::max(span.topWE - 1 - 3 * (k / rows), span.bottomWE + 1);
  }
  centreNS = SectorToCoord(ns);
  centreWE = SectorToCoord(we);
  return true;
}

std::string FormatSectorFileName(std::int32_t sectorNS, std::int32_t sectorWE) {
  return FileNamePart(8 * static_cast<std::int64_t>(sectorNS) - 4, 'n', 's') +
         FileNamePart(8 * static_cast<std::int64_t>(sectorWE) - 4, 'w', 'e');
}

bool DeleteSectorFiles(std::int32_t ns1, std::int32_t ns2, std::int32_t we1, std::int32_t we2,
                       const std::string& folder, const std::string& root) {
  const SectorSpan span = SpanOf(ns1, ns2, we1, we2);
  // The folder as the sector files are reached to be read and written (the
  // name of one of them finds it): a sector folder swapped for a link leads
  // to no folder, and each file is deleted relative to the folder's
  // descriptor, so a name never leads through a link either.
  std::string entry;
  const std::string path = ResolvePathCase(NormalizeDirPath(folder) + FormatSectorFileName(0, 0));
  const TqvFolderHandle top = OpenFolderInside(Trim(root).empty() ? ExtractParentDir(path) : root, path, entry);
  if (!top.IsOpen()) return errno == ENOENT;
  const std::int64_t sectors = (span.topNS - span.bottomNS + 1) * (span.topWE - span.bottomWE + 1);
  if (sectors <= kMaxSectorWalk) {
    for (std::int64_t we = span.topWE; we >= span.bottomWE; --we)
      for (std::int64_t ns = span.topNS; ns >= span.bottomNS; --ns)
        top.DeleteFile(FormatSectorFileName(static_cast<std::int32_t>(ns), static_cast<std::int32_t>(we)));
    return true;
  }
  WalkFiles(
      top,
      [&span](const TqvFolderHandle& holder, const TqvWalkedFile& file) {
        std::int64_t ns, we;
        if (!ParseSectorFileName(file.Name, ns, we)) return;
        if (ns < span.bottomNS || ns > span.topNS || we < span.bottomWE || we > span.topWE) return;
        holder.DeleteFile(file.Name, &file.Stat);
      },
      TqvWalkLimits{0, TqvWalkLimits().MaxEntries});
  return true;
}

}  // namespace qv
