/*
 * Opens and closes an archive, keeps its compression and spanning settings, and passes its
 * questions to the owner's handlers. Open picks a mode and hands it to OpenWithMode, which closes
 * whatever was open before DoOpen runs. Close commits a running update, completes an empty
 * archive, writes a pending one and then frees the stream, the directory and the engines. Close
 * journals failures to commit or to write the pending archive, so a caller that needs to know
 * about a new archive calls SaveNewArchive first. The Do methods set a default answer before
 * calling a handler, and the volume requests among them serve SelectVolume.
 */
#include "zip/zip_archiver.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "core/paths.h"
#include "core/report.h"
#include "core/text.h"
#include "zip/zip_dir_manager.h"
#include "zip/zip_errors.h"
#include "zip/zip_volumes.h"
#include "zip/zip_zlib.h"

namespace qv {

namespace {

// Built on first use, which the language makes safe between threads. It is recursive, so a thread
// that already holds it can enter again without blocking itself.
std::recursive_mutex& ArchiverLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

// Each entry needs its own LeaveArchiverLock on the same thread, on error paths too; one left out
// keeps other threads waiting.
void EnterArchiverLock() { ArchiverLock().lock(); }
void LeaveArchiverLock() { ArchiverLock().unlock(); }

// Copies all options except ShareMode, which stays as it was in the receiving object.
void TZAOptions::Assign(const TZAOptions& other) {
  const TZAFileShareMode keep = ShareMode;
  *this = other;
  ShareMode = keep;
}

// ---- TZABaseArchiver ----------------------------------------------------------------

TZABaseArchiver::TZABaseArchiver() { InitCompressionMethod(); }

// Destroying an open archive still writes what is pending, because it goes through Close.
TZABaseArchiver::~TZABaseArchiver() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; Close already swallows archive errors.
  }
}

// Picks one mode for the level: 0, 1, 6 or 9. The method is worked out afresh afterwards, since it
// depends on the mode.
void TZABaseArchiver::SetCompressionLevel(TZACompressionLevel level) {
  compressionLevel_ = level;
  switch (level) {
    case TZACompressionLevel::clNone: compressionMode_ = 0; break;
    case TZACompressionLevel::clFastest: compressionMode_ = 1; break;
    case TZACompressionLevel::clNormal: compressionMode_ = 6; break;
    case TZACompressionLevel::clMax: compressionMode_ = 9; break;
  }
  InitCompressionMethod();
}

// A mode outside 0 to 9 throws before anything changes. The exact mode is kept while the level is
// rounded to its group: 2 gives clFastest, 5 gives clNormal and 8 gives clMax.
void TZABaseArchiver::SetCompressionMode(int mode) {
  if (mode < 0 || mode > 9) throw EZFException(zeCompressionMode, this);
  compressionMode_ = mode;
  if (mode == 0) {
    compressionLevel_ = TZACompressionLevel::clNone;
  } else if (mode <= 3) {
    compressionLevel_ = TZACompressionLevel::clFastest;
  } else if (mode <= 6) {
    compressionLevel_ = TZACompressionLevel::clNormal;
  } else {
    compressionLevel_ = TZACompressionLevel::clMax;
  }
  InitCompressionMethod();
}

std::string TZABaseArchiver::CurrentVersion() const { return Format("%.2f ", 2.57); }

// The mode decides how volumes are named and when a new one starts, so it must be set before
// opening.
void TZABaseArchiver::SetSpanningMode(TZASpanningMode mode) {
  if (isOpen_) throw Exception("Cannot set spanning mode on open archive");
  spanningMode_ = mode;
}

void TZABaseArchiver::SetInMemory(bool value) {
  if (isOpen_ && value != inMemory_) {
    // On an open archive the flag is not set here; the whole change is left to SwitchInMemory.
    SwitchInMemory(value);
    return;
  }
  inMemory_ = value;
}

// ---- opening and closing --------------------------------------------------------------

