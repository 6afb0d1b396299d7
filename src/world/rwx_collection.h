// TqvRWXCollection: a keyed, owning set of world objects with a sector table,
// the operations by which scripts, commands, the survey and the build queue
// add, find, remove, filter, move and copy objects, and its object-list,
// ten-line and property-dump files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/geometry.h"
#include "core/location.h"
#include "core/text_file.h"
#include "world/keyed_object_list.h"
#include "world/rwx.h"
#include "world/sectors.h"

namespace qv {

class TStringList;
class TqvRWXFilter;

// The largest and smallest NS, WE and altitude of a set of places; all 0
// until the first place is included.
class TqvRWXBounds {
 public:
  void Include(const TqvLocation& place);
  void Reset() { *this = TqvRWXBounds(); }

  std::int32_t HighNS = 0, LowNS = 0;
  std::int32_t HighWE = 0, LowWE = 0;
  std::int32_t HighAltitude = 0, LowAltitude = 0;

 private:
  bool any_ = false;
};

// Inclusive bounds, each with its own switch (AddFromInBox, AddFromTransformed).
struct TqvRWXBox {
  std::int32_t NSHigh = 0, NSLow = 0, WEHigh = 0, WELow = 0, AltitudeHigh = 0, AltitudeLow = 0;
  bool NSHighOn = false, NSLowOn = false, WEHighOn = false, WELowOn = false, AltitudeHighOn = false,
       AltitudeLowOn = false;
  // A switched-on bound that the place lies beyond.
  bool Excludes(const TqvLocation& place) const;
};

// What WriteObjectListFiltered reports.
struct TqvObjectListCounts {
  int ObjectCount = 0;   // objects in the collection
  int WrittenCount = 0;  // objects written
  TqvRWXBounds AllBounds;
  TqvRWXBounds WrittenBounds;
};

// An object file's records as read (ReadObjectRecords), in file order and not
// yet filed, so a caller can weigh what they would add to a collection before
// it grows; TqvRWXCollection::LoadRecords files them.
struct TqvObjectRecords {
  enum class Kind { ObjectList, TenLineList, Propdump };
  // An object and the line its record starts on, or, without an object, a
  // record that did not read.
  struct Record {
    std::unique_ptr<TqvRWX> Object;
    int Line = 0;
  };
  Kind Form = Kind::ObjectList;
  std::vector<Record> Records;
  // Why the records without an object did not read, in their order; only the
  // first TqvRWXCollection::kMaxProblems, as no later one is ever kept.
  std::vector<std::string> Unread;
  // What the header sets: an object list's last "#World=" and "#Title=" and
  // its first "#Origin=", a ten-line list's second and seventh lines.
  std::optional<std::string> World, Title, OriginCoords;
  // The line of that "#Origin=" (1-based).
  int OriginLine = 0;
  // A dump held an object of the tag asked for.
  bool Offered = false;
};

// Fixed texts of the first two lines of every object-list file.
extern const char* const kCollectionBanner;
extern const char* const kCollectionContact;

// Objects are filed under their key at the time they were added and keep that
// key, even when a later operation moves them or clears their number. Keys
// are ordered ignoring case; a second object under a present key is refused.
// Used only on the service thread.
class TqvRWXCollection {
 public:
  TqvRWXCollection();
  ~TqvRWXCollection();
  TqvRWXCollection(const TqvRWXCollection&) = delete;
  TqvRWXCollection& operator=(const TqvRWXCollection&) = delete;

  // Frees every object and sector record; OriginSet false, OriginUnread
  // empty. Title, World, Centre and Origin stay.
  void Clear();
  void SetWorldAndCentre(const std::string& world, std::int32_t centreNS, std::int32_t centreWE);

  // Adds a copy (an unnumbered copy gets a new UniqueId first); false, and the
  // copy freed, when its key is present. Callers add the sector themselves.
  bool AddCopy(const TqvRWX* object);
  // Whether AddCopy would add a copy of the object: it is unnumbered, or no
  // object is filed under its key.
  bool WouldTake(const TqvRWX& object) const;
  int Count() const { return objects_.Count(); }
  // The object at a position in key order; nullptr outside the collection.
  TqvRWX* GetObject(int index) const { return objects_.At(index); }
  TqvRWX* ObjectAt(int index) const { return objects_.At(index); }
  // The key an object was filed under.
  std::string KeyAt(int index) const { return objects_.KeyAt(index); }
  bool DeleteAt(int index);
  TqvRWX* FindByKey(std::int32_t cellNS, std::int32_t cellWE, std::int32_t number) const;
  bool DeleteByKey(std::int32_t cellNS, std::int32_t cellWE, std::int32_t number);
  // Removes the object and hands it over; nullptr when absent.
  std::unique_ptr<TqvRWX> ExtractCopyByKey(std::int32_t cellNS, std::int32_t cellWE, std::int32_t number);
  std::unique_ptr<TqvRWX> ExtractFirst();
  std::unique_ptr<TqvRWX> ExtractFirstOfOwner(std::int32_t citizen);
  // Frees the object filed under the object's key; failing that, for an
  // unnumbered object, the first one that is SameAs it with the same owner.
  bool Remove(const TqvRWX* object);
  // Frees every object standing in the cell, then RecountCell.
  void DeleteCell(std::int32_t cellNS, std::int32_t cellWE);
  // AddCopy and AddToSectorStats of every TqvRWX attached to the list's
  // entries; true when one was added.
  bool AddCopiesFrom(const TStringList* list);
  void GetBounds(TqvRWXBounds& bounds) const;

