/*
 * Converts ZIP records between little-endian bytes and structs, and holds the list of directory
 * entries with their sizes, names and dates. A central header is decoded first and its extra field
 * second, because DecodeCentralExtra uses the sentinels in the header to tell which 64-bit values
 * follow. The size and offset accessors then hide whether a value sits in the header or in its
 * 64-bit twin. Entry names are kept both as decoded text and as stored bytes, so that an entry
 * whose name did not change can be written back with the same bytes.
 */
#include "zip/zip_records.h"

#include <algorithm>

#include "core/dates.h"
#include "core/text.h"
#include "zip/zip_errors.h"

namespace qv {

// Zip64 outranks the choice of name encoding, so an entry that needs it reports the Zip64 version
// with either kind of name.
std::uint16_t ZipEntryVersion(bool zip64, bool oemFileNames) {
  if (zip64) return kZipVersionZip64;
  return oemFileNames ? kZipVersionOem : kZipVersionAnsi;
}

// ---- little-endian fields -------------------------------------------------------------

std::uint16_t GetLE16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened before the shift, since p[3] << 24 would be done in a signed int and
// overflow for bytes from 0x80 up. The bytes 50 4B 01 02 give 0x02014B50.
std::uint32_t GetLE32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t GetLE64(const unsigned char* p) {
  return static_cast<std::uint64_t>(GetLE32(p)) | (static_cast<std::uint64_t>(GetLE32(p + 4)) << 32);
}

// Appends the low byte first, so 0x1234 becomes 34 12. The wider writers are built on this one and
// put their low half first too.
void PutLE16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void PutLE32(std::string& out, std::uint32_t v) {
  PutLE16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  PutLE16(out, static_cast<std::uint16_t>(v >> 16));
}

void PutLE64(std::string& out, std::uint64_t v) {
  PutLE32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  PutLE32(out, static_cast<std::uint32_t>(v >> 32));
}

// ---- records ------------------------------------------------------------------------------

std::string TZipLocalHeader::Encode() const {
  // Produces the fixed 30 bytes only. The name and the extra field are not included, and must
  // follow in the lengths that NameLength and ExtraLength announce.
  std::string out;
  PutLE32(out, Signature);
  PutLE16(out, VersionNeeded);
  PutLE16(out, Flags);
  PutLE16(out, Method);
  PutLE16(out, Time);
  PutLE16(out, Date);
  PutLE32(out, Crc);
  PutLE32(out, CompressedSize);
  PutLE32(out, UncompressedSize);
  PutLE16(out, NameLength);
  PutLE16(out, ExtraLength);
  return out;
}

// The caller must supply 30 readable bytes. The signature is copied and not checked, so testing it
// is left to the caller. The offsets have to stay in step with the field order in Encode.
TZipLocalHeader TZipLocalHeader::Decode(const unsigned char* p) {
  TZipLocalHeader h;
  h.Signature = GetLE32(p);
  h.VersionNeeded = GetLE16(p + 4);
  h.Flags = GetLE16(p + 6);
  h.Method = GetLE16(p + 8);
  h.Time = GetLE16(p + 10);
  h.Date = GetLE16(p + 12);
  h.Crc = GetLE32(p + 14);
  h.CompressedSize = GetLE32(p + 18);
  h.UncompressedSize = GetLE32(p + 22);
  h.NameLength = GetLE16(p + 26);
  h.ExtraLength = GetLE16(p + 28);
  return h;
}

// Gives the fixed 46 bytes; name, extra field and comment come after them in that order. The
// values are written as they stand, so sentinels and lengths must already be set.
std::string TZipCentralHeader::Encode() const {
  std::string out;
  PutLE32(out, Signature);
  PutLE16(out, VersionMadeBy);
  PutLE16(out, VersionNeeded);
  PutLE16(out, Flags);
  PutLE16(out, Method);
  PutLE16(out, Time);
  PutLE16(out, Date);
  PutLE32(out, Crc);
  PutLE32(out, CompressedSize);
  PutLE32(out, UncompressedSize);
  PutLE16(out, NameLength);
  PutLE16(out, ExtraLength);
  PutLE16(out, CommentLength);
  PutLE16(out, DiskNumberStart);
  PutLE16(out, InternalAttributes);
  PutLE32(out, ExternalAttributes);
  PutLE32(out, LocalHeaderOffset);
  return out;
}

// Needs 46 readable bytes. Sizes, offset and start disk may come out as sentinels, which mean
// nothing until DecodeCentralExtra has seen the extra field.
TZipCentralHeader TZipCentralHeader::Decode(const unsigned char* p) {
  TZipCentralHeader h;
  h.Signature = GetLE32(p);
  h.VersionMadeBy = GetLE16(p + 4);
  h.VersionNeeded = GetLE16(p + 6);
  h.Flags = GetLE16(p + 8);
  h.Method = GetLE16(p + 10);
  h.Time = GetLE16(p + 12);
  h.Date = GetLE16(p + 14);
  h.Crc = GetLE32(p + 16);
  h.CompressedSize = GetLE32(p + 20);
  h.UncompressedSize = GetLE32(p + 24);
  h.NameLength = GetLE16(p + 28);
  h.ExtraLength = GetLE16(p + 30);
  h.CommentLength = GetLE16(p + 32);
  h.DiskNumberStart = GetLE16(p + 34);
  h.InternalAttributes = GetLE16(p + 36);
  h.ExternalAttributes = GetLE32(p + 38);
  h.LocalHeaderOffset = GetLE32(p + 42);
  return h;
}

// Gives 22 bytes, to be followed by CommentLength bytes of archive comment.
std::string TZipEndRecord::Encode() const {
  std::string out;
  PutLE32(out, Signature);
  PutLE16(out, DiskNumber);
  PutLE16(out, DirStartDisk);
  PutLE16(out, EntriesOnDisk);
  PutLE16(out, TotalEntries);
  PutLE32(out, DirSize);
  PutLE32(out, DirOffset);
  PutLE16(out, CommentLength);
  return out;
}

// Needs 22 readable bytes and checks neither the signature nor whether the comment fits behind
// them.
TZipEndRecord TZipEndRecord::Decode(const unsigned char* p) {
  TZipEndRecord r;
  r.Signature = GetLE32(p);
  r.DiskNumber = GetLE16(p + 4);
  r.DirStartDisk = GetLE16(p + 6);
  r.EntriesOnDisk = GetLE16(p + 8);
  r.TotalEntries = GetLE16(p + 10);
  r.DirSize = GetLE32(p + 12);
  r.DirOffset = GetLE32(p + 16);
  r.CommentLength = GetLE16(p + 20);
  return r;
}

// Gives 56 bytes. RecordSize is written as the field holds it and is not worked out from the
// length of the output.
std::string TZip64EndRecord::Encode() const {
  std::string out;
  PutLE32(out, Signature);
  PutLE64(out, RecordSize);
  PutLE16(out, VersionMadeBy);
  PutLE16(out, VersionNeeded);
  PutLE32(out, DiskNumber);
  PutLE32(out, DirStartDisk);
  PutLE64(out, EntriesOnDisk);
  PutLE64(out, TotalEntries);
  PutLE64(out, DirSize);
  PutLE64(out, DirOffset);
  return out;
}

// Needs 56 readable bytes. The disk numbers are 32 bits wide here and the counts 64, against 16
// bits for both in the plain end record.
TZip64EndRecord TZip64EndRecord::Decode(const unsigned char* p) {
  TZip64EndRecord r;
  r.Signature = GetLE32(p);
  r.RecordSize = GetLE64(p + 4);
  r.VersionMadeBy = GetLE16(p + 12);
  r.VersionNeeded = GetLE16(p + 14);
  r.DiskNumber = GetLE32(p + 16);
  r.DirStartDisk = GetLE32(p + 20);
  r.EntriesOnDisk = GetLE64(p + 24);
  r.TotalEntries = GetLE64(p + 32);
  r.DirSize = GetLE64(p + 40);
  r.DirOffset = GetLE64(p + 48);
  return r;
}

// Gives 20 bytes that tell a reader on which disk, and at which offset there, the Zip64 end record
// starts.
std::string TZip64Locator::Encode() const {
  std::string out;
  PutLE32(out, Signature);
  PutLE32(out, EndRecordDisk);
  PutLE64(out, EndRecordOffset);
  PutLE32(out, TotalDisks);
  return out;
}

TZip64Locator TZip64Locator::Decode(const unsigned char* p) {
  TZip64Locator r;
  r.Signature = GetLE32(p);
  r.EndRecordDisk = GetLE32(p + 4);
  r.EndRecordOffset = GetLE64(p + 8);
  r.TotalDisks = GetLE32(p + 16);
  return r;
}

// Derives the local header from the central one, so the entry's CRC, sizes and version must be
// final before the call. A file's flags are built afresh from its password and name encoding, and
// other central bits are not carried over. The name written after the header has to be the one
// StoredEntryName returns for the same arguments, or NameLength and the UTF-8 bit would not
// describe it.
TZipLocalHeader LocalHeaderFor(const TDirItem& item, bool oemFileNames) {
  TZipLocalHeader h;
  h.VersionNeeded = item.Header.VersionNeeded;
  bool utf8 = false;
  const std::string name = StoredEntryName(item, oemFileNames, &utf8);
  // A folder's local flags match its central ones, as readers compare them.
  h.Flags = WithUtf8Flag(item.IsFolder() ? item.Header.Flags : (item.Password.empty() ? 0 : kZipFlagEncrypted), utf8);
  h.Method = item.Header.Method;
  h.Time = item.Header.Time;
  h.Date = item.Header.Date;
  h.Crc = item.Header.Crc;
  h.CompressedSize = item.Header.CompressedSize;
  h.UncompressedSize = item.Header.UncompressedSize;
  // The field has 16 bits; without the cap a longer name would wrap round to a small length.
  h.NameLength = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF));
  // 20 is the length of the block LocalZip64Extra builds: 2 bytes of id, 2 of length and two
  // 8-byte sizes.
  h.ExtraLength = item.Header.UncompressedSize == kZip64Sentinel32 ? 20 : 0;
  return h;
}

