// The commit of an update: the unchanged front of the archive, then every
// entry from the first change on (stored anew or copied), then the directory.
// A single-file archive is built in a temporary file beside it, which replaces
// it only when whole, so the old archive survives a failure, a cancel, an
// abort and a killed process byte for byte. A memory archive is built in a
// new memory block. A volume set is written once, when it is created.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/file_io.h"
#include "core/paths.h"
#include "zip/archiver_disk.h"
#include "zip/zip_archiver.h"
#include "zip/zip_dir_manager.h"
#include "zip/zip_errors.h"

namespace qv {

namespace {

constexpr std::int64_t kCopyPiece = 1 << 20;
constexpr std::uint32_t kMaxDescriptor = 24;

bool ChangesOnlyTheRecord(TZAProcessOperation operation) {
  return operation == TZAProcessOperation::poRename || operation == TZAProcessOperation::poChangeAttr ||
         operation == TZAProcessOperation::poChangeComment;
}

// The first index at which the directory is no longer the snapshot.
int FirstChangedIndex(const TZADirArray& dir, const TZADirArray& snapshot) {
  const int n = std::min(dir.Count(), snapshot.Count());
  for (int i = 0; i < n; ++i) {
    const TDirItem& item = dir.Items(i);
    if (item.Modified || item.SnapshotIndex != i || item.FileName != snapshot.Items(i).FileName) return i;
  }
  return n;
}

// Where one entry lies in an archive: its local header, and the data with
// the data descriptor that may follow it.
struct TLocalSpan {
  TZipLocalHeader Header;
  std::string Extra;
  std::int64_t DataStart = 0;
  std::int64_t DataLength = 0;  // the data and its descriptor
};

// The length of the data descriptor behind an entry's data: with or without
// its signature, with 4- or 8-byte sizes, whichever matches the entry.
std::int64_t DescriptorLength(const unsigned char* d, std::int64_t available, const TDirItem& item) {
  const std::uint32_t crc = item.Header.Crc;
  const std::uint64_t packed = item.CompressedSize();
  const std::uint64_t size = item.UncompressedSize();
  const bool signature = available >= 4 && GetLE32(d) == kZipDataDescriptorSignature;
  if (signature) {
    if (available >= 24 && GetLE32(d + 4) == crc && GetLE64(d + 8) == packed && GetLE64(d + 16) == size) return 24;
    if (available >= 16 && GetLE32(d + 4) == crc && GetLE32(d + 8) == static_cast<std::uint32_t>(packed) &&
        GetLE32(d + 12) == static_cast<std::uint32_t>(size)) {
      return 16;
    }
  }
  if (available >= 20 && GetLE32(d) == crc && GetLE64(d + 4) == packed && GetLE64(d + 12) == size) return 20;
  if (available >= 12 && GetLE32(d) == crc && GetLE32(d + 4) == static_cast<std::uint32_t>(packed)) return 12;
  const std::int64_t guess = (signature ? 4 : 0) + (item.HasZip64 ? 20 : 12);
  return std::min(guess, available);
}

TLocalSpan ReadLocalSpan(TZAStream& source, const TDirItem& item, const TZABaseArchiver* archiver) {
  TLocalSpan span;
  const std::uint64_t offset = item.LocalHeaderOffset();
  const std::int64_t size = source.Size();
  unsigned char bytes[TZipLocalHeader::kSize];
  if (offset > static_cast<std::uint64_t>(size)) throw EZFException(zeInvalidArchive, archiver);
  source.Seek(static_cast<std::int64_t>(offset));
  if (!source.ReadExact(bytes, TZipLocalHeader::kSize)) throw EZFException(zeInvalidArchive, archiver);
  span.Header = TZipLocalHeader::Decode(bytes);
  if (span.Header.Signature != kZipLocalHeaderSignature) throw EZFException(zeInvalidArchive, archiver);
  source.Seek(static_cast<std::int64_t>(offset) + TZipLocalHeader::kSize + span.Header.NameLength);
  span.Extra.resize(span.Header.ExtraLength);
  if (!span.Extra.empty() && !source.ReadExact(span.Extra.data(), span.Header.ExtraLength)) {
    throw EZFException(zeInvalidArchive, archiver);
  }
  span.DataStart = static_cast<std::int64_t>(offset) + TZipLocalHeader::kSize + span.Header.NameLength +
                   span.Header.ExtraLength;
  const std::uint64_t packed = item.CompressedSize();
  if (packed > static_cast<std::uint64_t>(size - span.DataStart)) throw EZFException(zeInvalidArchive, archiver);
  span.DataLength = static_cast<std::int64_t>(packed);
  if ((span.Header.Flags & kZipFlagDataDescriptor) != 0) {
    unsigned char d[kMaxDescriptor] = {};
    const std::int64_t at = span.DataStart + span.DataLength;
    const std::int64_t available = std::min<std::int64_t>(kMaxDescriptor, size - at);
    source.Seek(at);
    if (available > 0 && !source.ReadExact(d, available)) throw EZFException(zeInvalidArchive, archiver);
    span.DataLength += DescriptorLength(d, available, item);
  }
  return span;
}

// The entry's local header carries the name bytes and UTF-8 flag its central
// record is written with. Earlier versions left some archives otherwise; an
// entry whose header cannot be read counts as disagreeing too.
bool LocalNameAgrees(TZAStream& source, const TDirItem& item, bool oem) {
  unsigned char bytes[TZipLocalHeader::kSize];
  source.Seek(static_cast<std::int64_t>(std::min<std::uint64_t>(item.LocalHeaderOffset(), INT64_MAX)));
  if (!source.ReadExact(bytes, TZipLocalHeader::kSize)) return false;
  const TZipLocalHeader local = TZipLocalHeader::Decode(bytes);
  if (local.Signature != kZipLocalHeaderSignature) return false;
  bool utf8 = false;
  const std::string name = StoredEntryName(item, oem, &utf8);
  if (local.NameLength != name.size() || ((local.Flags & kZipFlagUtf8) != 0) != utf8) return false;
  std::string localName(local.NameLength, '\0');
  return source.ReadExact(localName.data(), local.NameLength) && localName == name;
}

// Copies count bytes of the source from offset to the target's position.
void CopyBytes(TZAStream& source, std::int64_t offset, std::int64_t count, TZAStream& target,
               const TZABaseArchiver* archiver) {
  if (count <= 0) return;
  source.Seek(offset);
  std::vector<char> piece(static_cast<std::size_t>(std::min(count, kCopyPiece)));
  while (count > 0) {
    const std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(piece.size()));
    if (!source.ReadExact(piece.data(), n)) throw EZFException(zeInvalidArchive, archiver);
    if (!target.WriteAll(piece.data(), n)) throw EZFException(zeWriteError, archiver);
    count -= n;
  }
}

}  // namespace

