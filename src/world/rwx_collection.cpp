/*
 * Keeps world objects in a keyed list with sector records beside it, and adds, finds, removes,
 * filters and copies them. Additions go through AddTaken, which files an object under its GetKey
 * text and leaves Sectors to the caller. Two shortcuts, the cell index built by IndexCells and the
 * resume position of the owner scan, each remember objects_.Changes() and are used only while that
 * counter still matches. Code that changes the list and keeps a shortcut in step must therefore
 * store the counter after the change.
 */
#include "world/rwx_collection.h"

#include <algorithm>
#include <vector>

#include "core/dates.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "platform/aw/aw.h"
#include "world/rwx_filter.h"

namespace qv {

const char* const kCollectionBanner = "qvbot world objects";
const char* const kCollectionContact = "qvbot@localhost";

// ---- bounds and boxes ---------------------------------------------------------------

void TqvRWXBounds::Include(const TqvLocation& place) {
  const std::int32_t ns = place.GetNS(), we = place.GetWE(), altitude = place.GetAltitude();
  // The first place sets both ends of each range, so the values left by a reset never widen the
  // bounds.
  if (!any_) {
    HighNS = LowNS = ns;
    HighWE = LowWE = we;
    HighAltitude = LowAltitude = altitude;
    any_ = true;
    return;
  }
  HighNS = std::max(HighNS, ns);
  LowNS = std::min(LowNS, ns);
  HighWE = std::max(HighWE, we);
  LowWE = std::min(LowWE, we);
  HighAltitude = std::max(HighAltitude, altitude);
  LowAltitude = std::min(LowAltitude, altitude);
}

// Limits are inclusive and each counts only while its On flag is set: with NSHigh 1000 on, ns 1000
// stays and 1001 is excluded. With all flags off, no place is excluded.
bool TqvRWXBox::Excludes(const TqvLocation& place) const {
  const std::int32_t ns = place.GetNS(), we = place.GetWE(), altitude = place.GetAltitude();
  return (NSHighOn && ns > NSHigh) || (NSLowOn && ns < NSLow) || (WEHighOn && we > WEHigh) ||
         (WELowOn && we < WELow) || (AltitudeHighOn && altitude > AltitudeHigh) ||
         (AltitudeLowOn && altitude < AltitudeLow);
}

// ---- the collection ---------------------------------------------------------------------

TqvRWXCollection::TqvRWXCollection() : Banner(kCollectionBanner), ContactAddress(kCollectionContact) {
  Transform.Reset();
}

TqvRWXCollection::~TqvRWXCollection() = default;

void TqvRWXCollection::Touch() { Modified = LocalNow(); }

namespace {

std::uint64_t CellIndexKey(std::int32_t cellNS, std::int32_t cellWE) {
  // The inner casts to 32 bits stop a negative WE cell from sign-extending over the NS half: cell
  // (1, -1) gives 0x00000001FFFFFFFF.
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(cellNS)) << 32 | static_cast<std::uint32_t>(cellWE);
}

std::uint64_t CellIndexKey(const TqvRWX& object) {
  return CellIndexKey(CoordToCell(object.NS), CoordToCell(object.WE));
}

}  // namespace

void TqvRWXCollection::Clear() {
  objects_.Clear();
  cellKeys_.clear();
  cellKeysValid_ = false;
  Sectors.Clear();
  OriginSet = false;
  OriginUnread.clear();
  Touch();
}

void TqvRWXCollection::SetWorldAndCentre(const std::string& world, std::int32_t centreNS, std::int32_t centreWE) {
  World = world;
  CentreNS = centreNS;
  CentreWE = centreWE;
}