// Both sizes go in unconditionally, uncompressed first, unlike the central form, which holds just
// the values whose header fields are sentinels.
std::string LocalZip64Extra(std::uint64_t uncompressedSize, std::uint64_t compressedSize) {
  std::string out;
  PutLE16(out, kZip64ExtraId);
  PutLE16(out, 16);
  PutLE64(out, uncompressedSize);
  PutLE64(out, compressedSize);
  return out;
}

// ---- TDirItem ---------------------------------------------------------------------------

std::uint64_t TDirItem::UncompressedSize() const {
  // Only a sentinel sends the reader to the 64-bit member; otherwise the header field is the
  // truth, even if the two differ. The three accessors after this one work the same way.
  return Header.UncompressedSize == kZip64Sentinel32 ? UncompressedSize64 : Header.UncompressedSize;
}

std::uint64_t TDirItem::CompressedSize() const {
  return Header.CompressedSize == kZip64Sentinel32 ? CompressedSize64 : Header.CompressedSize;
}

std::uint64_t TDirItem::LocalHeaderOffset() const {
  return Header.LocalHeaderOffset == kZip64Sentinel32 ? LocalHeaderOffset64 : Header.LocalHeaderOffset;
}

std::uint32_t TDirItem::DiskNumberStart() const {
  return Header.DiskNumberStart == kZip64Sentinel16 ? DiskNumberStart32 : Header.DiskNumberStart;
}

