// Opening and creating archives, switching between memory and file, and the
// update transaction around the commit.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "core/clock.h"
#include "core/file_io.h"
#include "core/report.h"
#include "core/paths.h"
#include "core/text.h"
#include "zip/archiver_disk.h"
#include "zip/zip_archiver.h"
#include "zip/zip_dir_manager.h"
#include "zip/zip_errors.h"

namespace qv {

namespace {

// A volume request answered again and again without the end record turning
// up ends the open as cancelled.
constexpr int kMaxOpenRounds = 100;

// What an opened archive did not hold as it should, for the operator: once
// for each archive and fault in ten minutes, however often a script opens it.
void NoteArchive(Severity severity, const std::string& text) {
  constexpr std::int64_t kRepeatMs = 10 * 60 * 1000;
  constexpr std::size_t kRemembered = 256;
  static std::mutex lock;
  static std::map<std::string, std::int64_t> noted;
  const std::int64_t now = CurrentClock().TickMs();
  {
    std::lock_guard<std::mutex> guard(lock);
    const auto it = noted.find(text);
    if (it != noted.end() && now >= it->second && now - it->second < kRepeatMs) return;
    if (noted.size() >= kRemembered) noted.clear();
    noted[text] = now;
  }
  Journal(severity, text);
}

}  // namespace

void TZABaseArchiver::CheckCreatable() const {
  // In the folder the caller opened the entry is taken as it stands.
  const int folder = openedArchiveFolder_ >= 0 ? openedArchiveFolder_ : AT_FDCWD;
  const std::string target =
      openedArchiveFolder_ >= 0 ? openedArchiveEntry_ : FollowSymlinks(ResolvePathCase(fileName_));
  struct stat st {};
  if (::fstatat(folder, target.c_str(), &st, folder == AT_FDCWD ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode)) {
    throw EFCreateError("Cannot create file \"" + fileName_ + "\". " + std::strerror(EISDIR));
  }
  std::string probe;
  const int fd = CreateTempFileBeside(target, probe, 0644, folder);
  if (fd < 0) {
    const int error = errno;
    throw EFCreateError("Cannot create file \"" + fileName_ + "\". " + WriteFailureText(fileName_, error));
  }
  ::close(fd);
  ::unlinkat(folder, probe.c_str(), 0);
}

void TZABaseArchiver::WritePendingArchive() {
  if (!createPending_ || archiveStream_ == nullptr) return;
  createPending_ = false;
  if (createAbandoned_) return;
  const std::string& bytes = static_cast<TZAMemoryStream*>(archiveStream_)->Bytes();
  const bool written = openedArchiveFolder_ >= 0 ? AtomicWriteFileAt(openedArchiveFolder_, openedArchiveEntry_, bytes)
                                                  : AtomicWriteFile(ResolvePathCase(fileName_), bytes);
  if (!written) {
    const int error = errno;
    throw EFCreateError("Cannot create file \"" + fileName_ + "\". " + WriteFailureText(fileName_, error));
  }
}

void TZABaseArchiver::CheckOpen() const {
  if (!isOpen_ || dirManager_ == nullptr) throw EZFException(zeArchiveNotOpen, this);
}

void TZABaseArchiver::CheckNotInUpdate() const {
  if (InUpdate()) throw EZFException(zeUpdateNotEnded, this);
}

void TZABaseArchiver::CheckSpannedChange() const {
  if (spanningMode_ != TZASpanningMode::smNone && dirManager_ != nullptr &&
      dirManager_->Directory().Count() > 0 && !InUpdate()) {
    throw EZFException(zeSpannedChange, this);
  }
}

int TZABaseArchiver::OpenScratchFile(std::string& name) const {
  std::string where = tempDir_;
  if (where.empty()) {
    const char* system = ::getenv("TMPDIR");
    where = system != nullptr && *system != '\0' ? system : "/tmp";
  }
  const int fd = CreateTempFileBeside(NormalizeDirPath(where) + "FC", name, 0600);
  if (fd < 0) {
    throw EFCreateError("Cannot create a temporary file in \"" + where + "\". " + std::strerror(errno));
  }
  // Unlinked at once and used through its descriptor alone, it vanishes when
  // that closes, on every way out, a killed process included.
  ::unlink(name.c_str());
  return fd;
}

// ---- opening -------------------------------------------------------------------------------

void TZABaseArchiver::SetOpen(bool value) {
  if (value == isOpen_) return;
  if (value) {
    Open();
  } else {
    Close();
  }
}

void TZABaseArchiver::DoOpen() {
  skipFile_ = false;
  cancel_ = false;
  if (openMode_ == fmCreate || inMemory_) {
    ReleaseArchiveStream();
    dirManager_.reset();
    currentVolume_.Reset();
    createPending_ = false;
    createAbandoned_ = false;
    TZAVolumeNumberInfo first;
    first.SetFirst();
    if (inMemory_) {
      ownedStream_ = std::make_unique<TZAMemoryStream>();
      archiveStream_ = ownedStream_.get();
    } else if (spanningMode_ == TZASpanningMode::smNone) {
      // The file of that name is not touched until the new archive is whole:
      // a crash or a failed update leaves it as it was.
      CheckCreatable();
      ownedStream_ = std::make_unique<TZAMemoryStream>();
      archiveStream_ = ownedStream_.get();
      currentVolume_ = first;
      createPending_ = true;
    } else {
      SelectVolume(first);
    }
    dirManager_ = std::make_unique<TZADirManager>(*this, true);
  } else {
    spanningMode_ = TZASpanningMode::smNone;
    currentVolume_.Reset();
    if (PosNoCase(".exe", ExtractFileExt(fileName_)) > 0) {
      OpenSelfExtractor();
    } else {
      OpenExisting();
    }
    if (dirManager_->EndRecordFound() || openDamaged_) {
      dirManager_->ReadDirectory();
      if (!dirManager_->EndRecordNote().empty()) {
        NoteArchive(Severity::Warning, "Archive \"" + fileName_ + "\": " + dirManager_->EndRecordNote() +
                                           "; they are left out");
      }
      if (!dirManager_->Damage().empty()) {
        NoteArchive(Severity::Error, "Archive \"" + fileName_ + "\" is damaged: " + dirManager_->Damage());
      }
    } else {
      dirManager_.reset();
      ReleaseArchiveStream();
      throw EZFException(zeArchiveDamaged, this);
    }
  }
  isOpen_ = true;
  if (AfterOpen) AfterOpen(*this);
}

void TZABaseArchiver::OpenExisting() {
  const bool damaged = openDamaged_;
  openDamaged_ = false;
  try {
    for (int round = 0;; ++round) {
      dirManager_.reset();
      ReleaseArchiveStream();
      currentVolume_.Reset();
      if (!FileExists(ResolvePathCase(fileName_)) && IsRemovableDrive(fileName_)) {
        spanningMode_ = TZASpanningMode::smSpanning;
      }
      TZAVolumeNumberInfo last;
      last.SetLast();
      SelectVolume(last);
      dirManager_ = std::make_unique<TZADirManager>(*this, false);
      const bool found = dirManager_->HasEndRecord();
      DetectSpanningMode();
      if (found || spanningMode_ == TZASpanningMode::smNone) break;
      if (round + 1 >= kMaxOpenRounds) throw EZFException(zeVolumeRequestCancelled, this);
    }
  } catch (...) {
    openDamaged_ = damaged;
    throw;
  }
  openDamaged_ = damaged;
}

void TZABaseArchiver::OpenSelfExtractor() {
  const bool damaged = openDamaged_;
  openDamaged_ = false;
  try {
    dirManager_.reset();
    ReleaseArchiveStream();
    TZAVolumeNumberInfo last;
    last.SetLast();
    SelectVolume(last);
    dirManager_ = std::make_unique<TZADirManager>(*this, false);
    if (dirManager_->HasEndRecord()) {
      DetectSpanningMode();
    } else {
      // The stub may be the first part of a split set whose last part
      // carries the archive's base name.
      spanningMode_ = TZASpanningMode::smSplitting;
      const std::string lastName = VolumeFileName(fileName_, -1, true);
      if (FileExists(lastName)) {
        dirManager_.reset();
        OpenVolumeFile(lastName);
        currentVolume_ = last;
        dirManager_ = std::make_unique<TZADirManager>(*this, false);
        if (dirManager_->HasEndRecord()) {
          DetectSpanningMode();
        } else {
          spanningMode_ = TZASpanningMode::smNone;
        }
      } else {
        spanningMode_ = TZASpanningMode::smNone;
      }
    }
  } catch (...) {
    openDamaged_ = damaged;
    throw;
  }
  openDamaged_ = damaged;
}

void TZABaseArchiver::SwitchInMemory(bool value) {
  if (!value) {
    if (Trim(ExtractFileName(fileName_)).empty()) throw EZFException(zeInMemoryBlankName, this);
    // What the memory holds is the archive: pending changes and an empty
    // directory go into it before it is written out.
    if (InUpdate()) {
      updateDepth_ = 1;
      EndUpdate();
    }
    if (archiveStream_->Size() <= dirManager_->DataStart()) dirManager_->WriteDirectory();
    const std::string bytes = static_cast<TZAMemoryStream*>(archiveStream_)->Bytes();
    if (!AtomicWriteFile(fileName_, bytes)) {
      const int error = errno;
      throw EFCreateError("Cannot create file \"" + fileName_ + "\". " + WriteFailureText(fileName_, error));
    }
    Close();
    inMemory_ = false;
    Open();
  } else {
    Close();
    inMemory_ = true;
    Open();
  }
}

// ---- updates -------------------------------------------------------------------------------

void TZABaseArchiver::BeginUpdate() {
  if (updateDepth_ == 0) {
    SetOpen(true);
    const bool readOnly = openMode_ != fmCreate && (openMode_ & 3) == fmOpenRead;
    if (readOnly && ownedStream_ != nullptr) throw EZFException(zeReadOnlyMode, this);
    TZADirArray& dir = dirManager_->Directory();
    for (int i = 0; i < dir.Count(); ++i) {
      TDirItem& item = dir.Items(i);
      item.Modified = false;
      item.SnapshotIndex = i;
    }
    dirManager_->Snapshot().Assign(dir);
  }
  ++updateDepth_;
}

void TZABaseArchiver::EndUpdate() {
  if (updateDepth_ == 0) return;
  if (updateDepth_ == 1) {
    CommitUpdate();
  } else {
    --updateDepth_;
  }
}

void TZABaseArchiver::AbortUpdate() {
  if (updateDepth_ == 0) return;
  updateDepth_ = 0;
  createAbandoned_ = true;
  // Nothing was written: the directory goes back to what the archive holds.
  if (dirManager_ != nullptr) dirManager_->Directory().Assign(dirManager_->Snapshot());
}

}  // namespace qv