// Takes ownership and gives false for null or when the list refuses the object. Modified moves on
// even for a refusal, because Touch runs before the insert.
bool TqvRWXCollection::AddTaken(std::unique_ptr<TqvRWX> object, std::string* refusedKey) {
  if (object == nullptr) return false;
  Touch();
  // Unnumbered objects are told apart by a fresh id, so they never clash.
  if (object->GetNumber() == 0) object->RenewUniqueId();
  // A current index is extended by one entry below; a stale one is dropped rather than repaired.
  // Bulk additions before the next IndexCells thus pay nothing for it.
  if (!cellKeysValid_ || cellKeysChanges_ != objects_.Changes()) {
    if (cellKeysValid_) {
      cellKeys_.clear();
      cellKeysValid_ = false;
    }
    return objects_.Insert(std::move(object), refusedKey);
  }
  // Cell and key are read now because the insert takes the object away.
  const std::uint64_t cell = CellIndexKey(*object);
  std::string key = object->GetKey();
  if (!objects_.Insert(std::move(object), refusedKey)) return false;
  cellKeys_[cell].push_back(std::move(key));
  cellKeysChanges_ = objects_.Changes();
  return true;
}

void TqvRWXCollection::IndexCells() {
  if (cellKeysValid_ && cellKeysChanges_ == objects_.Changes()) return;
  cellKeys_.clear();
  objects_.ForEachWithKey(
      [this](const std::string& key, TqvRWX& object) { cellKeys_[CellIndexKey(object)].push_back(key); });
  cellKeysValid_ = true;
  cellKeysChanges_ = objects_.Changes();
}

bool TqvRWXCollection::AddCopy(const TqvRWX* object) {
  if (object == nullptr) return false;
  return AddTaken(object->Clone());
}

// Number 0 passes without a lookup, since AddTaken would file the object under a fresh id.
bool TqvRWXCollection::WouldTake(const TqvRWX& object) const {
  return object.GetNumber() == 0 || objects_.Find(object.GetKey()) == nullptr;
}

bool TqvRWXCollection::DeleteAt(int index) {
  std::unique_ptr<TqvRWX> object = objects_.ExtractAt(index);
  if (object == nullptr) return false;
  Touch();
  return true;
}

// Looks only at the key an object was filed under. Unnumbered additions are filed under their
// UniqueId, so number 0 does not find them.
TqvRWX* TqvRWXCollection::FindByKey(std::int32_t cellNS, std::int32_t cellWE, std::int32_t number) const {
  return objects_.Find(FormatObjectKey(cellNS, cellWE, number));
}

bool TqvRWXCollection::DeleteByKey(std::int32_t cellNS, std::int32_t cellWE, std::int32_t number) {
  return ExtractCopyByKey(cellNS, cellWE, number) != nullptr;
}

// Hands over the stored object itself, not a copy; DeleteByKey frees it by dropping the result.
std::unique_ptr<TqvRWX> TqvRWXCollection::ExtractCopyByKey(std::int32_t cellNS, std::int32_t cellWE,
                                                           std::int32_t number) {
  const int index = objects_.IndexOf(FormatObjectKey(cellNS, cellWE, number));
  if (index < 0) return nullptr;
  Touch();
  return objects_.ExtractAt(index);
}

std::unique_ptr<TqvRWX> TqvRWXCollection::ExtractFirst() {
  if (objects_.Count() == 0) return nullptr;
  Touch();
  return objects_.ExtractAt(0);
}

std::unique_ptr<TqvRWX> TqvRWXCollection::ExtractFirstOfOwner(std::int32_t citizen) {
  // A delete run calls this once an object: starting where the last call
  // took one keeps the run linear when other owners' objects come first.
  int from = 0;
  if (ownerScanValid_ && ownerScanCitizen_ == citizen && ownerScanChanges_ == objects_.Changes())
    from = ownerScanFrom_;
  ownerScanValid_ = true;
  ownerScanCitizen_ = citizen;
  for (int i = from; i < objects_.Count(); ++i) {
    if (objects_.At(i)->GetOwner() == citizen) {
      Touch();
      std::unique_ptr<TqvRWX> object = objects_.ExtractAt(i);
      // After the removal the next object stands at i, so the scan resumes there and not at i + 1.
      // With owners 7, 7, 5, 5 and citizen 5, the first call takes index 2 and the second finds
      // the other 5 at index 2 again.
      ownerScanFrom_ = i;
      ownerScanChanges_ = objects_.Changes();
      return object;
    }
  }
  // A failed search remembers the end, so repeating it on an unchanged list returns at once.
  ownerScanFrom_ = objects_.Count();
  ownerScanChanges_ = objects_.Changes();
  return nullptr;
}