namespace {

// Sets the header field and its 64-bit twin together. A value equal to the sentinel must also take
// the Zip64 path, since it would otherwise read back as a marker. Forcing 100 stores the sentinel
// in the field and 100 in value64, and the accessor still returns 100. HasZip64 is not cleared for
// a small value, because another field of the entry may still need it.
void SetWithSentinel(TDirItem& item, std::uint32_t& field, std::uint64_t& value64, std::uint64_t value,
                     bool force) {
  if (force || value >= kZip64Sentinel32) {
    field = kZip64Sentinel32;
    value64 = value;
    item.HasZip64 = true;
  } else {
    field = static_cast<std::uint32_t>(value);
    value64 = value;
  }
}

}  // namespace

void TDirItem::SetUncompressedSize(std::uint64_t value, bool forceZip64) {
  SetWithSentinel(*this, Header.UncompressedSize, UncompressedSize64, value, forceZip64);
}

void TDirItem::SetCompressedSize(std::uint64_t value, bool forceZip64) {
  SetWithSentinel(*this, Header.CompressedSize, CompressedSize64, value, forceZip64);
}

void TDirItem::SetLocalHeaderOffset(std::uint64_t value, bool forceZip64) {
  SetWithSentinel(*this, Header.LocalHeaderOffset, LocalHeaderOffset64, value, forceZip64);
}