void TZABaseArchiver::CommitUpdate() {
  if (updateDepth_ <= 0) return;
  updateDepth_ = 0;
  if (!isOpen_ || dirManager_ == nullptr) return;
  TZADirArray& dir = dirManager_->Directory();
  TZADirArray& snapshot = dirManager_->Snapshot();

  entriesDone_ = 0;
  entriesToDo_ = 0;
  TZAProcessOperation operation = TZAProcessOperation::poDelete;
  for (int i = 0; i < dir.Count(); ++i) {
    if (!dir.Items(i).Modified) continue;
    if (entriesToDo_ == 0) operation = dir.Items(i).Operation;
    ++entriesToDo_;
  }
  cancel_ = false;
  progressEnabled_ = true;
  int first = FirstChangedIndex(dir, snapshot);

  bool cancel = false;
  DoOverallProgress(operation, TZAProgressPhase::ppStart, 0, cancel);
  if (cancel) {
    // Nothing is written; the directory stays what the archive holds.
    cancel_ = true;
    createAbandoned_ = true;
    dir.Assign(snapshot);
    return;
  }
  if (first >= dir.Count() && first >= snapshot.Count()) {
    DoOverallProgress(operation, TZAProgressPhase::ppEnd, 100, cancel);
    return;
  }
  if (spanningMode_ != TZASpanningMode::smNone) {
    CommitVolumeSet(dirManager_->DataStart(), operation);
  } else {
    std::int64_t truncation;
    if (first < snapshot.Count()) {
      truncation = static_cast<std::int64_t>(snapshot.Items(first).LocalHeaderOffset());
    } else if (snapshot.Count() == 0) {
      truncation = dirManager_->DataStart();
    } else {
      truncation = dirManager_->DirectoryPosition();
    }
    // The front is kept only when it holds exactly the entries before first,
    // in order; archives whose directory is not in file order, whose offsets
    // point into a stub, or whose directory was rebuilt, are rewritten whole.
    bool frontInOrder = truncation >= 0;
    std::uint64_t previous = 0;
    const std::uint64_t dataStart = static_cast<std::uint64_t>(std::max<std::int64_t>(0, dirManager_->DataStart()));
    for (int i = 0; frontInOrder && i < snapshot.Count(); ++i) {
      const std::uint64_t offset = snapshot.Items(i).LocalHeaderOffset();
      // An offset inside a stub is one that was never relocated.
      if (offset < dataStart) {
        frontInOrder = false;
        break;
      }
      if (i < first) {
        frontInOrder = (i == 0 || offset > previous) && offset < static_cast<std::uint64_t>(truncation);
        previous = offset;
      } else {
        frontInOrder = offset >= static_cast<std::uint64_t>(truncation);
      }
    }
    if (frontInOrder && isZip_ && archiveStream_ != nullptr) {
      // A kept entry whose local name is not what its central record will
      // say ends the front: from there on entries are copied and agree.
      for (int i = 0; i < first; ++i) {
        if (!LocalNameAgrees(*archiveStream_, dir.Items(i), options_.OEMFileNames)) {
          first = i;
          truncation = static_cast<std::int64_t>(snapshot.Items(i).LocalHeaderOffset());
          break;
        }
      }
    }
    if (frontInOrder) {
      CommitSingle(first, truncation, operation);
    } else {
      CommitSingle(0, dirManager_->DataStart(), operation);
    }
  }
}

