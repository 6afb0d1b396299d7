/*
 * Exercises the compression and decompression engines on streams held in memory, from the CRC and
 * password cipher up to whole entries. Compression tests give a TDirItem and a source to
 * CompressEntry, then check both the bytes written and the sizes, method and CRC left in the item.
 * Decompression tests build an archive, read its directory, put the stream at an entry's local
 * header and call DecompressEntry, some after altering the item to declare something untrue. The
 * two tests that measure peak memory are disabled by name and are started by ordinary tests in a
 * child process, which reports its figure through a printed line.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include "support/child_process.h"
#include "zip/zip_crypt.h"
#include "zip/zip_errors.h"
#include "zip/zip_zlib.h"
#include "zip_test_support.h"

namespace qv {
namespace zip_engines_test {
namespace {

using qvtest::ComposeArchive;
using qvtest::ComposedEntry;
using qvtest::OneEntryArchive;
using qvtest::ReadArchive;
using qvtest::TestArchiver;

// Keeps every write apart, so tests can see the chunks.
class RecordingStream : public TZAMemoryStream {
 public:
  // One element is kept for each call, empty writes included, so writes.size() is the number of
  // chunks the engine put out. The bytes still reach the base stream, where Bytes() gives them
  // joined.
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    writes.emplace_back(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    return TZAMemoryStream::Write(buffer, count);
  }
  std::vector<std::string> writes;
};

// Takes any amount of data and keeps only its size.
class CountingStream : public TZAStream {
 public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  // Accepts the whole count without touching the buffer, so a gigabyte of output costs the test no
  // memory.
  std::int64_t Write(const void*, std::int64_t count) override {
    size_ += count;
    return count;
  }
  std::int64_t Position() const override { return size_; }
  // Position() and Size() are the same number and seeking does nothing, so this sink suits only
  // code that writes from start to end.
  void Seek(std::int64_t) override {}
  std::int64_t Size() const override { return size_; }
  void SetSize(std::int64_t size) override { size_ = size; }

 private:
  std::int64_t size_ = 0;
};

// Claims more bytes than it gives.
class ShortStream : public TZAMemoryStream {
 public:
  // Only Size() is overridden: reads still come from the real bytes and run dry before the claimed
  // size is reached.
  ShortStream(std::string bytes, std::int64_t claimed) : TZAMemoryStream(std::move(bytes)), claimed_(claimed) {}
  std::int64_t Size() const override { return claimed_; }

 private:
  std::int64_t claimed_;
};

// Inflates in a single call into a fixed 64 MiB buffer, so it suits only test data smaller than
// that. A negative windowBits means raw deflate, a positive one expects a zlib header. Data that
// stops without a final block still returns what was inflated; a format error returns "<error>".
std::string RawInflate(const std::string& data, int windowBits) {
  z_stream z = NewZStream();
  inflateInit2(&z, windowBits);
  std::string out(64 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return r == Z_STREAM_END || r == Z_BUF_ERROR || r == Z_OK ? out : std::string("<error>");
}

// Sets up an item as CompressEntry expects it: level 0 means stored, any higher level deflated,
// and a password that is not empty also sets the encrypted flag. Sizes and CRC are left for
// CompressEntry to fill in.
TDirItem EntryAt(int level, const std::string& password = "") {
  TDirItem item;
  item.FileName = "x.bin";
  item.CompressionMode = level;
  item.Password = password;
  item.Header.Method = level > 0 ? kZipMethodDeflated : kZipMethodStored;
  item.Header.Flags = password.empty() ? 0 : kZipFlagEncrypted;
  return item;
}

TEST(ZipCrcTest, KnownValue) {
  const std::string digits = "123456789";
  // UpdateCrc32 carries the running state without the final inversion, so each caller starts from
  // kCrcStart and applies ~ once at the end. The expected value is the standard CRC-32 check value
  // for these nine digits.
  EXPECT_EQ(~UpdateCrc32(kCrcStart, digits.data(), digits.size()), 0xCBF43926u);
  // A length of zero returns the state as it was, even with a null buffer.
  EXPECT_EQ(UpdateCrc32(0x1234, nullptr, 0), 0x1234u);
  std::uint32_t byByte = kCrcStart;
  for (char c : digits) byByte = CrcByteStep(byByte, static_cast<unsigned char>(c));
  EXPECT_EQ(~byByte, 0xCBF43926u);
}

TEST(ZipCryptTest, EncryptionRoundTripsAndDependsOnThePassword) {
  std::string text = "a secret that is not one";
  // The cipher changes its keys with each byte it handles, so every direction needs its own set,
  // freshly made from the password.
  TraditionalKeys enc, dec, wrong;
  InitKeys(enc, "pw");
  InitKeys(dec, "pw");
  InitKeys(wrong, "pW");
  std::string cipher = text;
  EncryptBuffer(enc, cipher.data(), cipher.size());
  EXPECT_NE(cipher, text);
  std::string other = cipher;
  DecryptBuffer(wrong, other.data(), other.size());
  EXPECT_NE(other, text);
  DecryptBuffer(dec, cipher.data(), cipher.size());
  EXPECT_EQ(cipher, text);
}

TEST(ZipCryptTest, PasswordHeaderChecksTheTimeWhenDataFollowsTheDescriptor) {
  TestArchiver archiver;
  const std::uint16_t time = 0xAB12;
  const std::uint32_t crc = 0x5C000000;
  for (std::uint16_t flags : {std::uint16_t{0}, kZipFlagDataDescriptor}) {
    unsigned char header[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0};
    // The last header byte is the one compared. With a data descriptor it is the high byte of the
    // time, 0xAB of 0xAB12; otherwise it is the high byte of the CRC, 0x5C of 0x5C000000.
    header[11] = flags != 0 ? 0xAB : 0x5C;
    TraditionalKeys keys;
    InitKeys(keys, "pw");
    EncryptBuffer(keys, header, 12);
    const std::string bytes(reinterpret_cast<char*>(header), 12);
    // Three copies, so that each check starts at the first header byte whatever the one before it
    // consumed.
    TZAMemoryStream right(bytes), wrong(bytes), other(bytes);
    TraditionalKeys k;
    EXPECT_TRUE(archiver.CheckPasswordHeader(right, "pw", k, crc, time, flags)) << flags;
    EXPECT_FALSE(archiver.CheckPasswordHeader(wrong, "px", k, crc, time, flags)) << flags;
    // Right password, wrong flag: the check then compares with the other source's byte, 0x5C
    // against 0xAB or the reverse, and must fail.
    EXPECT_FALSE(archiver.CheckPasswordHeader(other, "pw", k, crc, time, flags ^ kZipFlagDataDescriptor)) << flags;
  }
}

TEST(CompressEntryTest, EmptySourceIsStored) {
  for (const std::string password : {"", "pw"}) {
    TestArchiver archiver;
    TDirItem item = EntryAt(6, password);
    TZAMemoryStream source, out;
    ASSERT_TRUE(archiver.CompressEntry(source, out, item));
    // The item asked for level 6, yet the method is changed to stored. With a password the 12-byte
    // encryption header is still written and counts as compressed size, while the uncompressed
    // size stays 0.
    EXPECT_EQ(item.Header.Method, kZipMethodStored);
    EXPECT_EQ(item.Header.Crc, 0u);
    EXPECT_EQ(item.UncompressedSize(), 0u);
    EXPECT_EQ(item.CompressedSize(), password.empty() ? 0u : 12u);
    EXPECT_EQ(out.Size(), password.empty() ? 0 : 12);
  }
}

TEST(CompressEntryTest, OneChunkIsOneFinishedRawDeflateWrite) {
  const std::string data = qvtest::TextBytes(1 << 20);
  TestArchiver archiver;
  TDirItem item = EntryAt(5);
  TZAMemoryStream source(data);
  RecordingStream out;
  ASSERT_TRUE(archiver.CompressEntry(source, out, item));
  // A single write means that the end of the deflate stream came out together with the data, not
  // in a write of its own.
  ASSERT_EQ(out.writes.size(), 1u);
  EXPECT_EQ(RawInflate(out.Bytes(), -MAX_WBITS), data);
  EXPECT_EQ(RawInflate(out.Bytes(), MAX_WBITS), "<error>");  // no zlib header
  EXPECT_EQ(item.CompressedSize(), static_cast<std::uint64_t>(out.Size()));
  EXPECT_EQ(item.Header.Crc, ~UpdateCrc32(kCrcStart, data.data(), data.size()));
}

TEST(CompressEntryTest, ThreeMegabytesAtNineAreTwoChunksTheFirstSyncFlushed) {
  const std::string data = qvtest::RandomBytes(3 << 20, 3);
  TestArchiver archiver;
  TDirItem item = EntryAt(9);
  TZAMemoryStream source(data);
  RecordingStream out;
  ASSERT_TRUE(archiver.CompressEntry(source, out, item));
  ASSERT_EQ(out.writes.size(), 2u);
  // A sync flush ends with an empty stored block, whose length bytes are 00 00 FF FF, and leaves
  // the output on a byte boundary. That lets the second chunk be appended directly. The explicit
  // length 4 is needed because the literal starts with zero bytes.
  EXPECT_EQ(out.writes[0].substr(out.writes[0].size() - 4), std::string("\x00\x00\xFF\xFF", 4));
  // Both chunks must inflate as one continuous stream, not as two separate ones.
  EXPECT_EQ(RawInflate(out.Bytes(), -MAX_WBITS), data);
  EXPECT_EQ(item.UncompressedSize(), data.size());
}

TEST(CompressEntryTest, OneArchiverWritesWhatAFreshOneWouldAtEveryStep) {
  // The engines keep their streams and buffers from entry to entry: a big
  // entry, small ones, other levels, a failed one, and back.
  struct Step {
    int level;
    std::string data;
  };
  const std::vector<Step> steps = {
      {6, qvtest::TextBytes(3 << 20)},  {6, qvtest::RandomBytes(2000, 1)}, {1, qvtest::TextBytes(70000)},
      {0, qvtest::TextBytes(5000)},     {9, qvtest::RandomBytes(600000, 2)}, {6, "tiny"},
      {6, qvtest::TextBytes(3 << 20)},
  };
  TestArchiver reused;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    TestArchiver fresh;
    // Each archiver gets its own item, because CompressEntry writes its results into the item's
    // header.
    TDirItem a = EntryAt(steps[i].level), b = EntryAt(steps[i].level);
    TZAMemoryStream sourceA(steps[i].data), sourceB(steps[i].data), outA, outB;
    ASSERT_TRUE(reused.CompressEntry(sourceA, outA, a));
    ASSERT_TRUE(fresh.CompressEntry(sourceB, outB, b));
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary
    // data.
    EXPECT_TRUE(outA.Bytes() == outB.Bytes());
    EXPECT_EQ(a.Header.Crc, b.Header.Crc);
    // Read back by the same archiver, between two writes.
    TZAMemoryStream back;
    TDirItem read = a;
    // A local header, the name and the packed data are enough here: DecompressEntry is given the
    // item itself, so no central directory is needed.
    const std::string local = LocalHeaderFor(read, true).Encode() + EncodeEntryName(read.FileName, true);
    TZAMemoryStream archive(local + outA.Bytes());
    ASSERT_TRUE(reused.DecompressEntry(archive, back, read));
    EXPECT_TRUE(back.Bytes() == steps[i].data);
    // A source that ends early in the middle of the run.
    ShortStream shortSource(steps[i].data.substr(0, steps[i].data.size() / 2), static_cast<std::int64_t>(steps[i].data.size()));
    TDirItem failed = EntryAt(steps[i].level);
    TZAMemoryStream ignored;
    // The exception leaves the compressor in the middle of an entry. Whether it recovers shows in
    // the next step, where the output of the reused archiver is again compared with that of a
    // fresh one.
    EXPECT_THROW(reused.CompressEntry(shortSource, ignored, failed), EZFException);
  }
}

TEST(CompressEntryTest, ASourceShorterThanItsSizeIsReported) {
  TestArchiver archiver;
  TDirItem item = EntryAt(0);
  ShortStream source("1234567", 10);
  TZAMemoryStream out;
  try {
    archiver.CompressEntry(source, out, item);
    FAIL();
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError(), 34);
    // The source holds 7 bytes and claims 10. The message gives the claimed size and a count of 0,
    // not the 7 bytes that were there.
    EXPECT_EQ(std::string(e.what()), "Invalid compressed size, rfs.size = 10, count = 0 - Native error: 00034");
  }
}

TEST(CompressEntryTest, AlwaysZip64PutsSentinelsAndValues) {
  TestArchiver archiver;
  archiver.SetZip64Mode(TZip64Mode::zmAlways);
  TDirItem item = EntryAt(6);
  TZAMemoryStream source(qvtest::TextBytes(5000)), out;
  ASSERT_TRUE(archiver.CompressEntry(source, out, item));
  // In this mode the 32-bit header fields hold only sentinels, even for 5000 bytes. Code that
  // needs the real sizes must go through UncompressedSize() and CompressedSize().
  EXPECT_EQ(item.Header.CompressedSize, kZip64Sentinel32);
  EXPECT_EQ(item.Header.UncompressedSize, kZip64Sentinel32);
  EXPECT_TRUE(item.HasZip64);
  EXPECT_EQ(item.UncompressedSize(), 5000u);
  EXPECT_EQ(item.CompressedSize(), static_cast<std::uint64_t>(out.Size()));
  // The central record carries the values in its Zip64 field.
  TDirItem back;
  // The header goes first: a Zip64 field holds values for those header fields that are set to the
  // sentinel, so decoding depends on the sentinels being in place.
  back.Header = item.Header;
  back.DecodeCentralExtra(item.EncodeCentralExtra());
  EXPECT_EQ(back.UncompressedSize(), 5000u);
  EXPECT_EQ(back.CompressedSize(), item.CompressedSize());
}

TEST(CompressEntryTest, ProgressCanCancel) {
  TestArchiver archiver;
  archiver.progressEnabled_ = true;
  archiver.entriesToDo_ = 1;
  int calls = 0;
  archiver.OnFileProgress = [&](TZABaseArchiver&, const std::string& name, TZAProcessOperation, TZAProgressPhase,
                                double percent, bool& cancel) {
    // The handler sees the name with a backslash, although the item holds it with a forward slash.
    EXPECT_EQ(name, "dir\\x.bin");
    // Cancels on the second call. The count of 2 checked at the end shows that no further progress
    // call follows a cancel, and the 3 MiB source is large enough for two calls to occur.
    cancel = ++calls == 2;
    EXPECT_LT(percent, 100);
  };
  TDirItem item = EntryAt(1);
  item.FileName = "dir/x.bin";
  TZAMemoryStream source(qvtest::TextBytes(3 << 20)), out;
  // A cancel is reported by returning false and through Cancelled(), not by an exception.
  EXPECT_FALSE(archiver.CompressEntry(source, out, item));
  EXPECT_TRUE(archiver.Cancelled());
  EXPECT_EQ(calls, 2);
}

TEST(DecompressEntryTest, PasswordsAreCheckedAndAskedForWithoutBlocking) {
  const std::string archive = ComposeArchive({{"s.txt", "secret text, secret text", 6, "right"}});
  // No handler: a wrong password skips the entry at once.
  std::vector<qvtest::ReadEntry> read = ReadArchive(archive, "wrong");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_FALSE(read[0].ok);
  EXPECT_EQ(read[0].data, "");
  // A handler that knows the password: the entry reads after the second check.
  TestArchiver archiver;
  archiver.SetPassword("wrong");
  int asked = 0;
  archiver.OnPassword = [&](TZABaseArchiver&, const std::string& name, std::string& password, bool& skip) {
    EXPECT_EQ(name, "s.txt");
    ++asked;
    password = "right";
    skip = false;
  };
  TZAMemoryStream in(archive), out;
  TZADirManager dir(archiver, in);
  dir.ReadDirectory();
  // Reading the directory moves the stream, so it is put back at the local header of the first
  // entry, which starts the archive.
  in.Seek(0);
  EXPECT_TRUE(archiver.DecompressEntry(in, out, dir.Directory().Items(0)));
  EXPECT_EQ(out.Bytes(), "secret text, secret text");
  EXPECT_EQ(asked, 1);
  // The password that the handler supplied replaces the archiver's own.
  EXPECT_EQ(archiver.Password(), "right");
  EXPECT_FALSE(archiver.SkippedLastEntry());
}

TEST(DecompressEntryTest, DamagedDataFails) {
  const std::string text = qvtest::TextBytes(100000);
  const std::string archive = ComposeArchive({{"t.txt", text, 6, ""}, {"s.txt", text, 0, ""}});
  std::vector<qvtest::ReadEntry> read = ReadArchive(archive);
  ASSERT_TRUE(read[0].ok && read[1].ok);
  EXPECT_EQ(read[0].data, text);
  for (int which = 0; which < 2; ++which) {
    std::string flipped = archive;
    // Skips the 30 fixed bytes of the local header and the 5 bytes of the name, then goes 500
    // bytes into the packed data.
    const std::uint64_t at = read[which].item.LocalHeaderOffset() + 30 + 5 + 500;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
    // Entry 0 is deflated and entry 1 stored. In stored data any byte is valid, so there only the
    // CRC can reveal the flipped bit.
    EXPECT_FALSE(ReadArchive(flipped)[which].ok) << which;
  }
}

TEST(DecompressEntryTest, OutputStopsAtTheDeclaredSize) {
  const std::string archive = ComposeArchive({{"t.txt", qvtest::TextBytes(1 << 20), 6, ""}});
  TestArchiver archiver;
  TZAMemoryStream in(archive), out;
  TZADirManager dir(archiver, in);
  dir.ReadDirectory();
  TDirItem item = dir.Directory().Items(0);
  // Only this copy of the directory item is changed; the archive's bytes still hold a deflate
  // stream of 1 MiB. The entry must fail without writing more than the 10 declared bytes.
  item.Header.UncompressedSize = 10;
  in.Seek(0);
  EXPECT_FALSE(archiver.DecompressEntry(in, out, item));
  EXPECT_LE(out.Size(), 10);
}

TEST(DecompressEntryTest, Deflate64IsNotSupported) {
  std::string archive = ComposeArchive({{"d.bin", "data", 6, ""}});
  TestArchiver archiver;
  TZAMemoryStream in(archive), out;
  TZADirManager dir(archiver, in);
  dir.ReadDirectory();
  TDirItem item = dir.Directory().Items(0);
  // The data is ordinary deflate and only the item says Deflate64. This method is refused with an
  // exception, whereas other unsupported data makes DecompressEntry return false.
  item.Header.Method = kZipMethodDeflate64;
  in.Seek(0);
  try {
    archiver.DecompressEntry(in, out, item);
    FAIL();
  } catch (const EZFException& e) {
    EXPECT_EQ(std::string(e.what()), "Deflate64 compression method is not supported - Native error: 00055");
  }
}

// A block-format entry: the private format's 50-byte header, then blocks of
// a 4-byte length and zlib data.
std::string BlockEntryArchive(const std::string& data, std::uint16_t method, std::uint16_t version) {
  std::string blocksPart;
  const std::size_t blockSize = 1000;
  std::uint32_t blocks = 0;
  // The last block may be short: 2500 bytes give blocks of 1000, 1000 and 500, so the count is 3.
  // Empty data gives no blocks.
  for (std::size_t at = 0; at < data.size(); at += blockSize, ++blocks) {
    const std::string piece = data.substr(at, blockSize);
    // On input length is the room available, on return the bytes used, so the buffer is cut to it
    // before its size is written in front of the block.
    uLongf length = compressBound(piece.size());
    std::string packed(length, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
    packed.resize(length);
    PutLE32(blocksPart, static_cast<std::uint32_t>(packed.size()));
    blocksPart += packed;
  }
  std::string header;
  // The fields add up to the 50 bytes: 4 for the block size, 12 zeros, 4 for the block count, 1,
  // 1, 2 and 26 zeros.
  PutLE32(header, blockSize);
  header += std::string(12, '\0');
  PutLE32(header, blocks);
  header += '\0';
  header += '\x01';
  PutLE16(header, 0xFFFF);
  header += std::string(26, '\0');
  const std::string entryData = header + blocksPart;
  // The packed size covers the private header and the length fields as well as the blocks, while
  // the CRC and the unpacked size describe the plain data.
  return OneEntryArchive("b.bin", entryData, method, version, ~UpdateCrc32(kCrcStart, data.data(), data.size()),
                         static_cast<std::uint32_t>(entryData.size()), static_cast<std::uint32_t>(data.size()));
}

TEST(DecompressEntryTest, OtherMethodsGoToTheBlockReader) {
  const std::string data = qvtest::TextBytes(2500);
  std::vector<qvtest::ReadEntry> read = ReadArchive(BlockEntryArchive(data, 98, 20));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(read[0].ok);
  EXPECT_EQ(read[0].data, data);
  // A version of 10 or less fails without trying.
  EXPECT_FALSE(ReadArchive(BlockEntryArchive(data, 98, 10))[0].ok);
  // Method 12 with version 46 (another tool's compression) fails cleanly.
  std::string archive = ComposeArchive({{"c.bin", qvtest::TextBytes(5000), 6, ""}});
  TestArchiver archiver;
  TZAMemoryStream in(archive), out;
  TZADirManager dir(archiver, in);
  dir.ReadDirectory();
  TDirItem item = dir.Directory().Items(0);
  // Again only the item is altered. The deflated bytes then reach the reader as a foreign format,
  // which must end in false and not in an exception.
  item.Header.Method = 12;
  item.Header.VersionNeeded = 46;
  in.Seek(0);
  EXPECT_FALSE(archiver.DecompressEntry(in, out, item));
}

// Raw deflate of count MiB of zeros, built from identical fully flushed
// pieces (no final block), so a test need not deflate them all.
std::string RawZeroPieces(int count) {
  z_stream z = NewZStream();
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  const std::string zeros(1 << 20, '\0');
  std::string pieces[2];
  for (std::string& piece : pieces) {
    piece.resize(1 << 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(piece.data());
    z.avail_out = static_cast<uInt>(piece.size());
    // A full flush ends on a byte boundary and drops the compressor's history, so no piece refers
    // back to an earlier one and copies can be joined freely.
    deflate(&z, Z_FULL_FLUSH);
    piece.resize(piece.size() - z.avail_out);
  }
  deflateEnd(&z);
  // Repeating one piece is valid only if the second came out identical to the first; if not, the
  // empty result tells the caller that the shortcut failed.
  if (pieces[0] != pieces[1]) return "";
  std::string packed;
  for (int i = 0; i < count; ++i) packed += pieces[0];
  return packed;
}

// The CRC-32 of count MiB of zeros.
std::uint32_t ZerosCrc(int count) {
  const std::string zeros(1 << 20, '\0');
  std::uint32_t crc = kCrcStart;
  // The state is carried from one MiB to the next, so even a gigabyte is summed with a single 1
  // MiB buffer.
  for (int i = 0; i < count; ++i) crc = UpdateCrc32(crc, zeros.data(), zeros.size());
  return ~crc;
}

// 1 GiB of zeros packs into about 1 MiB.
std::string ZeroBombArchive() {
  std::string packed = RawZeroPieces(1024);
  if (packed.empty()) return "";
  // The pieces contain no final block, so this empty last block ends the deflate stream. The
  // length is given because its second byte is zero.
  packed += std::string("\x03\x00", 2);
  return OneEntryArchive("zeros.bin", packed, kZipMethodDeflated, 20, ZerosCrc(1024),
                         static_cast<std::uint32_t>(packed.size()), 1u << 30);
}

// Run in a process of its own so its peak memory is its own.
TEST(DecompressEntryTest, DISABLED_ZipBombChild) {
  const std::string archive = ZeroBombArchive();
  ASSERT_FALSE(archive.empty());
  ASSERT_LT(archive.size(), 1200000u);
  TestArchiver archiver;
  TZAMemoryStream in(archive);
  TZADirManager dir(archiver, in);
  dir.ReadDirectory();
  const TDirItem item = dir.Directory().Items(0);
  CountingStream sink;
  in.Seek(0);
  try {
    archiver.DecompressEntry(in, sink, item);
    ADD_FAILURE() << "not refused";
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError(), zeZipBomb);
  }
  // The refusal must come before any output, judged from the declared sizes alone. The same sink
  // is used again below, so it also has to be empty here.
  EXPECT_EQ(sink.Size(), 0);
  // Allowed after all, it inflates through a bounded buffer and checks out.
  archiver.SetMaxExpandedSize(std::int64_t{2} << 30);
  archiver.SetMaxExpansionRatio(2000);
  in.Seek(0);
  EXPECT_TRUE(archiver.DecompressEntry(in, sink, item));
  EXPECT_EQ(sink.Size(), std::int64_t{1} << 30);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // The parent process searches the output for this exact prefix. Linux gives ru_maxrss in
  // kilobytes.
  std::printf("MAXRSS_KB=%ld\n", usage.ru_maxrss);
}

TEST(DecompressEntryTest, PackedDataPastTheArchiveEndIsNeverInflated) {
  // 128 MiB of zeros in about 128 KiB, followed by another entry's 1.5 MiB:
  // declared as 2 GiB of packed data, the entry would pass the ratio test
  // and inflate in full from the first chunk read.
  const int mib = 128;
  const std::string packed = RawZeroPieces(mib) + std::string("\x03\x00", 2);
  // If RawZeroPieces failed, only the two closing bytes would be left.
  ASSERT_GT(packed.size(), 2u);
  const std::string other = qvtest::RandomBytes(3 << 19, 7);
  // Builds the two-entry archive with the given packed size declared for the first entry, whatever
  // its real length. The second entry's offset is taken from the stream position, so it stays
  // correct even when the first claims to reach past it.
  auto archiveDeclaring = [&](std::uint32_t declaredPacked) {
    TDirItem item;
    item.FileName = "z.bin";
    item.Header.Method = kZipMethodDeflated;
    item.Header.VersionNeeded = item.Header.VersionMadeBy = 20;
    item.Header.Crc = ZerosCrc(mib);
    item.Header.CompressedSize = declaredPacked;
    item.Header.UncompressedSize = static_cast<std::uint32_t>(mib) << 20;
    item.Header.ExternalAttributes = faArchive;
    TDirItem next;
    next.FileName = "o.bin";
    next.Header.VersionNeeded = next.Header.VersionMadeBy = 20;
    next.Header.Crc = ~UpdateCrc32(kCrcStart, other.data(), other.size());
    next.Header.CompressedSize = next.Header.UncompressedSize = static_cast<std::uint32_t>(other.size());
    next.Header.ExternalAttributes = faArchive;
    TestArchiver archiver;
    TZAMemoryStream out;
    out.WriteText(LocalHeaderFor(item, true).Encode() + item.FileName + packed);
    next.SetLocalHeaderOffset(static_cast<std::uint64_t>(out.Position()));
    out.WriteText(LocalHeaderFor(next, true).Encode() + next.FileName + other);
    TZADirManager dir(archiver, out);
    dir.Directory().Add(item);
    dir.Directory().Add(next);
    dir.WriteDirectory();
    return out.Bytes();
  };
  struct Case {
    std::uint32_t declaredPacked;
    bool refusedAsBomb;
  } cases[] = {{0x7FFFFFFFu, false}, {static_cast<std::uint32_t>(packed.size()), true}};
  // 128 MiB from a declared 2 GiB is no expansion at all, so that case gets past the ratio test
  // and must fail because the data would run past the archive's end. With the true packed size the
  // ratio is about a thousand to one, and the entry is refused by exception.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaredPacked);
    const std::string archive = archiveDeclaring(c.declaredPacked);
    TestArchiver archiver;
    TZAMemoryStream in(archive);
    TZADirManager dir(archiver, in);
    dir.ReadDirectory();
    ASSERT_EQ(dir.Directory().Count(), 2);
    CountingStream sink;
    in.Seek(0);
    if (c.refusedAsBomb) {
      EXPECT_THROW(archiver.DecompressEntry(in, sink, dir.Directory().Items(0)), EZFException);
    } else {
      EXPECT_FALSE(archiver.DecompressEntry(in, sink, dir.Directory().Items(0)));
    }
    EXPECT_EQ(sink.Size(), 0);
    // The entry after it reads as ever.
    TZAMemoryStream second;
    in.Seek(static_cast<std::int64_t>(dir.Directory().Items(1).LocalHeaderOffset()));
    EXPECT_TRUE(archiver.DecompressEntry(in, second, dir.Directory().Items(1)));
    EXPECT_EQ(second.Bytes(), other);
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro and Clang through __has_feature, so both are
// asked.
#define QV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_ASAN 1
#endif
#endif

// Runs one disabled test of this binary in a process of its own and checks
// that its peak memory stayed under 64 MiB.
void ExpectChildInLittleMemory(const std::string& test) {
  std::string out;
  // Starts this same binary again through Linux's /proc. The extra flag is needed because the
  // child tests are disabled by name.
  const int status = qvtest::RunProgram("/proc/self/exe",
                                        {"--gtest_also_run_disabled_tests", "--gtest_filter=" + test}, &out,
                                        nullptr, 300000);
  ASSERT_EQ(status, 0) << out;
  const std::size_t at = out.find("MAXRSS_KB=");
  // A filter that matches no test can still exit with 0, so the printed line is what proves that
  // the child test ran.
  ASSERT_NE(at, std::string::npos) << out;
  // 10 is the length of "MAXRSS_KB=". Text that is not a number gives 0, which the last check
  // rejects.
  const long kb = std::atol(out.c_str() + at + 10);
#if !defined(QV_TEST_ASAN)
  // The sanitizer's own bookkeeping would count here; without it, the bound holds.
  EXPECT_LT(kb, 64 * 1024) << out;
#endif
  EXPECT_GT(kb, 0);
}

TEST(DecompressEntryTest, AGigabyteOfZerosIsRefusedInLittleMemory) {
  ExpectChildInLittleMemory("DecompressEntryTest.DISABLED_ZipBombChild");
}

// A block-format entry of one zlib block holding 256 MiB of zeros, padded so
// that its packed size passes the ratio test, with a block size of 4 GiB.
TEST(DecompressEntryTest, DISABLED_BlockBombChild) {
  const int mib = 256;
  // Assembles a zlib stream by hand: the two header bytes, the raw deflate pieces, an empty final
  // block, and then the Adler-32 of the plain data.
  std::string block = std::string("\x78\xDA", 2) + RawZeroPieces(mib) + std::string("\x03\x00", 2);
  uLong adler = adler32(0, nullptr, 0);
  const std::string zeros(1 << 20, '\0');
  for (int i = 0; i < mib; ++i) adler = adler32(adler, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  // zlib stores the Adler-32 with its highest byte first, unlike the little-endian fields around
  // it.
  for (int shift = 24; shift >= 0; shift -= 8) block += static_cast<char>((adler >> shift) & 0xFF);
  std::string header;
  PutLE32(header, 0xFFFFFFFFu);
  header += std::string(12, '\0');
  PutLE32(header, 1);
  header += '\0';
  header += '\x01';
  PutLE16(header, 0xFFFF);
  header += std::string(26, '\0');
  std::string entryData = header;
  PutLE32(entryData, static_cast<std::uint32_t>(block.size()));
  entryData += block;
  // Pads the entry to 268435456 / 100 + 1000 = 2685354 bytes, which puts the expansion just under
  // 100 to 1. The padding lies after the single counted block and must not make the entry fail.
  entryData += std::string((static_cast<std::size_t>(mib) << 20) / 100 + 1000 - entryData.size(), '\x55');
  const std::string archive = OneEntryArchive("z.bin", entryData, 98, 20, ZerosCrc(mib),
                                              static_cast<std::uint32_t>(entryData.size()),
                                              static_cast<std::uint32_t>(mib) << 20);
  TestArchiver archiver;
  TZAMemoryStream in(archive);
  TZADirManager dir(archiver, in);
  dir.ReadDirectory();
  CountingStream sink;
  in.Seek(0);
  EXPECT_TRUE(archiver.DecompressEntry(in, sink, dir.Directory().Items(0)));
  // All 256 MiB must arrive. Together with the parent's bound of 64 MiB this shows that the block
  // is not held in memory whole, whatever block size the header declares.
  EXPECT_EQ(sink.Size(), std::int64_t{mib} << 20);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("MAXRSS_KB=%ld\n", usage.ru_maxrss);
}

TEST(DecompressEntryTest, ABlockExpandsInLittleMemory) {
  ExpectChildInLittleMemory("DecompressEntryTest.DISABLED_BlockBombChild");
}

}  // namespace
}  // namespace zip_engines_test
}  // namespace qv
