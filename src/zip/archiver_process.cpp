// Processing selected entries: extracting, testing, refreshing from disk and
// deleting them. Extraction never leaves BaseDir: entry names that are
// absolute, carry a drive, climb with ".." or pass through a link are
// refused; each file is unpacked into a new file beside its target and takes
// the target's place only after its size and CRC checked out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "core/paths.h"
#include "core/text.h"
#include "zip/archiver_disk.h"
#include "zip/zip_archiver.h"
#include "zip/zip_dir_manager.h"
#include "zip/zip_errors.h"

namespace qv {

namespace {

// Holds the archiver lock for a scope.
class TArchiverLockGuard {
 public:
  TArchiverLockGuard() { EnterArchiverLock(); }
  ~TArchiverLockGuard() { LeaveArchiverLock(); }
  TArchiverLockGuard(const TArchiverLockGuard&) = delete;
  TArchiverLockGuard& operator=(const TArchiverLockGuard&) = delete;
};

}  // namespace

// An open folder, closed with its holder. Not file-internal: TZAExtractRun,
// which the archiver's header names, holds one.
class TFolderHandle {
 public:
  explicit TFolderHandle(int fd = -1) : fd_(fd) {}
  ~TFolderHandle() { Reset(-1); }
  TFolderHandle(const TFolderHandle&) = delete;
  TFolderHandle& operator=(const TFolderHandle&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

namespace {

// The parts of an entry name below the target folder; false when the name
// would lead anywhere else (absolute, a drive, "..") or is not a name at all.
bool SafeNameParts(const std::string& name, std::vector<std::string>& parts) {
  parts.clear();
  const std::string text = SlashName(name);
  if (text.empty() || text[0] == '/' || text.find('\0') != std::string::npos) return false;
  if (text.size() >= 2 && text[1] == ':') return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return true;
}

// The new file beside the target fileName in its folder, named as every
// atomic save names its file, so the clean-up at the next start knows one a
// killed run left.
int CreateBeside(int folder, const std::string& fileName, std::string& name) {
  return CreateTempFileBeside(fileName, name, 0666, folder);
}

// Where a tested entry's bytes go: only their check matters, so they are
// kept nowhere, and a run killed while testing leaves no file behind.
class TDiscardStream : public TZAStream {
 public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t count) override {
    position_ += count;
    size_ = std::max(size_, position_);
    return count;
  }
  std::int64_t Position() const override { return position_; }
  void Seek(std::int64_t position) override { position_ = position; }
  std::int64_t Size() const override { return size_; }
  void SetSize(std::int64_t size) override {
    size_ = size;
    position_ = std::min(position_, size_);
  }

 private:
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
};

}  // namespace

// What one extraction run keeps from entry to entry: the files it wrote,
// BaseDir as first opened, and the folder the last file went to, open, since
// entries come folder by folder.
struct TZAExtractRun {
  std::set<std::string> Extracted;
  TFolderHandle BaseHandle;
  std::string Folder;
  TFolderHandle FolderHandle;
};

void TZABaseArchiver::ExtractByMasks() {
  CheckOpen();
  CheckNotInUpdate();
  SelectMatching();
  ProcessSelected(TZAProcessOperation::poExtract);
}

void TZABaseArchiver::ExtractEntryToStream(int index, TZAStream& stream) {
  CheckOpen();
  const TZADirArray& dir = dirManager_->Directory();
  if (index < 0 || index >= dir.Count()) throw EZFException(zeExtractIndex, this);
  const TDirItem entry = dir.Items(index);
  // What a rebuild could not delimit is no file, empty or otherwise.
  if (entry.Damaged) throw EZFException(zeArchiveDamaged, this);
  SeekToEntry(entry, entry.LocalHeaderOffset());
  const bool ok = DecompressEntry(*archiveStream_, stream, entry);
  if (!ok && !cancel_ && !skipFile_ && !extractCorruptedFiles_) {
    throw EZFException(recordsDisagree_ ? zeArchiveDamaged : zeEntryCheckFailed, this);
  }
}

void TZABaseArchiver::SeekToEntry(const TDirItem& entry, std::uint64_t offset) {
  if (spanningMode_ != TZASpanningMode::smNone) {
    const int last = dirManager_->HasZip64Records()
                         ? static_cast<int>(dirManager_->Zip64Locator().TotalDisks) - 1
                         : static_cast<int>(dirManager_->EndRecord().DiskNumber);
    const int disk = static_cast<int>(entry.DiskNumberStart());
    TZAVolumeNumberInfo volume;
    volume.SetLastVolumeNumber(last);
    if (disk == last) {
      volume.SetLast();
    } else {
      volume.SetNumber(disk);
    }
    SelectVolume(volume);
  }
  if (archiveStream_ == nullptr) throw EZFException(zeArchiveNotOpen, this);
  archiveStream_->Seek(static_cast<std::int64_t>(std::min<std::uint64_t>(offset, INT64_MAX)));
}

void TZABaseArchiver::CheckFolderEntry(const TDirItem& entry) {
  if (entry.Damaged) throw EZFException(zeArchiveDamaged, this);
  // Folder offsets are never moved behind a stub: the header may stand either way.
  const std::uint64_t stub = static_cast<std::uint64_t>(std::max<std::int64_t>(0, dirManager_->DataStart()));
  for (const std::uint64_t shift : {std::uint64_t{0}, stub}) {
    SeekToEntry(entry, entry.LocalHeaderOffset() + shift);
    TZipLocalHeader local;
    if (ReadLocalHeader(*archiveStream_, true, entry, local)) return;
    if (stub == 0) break;
  }
  throw EZFException(zeArchiveDamaged, this);
}

void TZABaseArchiver::ProcessSelected(TZAProcessOperation operation) {
  CheckOpen();
  TArchiverLockGuard lock;
  TZADirArray& dir = dirManager_->Directory();
  const bool reading = operation == TZAProcessOperation::poExtract || operation == TZAProcessOperation::poTest;
  entriesDone_ = 0;
  entriesToDo_ = 0;
  std::uint64_t declared = 0;
  for (int i = 0; i < dir.Count(); ++i) {
    const TDirItem& entry = dir.Items(i);
    if (!entry.Selected) continue;
    ++entriesToDo_;
    if (EntryIsFolder(entry)) continue;
    // Zip64 sizes are the archive's word: their sum saturates, so huge ones
    // cannot wrap around to a total that passes the limit.
    const std::uint64_t size = entry.UncompressedSize();
    declared = size > UINT64_MAX - declared ? UINT64_MAX : declared + size;
  }
  // What the whole run would write is known before anything is written.
  if (reading && declared > static_cast<std::uint64_t>(std::max<std::int64_t>(maxExtractSize_, 0))) {
    throw EZFException(zeExtractTooLarge, this, {declared, maxExtractSize_});
  }
  cancel_ = false;
  skipFile_ = false;
  progressEnabled_ = true;
  bool cancel = false;
  if (reading) {
    DoOverallProgress(operation, TZAProgressPhase::ppStart, 0, cancel);
    if (cancel) cancel_ = true;
  }
  const std::string base = ExpandBaseDir(baseDir_);
  bool aborted = false;
  // An archive that is not whole is said so before its entries are read:
  // what it lost leaves no trace among them.
  if (reading && !cancel_ && !dirManager_->Damage().empty()) {
    const EZFException damaged(zeArchiveDamaged, this);
    TZAAction action = TZAAction::fxaIgnore;
    DoProcessFileFailure(fileName_, operation, damaged.NativeError(), damaged.ErrorCode(), damaged.what(), action);
    aborted = action == TZAAction::fxaAbort;
  }
  // A second entry landing on a file this run wrote fails.
  TZAExtractRun run;
  for (int i = 0; i < dir.Count() && !cancel_ && !aborted;) {
    if (!dir.Items(i).Selected) {
      ++i;
      continue;
    }
    dir.Items(i).Operation = operation;
    bool deleted = false;
    TZAAction action = TZAAction::fxaIgnore;
    do {
      action = TZAAction::fxaIgnore;
      const std::string name = BackslashName(dir.Items(i).FileName);
      bool confirm = true;
      DoConfirmProcessFile(name, operation, confirm);
      if (!confirm) break;
      if (reading) {
        DoFileProgress(name, operation, TZAProgressPhase::ppStart, 0, cancel);
        if (cancel) {
          cancel_ = true;
          break;
        }
      }
      try {
        switch (operation) {
          case TZAProcessOperation::poDelete:
            if (!InUpdate()) throw EZFException(zeDeleteOutsideUpdate, this);
            if (i >= dir.Count()) throw EZFException(zeDeleteIndex, this);
            dir.Delete(i);
            deleted = true;
            break;
          case TZAProcessOperation::poUpdate: RefreshOne(i, base); break;
          case TZAProcessOperation::poExtract: ExtractOne(i, base, run); break;
          case TZAProcessOperation::poTest: TestOne(i); break;
          default: break;
        }
        if (reading && !cancel_) {
          DoFileProgress(name, operation, TZAProgressPhase::ppEnd, 100, cancel);
          if (cancel) cancel_ = true;
        }
        ++entriesDone_;
      } catch (const EZFException& e) {
        DoProcessFileFailure(name, operation, e.NativeError(), e.ErrorCode(), e.what(), action);
      }
    } while (action == TZAAction::fxaRetry && !cancel_);
    if (action == TZAAction::fxaAbort) aborted = true;
    if (!deleted) ++i;
  }
  if (reading) DoOverallProgress(operation, TZAProgressPhase::ppEnd, 100, cancel);
  if (cancel_ || aborted) AbortUpdate();
}

bool TZABaseArchiver::ExtractOne(int index, const std::string& base, TZAExtractRun& run) {
  const TDirItem entry = dirManager_->Directory().Items(index);
  const std::string shown = BackslashName(entry.FileName);
  std::string name = shown;
  std::uint32_t attributes = entry.Header.ExternalAttributes;
  DoExtractFile(name, attributes, entry.Comment);
  // A UTF-8 name reaches the disk as stored: Linux names are bytes, and
  // Windows-1252 would fold every character it lacks into one "?".
  bool utf8 = false;
  const std::string stored = StoredEntryName(entry, options_.OEMFileNames, &utf8);
  if (utf8 && name == shown) name = BackslashName(stored);
  const bool folder = EntryIsFolder(entry);

  std::vector<std::string> parts;
  if (!SafeNameParts(name, parts)) throw EZFException(zeUnsafeName, this, {SlashName(name)});
  if (!options_.CreateDirs) {
    // Only the file-name part counts; the file lands in BaseDir itself.
    if (folder) return false;
    if (parts.empty()) throw EZFException(zeUnsafeName, this, {SlashName(name)});
    parts.erase(parts.begin(), parts.end() - 1);
  }
  if (parts.empty()) return false;
  if (folder) {
    CheckFolderEntry(entry);
  } else {
    RefuseBomb(entry);
  }

  const std::size_t folders = folder ? parts.size() : parts.size() - 1;
  const std::string target = base + JoinPathParts(parts, parts.size());
  const std::string folderPath = JoinPathParts(parts, folders);
  if (!folder && run.FolderHandle.Get() >= 0 && run.Folder == folderPath) {
    return ExtractInto(index, entry, name, attributes, run.FolderHandle.Get(), parts.back(), target, run);
  }
  // BaseDir is opened once a run: a name swapped for a link meanwhile
  // cannot take the later entries elsewhere.
  if (run.BaseHandle.Get() < 0) {
    run.BaseHandle.Reset(openedBaseDir_ >= 0 ? ::fcntl(openedBaseDir_, F_DUPFD_CLOEXEC, 0)
                                             : ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (run.BaseHandle.Get() < 0 && openedBaseDir_ < 0 && options_.CreateDirs && ForceDirectories(base)) {
      run.BaseHandle.Reset(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
  }
  // Down from BaseDir level by level, never through a link.
  TFolderHandle at(run.BaseHandle.Get() >= 0 ? ::fcntl(run.BaseHandle.Get(), F_DUPFD_CLOEXEC, 0) : -1);
  if (at.Get() < 0) {
    if (options_.CreateDirs) throw EZFException(zeCannotCreateDir, this, {base});
    throw EZFException(zeCannotCreateFile, this, {target});
  }
  for (std::size_t k = 0; k < folders; ++k) {
    const std::string& part = parts[k];
    int next = ::openat(at.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(at.Get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
        throw EZFException(zeCannotCreateDir, this, {base + JoinPathParts(parts, k + 1)});
      }
      next = ::openat(at.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      struct stat st {};
      if (::fstatat(at.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        throw EZFException(zeUnsafeName, this, {SlashName(name)});
      }
      throw EZFException(zeCannotCreateDir, this, {base + JoinPathParts(parts, k + 1)});
    }
    at.Reset(next);
  }
  if (folder) return true;
  run.Folder = folderPath;
  run.FolderHandle.Reset(at.Release());
  return ExtractInto(index, entry, name, attributes, run.FolderHandle.Get(), parts.back(), target, run);
}

bool TZABaseArchiver::ExtractInto(int index, const TDirItem& entry, const std::string& name,
                                  std::uint32_t attributes, int folder, const std::string& fileName,
                                  const std::string& target, TZAExtractRun& run) {
  if (run.Extracted.count(target) != 0) throw EZFException(zeCannotCreateFile, this, {target});
  struct stat existing {};
  if (::fstatat(folder, fileName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) throw EZFException(zeCannotCreateFile, this, {target});
    if (!options_.ReplaceReadOnly && (existing.st_mode & S_IWUSR) == 0) return false;
    const std::uint32_t entryStamp = (static_cast<std::uint32_t>(entry.Header.Date) << 16) | entry.Header.Time;
    bool replace = true;
    switch (options_.OverwriteMode) {
      case TZAOverwriteMode::omPrompt: DoConfirmOverwrite(name, target, replace); break;
      case TZAOverwriteMode::omAlways: break;
      case TZAOverwriteMode::omNever: replace = false; break;
      case TZAOverwriteMode::omIfNewer: replace = entryStamp > DosStampOfFile(existing); break;
      case TZAOverwriteMode::omIfOlder: replace = entryStamp < DosStampOfFile(existing); break;
    }
    if (!replace) return false;
  }

  std::string tempName;
  const int fd = CreateBeside(folder, fileName, tempName);
  if (fd < 0) throw EZFException(zeCannotCreateFile, this, {target});
  auto removeTemp = [&]() { ::unlinkat(folder, tempName.c_str(), 0); };
  auto out = std::make_unique<TZAFileStream>(fd, target);
  try {
    ExtractEntryToStream(index, *out);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {FileTimeOfDosStamp(entry.Header.Date, entry.Header.Time), 0}};
    ::futimens(fd, times);
    // Of the entry's attributes only read-only reaches the file (mode bits
    // stored in an archive are never applied), set through the descriptor:
    // a name swapped for a link after the rename would hand the mode to the
    // file it leads to.
    if (options_.SetAttributes && (attributes & faReadOnly) != 0) {
      struct stat made {};
      if (::fstat(fd, &made) == 0) ::fchmod(fd, made.st_mode & 07555);
    }
    if (options_.FlushBuffers) out->Flush();
  } catch (...) {
    out.reset();
    removeTemp();
    throw;
  }
  out.reset();
  if (skipFile_ || cancel_) {
    removeTemp();
    return false;
  }
  if (::renameat(folder, tempName.c_str(), folder, fileName.c_str()) != 0) {
    removeTemp();
    throw EZFException(zeCannotCreateFile, this, {target});
  }
  run.Extracted.insert(target);
  return true;
}

bool TZABaseArchiver::TestOne(int index) {
  if (EntryIsFolder(dirManager_->Directory().Items(index))) {
    CheckFolderEntry(dirManager_->Directory().Items(index));
    return false;
  }
  RefuseBomb(dirManager_->Directory().Items(index));
  TDiscardStream out;
  ExtractEntryToStream(index, out);
  return true;
}

bool TZABaseArchiver::RefreshOne(int index, const std::string& base) {
  TZADirArray& dir = dirManager_->Directory();
  if (index < 0 || index >= dir.Count()) throw EZFException(zeRefreshIndex, this);
  TDirItem& entry = dir.Items(index);
  if (EntryIsFolder(entry)) return false;
  std::vector<std::string> parts;
  if (!SafeNameParts(entry.FileName, parts) || parts.empty()) {
    throw EZFException(zeUnsafeName, this, {entry.FileName});
  }
  const std::string diskName = base + JoinPathParts(parts, parts.size());
  struct stat st {};
  if (::stat(diskName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!options_.ReplaceReadOnly && (entry.Header.ExternalAttributes & faReadOnly) != 0) return false;
  const std::uint32_t stamp = DosStampOfFile(st);
  const std::uint32_t entryStamp = (static_cast<std::uint32_t>(entry.Header.Date) << 16) | entry.Header.Time;
  bool replace = true;
  switch (options_.OverwriteMode) {
    case TZAOverwriteMode::omPrompt: DoConfirmOverwrite(diskName, BackslashName(entry.FileName), replace); break;
    case TZAOverwriteMode::omAlways: break;
    case TZAOverwriteMode::omNever: replace = false; break;
    case TZAOverwriteMode::omIfNewer: replace = stamp > entryStamp; break;
    case TZAOverwriteMode::omIfOlder: replace = stamp < entryStamp; break;
  }
  if (!replace) return false;
  if (!InUpdate()) throw EZFException(zeRefreshOutsideUpdate, this);
  const std::string stored = entry.FileName;
  const std::string comment = entry.Comment;
  FillEntryFromFile(entry, diskName, false, DiskAttributes(parts.back(), st), stamp);
  entry.FileName = stored;
  entry.Comment = comment;
  entry.Operation = TZAProcessOperation::poUpdate;
  return true;
}

}  // namespace qv