// The stored object is freed here, so the argument must not be used afterwards if it points to
// that very object.
bool TqvRWXCollection::Remove(const TqvRWX* object) {
  if (object == nullptr) return false;
  int index = objects_.IndexOf(object->GetKey());
  // An unnumbered copy has another UniqueId than the stored object, so the key cannot match. The
  // first object with equal place, rotations, texts and owner is taken instead.
  if (index < 0 && object->GetNumber() == 0) {
    for (int i = 0; i < objects_.Count(); ++i) {
      const TqvRWX* stored = objects_.At(i);
      if (stored->SameAs(object) && stored->GetOwner() == object->GetOwner()) {
        index = i;
        break;
      }
    }
  }
  if (index < 0) return false;
  Touch();
  objects_.ExtractAt(index);
  return true;
}

void TqvRWXCollection::DeleteCell(std::int32_t cellNS, std::int32_t cellWE) {
  IndexCells();
  int removed = 0;
  const auto found = cellKeys_.find(CellIndexKey(cellNS, cellWE));
  if (found != cellKeys_.end()) {
    for (const std::string& key : found->second) {
      const int index = objects_.IndexOf(key);
      const TqvRWX* object = objects_.At(index);
      // An object can be moved while its key stays, so its present cell is checked before it is
      // removed.
      if (object == nullptr || CoordToCell(object->NS) != cellNS || CoordToCell(object->WE) != cellWE) continue;
      objects_.ExtractAt(index);
      ++removed;
    }
    cellKeys_.erase(found);
  }
  // Stored after the removals, so that they do not make the next DeleteCell rebuild the whole
  // index.
  cellKeysChanges_ = objects_.Changes();
  if (removed > 0) Touch();
  RecountCell(cellNS, cellWE);
}

bool TqvRWXCollection::AddCopiesFrom(const TStringList* list) {
  if (list == nullptr) return false;
  bool added = false;
  for (int i = 0; i < list->Count(); ++i) {
    // Entries that are empty or of another class give null and are skipped.
    const auto* object = dynamic_cast<const TqvRWX*>(list->Objects(i));
    if (object == nullptr) continue;
    if (AddCopy(object)) {
      AddToSectorStats(*object);
      added = true;
    }
  }
  return added;
}

void TqvRWXCollection::GetBounds(TqvRWXBounds& bounds) const {
  bounds.Reset();
  objects_.ForEach([&bounds](TqvRWX& object) { bounds.Include(object); });
}

void TqvRWXCollection::FilterInPlace(const TqvRWXFilter* filter, const TqvRWXTransf* transform, int& count,
                                     TqvRWXBounds& bounds) {
  count = 0;
  bounds.Reset();
  Sectors.Clear();
  // One pass in key order; a kept object is moved where it stands (its key stays).
  objects_.RemoveIf([&](TqvRWX& object) {
    // The filter sees the object before the transform; bounds and sectors take it afterwards.
    if (FilterRejects(filter, object)) return true;
    // ApplyTransform works on the location part, so the number of a changed object has to be
    // cleared by hand.
    if (object.ApplyTransform(transform)) object.SetNumber(0);
    bounds.Include(object);
    Sectors.AddObject(object);
    ++count;
    return false;
  });
}

