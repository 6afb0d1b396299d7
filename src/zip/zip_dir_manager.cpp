/*
 * Reads, rebuilds and writes the central directory of an archive, either on the archiver's stream,
 * which may be split into volumes, or on a single stream handed in. Reading starts at the end:
 * FindEndRecord locates the end record, Zip64 records in front of it take precedence over its
 * values, and ReadEntries fills directory_. A single file without an end record is scanned for
 * local headers instead. FindDataStart and RelocateOffsets then deal with bytes that stand before
 * the archive. Writing appends the directory and the end records and refreshes the end record
 * fields that reading fills.
 */
#include "zip/zip_dir_manager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/numbers.h"
#include "core/paths.h"
#include "zip/zip_archiver.h"
#include "zip/zip_errors.h"

namespace qv {

namespace {

// An end record takes 22 bytes and its 16-bit comment length allows 65,535 more, 65,557 together,
// so this much of the tail covers a record with the longest comment.
constexpr std::int64_t kEndSearchSize = 65600;
constexpr std::int64_t kDataStartWindow = 10000;
constexpr std::int64_t kRebuildWindow = 65535;
constexpr std::int64_t kDirectoryWindow = 65536;
// Descriptor signatures a rebuild looks at, in all: data that holds many
// (an archive stored in an archive) cannot make it quadratic.
constexpr std::int64_t kDescriptorCandidateBudget = 1 << 16;

// Finds 4-byte signatures going forward through a stream, one window in
// memory at a time. The last answer is remembered: no signature lies between
// the position it was asked from and the hit, so a later question from inside
// that span has the same answer, and a scan never reads the same bytes twice
// over.
class TSignatureScanner {
 public:
  // The signature is laid out low byte first whatever the host's byte order, so Search can compare
  // it with raw file bytes. The size is taken once: the stream must keep its length while the
  // scanner is in use.
  TSignatureScanner(TZAStream& stream, std::uint32_t signature, std::int64_t windowSize, std::int64_t minFollowing)
      : stream_(stream), size_(stream.Size()), windowSize_(windowSize), minFollowing_(minFollowing) {
    for (int i = 0; i < 4; ++i) sig_[i] = static_cast<char>((signature >> (8 * i)) & 0xFF);
  }

  // The first hit at or after from with minFollowing bytes from it to the
  // end of the stream; -1 when none.
  std::int64_t Find(std::int64_t from) {
    // If a question from 100 was answered with 500, one from 300 gets 500 at once, while one from
    // 501 or from 50 starts a new search. An answer of -1 holds for every later position too.
    if (askedFrom_ >= 0 && from >= askedFrom_ && (answer_ < 0 || from <= answer_)) return answer_;
    askedFrom_ = from;
    answer_ = Search(from);
    return answer_;
  }

 private:
  // Uses the window in memory while it still covers the position, and otherwise loads a new one
  // that starts exactly there. This moves the stream, so callers have to seek before they read
  // anything themselves.
  std::int64_t Search(std::int64_t from) {
    while (from >= 0 && from + 4 <= size_) {
      if (!(windowStart_ >= 0 && from >= windowStart_ &&
            from + 4 <= windowStart_ + static_cast<std::int64_t>(window_.size()))) {
        window_.resize(static_cast<std::size_t>(std::min(windowSize_, size_ - from)));
        stream_.Seek(from);
        const std::int64_t got = stream_.Read(window_.data(), static_cast<std::int64_t>(window_.size()));
        // A short read shrinks the window to the bytes that arrived, which keeps the comparison
        // below off stale ones; fewer than 4 bytes cannot hold a signature and end the search.
        window_.resize(static_cast<std::size_t>(got));
        windowStart_ = from;
        if (got < 4) return -1;
      }
      const std::int64_t end = windowStart_ + static_cast<std::int64_t>(window_.size());
      for (std::int64_t p = from; p + 4 <= end; ++p) {
        if (std::memcmp(window_.data() + (p - windowStart_), sig_, 4) != 0) continue;
        if (size_ - p >= minFollowing_) return p;
      }
      // Windows overlap by 3 bytes so no signature falls between two.
      from = end - 3;
      if (from <= windowStart_) return -1;
    }
    return -1;
  }