bool TZABaseArchiver::WriteEntriesFrom(int first) {
  TZADirArray& dir = dirManager_->Directory();
  for (int i = first; i < dir.Count();) {
    TZAAction action = TZAAction::fxaIgnore;
    bool ok = false;
    do {
      action = TZAAction::fxaIgnore;
      const TDirItem& item = dir.Items(i);
      if (item.Modified && !ChangesOnlyTheRecord(item.Operation)) {
        ok = StoreEntry(i, action);
      } else {
        CopyEntry(i, false);
        ok = true;
      }
    } while (!ok && action == TZAAction::fxaRetry && !cancel_);
    if (action == TZAAction::fxaAbort || cancel_) return false;
    if (ok) {
      ++entriesDone_;
      ++i;
      continue;
    }
    // The failure was ignored: a new entry goes, a changed one keeps its old data.
    const TDirItem& item = dir.Items(i);
    if (item.Operation == TZAProcessOperation::poAdd || item.SnapshotIndex < 0) {
      dir.Delete(i);
    } else {
      CopyEntry(i, true);
      ++i;
    }
  }
  return true;
}

void TZABaseArchiver::CommitSingle(int first, std::int64_t truncation, TZAProcessOperation operation) {
  TZADirArray& dir = dirManager_->Directory();
  TZADirArray& snapshot = dirManager_->Snapshot();
  std::unique_ptr<TZAStream> fresh;
  AtomicFileWriter writer;
  std::string target;
  TZAStream* old = archiveStream_;
  std::unique_ptr<TZAStream> oldOwned;
  bool swapped = false;
  auto restoreOld = [&]() {
    createAbandoned_ = true;
    if (swapped) {
      archiveStream_ = old;
      ownedStream_ = std::move(oldOwned);
      swapped = false;
    }
    commitSource_ = nullptr;
    dir.Assign(snapshot);
  };
  // After a failure the directory manager may have seen part of the new
  // archive's records: it reads the old ones again (a failure here leaves
  // the first one to report). A new archive has no records to read; its
  // next commit starts from the data start, which stays.
  auto rereadOld = [&]() {
    if (archiveStream_ == nullptr || archiveStream_->Size() <= dirManager_->DataStart()) return;
    try {
      dirManager_->ReadDirectory();
    } catch (const std::exception&) {
      dir.Assign(snapshot);
    }
  };
  bool finished = false;
  try {
    if (inMemory_) {
      fresh = std::make_unique<TZAMemoryStream>();
    } else {
      // Beside the file the name finally leads to, so the rename stays on its
      // file system and a link stays a link; or in the folder the caller
      // opened, through its descriptor.
      bool opened;
      if (openedArchiveFolder_ >= 0) {
        target = fileName_;
        opened = writer.OpenAt(openedArchiveFolder_, openedArchiveEntry_);
      } else {
        target = FollowSymlinks(ResolvePathCase(fileName_));
        opened = writer.Open(target);
      }
      const int fd = opened ? ::fcntl(writer.Fd(), F_DUPFD_CLOEXEC, 0) : -1;
      if (fd < 0) {
        throw EFCreateError("Cannot create a temporary file beside \"" + target + "\". " +
                            std::strerror(opened ? errno : writer.Error()));
      }
      fresh = std::make_unique<TZAFileStream>(fd, target);
    }
    oldOwned = std::move(ownedStream_);
    archiveStream_ = fresh.get();
    swapped = true;
    commitSource_ = old;
    CopyBytes(*old, 0, truncation, *fresh, this);
    currentVolume_.SetFirst();
    finished = WriteEntriesFrom(first);
    if (finished) dirManager_->WriteDirectory();
  } catch (...) {
    restoreOld();
    rereadOld();
    throw;
  }
  if (!finished) {
    restoreOld();
    return;
  }

  // Put the new archive in place.
  try {
    if (!inMemory_) {
      auto* file = static_cast<TZAFileStream*>(fresh.get());
      if (options_.FlushBuffers) file->Flush();
      // The new archive takes the old one's mode and replaces it.
      if (!writer.Commit()) {
        throw EInOutError("Cannot replace \"" + fileName_ + "\". " + std::strerror(writer.Error()));
      }
      file->SetFileName(fileName_);
    }
  } catch (...) {
    restoreOld();
    rereadOld();
    throw;
  }
  ownedStream_ = std::move(fresh);
  archiveStream_ = ownedStream_.get();
  commitSource_ = nullptr;
  oldOwned.reset();
  if (!inMemory_) {
    currentVolumeFileName_ = fileName_;
    createPending_ = false;
  }

  DeleteMovedSources();
  bool cancel = false;
  DoOverallProgress(operation, TZAProgressPhase::ppEnd, 100, cancel);
}