// Builds the Zip64 block from the current header and puts it before the other extra fields. Its
// values carry no tags, so their order is fixed and a value is present only if its header field is
// a sentinel. If only the offset is one, the payload is 8 bytes and the block 12.
std::string TDirItem::EncodeCentralExtra() const {
  std::string values;
  if (Header.UncompressedSize == kZip64Sentinel32) PutLE64(values, UncompressedSize64);
  if (Header.CompressedSize == kZip64Sentinel32) PutLE64(values, CompressedSize64);
  if (Header.LocalHeaderOffset == kZip64Sentinel32) PutLE64(values, LocalHeaderOffset64);
  if (Header.DiskNumberStart == kZip64Sentinel16) PutLE32(values, DiskNumberStart32);
  std::string out;
  if (!values.empty()) {
    PutLE16(out, kZip64ExtraId);
    PutLE16(out, static_cast<std::uint16_t>(values.size()));
    out += values;
  }
  for (const TZAExtraField& field : ExtraFields) {
    // The block read from the archive is dropped, since the one built above replaces it; keeping
    // both would leave two that may disagree.
    if (field.Id == kZip64ExtraId) continue;
    PutLE16(out, field.Id);
    PutLE16(out, static_cast<std::uint16_t>(field.Data.size()));
    out += field.Data;
  }
  return out;
}

void TDirItem::DecodeCentralExtra(const std::string& extra) {
  ExtraFields.clear();
  // The header values are the starting point, so a sentinel whose 64-bit value is absent reads
  // back as the sentinel itself and not as a leftover from earlier use.
  UncompressedSize64 = Header.UncompressedSize;
  CompressedSize64 = Header.CompressedSize;
  LocalHeaderOffset64 = Header.LocalHeaderOffset;
  DiskNumberStart32 = Header.DiskNumberStart;
  const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
  std::size_t pos = 0;
  // Fewer than 4 bytes cannot hold an id and a length, so such a tail is ignored. This bound also
  // keeps the subtraction in the size calculation from going below zero.
  while (pos + 4 <= extra.size()) {
    TZAExtraField field;
    field.Id = GetLE16(p + pos);
    // The data is cut to what remains of the extra-field length.
    const std::size_t size = std::min<std::size_t>(GetLE16(p + pos + 2), extra.size() - pos - 4);
    field.Data = extra.substr(pos + 4, size);
    pos += 4 + size;
    if (field.Id == kZip64ExtraId) {
      const auto* d = reinterpret_cast<const unsigned char*>(field.Data.data());
      std::size_t at = 0;
      // A field that is no sentinel consumes nothing, which keeps the later ones aligned. With
      // small sizes and a sentinel offset, the first two calls return at once and the third reads
      // the offset at byte 0. A value that would run past the data is left at its preset.
      auto take64 = [&](std::uint32_t fieldValue, std::uint64_t& target) {
        if (fieldValue != kZip64Sentinel32 || at + 8 > field.Data.size()) return;
        target = GetLE64(d + at);
        at += 8;
      };
      take64(Header.UncompressedSize, UncompressedSize64);
      take64(Header.CompressedSize, CompressedSize64);
      take64(Header.LocalHeaderOffset, LocalHeaderOffset64);
      if (Header.DiskNumberStart == kZip64Sentinel16 && at + 4 <= field.Data.size()) {
        DiskNumberStart32 = GetLE32(d + at);
      }
      HasZip64 = true;
    }
    // The move comes last because d points into field.Data while the values are being read.
    ExtraFields.push_back(std::move(field));
  }
}