// The bounds cover every copy that passed the filter, while count holds only those the target
// accepted: three copies, one with a key already there, give count 2 and bounds over all three.
void TqvRWXCollection::CopyFilteredTo(TqvRWXCollection& target, const TqvRWXFilter* filter,
                                      const TqvRWXTransf* transform, bool append, int& count,
                                      TqvRWXBounds& bounds) const {
  count = 0;
  bounds.Reset();
  // Copies first, so copying a collection into itself is safe.
  std::vector<std::unique_ptr<TqvRWX>> copies;
  objects_.ForEach([&](TqvRWX& object) {
    if (FilterRejects(filter, object)) return;
    auto copy = object.Clone();
    if (copy->ApplyTransform(transform)) copy->SetNumber(0);
    bounds.Include(*copy);
    copy->Filtered = false;
    copies.push_back(std::move(copy));
  });
  if (!append) target.Clear();
  for (auto& copy : copies) {
    const TqvRWX& added = *copy;
    // Read before the move, as AddTaken may leave no object to ask.
    const std::int32_t sectorNS = added.GetSectorNS(), sectorWE = added.GetSectorWE();
    if (target.AddTaken(std::move(copy))) {
      target.Sectors.Ensure(sectorNS, sectorWE);
      ++count;
    }
  }
}

void TqvRWXCollection::AddFromInBox(const TqvRWXBox& box, const TqvRWXCollection& source) {
  // Without a transform the copies keep their numbers, so those whose key is already filed here
  // are refused.
  AddFromTransformed(box, source, nullptr, nullptr);
}

void TqvRWXCollection::AddFromTransformed(const TqvRWXBox& box, const TqvRWXCollection& source,
                                          const TqvRWXFilter* filter, const TqvRWXTransf* transform) {
  std::vector<std::unique_ptr<TqvRWX>> copies;
  source.objects_.ForEach([&](TqvRWX& object) {
    if (FilterRejects(filter, object)) return;
    auto copy = object.Clone();
    if (transform != nullptr) {
      std::int32_t ns = copy->NS, we = copy->WE, altitude = copy->Altitude, yaw = copy->Yaw;
      transform->ApplyInt(ns, we, altitude, yaw);
      // These setters clear the number, so with a transform every copy is added as unnumbered,
      // even if its values come out the same.
      copy->SetNS(ns);
      copy->SetWE(we);
      copy->SetAltitude(altitude);
      copy->SetYaw(yaw);
    }
    // Tested after the transform, so the box is in the coordinates of the result, not of the
    // source.
    if (box.Excludes(*copy)) return;
    copies.push_back(std::move(copy));
  });
  for (auto& copy : copies) {
    const std::int32_t sectorNS = copy->GetSectorNS(), sectorWE = copy->GetSectorWE();
    if (AddTaken(std::move(copy))) Sectors.Ensure(sectorNS, sectorWE);
  }
}

// Copies the sector record alone, no objects; if the other collection has none, nothing changes
// here.
void TqvRWXCollection::CopySectorFrom(std::int32_t sectorNS, std::int32_t sectorWE, const TqvRWXCollection& other) {
  const TqvAWSector* record = other.Sectors.Find(sectorNS, sectorWE);
  if (record == nullptr) return;
  Sectors.Ensure(sectorNS, sectorWE).Assign(*record);
  Touch();
}

void TqvRWXCollection::NoteProblems(const std::string& prefix,
                                    const std::function<void(const std::string&)>& note) const {
  // ProblemCount may exceed the texts held, so the smallest of the three limits the loop. With 12
  // problems and 3 shown, the closing note says "9 more objects not kept".
  const std::size_t shown = std::min({ProblemCount, Problems.size(), kShownProblems});
  for (std::size_t i = 0; i < shown; ++i) note(prefix + Problems[i]);
  if (ProblemCount > shown)
    note(prefix + IntToStr(static_cast<std::int64_t>(ProblemCount - shown)) + " more objects not kept");
}

// Makes sure the sector holding the cell has a record and updates Modified; it does not go through
// the objects.
void TqvRWXCollection::RecountCell(std::int32_t cellNS, std::int32_t cellWE) {
  Sectors.Ensure(aw_sector_from_cell(cellNS), aw_sector_from_cell(cellWE));
  Touch();
}

}  // namespace qv
