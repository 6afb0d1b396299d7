// The ZIP records as the archiver writes and reads them, the in-memory entry
// record TDirItem and its array TZADirArray. All numbers are little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "zip/zip_types.h"

namespace qv {

constexpr std::uint32_t kZipLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kZipCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kZipDataDescriptorSignature = 0x08074B50;
constexpr std::uint32_t kZipEndRecordSignature = 0x06054B50;
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
// The base archiver's private format.
constexpr std::uint32_t kZFLocalHeaderSignature = 0x05045C61;
constexpr std::uint32_t kZFCentralHeaderSignature = 0x03025C61;
constexpr std::uint32_t kZFEndRecordSignature = 0x06054141;
constexpr std::uint16_t kZFVersion = 0x4114;
constexpr std::uint16_t kZFVersion64 = 0x412D;

// Versions written into version made by and version needed.
constexpr std::uint16_t kZipVersionZip64 = 45;
constexpr std::uint16_t kZipVersionOem = 20;
constexpr std::uint16_t kZipVersionAnsi = 0x0B14;

constexpr std::uint32_t kZip64Sentinel32 = 0xFFFFFFFF;
constexpr std::uint16_t kZip64Sentinel16 = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 1;

// General-purpose flag bits.
constexpr std::uint16_t kZipFlagEncrypted = 0x0001;
constexpr std::uint16_t kZipFlagFolder = 0x0002;
constexpr std::uint16_t kZipFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kZipFlagUtf8 = 0x0800;

constexpr std::uint16_t kZipMethodStored = 0;
constexpr std::uint16_t kZipMethodDeflated = 8;
constexpr std::uint16_t kZipMethodDeflate64 = 9;

// The version an entry is written with.
std::uint16_t ZipEntryVersion(bool zip64, bool oemFileNames);

struct TZipLocalHeader {
  static constexpr int kSize = 30;
  std::uint32_t Signature = kZipLocalHeaderSignature;
  std::uint16_t VersionNeeded = 0;
  std::uint16_t Flags = 0;
  std::uint16_t Method = 0;
  std::uint16_t Time = 0;
  std::uint16_t Date = 0;
  std::uint32_t Crc = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
  std::uint16_t NameLength = 0;
  std::uint16_t ExtraLength = 0;

  std::string Encode() const;
  static TZipLocalHeader Decode(const unsigned char* bytes);
};

struct TZipCentralHeader {
  static constexpr int kSize = 46;
  std::uint32_t Signature = kZipCentralHeaderSignature;
  std::uint16_t VersionMadeBy = 0;
  std::uint16_t VersionNeeded = 0;
  std::uint16_t Flags = 0;
  std::uint16_t Method = 0;
  std::uint16_t Time = 0;
  std::uint16_t Date = 0;
  std::uint32_t Crc = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
  std::uint16_t NameLength = 0;
  std::uint16_t ExtraLength = 0;
  std::uint16_t CommentLength = 0;
  std::uint16_t DiskNumberStart = 0;
  std::uint16_t InternalAttributes = 0;
  std::uint32_t ExternalAttributes = 0;
  std::uint32_t LocalHeaderOffset = 0;

  std::string Encode() const;
  static TZipCentralHeader Decode(const unsigned char* bytes);
};

struct TZipEndRecord {
  static constexpr int kSize = 22;
  std::uint32_t Signature = kZipEndRecordSignature;
  std::uint16_t DiskNumber = 0;
  std::uint16_t DirStartDisk = 0;
  std::uint16_t EntriesOnDisk = 0;
  std::uint16_t TotalEntries = 0;
  std::uint32_t DirSize = 0;
  std::uint32_t DirOffset = 0;
  std::uint16_t CommentLength = 0;

  std::string Encode() const;
  static TZipEndRecord Decode(const unsigned char* bytes);
};

struct TZip64EndRecord {
  static constexpr int kSize = 56;
  std::uint32_t Signature = kZip64EndRecordSignature;
  std::uint64_t RecordSize = 44;
  std::uint16_t VersionMadeBy = kZipVersionZip64;
  std::uint16_t VersionNeeded = kZipVersionZip64;
  std::uint32_t DiskNumber = 0;
  std::uint32_t DirStartDisk = 0;
  std::uint64_t EntriesOnDisk = 0;
  std::uint64_t TotalEntries = 0;
  std::uint64_t DirSize = 0;
  std::uint64_t DirOffset = 0;

  std::string Encode() const;
  static TZip64EndRecord Decode(const unsigned char* bytes);
};

struct TZip64Locator {
  static constexpr int kSize = 20;
  std::uint32_t Signature = kZip64LocatorSignature;
  std::uint32_t EndRecordDisk = 0;
  std::uint64_t EndRecordOffset = 0;
  std::uint32_t TotalDisks = 1;

  std::string Encode() const;
  static TZip64Locator Decode(const unsigned char* bytes);
};

struct TDirItem;
// The local header written for an entry, from its central record: flag bit 0
// when it has a password (a folder keeps its central flags), extra-field
// length 20 when its uncompressed size holds the Zip64 sentinel.
TZipLocalHeader LocalHeaderFor(const TDirItem& item, bool oemFileNames);

// Little-endian reading of record fields.
std::uint16_t GetLE16(const unsigned char* p);
std::uint32_t GetLE32(const unsigned char* p);
std::uint64_t GetLE64(const unsigned char* p);
void PutLE16(std::string& out, std::uint16_t v);
void PutLE32(std::string& out, std::uint32_t v);
void PutLE64(std::string& out, std::uint64_t v);

// The local Zip64 extra field: id 1, size 16, uncompressed and compressed size.
std::string LocalZip64Extra(std::uint64_t uncompressedSize, std::uint64_t compressedSize);

struct TZAExtraField {
  std::uint16_t Id = 0;
  std::string Data;  // its size is the field's size
};

// One entry of the directory: its central record, name, comment and extra
// fields as read or to be written, its Zip64 values, and the state the
// update operations keep for it.
struct TDirItem {
  TZipCentralHeader Header;
  std::string FileName;  // "/" separators, Windows-1252
  std::string Comment;
  std::vector<TZAExtraField> ExtraFields;