// Any one of three signs is enough: the entry's own folder test, a trailing slash, or a Unix
// directory mode. The mode counts only if the high byte of VersionMadeBy names a Unix host.
// External attributes 0x41ED0000 shift down to octal 040755, and the type mask leaves 040000, a
// folder.
bool EntryIsFolder(const TDirItem& item) {
  if (item.IsFolder()) return true;
  if (!item.FileName.empty() && item.FileName.back() == '/') return true;
  constexpr std::uint16_t kUnixHost = 3;
  constexpr std::uint32_t kUnixTypeMask = 0170000, kUnixFolder = 0040000;
  return (item.Header.VersionMadeBy >> 8) == kUnixHost &&
         ((item.Header.ExternalAttributes >> 16) & kUnixTypeMask) == kUnixFolder;
}

// ---- TZADirArray --------------------------------------------------------------------------

void TZADirArray::SetCount(int count) {
  // Zero or a negative count releases the storage as well, but growBy_ keeps the step it has
  // reached.
  if (count <= 0) {
    items_.clear();
    items_.shrink_to_fit();
    count_ = 0;
    return;
  }
  // The step doubles with each growth up to maxGrowBy_, which keeps reallocations rare when
  // entries are added one by one. With growBy_ 16, a limit of 1024 and a capacity of 48, asking
  // for 49 raises the step to 32 and the capacity to 80. A larger request is met exactly.
  if (count > Capacity()) {
    growBy_ = std::min(growBy_ * 2, maxGrowBy_);
    const int capacity = std::max(Capacity() + growBy_, count);
    items_.resize(static_cast<std::size_t>(capacity));
  }
  // Slots beyond the count are kept cleared.
  for (int i = count; i < count_; ++i) items_[static_cast<std::size_t>(i)] = TDirItem();
  count_ = count;
}

void TZADirArray::SetItem(int index, const TDirItem& item) {
  if (index < 0 || index >= count_) throw EZFException(zeDirSetIndex);
  items_[static_cast<std::size_t>(index)] = item;
}

// Returns a copy, so changes to it reach the array only through SetItem.
TDirItem TZADirArray::GetItem(int index) const {
  if (index < 0 || index >= count_) throw EZFException(zeDirGetIndex);
  return items_[static_cast<std::size_t>(index)];
}

// The reference stays good only until the array grows or is reassigned, and after a Delete it may
// denote a different entry.
TDirItem& TZADirArray::Items(int index) {
  if (index < 0 || index >= count_) throw EZFException(zeDirRefIndex);
  return items_[static_cast<std::size_t>(index)];
}

const TDirItem& TZADirArray::Items(int index) const {
  if (index < 0 || index >= count_) throw EZFException(zeDirRefIndex);
  return items_[static_cast<std::size_t>(index)];
}