  // Borrowed: the stream has to outlive the scanner.
  TZAStream& stream_;
  std::int64_t size_;
  std::int64_t windowSize_;
  std::int64_t minFollowing_;
  char sig_[4];
  std::vector<char> window_;
  std::int64_t windowStart_ = -1;
  std::int64_t askedFrom_ = -1;
  std::int64_t answer_ = -1;
};

// The data descriptor (with its signature) that ends an entry's data begun at
// dataStart: the first one whose compressed size is its distance from there.
// Fills the entry's CRC and sizes and where the descriptor ends. Each
// signature looked at costs one of the budget.
bool FindDescriptor(TZAStream& s, TSignatureScanner& scanner, std::int64_t dataStart, bool zip64First,
                    std::int64_t& budget, TDirItem& item, std::int64_t& end) {
  const std::int64_t size = s.Size();
  // With data begun at 1000, a signature at 1250 counts only if the compressed size after it reads
  // 250; otherwise it is taken as part of the data and the search goes on from 1251. The item
  // stays unchanged until a match is found.
  for (std::int64_t at = scanner.Find(dataStart); at >= 0 && budget > 0; at = scanner.Find(at + 1), --budget) {
    unsigned char d[24] = {};
    // Near the end of the stream fewer than 24 bytes may remain, and then only the 16-byte form is
    // considered.
    const std::int64_t available = std::min<std::int64_t>(24, size - at);
    s.Seek(at);
    if (!s.ReadExact(d, available)) return false;
    const std::uint64_t packed = static_cast<std::uint64_t>(at - dataStart);
    const bool long64 = available >= 24 && GetLE64(d + 8) == packed;
    const bool short32 = available >= 16 && GetLE32(d + 8) == packed;
    if (!long64 && !short32) continue;
    // The long form's low half passes the short test too: the local
    // header's Zip64 field says which one its writer used.
    const bool wide = long64 && (zip64First || !short32);
    // After the signature come the CRC at 4 and the compressed size at 8. The uncompressed size
    // follows at 12 in the short form and at 16 in the long one, which gives the total lengths of
    // 16 and 24.
    item.Header.Crc = GetLE32(d + 4);
    item.SetCompressedSize(packed, wide);
    item.SetUncompressedSize(wide ? GetLE64(d + 16) : GetLE32(d + 12), wide);
    end = at + (wide ? 24 : 16);
    return true;
  }
  return false;
}

}  // namespace

// The stub has to stand in front of all entries, so it is written as soon as a new archive gets
// its manager. The archiver's stream must be open by then, or Stream throws.
TZADirManager::TZADirManager(TZABaseArchiver& archiver, bool newArchive) : archiver_(archiver) {
  if (newArchive) {
    archiver_.currentVolume_.SetFirst();
    if (!archiver_.SFXStub().empty()) WriteSFXStub();
  }
}

// The stream is borrowed and must outlive its use here. With usesArchiveStream_ false, InVolumeSet
// is false as well, so this stream is treated as a single file whatever spanning mode the archiver
// has.
TZADirManager::TZADirManager(TZABaseArchiver& archiver, TZAStream& stream)
    : archiver_(archiver), ownStream_(&stream), usesArchiveStream_(false) {}

// Looked up on each call, because a change of volume can replace the archiver's stream. Code that
// selects a volume should ask again rather than go on with a reference it took before.
TZAStream& TZADirManager::Stream() {
  if (!usesArchiveStream_) return *ownStream_;
  if (archiver_.archiveStream_ == nullptr) throw EZFException(zeArchiveNotOpen, &archiver_);
  return *archiver_.archiveStream_;
}

std::int64_t TZADirManager::ReadData(void* buffer, std::int64_t count) {
  return usesArchiveStream_ ? archiver_.ReadSpanned(buffer, count) : ownStream_->Read(buffer, count);
}

bool TZADirManager::InVolumeSet() const {
  return usesArchiveStream_ && archiver_.SpanningMode() != TZASpanningMode::smNone;
}

// ---- end record ------------------------------------------------------------------------

namespace {

// The comment up to an end record signature it holds: written out, that
// signature would be taken for the end record by readers that search from the end.
std::string CommentBeforeEndSignature(const std::string& comment, std::uint32_t signature) {
  // The signature is searched for in its stored byte order. Without a match, find gives npos and
  // the whole comment is kept; a match at 40 in a 100-byte comment keeps the first 40 bytes, and
  // one at 0 leaves nothing.
  std::string bytes;
  PutLE32(bytes, signature);
  return comment.substr(0, comment.find(bytes));
}

}  // namespace

// Changes the comment in memory only; it reaches the archive with the next WriteDirectory, which
// cuts it to 65,535 bytes.
void TZADirManager::SetArchiveComment(const std::string& comment) {
  archiveComment_ =
      CommentBeforeEndSignature(comment, archiver_.isZip_ ? kZipEndRecordSignature : kZFEndRecordSignature);
}

// On failure the position, endRecord_ and archiveComment_ keep their former values, but the found
// flag and the note are already cleared.
bool TZADirManager::FindEndRecord(std::uint32_t signature, std::int64_t& position) {
  endRecordFound_ = false;
  endRecordNote_.clear();
  TZAStream& s = Stream();
  const std::int64_t size = s.Size();
  const std::int64_t n = std::min(size, kEndSearchSize);
  const std::int64_t start = size - n;
  std::vector<unsigned char> tail(static_cast<std::size_t>(n));
  s.Seek(start);
  if (!s.ReadExact(tail.data(), n)) return false;
  // The record whose comment runs exactly to the end wins; failing that, the
  // last one whose directory is where it says: other readers take such an
  // archive as it is and leave out what follows it.
  std::int64_t loose = -1;
  std::int64_t exact = -1;
  // In a stream shorter than an end record the index starts below zero, so the loop does not run
  // and nothing is found.
  for (std::int64_t i = n - TZipEndRecord::kSize; i >= 0; --i) {
    const unsigned char* p = tail.data() + i;
    if (GetLE32(p) != signature) continue;
    const TZipEndRecord record = TZipEndRecord::Decode(p);
    // In a 1000-byte tail with a 22-byte record at 968, a comment length of 10 reaches the last
    // byte (1000 - 968 - 22 = 10) and ends the search. A length of 4 would leave 6 bytes over and
    // make the record a loose candidate at best.
    if (record.CommentLength == n - i - TZipEndRecord::kSize) {
      exact = i;
      break;
    }
    // The scan runs backwards, so the first loose hit is the last one in the file and is not
    // replaced. The loop still goes on, since an exact record further forward takes precedence.
    if (loose < 0 && DirectoryFitsEndRecord(start + i, record)) loose = i;
  }
  const std::int64_t i = exact >= 0 ? exact : loose;
  if (i < 0) return false;
  const unsigned char* p = tail.data() + i;
  endRecord_ = TZipEndRecord::Decode(p);
  const std::int64_t after = n - i - TZipEndRecord::kSize;
  archiveComment_.assign(reinterpret_cast<const char*>(p) + TZipEndRecord::kSize,
                         static_cast<std::size_t>(std::min<std::int64_t>(endRecord_.CommentLength, after)));
  if (exact < 0) {
    // Negative when the stated comment length reaches past the end of the file. Zero does not
    // occur here, because that would have been an exact match.
    const std::int64_t extra = after - endRecord_.CommentLength;
    endRecordNote_ = extra <= 0   ? std::string("its comment is cut short")
                     : extra == 1 ? std::string("1 byte follows its end record")
                                  : Format("%d bytes follow its end record", extra);
  }
  // A comment read from a file gets the same cut as one given to SetArchiveComment, so that
  // writing it back does not put a second end signature into the archive. The note tells how many
  // bytes were dropped.
  const std::size_t held = archiveComment_.size();
  archiveComment_ = CommentBeforeEndSignature(archiveComment_, signature);
  if (archiveComment_.size() < held) {
    if (!endRecordNote_.empty()) endRecordNote_ += " and ";
    endRecordNote_ += Format("%d bytes of its comment, from an end record signature on",
                             static_cast<std::int64_t>(held - archiveComment_.size()));
  }
  position = start + i;
  endRecordPosition_ = position;
  endRecordFound_ = true;
  return true;
}

// Judges a loose candidate by what it points to. With a Zip64 locator in front, the Zip64 end
// record must stand at the stated offset; otherwise a central header must begin DirSize bytes
// before the record. The stream position is moved.
bool TZADirManager::DirectoryFitsEndRecord(std::int64_t position, const TZipEndRecord& record) {
  // Only a single-file archive: a volume's directory may lie in another file.
  if (record.DiskNumber != 0 || record.DirStartDisk != 0) return false;
  TZAStream& s = Stream();
  unsigned char bytes[4];
  if (position >= TZip64Locator::kSize) {
    unsigned char locator[TZip64Locator::kSize];
    s.Seek(position - TZip64Locator::kSize);
    if (s.ReadExact(locator, TZip64Locator::kSize) && GetLE32(locator) == kZip64LocatorSignature) {
      const std::uint64_t at = TZip64Locator::Decode(locator).EndRecordOffset;
      // Compared while still unsigned: a huge offset would turn negative in the cast below.
      if (at > static_cast<std::uint64_t>(position)) return false;
      s.Seek(static_cast<std::int64_t>(at));
      return s.ReadExact(bytes, 4) && GetLE32(bytes) == kZip64EndRecordSignature;
    }
  }
  if (record.DirSize > static_cast<std::uint64_t>(position)) return false;
  // An empty directory has no header to look at, so it is accepted only when count and size are
  // both zero; a record in which just one of them is zero is refused.
  if (record.TotalEntries == 0 || record.DirSize == 0) return record.TotalEntries == 0 && record.DirSize == 0;
  s.Seek(position - static_cast<std::int64_t>(record.DirSize));
  const std::uint32_t central = archiver_.isZip_ ? kZipCentralHeaderSignature : kZFCentralHeaderSignature;
  return s.ReadExact(bytes, 4) && GetLE32(bytes) == central;
}

// Searches anew each time, and a successful search replaces the stored end record, comment and
// note. An archiver with openDamaged_ set gets true even when no record was found.
bool TZADirManager::HasEndRecord() {
  std::int64_t position = 0;
  const bool found =
      FindEndRecord(archiver_.isZip_ ? kZipEndRecordSignature : kZFEndRecordSignature, position);
  return found || archiver_.openDamaged_;
}

// ---- reading -----------------------------------------------------------------------------

void TZADirManager::ReadDirectory() {
  directory_.SetCount(0);
  dataStart_ = 0;
  dirPosition_ = -1;
  hasZip64_ = false;
  damage_.clear();
  std::int64_t endPosition = 0;
  if (!FindEndRecord(archiver_.isZip_ ? kZipEndRecordSignature : kZFEndRecordSignature, endPosition)) {
    // A rebuild walks one stream from start to end and cannot follow entries across volumes, so a
    // set without an end record is refused.
    if (InVolumeSet()) throw EZFException(zeNoEndRecordInSet, &archiver_);
    RebuildFromLocalHeaders();
    return;
  }
  TZAStream& s = Stream();
  if (endPosition >= TZip64Locator::kSize) {
    unsigned char bytes[TZip64EndRecord::kSize];
    s.Seek(endPosition - TZip64Locator::kSize);
    if (s.ReadExact(bytes, TZip64Locator::kSize) && GetLE32(bytes) == kZip64LocatorSignature) {
      hasZip64_ = true;
      zip64Locator_ = TZip64Locator::Decode(bytes);
      const std::uint64_t at = zip64Locator_.EndRecordOffset;
      // The subtraction wraps round when the stream is shorter than the record; the size test
      // beside it turns that case into not found.
      bool found = at <= static_cast<std::uint64_t>(s.Size()) - TZip64EndRecord::kSize &&
                   s.Size() >= TZip64EndRecord::kSize;
      if (found) {
        s.Seek(static_cast<std::int64_t>(at));
        found = s.ReadExact(bytes, TZip64EndRecord::kSize) && GetLE32(bytes) == kZip64EndRecordSignature;
      }
      if (!found) throw EZFException(zeNoZip64EndRecord, &archiver_);
      zip64EndRecord_ = TZip64EndRecord::Decode(bytes);
    }
  }

  // Volumes: which one holds the directory, which one is the last.
  std::int64_t firstVolume, lastVolume;
  if (hasZip64_) {
    firstVolume = zip64EndRecord_.DirStartDisk;
    lastVolume = static_cast<std::int64_t>(zip64Locator_.TotalDisks) - 1;
  } else {
    // Without Zip64 records there is no wider field for a sentinel to refer to, so it is read as
    // volume 0.
    firstVolume = endRecord_.DirStartDisk == kZip64Sentinel16 ? 0 : endRecord_.DirStartDisk;
    lastVolume = endRecord_.DiskNumber == kZip64Sentinel16 ? 0 : endRecord_.DiskNumber;
  }
  // A locator with TotalDisks 0 gives a last volume of -1 and is refused here. The upper bound
  // lets the value fit an int below, and firstVolume needs no bound of its own because it may not
  // exceed lastVolume.
  if (lastVolume < 0 || lastVolume > 0xFFFFFF || firstVolume > lastVolume) {
    throw EZFException(zeInvalidArchive, &archiver_);
  }
  lastVolume_ = static_cast<int>(lastVolume);
  if (usesArchiveStream_) {
    TZAVolumeNumberInfo& current = archiver_.currentVolume_;
    current.SetLastVolumeNumber(lastVolume_);
    if (current.VolumeKind() == TZAVolumeKind::vkLast) current.SetLast();
  }

  const std::uint64_t dirSize = hasZip64_ ? zip64EndRecord_.DirSize : endRecord_.DirSize;
  const std::uint64_t count = hasZip64_ ? zip64EndRecord_.TotalEntries : endRecord_.TotalEntries;
  std::int64_t dirPosition;
  if (InVolumeSet()) {
    TZAVolumeNumberInfo volume;
    volume.SetLastVolumeNumber(lastVolume_);
    if (firstVolume == lastVolume) {
      volume.SetLast();
    } else {
      volume.SetNumber(static_cast<int>(firstVolume));
    }
    archiver_.SelectVolume(volume);
    // In a set the stated offset is taken as counting from the start of the volume just selected,
    // unlike the single-file case below.
    const std::uint64_t offset = hasZip64_ ? zip64EndRecord_.DirOffset : endRecord_.DirOffset;
    if (offset > static_cast<std::uint64_t>(Stream().Size())) throw EZFException(zeInvalidArchive, &archiver_);
    dirPosition = static_cast<std::int64_t>(offset);
  } else {
    // The directory ends where the record after it begins; this tolerates
    // bytes in front of the archive.
    const std::int64_t follows =
        hasZip64_ ? static_cast<std::int64_t>(zip64Locator_.EndRecordOffset) : endPosition;
    // An end record at 5000 with a directory size of 300 puts the directory at 4700, even when the
    // stored offset says 4600 because 100 bytes were put in front. This check keeps the difference
    // from going negative.
    if (dirSize > static_cast<std::uint64_t>(follows)) throw EZFException(zeInvalidArchive, &archiver_);
    dirPosition = follows - static_cast<std::int64_t>(dirSize);
    // Every record takes 46 bytes at least: a count the archive cannot hold is refused.
    if (count > static_cast<std::uint64_t>(s.Size() - dirPosition) / TZipCentralHeader::kSize) {
      throw EZFException(zeInvalidArchive, &archiver_);
    }
  }
  // The stream is asked for again, since SelectVolume may have replaced the one s refers to.
  Stream().Seek(dirPosition);
  if (InVolumeSet()) {
    ReadEntries(count);
  } else {
    // The records fill the directory's size: the count is only checked
    // against them, so no entry is lost to a damaged count.
    ReadEntries(0, dirPosition + static_cast<std::int64_t>(dirSize));
    const std::uint64_t found = static_cast<std::uint64_t>(directory_.Count());
    // A 16-bit count past 65,534 entries holds hex FFFF or wraps.
    const bool wide = !hasZip64_ && found > 65534 && (count == kZip64Sentinel16 || count == (found & 0xFFFF));
    if (found != count && !wide) {
      damage_ = Format("its end record counts %d entries, its directory holds %d", count, found);
    }
    dirPosition_ = dirPosition;
  }

  // Only an archive in one volume is corrected. Its first entry with data decides: with a stated
  // offset of 0 and the local header found at 100, 0 is below 100 and the offsets are moved;
  // offsets that already count the leading bytes are left as they are.
  if (lastVolume_ == 0) {
    FindDataStart();
    for (int i = 0; i < directory_.Count(); ++i) {
      const TDirItem& item = directory_.Items(i);
      if (item.CompressedSize() == 0) continue;
      if (item.LocalHeaderOffset() < static_cast<std::uint64_t>(dataStart_)) RelocateOffsets();
      break;
    }
  }
}

// With a negative end, count records are read straight from the stream, across volumes if need be.
// With an end given, count is ignored and records are read until the position reaches it. A record
// that does not fit or lacks the signature throws.
void TZADirManager::ReadEntries(std::uint64_t count, std::int64_t end) {
  const bool oem = archiver_.Options().OEMFileNames;
  const std::uint32_t signature = archiver_.isZip_ ? kZipCentralHeaderSignature : kZFCentralHeaderSignature;
  // Over a known size the directory is read a window at a time, not a read
  // per field; no record reaches past its end.
  std::int64_t position = Stream().Position();
  std::vector<char> window;
  std::size_t used = 0;
  // Refills the window whenever it is used up, so a field may straddle two: with 10 bytes left, a
  // 46-byte header takes 10 from the old window and 36 from the new. The stream runs ahead by up
  // to a window, so position, not the stream, tells how far parsing has come.
  auto take = [&](void* out, std::int64_t n) {
    if (end < 0) return ReadDataExact(out, n);
    if (n > end - position) return false;
    char* to = static_cast<char*>(out);
    while (n > 0) {
      if (used == window.size()) {
        window.resize(static_cast<std::size_t>(std::min(kDirectoryWindow, end - position)));
        used = 0;
        if (!ReadDataExact(window.data(), static_cast<std::int64_t>(window.size()))) return false;
      }
      const std::size_t piece = std::min(static_cast<std::size_t>(n), window.size() - used);
      std::memcpy(to, window.data() + used, piece);
      used += piece;
      to += piece;
      n -= static_cast<std::int64_t>(piece);
      position += static_cast<std::int64_t>(piece);
    }
    return true;
  };
  std::string name, extra, comment;
  auto readText = [&](std::string& text, std::uint16_t length) {
    text.resize(length);
    if (length > 0 && !take(text.data(), length)) throw EZFException(zeInvalidArchive, &archiver_);
  };
  for (std::uint64_t k = 0; end >= 0 ? position < end : k < count; ++k) {
    if (InVolumeSet()) {
      TZAStream& s = Stream();
      // A central header is not split between volumes, so when fewer bytes remain than one header
      // takes, the next record begins at the start of the following volume.
      if (s.Size() - s.Position() < TZipCentralHeader::kSize && !archiver_.currentVolume_.IsLast()) {
        TZAVolumeNumberInfo next;
        next.SetLastVolumeNumber(lastVolume_);
        next.SetNumber(archiver_.currentVolume_.VolumeNumber() + 1);
        archiver_.SelectVolume(next);
        Stream().Seek(0);
      }
    }
    unsigned char bytes[TZipCentralHeader::kSize];
    if (!take(bytes, TZipCentralHeader::kSize) || GetLE32(bytes) != signature) {
      throw EZFException(zeInvalidArchive, &archiver_);
    }
    TDirItem item;
    item.Header = TZipCentralHeader::Decode(bytes);
    readText(name, item.Header.NameLength);
    readText(extra, item.Header.ExtraLength);
    readText(comment, item.Header.CommentLength);
    item.FileName = DecodeEntryName(name, item.Header.Flags, oem);
    item.StoredName = name;
    item.StoredNameUtf8 = (item.Header.Flags & kZipFlagUtf8) != 0;
    item.DecodeCentralExtra(extra);
    item.Comment = comment;
    directory_.Add(item);
  }
}

// Searches forward from the first entry's stated offset, since leading bytes can only push its
// local header further on. The signature alone could be chance bytes or another entry, so the
// header fields have to agree with the central ones. If none do, dataStart_ keeps the 0 that
// ReadDirectory set.
void TZADirManager::FindDataStart() {
  if (directory_.Count() == 0) {
    // Without entries, all that stands before the end record counts as leading bytes.
    dataStart_ = std::max<std::int64_t>(0, endRecordPosition_);
    return;
  }
  TZAStream& s = Stream();
  const std::int64_t size = s.Size();
  const TDirItem& first = directory_.Items(0);
  const std::uint64_t from = first.LocalHeaderOffset();
  if (from >= static_cast<std::uint64_t>(size)) return;
  const std::uint32_t signature = archiver_.isZip_ ? kZipLocalHeaderSignature : kZFLocalHeaderSignature;
  TSignatureScanner scanner(s, signature, kDataStartWindow, TZipLocalHeader::kSize);
  for (std::int64_t hit = scanner.Find(static_cast<std::int64_t>(from)); hit >= 0; hit = scanner.Find(hit + 1)) {
    unsigned char bytes[TZipLocalHeader::kSize];
    s.Seek(hit);
    if (!s.ReadExact(bytes, TZipLocalHeader::kSize)) break;
    const TZipLocalHeader local = TZipLocalHeader::Decode(bytes);
    const TZipCentralHeader& c = first.Header;
    if (local.VersionNeeded == c.VersionNeeded && local.Method == c.Method && local.Time == c.Time &&
        local.Date == c.Date && local.Crc == c.Crc && local.CompressedSize == c.CompressedSize &&
        local.UncompressedSize == c.UncompressedSize &&
        hit + TZipLocalHeader::kSize + local.NameLength <= size) {
      dataStart_ = hit;
      return;
    }
  }
}

void TZADirManager::RelocateOffsets() {
  for (int i = 0; i < directory_.Count(); ++i) {
    TDirItem& item = directory_.Items(i);
    if (item.IsFolder()) continue;
    // An offset held in the Zip64 extra field shows as the sentinel in the header; the moved
    // offset is put back in the same form.
    const bool zip64 = item.Header.LocalHeaderOffset == kZip64Sentinel32;
    item.SetLocalHeaderOffset(item.LocalHeaderOffset() + static_cast<std::uint64_t>(dataStart_), zip64);
  }
}

// Walks the local headers in file order and builds a central entry from each. Both scanners and
// the descriptor budget serve the whole walk, not one entry; once the budget is spent, later
// entries that need a descriptor are marked as damaged. A failed read ends the walk and keeps the
// entries found so far.
void TZADirManager::RebuildFromLocalHeaders() {
  TZAStream& s = Stream();
  const std::int64_t size = s.Size();
  const bool oem = archiver_.Options().OEMFileNames;
  const std::uint32_t signature = archiver_.isZip_ ? kZipLocalHeaderSignature : kZFLocalHeaderSignature;
  TSignatureScanner headers(s, signature, kRebuildWindow, TZipLocalHeader::kSize);
  TSignatureScanner descriptors(s, kZipDataDescriptorSignature, kRebuildWindow, 16);
  std::int64_t descriptorBudget = kDescriptorCandidateBudget;
  std::int64_t hit = headers.Find(0);
  if (hit < 0) throw EZFException(zeInvalidArchive, &archiver_);
  damage_ = "it has no end record; its entries were found from their local headers";
  std::string name, extra;
  while (hit >= 0) {
    unsigned char bytes[TZipLocalHeader::kSize];
    s.Seek(hit);
    if (!s.ReadExact(bytes, TZipLocalHeader::kSize)) break;
    const TZipLocalHeader local = TZipLocalHeader::Decode(bytes);
    TDirItem item;
    TZipCentralHeader& c = item.Header;
    c.Signature = archiver_.isZip_ ? kZipCentralHeaderSignature : kZFCentralHeaderSignature;
    c.VersionMadeBy = local.VersionNeeded;
    c.VersionNeeded = local.VersionNeeded;
    c.Flags = local.Flags;
    c.Method = local.Method;
    c.Time = local.Time;
    c.Date = local.Date;
    c.Crc = local.Crc;
    c.CompressedSize = local.CompressedSize;
    c.UncompressedSize = local.UncompressedSize;
    // The name and extra field as far as the archive holds them.
    const std::int64_t nameAt = hit + TZipLocalHeader::kSize;
    const std::int64_t nameLength = std::min<std::int64_t>(local.NameLength, size - nameAt);
    const std::int64_t extraLength = std::min<std::int64_t>(local.ExtraLength, size - nameAt - nameLength);
    name.resize(static_cast<std::size_t>(nameLength));
    extra.resize(static_cast<std::size_t>(extraLength));
    if (nameLength > 0 && !s.ReadExact(name.data(), nameLength)) break;
    if (extraLength > 0 && !s.ReadExact(extra.data(), extraLength)) break;
    c.NameLength = static_cast<std::uint16_t>(nameLength);
    item.FileName = DecodeEntryName(name, local.Flags, oem);
    item.StoredName = name;
    item.StoredNameUtf8 = (local.Flags & kZipFlagUtf8) != 0;
    // Only the name tells a folder: an empty file is a file.
    const bool folder = !item.FileName.empty() && item.FileName.back() == '/';
    c.ExternalAttributes = folder ? faDirectory : faArchive;
    // Zip64 sizes stand in the local extra field; the others stay local.
    item.DecodeCentralExtra(extra);
    // The local extra fields are dropped once the sizes are taken from them. The offset is set
    // after the decoding, so the position actually found is the one that stays.
    item.ExtraFields.clear();
    item.SetLocalHeaderOffset(static_cast<std::uint64_t>(hit));
    const std::int64_t dataStart = nameAt + nameLength + extraLength;
    bool whole = nameLength == local.NameLength && extraLength == local.ExtraLength;
    std::int64_t dataEnd = dataStart;
    if ((local.Flags & kZipFlagDataDescriptor) == 0) {
      const std::uint64_t packed = item.CompressedSize();
      // An entry that states 500 bytes where 300 remain is not whole; its data end then stays at
      // the data start.
      whole = whole && packed <= static_cast<std::uint64_t>(size - dataStart);
      if (whole) dataEnd = dataStart + static_cast<std::int64_t>(packed);
    } else {
      // The sizes and CRC follow the data: without the descriptor that ends
      // it the data cannot be delimited.
      whole = whole && FindDescriptor(s, descriptors, dataStart, item.HasZip64, descriptorBudget, item, dataEnd);
    }
    item.Damaged = !whole;
    directory_.Add(item);
    // A header inside this one's name or data is no entry of the archive.
    const std::int64_t next = whole ? std::max(dataEnd, hit + 4) : std::max(hit + 4, nameAt + nameLength);
    hit = headers.Find(next);
  }
}

// ---- writing -------------------------------------------------------------------------------

void TZADirManager::WriteDirectory() {
  TZAStream& s = Stream();
  const std::int64_t end = s.Size();
  s.Seek(end);
  s.SetSize(end);
  const bool oem = archiver_.Options().OEMFileNames;
  const bool inSet = InVolumeSet();
  auto write = [&](const std::string& bytes, std::int64_t keepTogether) {
    if (bytes.empty()) return;
    if (usesArchiveStream_) {
      archiver_.WriteSpannedChecked(bytes.data(), static_cast<std::int64_t>(bytes.size()), nullptr, keepTogether);
    } else if (!Stream().WriteText(bytes)) {
      throw EZFException(zeWriteError, &archiver_);
    }
  };
  auto volumeNumber = [&]() -> std::int64_t {
    return usesArchiveStream_ ? std::max(0, archiver_.currentVolume_.VolumeNumber()) : 0;
  };

  std::int64_t dirStartDisk = volumeNumber();
  // Start values that hold for a single file or an empty directory. In a set the first record may
  // open a new volume, so both are taken again once it is written.
  std::int64_t dirOffset = Stream().Position();
  dirPosition_ = inSet ? -1 : dirOffset;
  std::uint64_t dirSize = 0;
  std::string collected;
  for (int i = 0; i < directory_.Count(); ++i) {
    TDirItem& item = directory_.Items(i);
    // The same bytes and flag as the entry's local header carries.
    bool utf8 = false;
    const std::string name = StoredEntryName(item, oem, &utf8);
    item.Header.Flags = WithUtf8Flag(item.Header.Flags, utf8);
    const std::string extra = item.EncodeCentralExtra();
    // The header holds 16-bit lengths, so longer texts are cut. The tail below is cut by these
    // same lengths; if the two differed, a reader would look for the next record in the wrong
    // place.
    item.Header.NameLength = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF));
    item.Header.ExtraLength = static_cast<std::uint16_t>(std::min<std::size_t>(extra.size(), 0xFFFF));
    item.Header.CommentLength = static_cast<std::uint16_t>(std::min<std::size_t>(item.Comment.size(), 0xFFFF));
    const std::string record = item.Header.Encode();
    const std::string tail = name.substr(0, item.Header.NameLength) + extra.substr(0, item.Header.ExtraLength) +
                             item.Comment.substr(0, item.Header.CommentLength);
    dirSize += record.size() + tail.size();
    if (inSet) {
      // Record, name and extra field share a volume.
      write(record, item.Header.NameLength + item.Header.ExtraLength);
      if (i == 0) {
        // Read only after the write, which may have moved on to another volume. The directory
        // starts one header's length before the position reached.
        dirStartDisk = volumeNumber();
        dirOffset = Stream().Position() - TZipCentralHeader::kSize;
      }
      write(tail, -1);
    } else {
      collected += record;
      collected += tail;
    }
  }
  write(collected, -1);

  // The directory ends here, so in a single file this is where the Zip64 end record will begin;
  // the locator passes it on to readers.
  const std::int64_t position = Stream().Position();
  const std::uint64_t count = static_cast<std::uint64_t>(directory_.Count());
  const std::int64_t disk = volumeNumber();
  // Past 65,534 entries or 4 GiB the end record cannot hold the values.
  const bool zip64 = position >= 0xFFFFFFFFLL || count > 65534 || dirSize >= 0xFFFFFFFFULL ||
                     dirOffset >= 0xFFFFFFFFLL || disk > 65534 || dirStartDisk > 65534;
  std::string endBytes;
  if (zip64) {
    TZip64EndRecord record;
    record.DiskNumber = static_cast<std::uint32_t>(disk);
    record.DirStartDisk = static_cast<std::uint32_t>(dirStartDisk);
    record.EntriesOnDisk = count;
    record.TotalEntries = count;
    record.DirSize = dirSize;
    record.DirOffset = static_cast<std::uint64_t>(dirOffset);
    TZip64Locator locator;
    locator.EndRecordDisk = static_cast<std::uint32_t>(disk);
    locator.EndRecordOffset = static_cast<std::uint64_t>(position);
    locator.TotalDisks = static_cast<std::uint32_t>(disk + 1);
    endBytes = record.Encode() + locator.Encode();
    zip64EndRecord_ = record;
    zip64Locator_ = locator;
  }
  hasZip64_ = zip64;
  // The highest value of a field means that the Zip64 record holds the real one. 65,534 entries
  // are therefore written as they are, while 65,535 would already read as the sentinel and has to
  // go with a Zip64 record, as the test above ensures.
  auto clip16 = [](std::uint64_t v) -> std::uint16_t {
    return v > 65534 ? kZip64Sentinel16 : static_cast<std::uint16_t>(v);
  };
  auto clip32 = [](std::uint64_t v) -> std::uint32_t {
    return v >= kZip64Sentinel32 ? kZip64Sentinel32 : static_cast<std::uint32_t>(v);
  };
  TZipEndRecord record;
  record.Signature = archiver_.isZip_ ? kZipEndRecordSignature : kZFEndRecordSignature;
  record.DiskNumber = clip16(static_cast<std::uint64_t>(disk));
  record.DirStartDisk = clip16(static_cast<std::uint64_t>(dirStartDisk));
  record.EntriesOnDisk = clip16(count);
  record.TotalEntries = clip16(count);
  record.DirSize = clip32(dirSize);
  record.DirOffset = clip32(static_cast<std::uint64_t>(dirOffset));
  record.CommentLength = static_cast<std::uint16_t>(std::min<std::size_t>(archiveComment_.size(), 0xFFFF));
  endRecord_ = record;
  // The order is fixed: ReadDirectory expects the locator directly in front of the end record, and
  // FindEndRecord prefers a record whose comment runs to the very end.
  endBytes += record.Encode() + archiveComment_.substr(0, record.CommentLength);
  // The end records stay together on the last volume, where readers look.
  write(endBytes, inSet ? 0 : -1);
  endRecordFound_ = true;
  // Worked back from the position after the write, because in a set that write may have gone to a
  // new volume.
  endRecordPosition_ = Stream().Position() - TZipEndRecord::kSize - record.CommentLength;

  if (inSet && usesArchiveStream_) {
    // Which volume is the last is known only now, so the one just finished is given the last
    // volume's name, replacing a file already there. The stream is released first so that the file
    // is not renamed while open.
    const std::string lastName = archiver_.VolumeFileName(archiver_.FileName(), -1, false);
    if (archiver_.currentVolumeFileName_ != lastName) {
      const std::string current = archiver_.currentVolumeFileName_;
      archiver_.ReleaseArchiveStream();
      if (FileExists(lastName)) DeleteFile(lastName);
      if (!RenameFile(current, lastName)) throw EZFException(zeWriteError, &archiver_);
      const int mode = archiver_.openMode_;
      // The renamed volume must be opened for both reading and writing, whatever mode the archive
      // was opened with; the former mode is put back afterwards.
      archiver_.openMode_ = fmOpenReadWrite | fmShareDenyNone;
      archiver_.OpenVolumeFile(lastName);
      archiver_.openMode_ = mode;
    }
  }
}