namespace {

// True also for a path that ends in its folder, and for a name made only of blanks.
bool BlankFileNamePart(const std::string& fileName) { return Trim(ExtractFileName(fileName)).empty(); }

// Tests by really opening the file, without creating it. The answer holds for that moment only, so
// the later open can still fail.
bool CanOpenForWriting(const std::string& fileName) {
  // Without waiting: a FIFO or a terminal in the archive's place is refused when it is opened.
  const int fd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

// A missing file, or an archive in memory, is created; a writable file is opened for update with
// other writers denied; the rest is opened for reading only.
void TZABaseArchiver::Open() {
  if (!inMemory_ && BlankFileNamePart(fileName_)) throw EZFException(zeOpenBlankName, this);
  int mode;
  if (inMemory_ || !FileExists(fileName_)) {
    mode = fmCreate;
  } else if (CanOpenForWriting(fileName_)) {
    mode = fmOpenReadWrite | fmShareDenyWrite;
  } else {
    mode = fmOpenRead | fmShareDenyNone;
  }
  OpenWithMode(mode);
}

void TZABaseArchiver::OpenWithMode(int mode) {
  if (!inMemory_ && BlankFileNamePart(fileName_)) throw EZFException(zeOpenWithModeBlankName, this);
  // A missing file is accepted for a spanned set or a removable drive, because the right disk may
  // not be inserted yet.
  if (mode != fmCreate && !FileExists(fileName_) && spanningMode_ != TZASpanningMode::smSpanning &&
      !IsRemovableDrive(fileName_)) {
    throw EZFException(zeFileNotFound, this, {fileName_});
  }
  if (mode != fmCreate && inMemory_) throw EZFException(zeInMemoryCreateOnly, this);
  // Comes after the checks, so a refused call leaves the present archive open, and before
  // openMode_ changes, so the old archive is finished under its own mode.
  Close();
  openMode_ = mode;
  DoOpen();
}

// A second call returns at once. The writing steps have separate try blocks, so a failure in one
// neither skips the next nor prevents the release at the end.
void TZABaseArchiver::Close() {
  if (!isOpen_) return;
  try {
    if (InUpdate()) CommitUpdate();
  } catch (const std::exception& e) {
    // As below: nobody asks Close, so changes that could not be written are journalled.
    Journal(Severity::Error, "Archive " + QuotedForReport(fileName_) + ": changes not written: " + e.what());
  }
  try {
    // A new archive that received nothing (beyond a stub) still becomes a
    // valid empty archive.
    if (archiveStream_ != nullptr && dirManager_ != nullptr && archiveStream_->Size() <= dirManager_->DataStart()) {
      dirManager_->WriteDirectory();
    }
  } catch (const std::exception&) {
  }
  try {
    WritePendingArchive();
  } catch (const std::exception& e) {
    // Close answers nobody: the operator hears of a new archive that could not be written.
    Journal(Severity::Error, e.what());
  }
  // Has to follow the writing steps above, which still use the stream and the directory manager.
  ReleaseArchiveStream();
  dirManager_.reset();
  engines_.reset();
  updateDepth_ = 0;
  isOpen_ = false;
}

// Does the last writing steps of Close for a new archive, but lets the errors reach the caller. It
// returns quietly when no creation is pending, when it was abandoned or when there is no stream.
void TZABaseArchiver::SaveNewArchive() {
  if (!createPending_ || createAbandoned_ || archiveStream_ == nullptr) return;
  try {
    if (dirManager_ != nullptr && archiveStream_->Size() <= dirManager_->DataStart()) dirManager_->WriteDirectory();
  } catch (...) {
    // Without its directory it is no archive: nothing takes the name.
    createAbandoned_ = true;
    throw;
  }
  WritePendingArchive();
}

// Built at first need and dropped by Close, so the reference must not be kept beyond that.
TZlibEngines& TZABaseArchiver::Engines() {
  if (engines_ == nullptr) engines_ = std::make_unique<TZlibEngines>();
  return *engines_;
}

// The plain pointer is cleared before the owner destroys the stream. A stream that ownedStream_
// does not hold is only forgotten, not destroyed.
void TZABaseArchiver::ReleaseArchiveStream() {
  archiveStream_ = nullptr;
  ownedStream_.reset();
  currentVolumeFileName_.clear();
}

// ---- dispatchers --------------------------------------------------------------------------

void TZABaseArchiver::InitCompressionMethod() { compressionMethod_ = -1; }

void TZABaseArchiver::DoOverallProgress(TZAProcessOperation operation, TZAProgressPhase phase, double percent,
                                        bool& cancel) {
  cancel = false;
  if (OnOverallProgress) OnOverallProgress(*this, operation, phase, percent, cancel);
}

void TZABaseArchiver::DoFileProgress(const std::string& fileName, TZAProcessOperation operation,
                                     TZAProgressPhase phase, double percent, bool& cancel) {
  cancel = false;
  if (OnFileProgress) OnFileProgress(*this, fileName, operation, phase, percent, cancel);
}

// Without a handler nobody can be asked: the target is kept.
void TZABaseArchiver::DoConfirmOverwrite(const std::string& sourceFileName, const std::string& destFileName,
                                         bool& confirm) {
  confirm = false;
  // With a handler the answer starts as true, so a handler that leaves confirm alone agrees to the
  // overwrite.
  if (OnConfirmOverwrite) {
    confirm = true;
    OnConfirmOverwrite(*this, sourceFileName, destFileName, confirm);
  }
}

void TZABaseArchiver::DoConfirmProcessFile(const std::string& fileName, TZAProcessOperation operation,
                                           bool& confirm) {
  confirm = true;
  if (OnConfirmProcessFile) OnConfirmProcessFile(*this, fileName, operation, confirm);
}

// Without a handler nobody can type a password: the entry is skipped.
void TZABaseArchiver::DoPassword(const std::string& fileName, std::string& newPassword, bool& skipFile) {
  skipFile = false;
  if (OnPassword) {
    OnPassword(*this, fileName, newPassword, skipFile);
  } else {
    skipFile = true;
  }
}

void TZABaseArchiver::DoProcessFileFailure(const std::string& fileName, TZAProcessOperation operation,
                                           int nativeError, int errorCode, const std::string& errorMessage,
                                           TZAAction& action) {
  // Without a handler, or with one that sets nothing, the failure is ignored; stopping needs a
  // handler that changes the action.
  action = TZAAction::fxaIgnore;
  if (OnProcessFileFailure) {
    OnProcessFileFailure(*this, fileName, operation, nativeError, errorCode, errorMessage, action);
  }
}

// Spanned sets need someone to change disks; without a handler the request is cancelled.
void TZABaseArchiver::DoRequestBlankVolume(int volumeNumber, std::string& volumeFileName, bool& cancel) {
  // The file is still to be made, so its existence is not checked. Handlers see numbers from 1:
  // volume 0 is announced as 1. Without a handler a split set simply takes the built name.
  volumeFileName = VolumeFileName(fileName_, volumeNumber, false);
  cancel = false;
  if (OnRequestBlankVolume) {
    OnRequestBlankVolume(*this, volumeNumber + 1, volumeFileName, cancel);
  } else if (spanningMode_ == TZASpanningMode::smSpanning) {
    cancel = true;
  }
}


void TZABaseArchiver::DoRequestFirstVolume(std::string& volumeFileName, bool& cancel) {
  volumeFileName = VolumeFileName(fileName_, 0, true);
  cancel = false;
  if (OnRequestFirstVolume) {
    OnRequestFirstVolume(*this, volumeFileName, cancel);
  } else if (spanningMode_ == TZASpanningMode::smSpanning) {
    cancel = true;
  } else {
    // With no handler, asking again would find the same missing file, so the request is cancelled
    // and SelectVolume throws without repeating it.
    cancel = !(VolumeExists(volumeFileName) || openMode_ == fmCreate);
  }
}

void TZABaseArchiver::DoRequestLastVolume(std::string& volumeFileName, bool& cancel) {
  volumeFileName = VolumeFileName(fileName_, -1, true);
  cancel = false;
  if (OnRequestLastVolume) {
    // The handler's name is not checked here; SelectVolume does that and asks again if no such
    // volume exists.
    OnRequestLastVolume(*this, volumeFileName, cancel);
  } else if (spanningMode_ == TZASpanningMode::smSpanning) {
    cancel = true;
  } else {
    cancel = !VolumeExists(volumeFileName);
  }
}

void TZABaseArchiver::DoRequestMiddleVolume(int volumeNumber, std::string& volumeFileName, bool& cancel) {
  volumeFileName = VolumeFileName(fileName_, volumeNumber, true);
  cancel = false;
  if (OnRequestMiddleVolume) {
    OnRequestMiddleVolume(*this, volumeNumber + 1, volumeFileName, cancel);
  } else if (spanningMode_ == TZASpanningMode::smSpanning) {
    cancel = true;
  } else {
    cancel = !VolumeExists(volumeFileName);
  }
}

// Without a handler nobody can free space or change the disk, so the request is cancelled and
// SelectVolume gives up.
void TZABaseArchiver::DoDiskFull(int volumeNumber, std::int64_t volumeSize, std::string& volumeFileName,
                                 bool& cancel) {
  cancel = false;
  if (OnDiskFull) {
    OnDiskFull(*this, volumeNumber + 1, volumeSize, volumeFileName, cancel);
  } else {
    cancel = true;
  }
}

void TZABaseArchiver::DoInternalEvent(int a, int b, int c, int d) {
  if (OnInternalEvent) OnInternalEvent(*this, a, b, c, d);
}

void TZABaseArchiver::DoStoreFile(std::string& fileName, std::uint32_t& fileAttr, std::string& comment) {
  if (OnStoreFile) OnStoreFile(*this, fileName, fileAttr, comment);
}

// The handler may replace the name and attributes in place; the comment is for reading only,
// unlike in DoStoreFile.
void TZABaseArchiver::DoExtractFile(std::string& fileName, std::uint32_t& fileAttr, const std::string& comment) {
  if (OnExtractFile) OnExtractFile(*this, fileName, fileAttr, comment);
}

// ---- TZipArchiver -----------------------------------------------------------------------------

TZipArchiver::TZipArchiver() {
  isZip_ = true;
  zip64Mode_ = TZip64Mode::zmDisabled;
  // While the base constructor ran, its own version of this call set the method to -1, so the zip
  // method has to be set again here.
  InitCompressionMethod();
}

// In the zip format 8 means deflated and 0 means stored, so mode 0 stores and modes 1 to 9
// deflate.
void TZipArchiver::InitCompressionMethod() { compressionMethod_ = CompressionMode() > 0 ? 8 : 0; }

}  // namespace qv