void TZABaseArchiver::CommitVolumeSet(std::int64_t truncation, TZAProcessOperation operation) {
  TZADirArray& dir = dirManager_->Directory();
  TZADirArray& snapshot = dirManager_->Snapshot();
  // A set is written once, when it is made; its volumes cannot be rewritten.
  if (snapshot.Count() > 0 || !currentVolume_.IsFirst() || archiveStream_ == nullptr) {
    dir.Assign(snapshot);
    throw EZFException(zeSpannedChange, this);
  }
  std::vector<std::string> made;
  auto rollback = [&]() {
    createdVolumes_ = nullptr;
    dir.Assign(snapshot);
    ReleaseArchiveStream();
    for (const std::string& name : made) ::unlink(name.c_str());
    // The first volume is made again, empty but for the stub.
    currentVolume_.Reset();
    TZAVolumeNumberInfo first;
    first.SetFirst();
    OpenVolumeFile(VolumeFileName(fileName_, 0, false));
    currentVolume_ = first;
    archiveStream_->SetSize(0);
    if (!SFXStub().empty()) dirManager_->WriteSFXStub();
  };
  createdVolumes_ = &made;
  bool finished = false;
  try {
    archiveStream_->Seek(truncation);
    archiveStream_->SetSize(truncation);
    if (truncation == 0) {
      // Other tools expect a set to begin with the split signature, and drop
      // it when they join the parts.
      std::string signature;
      PutLE32(signature, kZipDataDescriptorSignature);
      WriteSpannedChecked(signature.data(), 4, nullptr, -1);
    }
    finished = WriteEntriesFrom(0);
    if (finished) dirManager_->WriteDirectory();
  } catch (...) {
    rollback();
    throw;
  }
  createdVolumes_ = nullptr;
  if (!finished) {
    rollback();
    return;
  }
  if (options_.FlushBuffers) archiveStream_->Flush();
  DeleteMovedSources();
  bool cancel = false;
  DoOverallProgress(operation, TZAProgressPhase::ppEnd, 100, cancel);
}

void TZABaseArchiver::DeleteMovedSources() {
  TZADirArray& dir = dirManager_->Directory();
  for (int i = 0; i < dir.Count(); ++i) {
    const TDirItem& item = dir.Items(i);
    if (!item.Modified || item.Operation != TZAProcessOperation::poMove || EntryIsFolder(item)) continue;
    TZAAction action;
    do {
      action = TZAAction::fxaIgnore;
      if (DeleteFile(item.SrcFileName)) break;
      const EZFException failure(zeCannotDeleteFile, this, {item.SrcFileName});
      DoProcessFileFailure(item.SrcFileName, item.Operation, failure.NativeError(), failure.ErrorCode(),
                           failure.what(), action);
    } while (action == TZAAction::fxaRetry);
    if (action == TZAAction::fxaAbort) return;
  }
}