// Later entries move down, so their indexes drop by one; a loop that deletes should run from the
// end. The blank slot appended at the back keeps the capacity as it was and the slots past the
// count cleared.
void TZADirArray::Delete(int index) {
  if (index < 0 || index >= count_) throw EZFException(zeDirDeleteIndex);
  items_.erase(items_.begin() + index);
  items_.emplace_back();
  --count_;
}

// The old count is the new entry's index. SetCount runs first so that this slot exists.
int TZADirArray::Add(const TDirItem& item) {
  const int index = count_;
  SetCount(count_ + 1);
  items_[static_cast<std::size_t>(index)] = item;
  return index;
}

void TZADirArray::Assign(const TZADirArray& other) {
  // Assigning an array to itself would be wasted copying. Otherwise the growth settings are taken
  // over along with the entries.
  if (&other == this) return;
  items_ = other.items_;
  count_ = other.count_;
  growBy_ = other.growBy_;
  maxGrowBy_ = other.maxGrowBy_;
}

void TZADirArray::ClearSelection() {
  for (int i = 0; i < count_; ++i) items_[static_cast<std::size_t>(i)].Selected = false;
}

// Scans from the front, so the first of several entries with the same name wins; -1 means none
// matched.
int TZADirArray::FindByName(const std::string& name) const {
  for (int i = 0; i < count_; ++i) {
    if (SameText(items_[static_cast<std::size_t>(i)].FileName, name)) return i;
  }
  return -1;
}

// ---- names ----------------------------------------------------------------------------------

