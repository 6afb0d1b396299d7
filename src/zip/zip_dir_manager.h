// TZADirManager: the central directory of one open archive — finding the end
// record, reading the directory (or rebuilding it from the local headers of a
// damaged archive), and writing it back after the entry data.
#pragma once

#include <cstdint>
#include <string>

#include "zip/zip_records.h"
#include "zip/zip_stream.h"

namespace qv {

class TZABaseArchiver;

class TZADirManager {
 public:
  // On the archiver's archive stream, following it across volumes. A new
  // archive starts at the first volume and receives the archiver's SFXStub.
  TZADirManager(TZABaseArchiver& archiver, bool newArchive);
  // On a stream of its own (never another volume).
  TZADirManager(TZABaseArchiver& archiver, TZAStream& stream);
  TZADirManager(const TZADirManager&) = delete;
  TZADirManager& operator=(const TZADirManager&) = delete;

  TZADirArray& Directory() { return directory_; }
  const TZADirArray& Directory() const { return directory_; }
  // The copy BeginUpdate takes.
  TZADirArray& Snapshot() { return snapshot_; }

  const TZipEndRecord& EndRecord() const { return endRecord_; }
  const std::string& ArchiveComment() const { return archiveComment_; }
  // A comment is kept up to an end record signature it holds: written out,
  // that signature would be taken for the archive's end record by readers
  // that search from the end.
  void SetArchiveComment(const std::string& comment);
  bool HasZip64Records() const { return hasZip64_; }
  const TZip64EndRecord& Zip64EndRecord() const { return zip64EndRecord_; }
  const TZip64Locator& Zip64Locator() const { return zip64Locator_; }
  // Offset of the first local header in the first stream (a stub's length).
  std::int64_t DataStart() const { return dataStart_; }
  // The last end record search found one.
  bool EndRecordFound() const { return endRecordFound_; }
  // Where the directory of a single-file archive begins; -1 when not known
  // (a volume set, or a directory rebuilt from the local headers).
  std::int64_t DirectoryPosition() const { return dirPosition_; }
  // The stream is the archiver's archive stream.
  bool UsesArchiveStream() const { return usesArchiveStream_; }

  // Searches the last 65,600 bytes backwards for the end record: the last
  // one whose comment runs exactly to the end of the stream, else the last
  // one whose directory stands where it says (bytes after it, or a comment
  // cut short, are then left out and EndRecordNote says so). Fills the end
  // record and the archive comment, which is cut at an end record signature
  // it holds (and the note says so).
  bool FindEndRecord(std::uint32_t signature, std::int64_t& position);
  // What the found end record did not account for ("3 bytes follow its end
  // record", "22 bytes of its comment, from an end record signature on");
  // empty when its comment ran exactly to the end and held no signature.
  const std::string& EndRecordNote() const { return endRecordNote_; }
  // Why the directory read cannot be the whole archive: it was rebuilt from
  // the local headers, or its records disagree with the end record. Empty
  // for a sound archive.
  const std::string& Damage() const { return damage_; }
  // The ZIP end record was found, or the archiver opens damaged archives.
  bool HasEndRecord();
  // Fills the directory from the archive. Counts, sizes and offsets that the
  // archive cannot hold raise native error 35; a missing end record rebuilds
  // the directory from the local headers (native error 44 in a volume set).
  // A single-file archive's directory is read record by record over the size
  // the end record gives; a count that disagrees is noted in Damage.
  void ReadDirectory();
  // Writes the directory of the current entries at the end of the entry data,
  // with Zip64 records when the archive needs them.
  void WriteDirectory();
  void FindDataStart();
  void RelocateOffsets();
  // Every local header found in order. An entry whose data runs past the end,
  // or whose sizes and CRC cannot be established (a data descriptor that is
  // not there), is kept but marked Damaged; a name ending in "/" is a folder.
  void RebuildFromLocalHeaders();
  void WriteSFXStub();

 private:
  TZAStream& Stream();
  // Reads through the volumes of a set (a plain read for a stream of its own).
  std::int64_t ReadData(void* buffer, std::int64_t count);
  bool ReadDataExact(void* buffer, std::int64_t count) { return ReadData(buffer, count) == count; }
  bool InVolumeSet() const;
  // The first position at or after from where the signature starts, with at
  // least minFollowing bytes from there to the end; -1 when none.
  std::int64_t SearchSignature(std::uint32_t signature, std::int64_t from, std::int64_t windowSize,
                               std::int64_t minFollowing);
  // Reads count records; or, with end >= 0, every record up to end.
  void ReadEntries(std::uint64_t count, std::int64_t end = -1);
  // The hit at position is an end record whose directory stands where it says.
  bool DirectoryFitsEndRecord(std::int64_t position, const TZipEndRecord& record);

  TZABaseArchiver& archiver_;
  TZAStream* ownStream_ = nullptr;
  bool usesArchiveStream_ = true;
  TZADirArray directory_;
  TZADirArray snapshot_;
  TZipEndRecord endRecord_;
  std::string archiveComment_;
  std::int64_t endRecordPosition_ = -1;
  bool endRecordFound_ = false;
  std::string endRecordNote_;
  std::string damage_;
  bool hasZip64_ = false;
  TZip64EndRecord zip64EndRecord_;
  TZip64Locator zip64Locator_;
  std::int64_t dataStart_ = 0;
  std::int64_t dirPosition_ = -1;
  int lastVolume_ = 0;
};

}  // namespace qv
