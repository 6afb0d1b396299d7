// The entry engines: one entry's data into the archive (stored or deflated,
// optionally encrypted) and back out, with CRC and size checks.
#include <algorithm>
#include <limits>
#include <vector>

#include "core/random.h"
#include "zip/archiver_disk.h"
#include "zip/zip_archiver.h"
#include "zip/zip_errors.h"
#include "zip/zip_zlib.h"

namespace qv {

namespace {

// The most packed data taken from the archive in one read; it bounds the input buffer here and the
// step by which a block's buffer grows.
constexpr std::int64_t kExtractChunk = 1048576;
// Inflated data leaves through a buffer of this size, however far a chunk expands.
constexpr std::size_t kInflateOutput = 1048576;
// These bytes stand before the entry's data and count as part of its compressed size: storing adds
// them, extracting takes them off again.
constexpr int kEncryptionHeaderSize = 12;
constexpr int kBlockHeaderSize = 50;

// Besides memory use, the chunk sets how often progress is reported and how often deflate is
// flushed. Level 0 and levels 4 to 6 share the middle size.
std::int64_t ChunkSizeForLevel(int level) {
  if (level >= 1 && level <= 3) return 524288;
  if (level >= 7 && level <= 9) return 1572864;
  return 1048576;
}

}  // namespace

// Returns false as soon as a handler cancels; if the file event does so, the overall event is not
// raised. The caller sets cancel_. A total of 0 counts as complete, which also avoids dividing by
// zero.
bool TZABaseArchiver::ChunkProgress(const TDirItem& entry, std::uint64_t done, std::uint64_t total) {
  bool cancel = false;
  const double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  DoFileProgress(BackslashName(entry.FileName), entry.Operation, TZAProgressPhase::ppProcess, part * 100, cancel);
  if (cancel) return false;
  // The current entry adds its own fraction to the entries already done: half of the fourth of
  // four entries gives (0.5 + 3) / 4 * 100 = 87.5.
  const double overall =
      entriesToDo_ > 0 ? (part + static_cast<double>(entriesDone_)) / static_cast<double>(entriesToDo_) * 100 : 0;
  DoOverallProgress(entry.Operation, TZAProgressPhase::ppProcess, overall, cancel);
  return !cancel;
}

// ---- storing -------------------------------------------------------------------------

bool TZABaseArchiver::CompressEntry(TZAStream& source, TZAStream& archive, TDirItem& entry) {
  source.Seek(0);
  const std::int64_t sourceSize = source.Size();
  std::int64_t bytesRead = 0;
  std::uint64_t bytesWritten = 0;
  std::uint32_t crc = kCrcStart;
  const int level = std::clamp(entry.CompressionMode, 0, 9);
  const std::int64_t chunk = ChunkSizeForLevel(level);
  const bool encrypted = !entry.Password.empty();
  bool stopped = false;

  // The private format has no compressor: nothing is written and the size check fails.
  if (isZip_) {
    // Stored data and empty sources never reach deflate.
    const bool deflating = level > 0 && sourceSize > 0;
    TZlibEngines& engines = Engines();
    z_stream* z = deflating ? &engines.Deflater(level) : nullptr;
    // Stored data has no stream end to wait for, so it counts as finished from the start and the
    // test after the loop concerns deflate alone.
    bool finished = !deflating;
    // A small source gets a buffer of its own size, and an empty one still gets one byte.
    const std::int64_t inputSize = std::min(chunk, std::max<std::int64_t>(sourceSize, 1));
    std::vector<unsigned char>& input = engines.Input(static_cast<std::size_t>(inputSize));
    TraditionalKeys keys;

    if (encrypted) {
      // The header's check bytes come from the CRC, so the source is read twice.
      Randomize();
      // This pass leaves crc complete, which is why the main loop updates it only for unencrypted
      // entries; doing both would count the data twice.
      for (std::int64_t got; (got = source.Read(input.data(), inputSize)) > 0;) {
        crc = UpdateCrc32(crc, input.data(), static_cast<std::size_t>(got));
      }
      source.Seek(0);
      const std::uint32_t finalCrc = ~crc;
      InitKeys(keys, entry.Password);
      unsigned char header[kEncryptionHeaderSize];
      // Ten random bytes, then the two high bytes of the CRC: for CRC hex 12345678 the header ends
      // in 34, 12. CheckPasswordHeader compares the last one.
      for (int i = 0; i < 10; ++i) header[i] = static_cast<unsigned char>(RandomInt(0x7FFFFFFF) & 0xFF);
      header[10] = static_cast<unsigned char>((finalCrc >> 16) & 0xFF);
      header[11] = static_cast<unsigned char>((finalCrc >> 24) & 0xFF);
      // Encrypting the header also advances the keys, and the data goes on from that state. Header
      // first, data after, with the same keys object, is the order decryption repeats.
      EncryptBuffer(keys, header, kEncryptionHeaderSize);
      if (archive.WriteAll(header, kEncryptionHeaderSize)) {
        bytesWritten += kEncryptionHeaderSize;
      } else {
        stopped = true;
      }
    }

    bool first = true;
    while (!stopped && bytesRead < sourceSize) {
      if (progressEnabled_ && !ChunkProgress(entry, static_cast<std::uint64_t>(bytesRead),
                                             static_cast<std::uint64_t>(sourceSize))) {
        // bytesRead is still short of sourceSize here, so the end of the method returns false for
        // the cancel instead of throwing.
        cancel_ = true;
        break;
      }
      const std::int64_t n = std::min(chunk, sourceSize - bytesRead);
      if (source.Read(input.data(), n) != n) {
        stopped = true;
        break;
      }
      if (!encrypted) crc = UpdateCrc32(crc, input.data(), static_cast<std::size_t>(n));
      const bool last = bytesRead + n == sourceSize;
      unsigned char* out = input.data();
      std::size_t outLength = static_cast<std::size_t>(n);
      if (level > 0) {
        // Room for deflate's worst case, so one call takes the whole chunk.
        const std::size_t room = std::max<std::size_t>((static_cast<std::size_t>(n) + n / 10 + 12 + 255) & ~std::size_t{255},
                                                       deflateBound(z, static_cast<uLong>(n)) + 16);
        // limit is the whole size of the output buffer and produced the part already filled. If
        // one pass is not enough, limit grows by another room and deflate continues behind the
        // bytes it has given.
        std::size_t limit = room;
        std::vector<unsigned char>* output = &engines.Output(limit);
        z->next_in = input.data();
        z->avail_in = static_cast<uInt>(n);
        std::size_t produced = 0;
        for (;;) {
          z->next_out = output->data() + produced;
          z->avail_out = static_cast<uInt>(limit - produced);
          // A sync flush brings out what deflate holds for this chunk, ending on a byte boundary,
          // so the chunk can be written at once. Z_FINISH on the last chunk closes the stream.
          const int result = deflate(z, last ? Z_FINISH : Z_SYNC_FLUSH);
          produced = limit - z->avail_out;
          // Nothing more to give is no failure.
          if (result == Z_BUF_ERROR) break;
          CheckDeflate(result);
          finished = result == Z_STREAM_END;
          // A middle chunk is done when its input is used up and output space is left over. A
          // completely full buffer may mean that flushed bytes are still waiting, so the loop goes
          // round again.
          const bool done = last ? finished : (z->avail_in == 0 && z->avail_out != 0);
          if (done) break;
          limit += room;
          output = &engines.Output(limit);
        }
        out = output->data();
        outLength = produced;
        // The entry's data is raw deflate: no zlib header, no checksum trailer.
        if (first) {
          // The two header bytes appear once, at the front of the first chunk's output. A source
          // that fits in one chunk loses both ends: 100 bytes from deflate become 94 in the
          // archive.
          const std::size_t cut = std::min<std::size_t>(2, outLength);
          out += cut;
          outLength -= cut;
        }
        if (last) outLength -= std::min<std::size_t>(4, outLength);
      }
      first = false;
      // Encryption comes after the trimming, because the keys advance with every byte they
      // process. Bytes encrypted and then dropped would put the reader's keys out of step.
      if (encrypted) EncryptBuffer(keys, out, outLength);
      bytesRead += n;
      if (!archive.WriteAll(out, static_cast<std::int64_t>(outLength))) {
        // Taking the chunk back keeps bytesRead below sourceSize, so a failed write of the last
        // chunk cannot pass for a complete entry.
        bytesRead -= n;
        stopped = true;
        break;
      }
      bytesWritten += outLength;
    }
    // A stream that never reached its end is a failed one.
    if (!cancel_ && !stopped && !finished) CheckDeflate(Z_DATA_ERROR);
  }

  if (bytesRead == sourceSize) {
    const bool force = zip64Mode_ == TZip64Mode::zmAlways;
    // A size equal to the sentinel needs Zip64 too, since in a 32-bit field that value says that
    // the real size is in the Zip64 extra field.
    const bool needs64 = force || bytesWritten >= kZip64Sentinel32 ||
                         static_cast<std::uint64_t>(sourceSize) >= kZip64Sentinel32;
    entry.SetCompressedSize(bytesWritten, force);
    entry.SetUncompressedSize(static_cast<std::uint64_t>(sourceSize), force);
    entry.Header.Crc = ~crc;
    // The packed size is known only once the data is written, so this refusal can come only after
    // compression.
    if (needs64 && zip64Mode_ == TZip64Mode::zmDisabled) {
      throw EZFException(zeZip64AfterCompress, this, {entry.SrcFileName});
    }
    // An empty source never went through deflate, so the record must not promise a deflate stream,
    // whatever level was asked for.
    if (sourceSize == 0) entry.Header.Method = kZipMethodStored;
    return true;
  }
  if (cancel_) return false;
  throw EZFException(zeInvalidCompressedSize, this, {sourceSize, bytesRead});
}

// ---- reading ---------------------------------------------------------------------------------

std::int64_t TZABaseArchiver::ReadEntryData(TZAStream& archive, bool spanned, void* buffer, std::int64_t count) {
  // Across a volume end the archive stream is another object: never the one passed in.
  return spanned ? ReadSpanned(buffer, count) : archive.Read(buffer, count);
}

// On success the stream stands at the first data byte and keys are in the state that byte needs,
// so the caller decrypts on with them. One byte is compared, so about one wrong password in 256
// gets through; the size and CRC tests in DecompressEntry follow.
bool TZABaseArchiver::CheckPasswordHeader(TZAStream& archive, const std::string& password, TraditionalKeys& keys,
                                          std::uint32_t localCrc, std::uint16_t localTime,
                                          std::uint16_t localFlags) {
  unsigned char header[kEncryptionHeaderSize];
  if (ReadEntryData(archive, &archive == archiveStream_, header, kEncryptionHeaderSize) != kEncryptionHeaderSize) {
    return false;
  }
  // Every attempt starts from fresh keys; those left by a failed attempt have already moved on.
  InitKeys(keys, password);
  DecryptBuffer(keys, header, kEncryptionHeaderSize);
  // Writers that put the CRC after the data check against the time instead.
  const unsigned char check = (localFlags & kZipFlagDataDescriptor) != 0 ? static_cast<unsigned char>(localTime >> 8)
                                                                         : static_cast<unsigned char>(localCrc >> 24);
  return header[kEncryptionHeaderSize - 1] == check;
}

// Loops until a password fits or the handler skips the entry. A false result with skipFile_ set
// means skipped; without it, the header could not be read.
bool TZABaseArchiver::PasswordAccepted(TZAStream& archive, bool spanned, const TDirItem& entry,
                                       const TZipLocalHeader& local, TraditionalKeys& keys) {
  // The header is read once and tried with each password the event gives.
  unsigned char header[kEncryptionHeaderSize];
  if (ReadEntryData(archive, spanned, header, kEncryptionHeaderSize) != kEncryptionHeaderSize) return false;
  const std::string headerBytes(reinterpret_cast<const char*>(header), kEncryptionHeaderSize);
  for (;;) {
    TZAMemoryStream bytes(headerBytes);
    // The password in hand is tried before asking, so one password given for an entry serves later
    // entries without another event.
    if (CheckPasswordHeader(bytes, password_, keys, local.Crc, local.Time, local.Flags)) return true;
    bool skip = false;
    std::string password = password_;
    DoPassword(BackslashName(entry.FileName), password, skip);
    password_ = password;
    if (skip) {
      skipFile_ = true;
      return false;
    }
  }
}

// Both limits must be passed before an entry is refused. With a ratio of 100 and a size limit of
// 1000000, 5000 packed bytes declaring 900000 are accepted despite the ratio, while 2000000 are
// refused.
void TZABaseArchiver::RefuseBomb(const TDirItem& entry) const {
  const std::uint64_t compressed = entry.CompressedSize();
  const std::uint64_t uncompressed = entry.UncompressedSize();
  // Far more than the packed data could honestly hold: refused before any inflating.
  const std::uint64_t ratio = static_cast<std::uint64_t>(std::max<std::int64_t>(maxExpansionRatio_, 1));
  // The division guards the product against overflow. Where compressed * ratio would not fit in 64
  // bits, no declared size could exceed it, so the entry is within the ratio.
  const bool beyondRatio =
      compressed <= std::numeric_limits<std::uint64_t>::max() / ratio && uncompressed > compressed * ratio;
  if (beyondRatio && uncompressed > static_cast<std::uint64_t>(std::max<std::int64_t>(maxExpandedSize_, 0))) {
    throw EZFException(zeZipBomb, this, {entry.FileName, uncompressed, compressed});
  }
}

// Must be called with the stream at the start of the packed data, that is, after ReadLocalHeader;
// the count runs from the current position.
bool TZABaseArchiver::PackedDataFits(TZAStream& archive, bool spanned, std::uint64_t packed) const {
  // Across a volume end the archive stream is another object than the one passed in.
  const TZAStream* stream = spanned ? archiveStream_ : &archive;
  if (stream == nullptr) return false;
  const std::int64_t left = stream->Size() - stream->Position();
  if (left < 0) return false;
  const std::uint64_t here = static_cast<std::uint64_t>(left);
  if (packed <= here) return true;
  if (!spanned || spanningMode_ == TZASpanningMode::smNone) return false;
  // With 700 bytes left in this volume and 1000 packed, the later volumes must supply 300. The
  // subtraction cannot wrap, as packed is larger than here at this point.
  return packed - here <= LaterVolumeBytes(packed - here);
}

// On success the stream stands at the entry's packed data or encryption header. On failure
// recordsDisagree_ tells a header that contradicts the directory from one that could not be read.
bool TZABaseArchiver::ReadLocalHeader(TZAStream& archive, bool spanned, const TDirItem& entry, TZipLocalHeader& local) {
  recordsDisagree_ = false;
  unsigned char bytes[TZipLocalHeader::kSize];
  if (ReadEntryData(archive, spanned, bytes, TZipLocalHeader::kSize) != TZipLocalHeader::kSize) return false;
  local = TZipLocalHeader::Decode(bytes);
  if (local.Signature != (isZip_ ? kZipLocalHeaderSignature : kZFLocalHeaderSignature)) {
    recordsDisagree_ = true;
    return false;
  }
  // The local name and extra field (their own lengths); the data follows.
  std::string name(static_cast<std::size_t>(local.NameLength) + local.ExtraLength, '\0');
  const std::int64_t length = static_cast<std::int64_t>(name.size());
  if (length > 0 && ReadEntryData(archive, spanned, name.data(), length) != length) return false;
  // The extra field was read just to move past it; cutting it off leaves the name alone for the
  // comparison.
  name.resize(local.NameLength);
  // The local header must be the directory's entry.
  if (!entry.StoredName.empty() && !SameStoredName(name, local.Flags, entry, options_.OEMFileNames)) {
    recordsDisagree_ = true;
    return false;
  }
  return true;
}

// Returns false for data that is damaged, skipped, cancelled or does not match its records, with
// skipFile_, recordsDisagree_ and cancel_ giving the reason where one is known. Deflate64 and
// excessive expansion throw instead. Output reaches the target before the final checks, so a false
// result can leave partial data there.
bool TZABaseArchiver::DecompressEntry(TZAStream& archive, TZAStream& target, const TDirItem& entry) {
  skipFile_ = false;
  recordsDisagree_ = false;
  if (entry.Damaged) return false;
  const bool spanned = &archive == archiveStream_;
  TZipLocalHeader local;
  if (!ReadLocalHeader(archive, spanned, entry, local)) return false;

  std::uint32_t crc = kCrcStart;
  std::uint64_t written = 0;
  const std::uint64_t compressed = entry.CompressedSize();
  const std::uint64_t uncompressed = entry.UncompressedSize();
  // Packed data the archive cannot hold is a lie the ratio test would
  // believe: inflating whatever bytes follow could then give anything.
  if (!PackedDataFits(archive, spanned, compressed)) {
    recordsDisagree_ = true;
    return false;
  }
  RefuseBomb(entry);

  bool ok = false;
  switch (entry.Header.Method) {
    case kZipMethodStored:
    case kZipMethodDeflated:
      ok = DecompressStoredOrDeflated(archive, spanned, target, entry, local, compressed, crc, written);
      break;
    case kZipMethodDeflate64: throw EZFException(zeDeflate64, this);
    default:
      // An unknown method is tried as the block format only if the entry asks for a version above
      // 10.
      if (entry.Header.VersionNeeded <= 10) return false;
      ok = DecompressBlocks(archive, spanned, target, entry, compressed, crc, written);
      break;
  }
  if (!ok) return false;
  // The engines refuse output beyond the declared size, so this test finds the entries that came
  // out short.
  if (written != uncompressed) return false;
  return ~crc == entry.Header.Crc;
}

// True means that the packed data was read without an error, not that the entry is whole: a
// deflate stream that stops early also ends here, and the caller's size and CRC tests decide.
bool TZABaseArchiver::DecompressStoredOrDeflated(TZAStream& archive, bool spanned, TZAStream& target,
                                                 const TDirItem& entry,
                                                 const TZipLocalHeader& local, std::uint64_t compressedSize,
                                                 std::uint32_t& crc, std::uint64_t& written) {
  const bool encrypted = entry.IsEncrypted();
  const std::uint64_t declared = entry.UncompressedSize();
  TraditionalKeys keys;
  if (encrypted) {
    if (compressedSize < kEncryptionHeaderSize) return false;
    // From here on compressedSize covers the data alone, so the read loop and the progress figures
    // leave the encryption header out.
    compressedSize -= kEncryptionHeaderSize;
    if (!PasswordAccepted(archive, spanned, entry, local, keys)) return false;
  }
  const bool inflating = entry.Header.Method == kZipMethodDeflated;
  TZlibEngines& engines = Engines();
  z_stream* z = inflating ? engines.Inflater() : nullptr;
  if (inflating && z == nullptr) return false;
  const std::size_t inputSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(compressedSize, static_cast<std::uint64_t>(kExtractChunk)));
  std::vector<unsigned char>& input = engines.Input(inputSize);
  // Stored data goes to the target straight from the input buffer and needs no output space.
  const std::size_t outputSize = inflating ? kInflateOutput : 0;
  std::vector<unsigned char>& output = engines.Output(outputSize);
  // Output goes to the target as it comes, and never past the declared size.
  auto emit = [&](const unsigned char* data, std::size_t length) {
    if (written + length > declared) return false;
    crc = UpdateCrc32(crc, data, length);
    if (!target.WriteAll(data, static_cast<std::int64_t>(length))) return false;
    written += length;
    return true;
  };
  std::uint64_t bytesRead = 0;
  bool streamEnded = false;
  // The end of the deflate stream also ends the loop; packed bytes declared beyond it are left
  // unread.
  while (bytesRead < compressedSize && !streamEnded) {
    if (progressEnabled_ && !ChunkProgress(entry, bytesRead, compressedSize)) {
      cancel_ = true;
      return false;
    }
    const std::int64_t n = static_cast<std::int64_t>(std::min<std::uint64_t>(compressedSize - bytesRead, inputSize));
    if (ReadEntryData(archive, spanned, input.data(), n) != n) return false;
    if (encrypted) DecryptBuffer(keys, input.data(), static_cast<std::size_t>(n));
    if (inflating) {
      z->next_in = input.data();
      z->avail_in = static_cast<uInt>(n);
      for (;;) {
        const uInt inBefore = z->avail_in;
        z->next_out = output.data();
        z->avail_out = static_cast<uInt>(outputSize);
        const int result = inflate(z, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that inflate could not move on with the input and space it had,
        // which is normal between chunks. Other negative results and a request for a preset
        // dictionary end the entry.
        if (result == Z_NEED_DICT || (result < 0 && result != Z_BUF_ERROR)) return false;
        const std::size_t produced = outputSize - z->avail_out;
        if (!emit(output.data(), produced)) return false;
        if (result == Z_STREAM_END) {
          streamEnded = true;
          break;
        }
        // Neither input taken nor output given: inflate needs the next chunk, and without this
        // test the loop would never end.
        if (produced == 0 && z->avail_in == inBefore) break;
        // Space left in the output means inflate holds nothing back. If the buffer filled exactly,
        // more may be waiting even with no input left, so another round follows.
        if (z->avail_in == 0 && z->avail_out != 0) break;
      }
    } else if (!emit(input.data(), static_cast<std::size_t>(n))) {
      return false;
    }
    bytesRead += static_cast<std::uint64_t>(n);
  }
  return true;
}

// After the fixed header come the blocks, each a 4-byte length followed by that many bytes. Both
// header and length fields count towards compressedSize, so bytesRead starts at the header's size.
bool TZABaseArchiver::DecompressBlocks(TZAStream& archive, bool spanned, TZAStream& target, const TDirItem& entry,
                                       std::uint64_t compressedSize, std::uint32_t& crc, std::uint64_t& written) {
  const std::uint64_t declared = entry.UncompressedSize();
  unsigned char header[kBlockHeaderSize];
  if (compressedSize < kBlockHeaderSize) return false;
  if (ReadEntryData(archive, spanned, header, kBlockHeaderSize) != kBlockHeaderSize) return false;
  std::uint64_t bytesRead = kBlockHeaderSize;
  // The block size (offset 0) is not needed: output streams to the target.
  const std::uint32_t blocks = GetLE32(header + 16);
  const bool deflated = header[21] == 1 && header[20] == 0;
  // This branch returns false in any case. The password event is raised only if the check block's
  // CRC does not match, and its answer is kept in password_ and skipFile_ for the caller.
  if (GetLE16(header + 22) != 0xFFFF) {
    // Only the check block can be tested; no cipher of this format is present,
    // so a password cannot make it pass later and no block can be read.
    if (~UpdateCrc32(kCrcStart, header + 28, 16) != GetLE32(header + 24)) {
      bool skip = false;
      std::string password = password_;
      DoPassword(BackslashName(entry.FileName), password, skip);
      password_ = password;
      skipFile_ = skip;
    }
    return false;
  }
  std::string data;
  // A deflated block leaves through a bounded buffer straight to the target,
  // however large the block size it declares or the data it expands to.
  std::vector<unsigned char>& output = Engines().Output(kInflateOutput);
  auto emit = [&](const unsigned char* bytes, std::size_t length) {
    // written never exceeds declared, so the subtraction cannot wrap, whereas a sum of written and
    // length might.
    if (length > declared - written) return false;
    crc = UpdateCrc32(crc, bytes, length);
    if (!target.WriteAll(bytes, static_cast<std::int64_t>(length))) return false;
    written += length;
    return true;
  };
  for (std::uint32_t b = 0; b < blocks && bytesRead < compressedSize; ++b) {
    unsigned char lengthBytes[4];
    if (compressedSize - bytesRead < 4 || ReadEntryData(archive, spanned, lengthBytes, 4) != 4) return false;
    bytesRead += 4;
    const std::uint32_t length = GetLE32(lengthBytes);
    // A length reaching past the entry's packed data would take bytes that belong to whatever
    // follows in the archive.
    if (length > compressedSize - bytesRead) return false;
    // Read in pieces: the declared length is only believed as far as data comes.
    data.clear();
    while (data.size() < length) {
      const std::size_t piece = std::min<std::size_t>(length - data.size(), static_cast<std::size_t>(kExtractChunk));
      const std::size_t at = data.size();
      data.resize(at + piece);
      if (ReadEntryData(archive, spanned, data.data() + at, static_cast<std::int64_t>(piece)) !=
          static_cast<std::int64_t>(piece)) {
        return false;
      }
    }
    bytesRead += length;
    if (deflated) {
      // The limit shrinks with every block: after 600 of 1000 declared bytes, the next block may
      // expand to 400. emit applies the same bound to each piece.
      const std::uint64_t room = declared - written;
      const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(room, std::numeric_limits<std::size_t>::max()));
      if (!InflateStream(data.data(), data.size(), limit, output, emit)) return false;
    } else if (!emit(reinterpret_cast<const unsigned char*>(data.data()), data.size())) {
      return false;
    }
  }
  return true;
}

}  // namespace qv
