// The archiver's volumes: naming, selecting, writing through size limits,
// reading across volume ends, and telling the kind of an existing set.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "core/exceptions.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "zip/zip_archiver.h"
#include "zip/zip_dir_manager.h"
#include "zip/zip_errors.h"
#include "zip/zip_volumes.h"

namespace qv {

namespace {

// Tries a volume-name handler answer at most this often before giving up.
constexpr int kMaxVolumeRequests = 100;
// A new volume needs more free bytes than this.
constexpr std::int64_t kMinVolumeFreeSpace = 65536;
// Upper limit, in bytes, of the copy buffers in WriteSpanned and CopyToVolumes, so memory use does
// not grow with the data moved.
constexpr std::int64_t kVolumeCopyPiece = 1000000;

}  // namespace

// One sign is enough: data that starts after offset 0 in the open archive, a stub waiting to be
// written, or a name ending in .exe in whatever case. The answer can therefore change once a
// directory manager exists.
bool TZABaseArchiver::SelfExtracting() const {
  if (dirManager_ != nullptr && dirManager_->DataStart() > 0) return true;
  if (!sfxStub_.empty()) return true;
  return PosNoCase(".exe", ExtractFileExt(fileName_)) > 0;
}

// Numbers count from 0, and -1 stands for the last volume. With checkExists the name is passed
// through ExistingVolumeName when such a volume is found; otherwise the expected name comes back,
// so a result is no proof that the file is there.
std::string TZABaseArchiver::VolumeFileName(const std::string& name, int number, bool checkExists) const {
  const std::string file = ExtractFileName(name);
  const std::string folder = name.substr(0, name.size() - file.size());
  const std::string ext = ExtractFileExt(file);
  const std::string base = file.substr(0, file.size() - ext.size());
  const bool sfx = SelfExtracting();
  // Number 0 gives "_001" and 11 gives "_012". For -1 this text is built but not used, as both
  // modes handle the last volume before they reach it.
  const std::string numbered = Format("_%.3u", static_cast<std::uint64_t>(static_cast<std::uint32_t>(number + 1)));
  switch (spanningMode_) {
    case TZASpanningMode::smSpanning: {
      const std::string diskExt = sfx ? ".exe" : ext;
      // The last disk carries the set's own name, as the last part of a
      // split set does, so the set opens by that name.
      if (number == -1) return folder + base + diskExt;
      const std::string advanced = folder + base + numbered + diskExt;
      const std::string plain = folder + base + diskExt;
      const std::string first = spanningOptions_.AdvancedNaming() ? advanced : plain;
      if (!checkExists || VolumeExists(first)) return checkExists ? ExistingVolumeName(first) : first;
      // A set made with the other naming is still found here. If neither name exists, the answer
      // is the one the current options prefer.
      const std::string other = spanningOptions_.AdvancedNaming() ? plain : advanced;
      return VolumeExists(other) ? ExistingVolumeName(other) : first;
    }
    case TZASpanningMode::smSplitting: {
      std::string result;
      // With plain naming, a.zip in three parts is a.Z01, a.Z02 and a.zip. A self-extracting a.exe
      // is a.exe, a.Z02 and a.ZIP: the stub's part takes the .exe name, so the last part needs one
      // of its own.
      if (number == 0 && sfx) {
        result = folder + base + ".exe";
      } else if (number == -1) {
        result = sfx ? folder + base + (isZip_ ? ".ZIP" : ".ZF") : name;
      } else if (spanningOptions_.AdvancedNaming()) {
        result = folder + base + numbered + ext;
      } else {
        result = folder + base + (isZip_ ? ".Z" : ".F") + Format("%.2d", static_cast<std::int64_t>(number + 1));
      }
      return checkExists && VolumeExists(result) ? ExistingVolumeName(result) : result;
    }
    case TZASpanningMode::smNone: break;
  }
  return name;
}

bool TZABaseArchiver::IsRemovableDrive(const std::string& fileName) const {
  return drivePort_->IsRemovable(fileName);
}

// A negative answer from the port counts as unlimited room, so it does not stop a volume from
// being chosen or written.
std::int64_t TZABaseArchiver::FreeSpaceFor(const std::string& fileName) const {
  const std::int64_t free = drivePort_->FreeSpace(fileName);
  return free < 0 ? std::numeric_limits<std::int64_t>::max() : free;
}

// Drops the current stream before opening the next, so after a failed open archiveStream_ is null
// and does not point at the old volume.
void TZABaseArchiver::OpenVolumeFile(const std::string& fileName) {
  ReleaseArchiveStream();
  if (openedArchive_ >= 0 && openMode_ == fmOpenRead) {
    // The stream receives a duplicate and openedArchive_ keeps its own descriptor. Both share one
    // file offset, so a seek through either moves the other.
    const int fd = ::fcntl(openedArchive_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    ownedStream_ = std::make_unique<TZAFileStream>(fd, fileName);
  } else {
    ownedStream_ = std::make_unique<TZAFileStream>(fileName, openMode_);
  }
  archiveStream_ = ownedStream_.get();
  currentVolumeFileName_ = fileName;
}

// Makes the wanted volume the current one or throws; currentVolume_ changes only after the file
// has been opened. Writing asks for a blank volume, reading for an existing one, and an archive
// without volumes just opens its single file.
void TZABaseArchiver::SelectVolume(const TZAVolumeNumberInfo& wanted) {
  if (spanningMode_ == TZASpanningMode::smNone) {
    // The single file is opened once; later calls only record the number.
    if (archiveStream_ == nullptr) {
      OpenVolumeFile(openMode_ == fmCreate ? fileName_ : ExistingVolumeName(fileName_));
    }
    currentVolume_ = wanted;
    return;
  }
  if (openMode_ == fmCreate) {
    // The finished volume is closed before a handler is asked, since the answer may involve
    // changing the disk that holds it.
    ReleaseArchiveStream();
    const std::int64_t limit = spanningOptions_.VolumeSizeFor(wanted);
    for (int attempt = 0; attempt < kMaxVolumeRequests; ++attempt) {
      std::string name = fileName_;
      bool cancel = false;
      DoRequestBlankVolume(wanted.VolumeNumber(), name, cancel);
      if (cancel) break;
      const std::int64_t free = FreeSpaceFor(name);
      // Both conditions must hold. With a limit of 1000000, a drive with 500000 bytes free goes to
      // DoDiskFull although it passes the minimum; with no limit the minimum alone decides.
      if (free > kMinVolumeFreeSpace && (limit <= 0 || free >= limit)) {
        OpenVolumeFile(name);
        // Recorded only after the open succeeded, so a volume that could not be opened is not
        // listed.
        if (createdVolumes_ != nullptr) createdVolumes_->push_back(name);
        if (spanningMode_ == TZASpanningMode::smSpanning) {
          // A label only helps people tell the disks apart.
          drivePort_->SetVolumeLabel(name, Format("pkback# %.3d", static_cast<std::int64_t>(wanted.VolumeNumber() + 1)));
        }
        currentVolume_ = wanted;
        return;
      }
      cancel = false;
      DoDiskFull(wanted.VolumeNumber(), limit, name, cancel);
      if (cancel) break;
    }
    throw EZFException(zeVolumeRequestCancelled, this);
  }
  if (archiveStream_ != nullptr && wanted.SameVolume(currentVolume_)) return;
  // A name that does not exist is asked for again, up to the attempt limit. Cancelling and running
  // out of attempts end in the same exception.
  for (int attempt = 0; attempt < kMaxVolumeRequests; ++attempt) {
    std::string name = fileName_;
    bool cancel = false;
    if (wanted.IsFirst()) {
      DoRequestFirstVolume(name, cancel);
    } else if (wanted.IsLast()) {
      DoRequestLastVolume(name, cancel);
    } else {
      DoRequestMiddleVolume(wanted.VolumeNumber(), name, cancel);
    }
    if (cancel) break;
    if (name.empty() && spanningMode_ != TZASpanningMode::smSpanning) return;
    if (VolumeExists(name) || openMode_ == fmCreate) {
      OpenVolumeFile(ExistingVolumeName(name));
      currentVolume_ = wanted;
      return;
    }
  }
  throw EZFException(zeVolumeRequestCancelled, this);
}

// Returns how many bytes were accepted, which can be fewer than length. A keepTogether of -1 lets
// the data be cut anywhere; another value demands that the data and that many further bytes fit
// into the same volume, or the next one is started. Bytes waiting in bufferStream belong to the
// current volume and count as used.
std::int64_t TZABaseArchiver::WriteSpanned(const void* buffer, std::int64_t length, TZAStream* bufferStream,
                                           std::int64_t keepTogether) {
  if (archiveStream_ == nullptr) throw EZFException(zeArchiveNotOpen, this);
  if (spanningMode_ == TZASpanningMode::smNone) return archiveStream_->Write(buffer, length);
  const char* bytes = static_cast<const char*>(buffer);
  std::int64_t written = 0;
  while (written < length) {
    const std::int64_t buffered = bufferStream != nullptr ? bufferStream->Size() : 0;
    const std::int64_t volumeUsed = archiveStream_->Size() + buffered;
    const std::int64_t free = FreeSpaceFor(currentVolumeFileName_) - buffered;
    const std::int64_t limit = spanningOptions_.VolumeSizeFor(currentVolume_);
    // With a limit of 1000, 700 bytes in the volume and 100 buffered, 200 remain if the drive has
    // space. A block of 500 that may be cut then puts 200 here and 300 in the next volume.
    const std::int64_t room = limit > 0 ? std::min(limit - volumeUsed, free) : free;
    if (room < 0) break;
    const std::int64_t remaining = length - written;
    std::int64_t put = 0;
    if (keepTogether == -1 || room >= keepTogether + remaining) {
      const std::int64_t n = std::min(room, remaining);
      TZAStream& target = bufferStream != nullptr ? *bufferStream : *archiveStream_;
      put = target.Write(bytes + written, n);
      written += put;
      if (put < n) break;
    }
    if (written >= length) break;
    // Nothing fits even in a fresh volume: more volumes would not help.
    if (put == 0 && volumeUsed == 0) break;
    if (bufferStream != nullptr) {
      // The buffered bytes were counted against this volume, so they must reach it before
      // SelectVolume replaces the stream. The buffer is then emptied for the next volume.
      bufferStream->Seek(0);
      std::vector<char> piece(static_cast<std::size_t>(std::min<std::int64_t>(bufferStream->Size(), kVolumeCopyPiece)));
      for (std::int64_t got; (got = bufferStream->Read(piece.data(), static_cast<std::int64_t>(piece.size()))) > 0;) {
        if (!archiveStream_->WriteAll(piece.data(), got)) throw EZFException(zeWriteError, this);
      }
      bufferStream->SetSize(0);
      bufferStream->Seek(0);
    }
    // The disk may be taken out during the coming request, so its data is pushed out first.
    if (spanningMode_ == TZASpanningMode::smSpanning) archiveStream_->Flush();
    TZAVolumeNumberInfo next;
    next.SetLastVolumeNumber(currentVolume_.LastVolumeNumber());
    next.SetNumber(currentVolume_.VolumeNumber() + 1);
    SelectVolume(next);
  }
  return written;
}

// For callers that cannot use a partial write: a short count becomes zeWriteError.
void TZABaseArchiver::WriteSpannedChecked(const void* buffer, std::int64_t length, TZAStream* bufferStream,
                                          std::int64_t keepTogether) {
  if (WriteSpanned(buffer, length, bufferStream, keepTogether) != length) throw EZFException(zeWriteError, this);
}

// A negative count means from the source's position to its end. 2500000 bytes travel as two pieces
// of 1000000 and one of 500000. A source that ends early just stops the copy without an error.
void TZABaseArchiver::CopyToVolumes(TZAStream& source, std::int64_t count) {
  std::int64_t left = count < 0 ? source.Size() - source.Position() : count;
  std::vector<char> piece(static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(left, 1), kVolumeCopyPiece)));
  while (left > 0) {
    const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(piece.size()));
    const std::int64_t got = source.Read(piece.data(), n);
    if (got <= 0) break;
    WriteSpannedChecked(piece.data(), got, nullptr, -1);
    left -= got;
  }
}