bool TZABaseArchiver::StoreEntry(int index, TZAAction& action) {
  TDirItem& entry = dirManager_->Directory().Items(index);
  InitCompressionMethod();
  const bool oem = options_.OEMFileNames;
  const bool set = spanningMode_ != TZASpanningMode::smNone;
  const bool fromDisk =
      entry.Operation == TZAProcessOperation::poAdd || entry.Operation == TZAProcessOperation::poMove;
  const std::string progressName = fromDisk ? entry.SrcFileName : BackslashName(entry.FileName);
  bool cancel = false;
  DoFileProgress(progressName, entry.Operation, TZAProgressPhase::ppStart, 0, cancel);
  if (cancel) {
    cancel_ = true;
    return false;
  }
  const std::int64_t start = archiveStream_->Position();
  std::unique_ptr<TZAFileStream> source;
  std::unique_ptr<TZAFileStream> spill;
  auto undo = [&]() {
    source.reset();
    spill.reset();
    if (!set && archiveStream_ != nullptr) {
      archiveStream_->SetSize(start);
      archiveStream_->Seek(start);
    }
  };
  try {
    entry.HasZip64 = false;
    const bool folder = entry.IsFolder();
    if (!folder && openedSource_ >= 0) {
      // As listed in the opened folder: a regular file there, opened without
      // waiting and never through a link put in its place meanwhile.
      const std::size_t slash = entry.SrcFileName.rfind('/');
      const std::string name = slash == std::string::npos ? entry.SrcFileName : entry.SrcFileName.substr(slash + 1);
      const int fd = OpenRegularFileAt(openedSource_, name, O_RDONLY);
      if (fd < 0) throw EZFException(zeCannotOpenFile, this, {entry.SrcFileName});
      source = std::make_unique<TZAFileStream>(fd, entry.SrcFileName);
    } else if (!folder) {
      try {
        source = std::make_unique<TZAFileStream>(entry.SrcFileName, fmOpenRead | fmShareDenyNone);
      } catch (const EInOutError&) {
        throw EZFException(zeCannotOpenFile, this, {entry.SrcFileName});
      }
    }
    const std::int64_t sourceSize = source != nullptr ? source->Size() : 0;
    TZAStream* target = archiveStream_;
    if (set) {
      std::string spillName;
      const int fd = OpenScratchFile(spillName);
      spill = std::make_unique<TZAFileStream>(fd, spillName);
      target = spill.get();
    }
    const bool force = zip64Mode_ == TZip64Mode::zmAlways;
    const bool big = static_cast<std::uint64_t>(sourceSize) >= kZip64Sentinel32;
    entry.SetLocalHeaderOffset(static_cast<std::uint64_t>(start), force);
    entry.Header.VersionMadeBy = entry.Header.VersionNeeded = ZipEntryVersion(entry.HasZip64 || big || force, oem);
    if (!folder) entry.Header.Flags = entry.Password.empty() ? 0 : kZipFlagEncrypted;
    entry.Header.Crc = folder ? 0 : 0xFFFFFFFF;
    entry.SetCompressedSize(0);
    entry.SetUncompressedSize(static_cast<std::uint64_t>(sourceSize), force || big);
    if (entry.HasZip64 && zip64Mode_ == TZip64Mode::zmDisabled) {
      throw EZFException(zeZip64BeforeCompress, this, {entry.SrcFileName});
    }
    const std::string name = StoredEntryName(entry, oem);
    const std::int64_t headerStart = target->Position();
    std::string header = LocalHeaderFor(entry, oem).Encode() + name;
    if (entry.Header.UncompressedSize == kZip64Sentinel32) header.append(20, '\0');
    if (!target->WriteText(header)) throw EZFException(zeWriteError, this);
    if (source != nullptr) {
      if (!CompressEntry(*source, *target, entry)) {
        undo();
        return false;
      }
      const std::int64_t end = target->Position();
      target->Seek(headerStart);
      std::string final = LocalHeaderFor(entry, oem).Encode();
      if (!target->WriteText(final)) throw EZFException(zeWriteError, this);
      if (entry.Header.UncompressedSize == kZip64Sentinel32) {
        target->Seek(headerStart + TZipLocalHeader::kSize + static_cast<std::int64_t>(name.size()));
        if (!target->WriteText(LocalZip64Extra(entry.UncompressedSize(), entry.CompressedSize()))) {
          throw EZFException(zeWriteError, this);
        }
      }
      target->Seek(end);
    }
    if (set) {
      // The header lands whole on one volume; the data follows wherever room is.
      const std::int64_t headerPart = static_cast<std::int64_t>(header.size());
      spill->Seek(0);
      std::string part(static_cast<std::size_t>(headerPart), '\0');
      if (!spill->ReadExact(part.data(), headerPart)) throw EZFException(zeWriteError, this);
      WriteSpannedChecked(part.data(), headerPart, nullptr, 0);
      const std::int64_t landed = archiveStream_->Position() - headerPart;
      const int volume = std::max(0, currentVolume_.VolumeNumber());
      if (volume > 0xFFFE) {
        entry.Header.DiskNumberStart = kZip64Sentinel16;
        entry.DiskNumberStart32 = static_cast<std::uint32_t>(volume);
        entry.HasZip64 = true;
      } else {
        entry.Header.DiskNumberStart = static_cast<std::uint16_t>(volume);
      }
      entry.SetLocalHeaderOffset(static_cast<std::uint64_t>(landed), force);
      CopyToVolumes(*spill, -1);
    }
    source.reset();
    spill.reset();
    DoFileProgress(progressName, entry.Operation, TZAProgressPhase::ppEnd, 100, cancel);
    if (cancel) cancel_ = true;
    return true;
  } catch (const EZFException& e) {
    undo();
    if (archiveStream_ == nullptr) {
      action = TZAAction::fxaAbort;
    } else {
      const std::string failedName =
          entry.Operation == TZAProcessOperation::poUpdate ? BackslashName(entry.FileName) : entry.SrcFileName;
      DoProcessFileFailure(failedName, entry.Operation, e.NativeError(), e.ErrorCode(), e.what(), action);
    }
    return false;
  }
}