  // Filter and transform may be absent. A moved object loses its Number.
  // Prunes the rejected objects and moves the others; rebuilds the sectors.
  void FilterInPlace(const TqvRWXFilter* filter, const TqvRWXTransf* transform, int& count, TqvRWXBounds& bounds);
  // Adds copies of the accepted objects, moved, to target (cleared first
  // unless appending). This collection stays as it is.
  void CopyFilteredTo(TqvRWXCollection& target, const TqvRWXFilter* filter, const TqvRWXTransf* transform,
                      bool append, int& count, TqvRWXBounds& bounds) const;
  // Adds copies of the source's objects within the box.
  void AddFromInBox(const TqvRWXBox& box, const TqvRWXCollection& source);
  // Adds copies of the source's objects that the filter accepts and that lie,
  // once moved, within the box.
  void AddFromTransformed(const TqvRWXBox& box, const TqvRWXCollection& source, const TqvRWXFilter* filter,
                          const TqvRWXTransf* transform);

  // ---- files (object_list.cpp); true when at least one object was added ----
  // Each load and each write empties Problems and puts there one line for
  // every object it could not keep (a record that does not read, a second
  // object under a key already taken, a text the format cannot hold), so the
  // caller can report it.
  // Whichever format the lines hold: property dump, ten-line list, object list.
  bool LoadFromList(const TStringList& list, std::int32_t tag, bool append);
  // The same of a text file's bytes (LoadFromList of its lines), a property
  // dump read where its lines lie, with no list of them.
  bool LoadFromText(std::string_view text, std::int32_t tag, bool append);
  // ReadTextFile of the file (core/text_file.h, with its problem words and
  // errno), then LoadFromText; false with the collection unchanged when the
  // file does not read. A property dump loaded afresh (not appended) is read a
  // window at a time, never held whole.
  bool LoadFromTextFile(const std::string& path, std::int32_t tag, bool append, std::string* problem = nullptr,
                        std::int64_t maxBytes = kMaxTextFileBytes, int* error = nullptr);
  // Files the records under the rules of a load: emptied first unless
  // appending, an object under a key taken left out with a problem line, the
  // header's values taken (an origin only while none is set).
  bool LoadRecords(TqvObjectRecords records, bool append);
  // The objects LoadRecords would add of the records: every unnumbered one,
  // and each numbered key once when no object is filed under it.
  std::size_t CountTaken(const TqvObjectRecords& records) const;
  bool LoadObjectList(const TStringList& list, bool append);
  bool LoadTenLineList(const TStringList& list, bool append);
  // Forms 2 and 4 take only the records whose leading number is the tag.
  bool LoadPropdump(const TStringList& list, TqvPropdumpFormat form, std::int32_t tag, bool append);
  // The whole collection under the title (the collection's own when empty).
  void WriteObjectList(TStringList& list, const std::string& title);
  // The header, then the object text of every object the filter accepts,
  // moved by the transform. Rebuilds the sector table from the moved objects.
  void WriteObjectListFiltered(TStringList* list, const TqvRWXFilter* filter, const TqvRWXTransf* transform,
                               TqvObjectListCounts& counts);
  // Clears the list and writes every object as a dump (headers of forms 1, 3
  // and 5 only; the token replaces every escaped line break).
  void WritePropdump(TStringList& list, TqvPropdumpFormat form, std::int32_t leadingNumber,
                     const std::string& token) const;
  // The same into a file with CR LF line ends, replacing it atomically: a
  // failed write leaves the old file. True when an object was written;
  // `error`, when given, receives the errno of a failed write (EACCES for a
  // file its owner may not write), else 0.
  bool SavePropdumpFile(const std::string& fileName, TqvPropdumpFormat form, std::int32_t leadingNumber,
                        const std::string& token, int* error = nullptr) const;
  // The same for the entry `name` of an open folder, every step through its
  // descriptor (see AtomicFileWriter::OpenAt).
  bool SavePropdumpFileAt(int folder, const std::string& name, TqvPropdumpFormat form, std::int32_t leadingNumber,
                          const std::string& token, int* error = nullptr) const;

  // ---- sector table ----
  void AddToSectorStats(const TqvRWX& object) { Sectors.AddObject(object); }
  bool HasSector(std::int32_t sectorNS, std::int32_t sectorWE) const { return Sectors.Has(sectorNS, sectorWE); }
  // Copies the other's record of the sector, when it has one.
  void CopySectorFrom(std::int32_t sectorNS, std::int32_t sectorWE, const TqvRWXCollection& other);
  // Makes sure the record of the cell's sector exists.
  void RecountCell(std::int32_t cellNS, std::int32_t cellWE);
  void PurgeOutsideSectors() { Sectors.PurgeOutside(); }
  std::int32_t GetSectorSequence(std::int32_t sectorNS, std::int32_t sectorWE, bool& missing) const {
    return Sectors.GetSequence(sectorNS, sectorWE, missing);
  }
  void SetSectorSequence(std::int32_t sectorNS, std::int32_t sectorWE, std::int32_t sequence) {
    Sectors.SetSequence(sectorNS, sectorWE, sequence);
  }
  void ClearSectors() { Sectors.Clear(); }