// Adds up the sizes of the parts after the current one. UINT64_MAX means that they cannot be
// measured, not that they are large. The sum may stop short of the full total: with parts of 1000
// bytes and 1500 wanted, it ends at 2000.
std::uint64_t TZABaseArchiver::LaterVolumeBytes(std::uint64_t wanted) const {
  if (currentVolume_.IsLast()) return 0;
  // The disks of a spanned set are inserted one at a time: only the parts
  // of a split set lie side by side to be measured.
  const int last = currentVolume_.LastVolumeNumber();
  if (spanningMode_ != TZASpanningMode::smSplitting || last < 0 || currentVolume_.VolumeNumber() < 0) {
    return UINT64_MAX;
  }
  std::uint64_t held = 0;
  // Stops once enough is found, so an honest entry costs only the parts it spans.
  for (int number = currentVolume_.VolumeNumber() + 1; number <= last && held < wanted; ++number) {
    // The last part has a name outside the numbering, so it must be requested as -1.
    const std::string name = VolumeFileName(fileName_, number == last ? -1 : number, true);
    struct stat st {};
    // A part not found under its name is asked for when read.
    if (name.empty() || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return UINT64_MAX;
    held += static_cast<std::uint64_t>(st.st_size);
  }
  return held;
}

// Continues at the start of the next volume whenever the current one runs out, so a record cut by
// a volume end arrives in one piece. The result is below count when the last volume ends or a
// following one yields nothing.
std::int64_t TZABaseArchiver::ReadSpanned(void* buffer, std::int64_t count) {
  if (archiveStream_ == nullptr) return 0;
  char* bytes = static_cast<char*>(buffer);
  std::int64_t got = archiveStream_->Read(bytes, count);
  while (got < count && spanningMode_ != TZASpanningMode::smNone && !currentVolume_.IsLast()) {
    TZAVolumeNumberInfo next;
    next.SetLastVolumeNumber(currentVolume_.LastVolumeNumber());
    next.SetNumber(currentVolume_.VolumeNumber() + 1);
    SelectVolume(next);
    archiveStream_->Seek(0);
    const std::int64_t n = archiveStream_->Read(bytes + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// Decides from the end record's disk number and from which files exist, so the directory must have
// been looked for first. Without an end record, only the kind of drive can tell.
void TZABaseArchiver::DetectSpanningMode() {
  if (dirManager_ == nullptr || !dirManager_->EndRecordFound()) {
    spanningMode_ = IsRemovableDrive(fileName_) ? TZASpanningMode::smSpanning : TZASpanningMode::smNone;
    return;
  }
  const int disk = dirManager_->EndRecord().DiskNumber;
  if (disk == 0 || disk == kZip64Sentinel16) {
    spanningMode_ = TZASpanningMode::smNone;
    return;
  }
  spanningMode_ = TZASpanningMode::smSplitting;
  // Disks count from 0, so the part before the last is probed: disk number 2 looks for number 1,
  // such as a.Z02. The mode is set beforehand because VolumeFileName builds the name from it.
  if (VolumeExists(VolumeFileName(fileName_, disk - 1, false))) return;
  spanningOptions_.SetAdvancedNaming(!spanningOptions_.AdvancedNaming());
  if (VolumeExists(VolumeFileName(fileName_, disk - 1, false))) return;
  // Neither naming found a neighbouring part, so the naming option is put back and the set is
  // taken as spanned over disks.
  spanningOptions_.SetAdvancedNaming(!spanningOptions_.AdvancedNaming());
  spanningMode_ = TZASpanningMode::smSpanning;
}

}  // namespace qv