// Makes the stub the whole content of the stream, so it has to run before any entry is written.
// The stub is opened and checked against the first volume's limit before the stream is emptied, so
// a missing or oversized stub leaves the stream as it was.
void TZADirManager::WriteSFXStub() {
  TZAFileStream stub(archiver_.SFXStub(), fmOpenRead | fmShareDenyNone);
  const std::int64_t stubSize = stub.Size();
  if (InVolumeSet()) {
    TZAVolumeNumberInfo first;
    first.SetFirst();
    const std::int64_t limit = archiver_.SpanningOptions().VolumeSizeFor(first);
    // A limit of zero or less sets no bound here.
    if (limit > 0 && stubSize > limit) throw EZFException(zeStubTooLarge, &archiver_);
  }
  TZAStream& s = Stream();
  s.SetSize(0);
  s.Seek(0);
  // The copy buffer is at most 1 MiB and at least 1 byte, so an empty stub still gives a valid
  // buffer and the loop ends at its first read.
  std::vector<char> piece(static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(stubSize, 1), 1 << 20)));
  for (std::int64_t got; (got = stub.Read(piece.data(), static_cast<std::int64_t>(piece.size()))) > 0;) {
    if (!s.WriteAll(piece.data(), got)) throw EZFException(zeWriteError, &archiver_);
  }
  // The entries begin right behind the stub.
  dataStart_ = stubSize;
}

}  // namespace qv