  // Zip64 values stand in for the fields that hold their sentinels.
  bool HasZip64 = false;
  std::uint64_t UncompressedSize64 = 0;
  std::uint64_t CompressedSize64 = 0;
  std::uint64_t LocalHeaderOffset64 = 0;
  std::uint32_t DiskNumberStart32 = 0;

  // The name's bytes as read from the archive, and whether flag bit 11 marked
  // them UTF-8; they are written again while FileName is what they decode to.
  std::string StoredName;
  bool StoredNameUtf8 = false;
  // Found by a rebuild without the means to read it whole: its data runs
  // past the end of the archive, or its sizes and CRC were never written.
  bool Damaged = false;

  // Update state.
  bool Modified = false;
  std::string Password;
  std::string SrcFileName;
  int CompressionMode = 0;
  TZAProcessOperation Operation = TZAProcessOperation::poAdd;
  bool Selected = false;
  // Its index in the snapshot BeginUpdate took; -1 for an entry added since.
  int SnapshotIndex = -1;

  // The values themselves, from the 32-bit field or its Zip64 stand-in.
  std::uint64_t UncompressedSize() const;
  std::uint64_t CompressedSize() const;
  std::uint64_t LocalHeaderOffset() const;
  std::uint32_t DiskNumberStart() const;
  // Stores a value: in the field, or as the sentinel plus its Zip64 value when
  // it is 4 GiB - 1 or more, or when forced.
  void SetUncompressedSize(std::uint64_t value, bool forceZip64 = false);
  void SetCompressedSize(std::uint64_t value, bool forceZip64 = false);
  void SetLocalHeaderOffset(std::uint64_t value, bool forceZip64 = false);

  bool IsFolder() const { return (Header.ExternalAttributes & faDirectory) != 0; }
  bool IsEncrypted() const { return (Header.Flags & kZipFlagEncrypted) != 0; }

  // The central extra fields as written: a fresh Zip64 field for the fields
  // holding sentinels, then every other field in stored order.
  std::string EncodeCentralExtra() const;
  // Reads the extra fields of a central record; a Zip64 field supplies the
  // values of the fields that hold sentinels, as far as its data lasts.
  void DecodeCentralExtra(const std::string& extra);
};

// A folder entry: the folder attribute, a Unix folder mode from a Unix host,
// or a name ending in "/" (tools differ in which of them they set).
bool EntryIsFolder(const TDirItem& item);

// TDirItem records in one growable array.
class TZADirArray {
 public:
  TZADirArray() = default;
  TZADirArray(const TZADirArray&) = delete;
  TZADirArray& operator=(const TZADirArray&) = delete;

  int Count() const { return count_; }
  // Above the capacity the growth step doubles (at most MaxGrowBy) and the
  // capacity grows by it, or to count when that is larger; new slots are
  // cleared. 0 releases everything.
  void SetCount(int count);
  int Capacity() const { return static_cast<int>(items_.size()); }
  int GrowBy() const { return growBy_; }
  int MaxGrowBy() const { return maxGrowBy_; }

  // Native error 1 (set), 2 (get), 3 (reference), 4 (delete) outside the array.
  void SetItem(int index, const TDirItem& item);
  TDirItem GetItem(int index) const;
  TDirItem& Items(int index);
  const TDirItem& Items(int index) const;
  void Delete(int index);
  // Appends a slot and returns its index.
  int Add(const TDirItem& item);
  // A deep copy of the other array.
  void Assign(const TZADirArray& other);
  void ClearSelection();
  // The first entry whose name equals the text ignoring case (A..Z); -1 when none.
  int FindByName(const std::string& name) const;

 private:
  std::vector<TDirItem> items_;  // the capacity's slots
  int count_ = 0;
  int growBy_ = 500;
  int maxGrowBy_ = 10000;
};

// ---- names ----------------------------------------------------------------------------

// Entry names and comments in the OEM code page (437) and back. Characters
// the other code page lacks become "_".
std::string AnsiToOem(const std::string& text);
std::string OemToAnsi(const std::string& text);
// A stored name as the directory holds it: from UTF-8 when flag bit 11 is set,
// else from the OEM code page when oem; "\" made "/".
std::string DecodeEntryName(const std::string& raw, std::uint16_t flags, bool oem);
// The bytes written for a name (OEM when oem).
std::string EncodeEntryName(const std::string& name, bool oem);
// The bytes an entry's name is written as, in its local and central records
// alike: the bytes it was read with while its name is unchanged (utf8 then
// tells whether flag bit 11 goes with them), else EncodeEntryName (no bit 11).
std::string StoredEntryName(const TDirItem& item, bool oem, bool* utf8 = nullptr);
// A local header's name is the entry's: under the same UTF-8 flag the same
// bytes ("\" and "/" alike); under another flag the same decoded text.
bool SameStoredName(const std::string& localName, std::uint16_t localFlags, const TDirItem& item, bool oem);
// The flags with bit 11 set or cleared.
std::uint16_t WithUtf8Flag(std::uint16_t flags, bool utf8);

// ---- DOS date and time ----------------------------------------------------------------

// Date in the high 16 bits, time in the low; years before 1980 give 1980-01-01.
std::uint32_t DateTimeToDosDateTime(TDateTime t);
TDateTime DosDateTimeToDateTime(std::uint16_t date, std::uint16_t time);

}  // namespace qv