namespace {

// Windows-1252 byte of each OEM (437) byte 0x80..0xFF; 0 where 1252 lacks it.
constexpr unsigned char kOemHighToAnsi[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x00, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x00, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xDF, 0x00, 0x00, 0x00, 0x00, 0xB5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xB1, 0x00, 0x00, 0x00, 0x00, 0xF7, 0x00, 0xB0, 0x00, 0xB7, 0x00, 0x00, 0xB2, 0x00, 0xA0};

constexpr char kNoEquivalent = '_';

// Derives both directions from the one table, so they cannot drift apart. Bytes below 0x80 map to
// themselves, and a high byte without a partner becomes an underscore. Such a name does not
// survive a round trip, which is one reason to keep the stored bytes.
struct TOemTables {
  unsigned char ToAnsi[256];
  unsigned char ToOem[256];
  TOemTables() {
    for (int i = 0; i < 256; ++i) {
      ToAnsi[i] = i < 0x80 ? static_cast<unsigned char>(i) : kNoEquivalent;
      ToOem[i] = i < 0x80 ? static_cast<unsigned char>(i) : kNoEquivalent;
    }
    for (int i = 0; i < 128; ++i) {
      const unsigned char ansi = kOemHighToAnsi[i];
      // Zero marks a missing partner. Without this skip, ToOem[0] would be overwritten and the
      // underscore in ToAnsi lost.
      if (ansi == 0) continue;
      ToAnsi[0x80 + i] = ansi;
      ToOem[ansi] = static_cast<unsigned char>(0x80 + i);
    }
  }
};

const TOemTables& OemTables() {
  // Built on first use and shared from then on; the language makes this initialization happen once
  // even with several threads.
  static const TOemTables tables;
  return tables;
}

std::string MapBytes(const std::string& text, const unsigned char* table) {
  std::string out(text);
  // One byte maps to one byte, so the length does not change. The cast to unsigned char keeps
  // bytes from 0x80 up from becoming negative indexes.
  for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace

std::string AnsiToOem(const std::string& text) { return MapBytes(text, OemTables().ToOem); }

std::string OemToAnsi(const std::string& text) { return MapBytes(text, OemTables().ToAnsi); }

// The UTF-8 flag takes precedence over the oem setting. Backslashes are turned into slashes after
// the conversion, so the returned name holds only slashes whichever encoding it came from.
std::string DecodeEntryName(const std::string& raw, std::uint16_t flags, bool oem) {
  std::string name;
  if ((flags & kZipFlagUtf8) != 0) {
    name = Utf8ToCp1252(raw);
  } else {
    name = oem ? OemToAnsi(raw) : raw;
  }
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string EncodeEntryName(const std::string& name, bool oem) { return oem ? AnsiToOem(name) : name; }

// Keeps the stored bytes as long as they still decode to FileName, meaning the entry was not
// renamed. Stored "dir\a.txt" with FileName "dir/a.txt" comes back with its backslash; after a
// rename to "dir/b.txt" the new name is encoded and utf8 is false. The flag belongs to the
// returned bytes and must be written with them; a caller that does not need it may pass null.
std::string StoredEntryName(const TDirItem& item, bool oem, bool* utf8) {
  const bool keep = !item.StoredName.empty() &&
                    DecodeEntryName(item.StoredName, item.StoredNameUtf8 ? kZipFlagUtf8 : 0, oem) == item.FileName;
  if (utf8 != nullptr) *utf8 = keep && item.StoredNameUtf8;
  return keep ? item.StoredName : EncodeEntryName(item.FileName, oem);
}

// Compares a local header's name with the entry's stored one. With equal encodings the bytes must
// agree, except that a backslash equals a slash; with different encodings the decoded text is
// compared.
bool SameStoredName(const std::string& localName, std::uint16_t localFlags, const TDirItem& item, bool oem) {
  const bool localUtf8 = (localFlags & kZipFlagUtf8) != 0;
  if (localUtf8 == item.StoredNameUtf8) {
    // Decoding would fold different characters into one "?": bytes decide.
    if (localName.size() != item.StoredName.size()) return false;
    for (std::size_t i = 0; i < localName.size(); ++i) {
      const char a = localName[i] == '\\' ? '/' : localName[i];
      const char b = item.StoredName[i] == '\\' ? '/' : item.StoredName[i];
      if (a != b) return false;
    }
    return true;
  }
  // Earlier updates wrote a UTF-8 local name beside a code-page central one.
  return DecodeEntryName(localName, localFlags, oem) == item.FileName;
}

std::uint16_t WithUtf8Flag(std::uint16_t flags, bool utf8) {
  // The bit is cleared as well as set, since a renamed entry may still carry it from its old name.
  // Other bits are left alone.
  return static_cast<std::uint16_t>(utf8 ? flags | kZipFlagUtf8 : flags & ~kZipFlagUtf8);
}

// ---- DOS date and time ----------------------------------------------------------------------

std::uint32_t DateTimeToDosDateTime(TDateTime t) {
  int year, month, day, hour, minute, second, ms;
  DecodeDateTime(t, year, month, day, hour, minute, second, ms);
  // The year field counts from 1980 in 7 bits, so earlier dates become midnight on 1 January 1980
  // and years after 2107 the last moment that fits.
  if (year < 1980) return (1u << 5 | 1u) << 16;
  if (year > 2107) {
    year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
  }
  // 5 March 2024, 14:30:21 gives date 44 << 9 | 3 << 5 | 5 = 0x5865 and time 14 << 11 | 30 << 5 |
  // 10 = 0x73CA. Seconds are stored in pairs, so 21 reads back as 20.
  const std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const std::uint32_t time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

TDateTime DosDateTimeToDateTime(std::uint16_t date, std::uint16_t time) {
  TDateTime d = 0, t = 0;
  // Date and time fall back separately, so a bad time does not cost a good date. A zero date has
  // month 0 and day 0 and becomes 1 January 1980; a seconds field of 30 means 60 and turns the
  // time into midnight.
  if (!TryEncodeDate(1980 + (date >> 9), (date >> 5) & 15, date & 31, d)) d = EncodeDate(1980, 1, 1);
  if (!TryEncodeTime(time >> 11, (time >> 5) & 63, (time & 31) * 2, 0, t)) t = 0;
  return d + t;
}

}  // namespace qv