void TZABaseArchiver::CopyEntry(int index, bool restore) {
  TZADirArray& dir = dirManager_->Directory();
  TZADirArray& snapshot = dirManager_->Snapshot();
  TDirItem& entry = dir.Items(index);
  const int from = entry.SnapshotIndex;
  if (from < 0 || from >= snapshot.Count() || commitSource_ == nullptr) {
    throw EZFException(zeSnapshotEntryMissing, this);
  }
  const TDirItem& old = snapshot.Items(from);
  // Data that cannot be delimited is never copied into a new archive.
  if (old.Damaged) throw EZFException(zeArchiveDamaged, this);
  if (restore) {
    const TZAProcessOperation operation = entry.Operation;
    const bool selected = entry.Selected;
    entry = old;
    entry.Operation = operation;
    entry.Selected = selected;
    entry.Modified = false;
  }
  TLocalSpan span;
  try {
    span = ReadLocalSpan(*commitSource_, old, this);
  } catch (const EZFException&) {
    // Folder entries keep offsets that count from the end of a stub.
    const std::int64_t stub = dirManager_->DataStart();
    if (stub <= 0) throw;
    TDirItem shifted = old;
    shifted.SetLocalHeaderOffset(old.LocalHeaderOffset() + static_cast<std::uint64_t>(stub));
    span = ReadLocalSpan(*commitSource_, shifted, this);
  }
  // The local name is written as the directory writes it, so both records agree.
  bool utf8 = false;
  const std::string name = StoredEntryName(entry, options_.OEMFileNames, &utf8);
  TZipLocalHeader header = span.Header;
  header.Flags = WithUtf8Flag(header.Flags, utf8);
  header.NameLength = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF));
  const std::string head = header.Encode() + name.substr(0, header.NameLength) + span.Extra;

  const std::int64_t position = archiveStream_->Position();
  entry.SetLocalHeaderOffset(static_cast<std::uint64_t>(position), entry.Header.LocalHeaderOffset == kZip64Sentinel32);
  WriteSpannedChecked(head.data(), static_cast<std::int64_t>(head.size()), nullptr, 0);
  commitSource_->Seek(span.DataStart);
  CopyToVolumes(*commitSource_, span.DataLength);
  if (spanningMode_ == TZASpanningMode::smNone &&
      archiveStream_->Position() - position != static_cast<std::int64_t>(head.size()) + span.DataLength) {
    throw EZFException(zeInvalidArchive, this);
  }
}

}  // namespace qv
