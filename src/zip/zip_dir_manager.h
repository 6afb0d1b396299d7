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
  void SetArchiveComment(const std::string& comment) { archiveComment_ = comment; }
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

  // Searches the last 65,600 bytes backwards; a hit counts only when its
  // comment runs exactly to the end of the stream. Fills the end record and
  // the archive comment.
  bool FindEndRecord(std::uint32_t signature, std::int64_t& position);
  // The ZIP end record was found, or the archiver opens damaged archives.
  bool HasEndRecord();
  // Fills the directory from the archive. Counts, sizes and offsets that the
  // archive cannot hold raise native error 35; a missing end record rebuilds
  // the directory from the local headers (native error 44 in a volume set).
  void ReadDirectory();
  // Writes the directory of the current entries at the end of the entry data,
  // with Zip64 records when the archive needs them.
  void WriteDirectory();
  void FindDataStart();
  void RelocateOffsets();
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
  void ReadEntries(std::uint64_t count);

  TZABaseArchiver& archiver_;
  TZAStream* ownStream_ = nullptr;
  bool usesArchiveStream_ = true;
  TZADirArray directory_;
  TZADirArray snapshot_;
  TZipEndRecord endRecord_;
  std::string archiveComment_;
  std::int64_t endRecordPosition_ = -1;
  bool endRecordFound_ = false;
  bool hasZip64_ = false;
  TZip64EndRecord zip64EndRecord_;
  TZip64Locator zip64Locator_;
  std::int64_t dataStart_ = 0;
  std::int64_t dirPosition_ = -1;
  int lastVolume_ = 0;
};

}  // namespace qv