  TqvSectorTable Sectors;
  // What the last load or write could not keep (see the file operations): the
  // first kMaxProblems lines, while ProblemCount counts them all. A file of a
  // million bad lines must not cost a million texts, nor a log line each.
  static constexpr std::size_t kMaxProblems = 100;
  // Lines NoteProblems hands on before the line that counts the rest.
  static constexpr std::size_t kShownProblems = 5;
  std::vector<std::string> Problems;
  std::size_t ProblemCount = 0;
  void ClearProblems() {
    Problems.clear();
    ProblemCount = 0;
  }
  // Counts a problem; its line is worded (words()) and kept only while there is room.
  template <class Words>
  void AddProblem(Words&& words) {
    if (ProblemCount++ < kMaxProblems) Problems.push_back(words());
  }
  // The first kShownProblems lines, each after the prefix, then one line
  // counting the rest.
  void NoteProblems(const std::string& prefix, const std::function<void(const std::string&)>& note) const;
  std::string Banner;
  std::string ContactAddress;
  std::string Title;
  // Local time of the last change.
  TDateTime Modified = 0;
  std::string World;
  std::int32_t CentreNS = 0;
  std::int32_t CentreWE = 0;
  bool OriginSet = false;
  TqvLocation Origin;
  // The text of a loaded "#Origin=" that did not read, written back as it
  // stands while no origin is set: a save over the list's own file must not
  // drop the user's line. Emptied with OriginSet.
  std::string OriginUnread;
  TqvRWXTransf Transform;

 private:
  // AddCopy without the copy: takes the object. refusedKey, when given, gets
  // the key of an object refused as present.
  bool AddTaken(std::unique_ptr<TqvRWX> object, std::string* refusedKey = nullptr);
  // LoadPropdump of the objects that read hands to its first function, the
  // lines it refuses to its second.
  using TakeObject = std::function<void(std::unique_ptr<TqvRWX>)>;
  using RefuseLine = std::function<void(int, const std::string&)>;
  bool LoadPropdumpFrom(const std::function<void(const TakeObject&, const RefuseLine&)>& read, TqvPropdumpFormat form,
                        std::int32_t tag, bool append);
  // The start of every load: emptied unless appending, no problems.
  void BeginLoad(bool append);
  // Files one object of a load as the file's form would; true when added,
  // else its problem line (naming the record's line) is counted.
  bool FileLoaded(TqvObjectRecords::Kind form, std::unique_ptr<TqvRWX> object, int line);
  void Touch();
  // The cell index (below), made afresh unless it is current.
  void IndexCells();

  KeyedObjectList objects_;
  // Keys of the objects standing in each cell, for DeleteCell: a survey
  // empties each of hundreds of cells before refilling it, and a scan of the
  // whole collection for each cost objects x cells. Made when DeleteCell
  // first needs it and kept current by adds and by DeleteCell; any other
  // change of the list (objects move only through this collection's own
  // operations, which all count as changes) makes it stale.
  std::unordered_map<std::uint64_t, std::vector<std::string>> cellKeys_;
  bool cellKeysValid_ = false;
  std::uint64_t cellKeysChanges_ = 0;
  // Where ExtractFirstOfOwner stopped: no object before it has that owner
  // while the list has not changed since.
  std::int32_t ownerScanCitizen_ = 0;
  int ownerScanFrom_ = 0;
  std::uint64_t ownerScanChanges_ = 0;
  bool ownerScanValid_ = false;
};

// Writes the object list of a build queue's list: "#Title= ", "#Date= ",
// "#World= " and "#" lines, then one entry per attached TqvRWX holding its
// whole object text. Target is cleared first.
// problems, when given, gets a line for every object whose text the list cannot hold.
void WriteObjectListFromStrings(const TStringList& source, TStringList& target, const std::string& title,
                                const std::string& world, std::vector<std::string>* problems = nullptr);

// The records of the lines, whichever format they hold (as LoadFromList);
// forms 2 and 4 of a dump keep only the records whose leading number is the tag.
TqvObjectRecords ReadObjectRecords(const TStringList& list, std::int32_t tag);

// Block n (lines 10n..10n+9) of a ten-line list as a new object; nullptr when
// a line is missing or an integer does not read. n moves on by one.
std::unique_ptr<TqvRWX> ReadTenLineRecord(const TStringList& list, int& n);
// Block 1 reads.
bool IsTenLineList(const TStringList& list);

// The text as a 64-bit integer, its low 32 bits (4294967295 gives -1).
// Throws EConvertError "'<text>' is not a Cardinal." when it does not read.
std::int32_t ParseCardinal(const std::string& text);

}  // namespace qv
