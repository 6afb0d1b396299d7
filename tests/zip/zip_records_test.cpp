/*
 * Checks the fixed ZIP records, the growing entry array and the directory reader and writer, all
 * on bytes held in memory. The directory tests compose a small archive, often patch, cut or extend
 * its bytes, and read it again. ReadArchive gives the unpacked entries, while a TZADirManager
 * placed over the same stream shows what the directory itself says: counts, offsets, comment,
 * notes and Zip64 records. A manager that reads must run ReadDirectory before it is asked for
 * these, and one that writes must hold its items and comment before WriteDirectory. Bad input is
 * expected to end in an EZFException whose native error names the cause.
 */
#include <gtest/gtest.h>

#include "core/dates.h"
#include "zip/zip_errors.h"
#include "zip_test_support.h"

namespace qv {
namespace zip_records_test {
namespace {

using qvtest::ComposeArchive;
using qvtest::ComposedEntry;
using qvtest::ReadArchive;
using qvtest::TestArchiver;

// The sizes are those of the records alone, without name, extra field or comment. Other tests here
// count on them when they compute offsets by hand, such as the 22-byte end record and the 56-byte
// Zip64 end record.
TEST(ZipRecordsTest, RecordsKeepTheirSizesAndFields) {
  TZipCentralHeader c;
  c.VersionMadeBy = 0x0B14;
  c.Flags = 0x0809;
  c.Crc = 0xDEADBEEF;
  c.CompressedSize = 0x01020304;
  c.ExternalAttributes = 0x20;
  c.LocalHeaderOffset = 0xFFFFFFFF;
  const std::string bytes = c.Encode();
  ASSERT_EQ(bytes.size(), 46u);
  EXPECT_EQ(bytes.substr(0, 4), "PK\x01\x02");
  const TZipCentralHeader back = TZipCentralHeader::Decode(reinterpret_cast<const unsigned char*>(bytes.data()));
  // Comparing the bytes encoded again covers the fields left at their defaults as well as the six
  // set above.
  EXPECT_EQ(back.Encode(), bytes);
  EXPECT_EQ(TZipLocalHeader().Encode().size(), 30u);
  EXPECT_EQ(TZipEndRecord().Encode().size(), 22u);
  EXPECT_EQ(TZip64EndRecord().Encode().size(), 56u);
  EXPECT_EQ(TZip64Locator().Encode().size(), 20u);
  // Zip64 outranks the name setting: 45 is expected although the second argument is true. Without
  // Zip64, OEM names give 20, and other names give 0x0B14, whose low byte is 20 as well.
  EXPECT_EQ(ZipEntryVersion(true, true), 45);
  EXPECT_EQ(ZipEntryVersion(false, true), 20);
  EXPECT_EQ(ZipEntryVersion(false, false), 0x0B14);
}

// The numbers fit a step that doubles before it is added: 500 becomes 1000 and the capacity goes
// from 0 to 1000, then the step becomes 2000 and the capacity 3000. A count of 0 gives up the
// whole capacity.
TEST(ZipDirArrayTest, GrowsInStepsAndRefusesBadIndexes) {
  TZADirArray array;
  EXPECT_EQ(array.GrowBy(), 500);
  array.SetCount(1);
  EXPECT_EQ(array.Capacity(), 1000);
  EXPECT_EQ(array.GrowBy(), 1000);
  array.SetCount(1001);
  EXPECT_EQ(array.Capacity(), 3000);
  array.SetCount(0);
  EXPECT_EQ(array.Capacity(), 0);
  // The array has just been emptied, so even index 0 is out of range. Each accessor reports a
  // native error of its own, which tells the four calls apart.
  struct Case {
    int native;
    std::function<void()> call;
  } cases[] = {
      {1, [&] { array.SetItem(0, TDirItem()); }},
      {2, [&] { array.GetItem(-1); }},
      {3, [&] { array.Items(5); }},
      {4, [&] { array.Delete(0); }},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.native;
    } catch (const EZFException& e) {
      EXPECT_EQ(e.NativeError(), c.native);
    }
  }
  for (const char* name : {"a.txt", "B.txt", "c.txt"}) {
    TDirItem item;
    item.FileName = name;
    array.Add(item);
  }
  // The search ignores case and gives an index, with -1 for a name that is not there; a caller has
  // to test for that before it passes the result to Items, which refuses a negative index.
  EXPECT_EQ(array.FindByName("b.TXT"), 1);
  EXPECT_EQ(array.FindByName("d.txt"), -1);
  TZADirArray copy;
  copy.Assign(array);
  // Deleting from the source after Assign shows that the copy holds items of its own. In the
  // source the later items move down, so indexes kept from before a Delete no longer fit.
  array.Delete(0);
  EXPECT_EQ(array.Count(), 2);
  EXPECT_EQ(array.Items(0).FileName, "B.txt");
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.Items(0).FileName, "a.txt");
}

TEST(ZipDirectoryTest, AnEmptyArchiveIsTheBareEndRecord) {
  const std::string empty = ComposeArchive({});
  // Signature and 18 zero bytes make the 22 bytes of an end record with no entries, no directory
  // and no comment.
  EXPECT_EQ(empty, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_TRUE(ReadArchive(empty).empty());
}

TEST(ZipDirectoryTest, FolderEntriesAndNames) {
  // \xE9 is an accented e in Windows-1252. The folder is asked for at level 6, yet its trailing
  // slash makes the composer store it without data.
  const std::string archive = ComposeArchive({{"docs/", "", 6, ""}, {"docs/caf\xE9.txt", "x", 6, ""}});
  // The name is stored in the OEM code page.
  EXPECT_NE(archive.find("docs/caf\x82.txt"), std::string::npos);
  std::vector<qvtest::ReadEntry> read = ReadArchive(archive);
  ASSERT_EQ(read.size(), 2u);
  const TZipCentralHeader& folder = read[0].item.Header;
  EXPECT_EQ(read[0].name, "docs/");
  EXPECT_EQ(folder.Method, 0);
  EXPECT_EQ(folder.Crc, 0u);
  // Flags and version come from the composer: a folder gets kZipFlagFolder, and the version is 20
  // because OEM names are on.
  EXPECT_EQ(folder.Flags, 2);
  EXPECT_EQ(folder.ExternalAttributes, 0x10u);
  EXPECT_EQ(folder.VersionNeeded, 20);
  EXPECT_EQ(read[1].name, "docs/caf\xE9.txt");
  EXPECT_EQ(read[1].data, "x");
}

TEST(ZipDirectoryTest, NameConversions) {
  // The third argument turns on the OEM conversion, and the flags can overrule it: with
  // kZipFlagUtf8 set, the two bytes C3 A9 are read as UTF-8 and become one E9 even though OEM is
  // asked for. Backslashes come out as forward slashes.
  EXPECT_EQ(DecodeEntryName("a\\b\\caf\x82.txt", 0, true), "a/b/caf\xE9.txt");
  EXPECT_EQ(DecodeEntryName("caf\x82.txt", 0, false), "caf\x82.txt");
  EXPECT_EQ(DecodeEntryName("caf\xC3\xA9.txt", kZipFlagUtf8, true), "caf\xE9.txt");
  // Characters the other code page lacks become "_".
  EXPECT_EQ(EncodeEntryName("\x80" "5.txt", true), "_5.txt");
  EXPECT_EQ(OemToAnsi("\xB0\xE1"), "_\xDF");
  // Characters that both code pages hold must survive the way there and back; those replaced by
  // "_" cannot be recovered.
  EXPECT_EQ(OemToAnsi(AnsiToOem("\xC7\xFC\xE9\xF1\xD1\xBF")), "\xC7\xFC\xE9\xF1\xD1\xBF");
}

TEST(ZipDirectoryTest, NamesGoOutInTheChosenCodePage) {
  // A name read from UTF-8 is written in the OEM code page: the UTF-8 flag goes.
  TestArchiver archiver;
  TZAMemoryStream out;
  TZADirManager dir(archiver, out);
  TDirItem item;
  item.FileName = "caf\xE9.txt";
  item.Header.Flags = kZipFlagUtf8;
  dir.Directory().Add(item);
  // Only the directory is written, with no local header or data before it. That is enough here, as
  // nothing is unpacked.
  dir.WriteDirectory();
  EXPECT_NE(out.Bytes().find("caf\x82.txt"), std::string::npos);
  TZADirManager again(archiver, out);
  again.ReadDirectory();
  // Were the flag still set, a reader would take the OEM byte 82 for UTF-8, where it cannot begin
  // a character.
  EXPECT_EQ(again.Directory().Items(0).Header.Flags & kZipFlagUtf8, 0);
  EXPECT_EQ(again.Directory().Items(0).FileName, "caf\xE9.txt");
  // Without OEM names they go out as they are.
  TestArchiver ansi;
  // Set before composing, because ComposeEntries takes the option from the archiver for the names
  // and for the version of each item.
  ansi.Options().OEMFileNames = false;
  TZAMemoryStream raw;
  TZADirManager ansiDir(ansi, raw);
  qvtest::ComposeEntries(ansi, ansiDir, raw, {{"caf\xE9.txt", "x", 6, ""}});
  EXPECT_NE(raw.Bytes().find("caf\xE9.txt"), std::string::npos);
  TZADirManager ansiBack(ansi, raw);
  ansiBack.ReadDirectory();
  EXPECT_EQ(ansiBack.Directory().Items(0).FileName, "caf\xE9.txt");
  EXPECT_EQ(ansiBack.Directory().Items(0).Header.VersionNeeded, 0x0B14);
}

TEST(ZipDirectoryTest, DosDateAndTime) {
  // The date goes in the high 16 bits and the time in the low 16. Seconds are kept in steps of
  // two: 31 is stored as 15 and reads back as 30, so a round trip may lose one second.
  const std::uint32_t dos = DateTimeToDosDateTime(EncodeDateTime(2024, 5, 6, 10, 20, 31, 0));
  EXPECT_EQ(dos >> 16, static_cast<std::uint32_t>(((2024 - 1980) << 9) | (5 << 5) | 6));
  EXPECT_EQ(dos & 0xFFFF, static_cast<std::uint32_t>((10 << 11) | (20 << 5) | 15));
  EXPECT_DOUBLE_EQ(DosDateTimeToDateTime(static_cast<std::uint16_t>(dos >> 16), static_cast<std::uint16_t>(dos)),
                   EncodeDateTime(2024, 5, 6, 10, 20, 30, 0));
  // The year field counts from 1980 and cannot go lower, so an earlier date becomes January 1,
  // 1980: year 0, month 1, day 1, with a time of zero.
  EXPECT_EQ(DateTimeToDosDateTime(EncodeDate(1975, 1, 1)), static_cast<std::uint32_t>((1 << 5 | 1) << 16));
}

TEST(ZipDirectoryTest, BytesAfterTheCommentAreLeftOutAndNoted) {
  std::vector<ComposedEntry> entries = {{"a.txt", qvtest::TextBytes(3000), 6, ""}, {"b.txt", "bee", 0, ""}};
  TestArchiver archiver;
  TZAMemoryStream out;
  TZADirManager dir(archiver, out);
  dir.SetArchiveComment(std::string(100, 'c'));
  qvtest::ComposeEntries(archiver, dir, out, entries);
  {
    // The untouched archive comes first, as the measure for the altered copies below.
    TZAMemoryStream in(out.Bytes());
    TZADirManager reader(archiver, in);
    reader.ReadDirectory();
    EXPECT_TRUE(reader.EndRecordFound());
    EXPECT_EQ(reader.ArchiveComment(), std::string(100, 'c'));
    EXPECT_EQ(reader.Directory().Count(), 2);
  }
  // Bytes after the comment, or a comment cut short: the end record still
  // counts, as other readers take it, and the note says what was left out.
  const struct {
    // The third case takes 40 bytes off the end. The end record still claims a comment of 100
    // bytes, so the 60 that remain are kept and the note tells of the cut.
    std::string bytes;
    std::string note;
    std::string comment;
  } cases[] = {
      {out.Bytes() + "!", "1 byte follows its end record", std::string(100, 'c')},
      {out.Bytes() + std::string(5000, '\0'), "5000 bytes follow its end record", std::string(100, 'c')},
      {out.Bytes().substr(0, out.Bytes().size() - 40), "its comment is cut short", std::string(60, 'c')},
  };
  for (const auto& c : cases) {
    TZAMemoryStream in(c.bytes);
    TZADirManager reader(archiver, in);
    reader.ReadDirectory();
    EXPECT_TRUE(reader.EndRecordFound()) << c.note;
    EXPECT_EQ(reader.EndRecordNote(), c.note);
    // Left-out bytes make a note, not damage: the directory itself was read in full, and both
    // entries must still unpack.
    EXPECT_EQ(reader.Damage(), "");
    EXPECT_EQ(reader.ArchiveComment(), c.comment);
    std::vector<qvtest::ReadEntry> read = ReadArchive(c.bytes);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[0].ok && read[1].ok);
    EXPECT_EQ(read[0].data, entries[0].data);
    EXPECT_EQ(read[1].name, "b.txt");
  }
}

// An end record signature inside the archive comment would, written back,
// be taken for the end record by readers that search from the end: the
// comment is kept up to it, and the note says what was left out.
TEST(ZipDirectoryTest, ACommentIsCutAtAnEndRecordSignatureItHolds) {
  std::vector<ComposedEntry> entries = {{"a.txt", qvtest::TextBytes(300), 6, ""}, {"b.txt", "bee", 0, ""}};
  TestArchiver archiver;
  TZAMemoryStream out;
  TZADirManager dir(archiver, out);
  qvtest::ComposeEntries(archiver, dir, out, entries);
  const std::string bare = out.Bytes();  // its end record last, without a comment
  // Works only on an archive without a comment, where the last two bytes are the comment length,
  // low byte first. The comment must stay under 65,536 bytes to fit that field.
  auto withComment = [&](const std::string& comment) {
    std::string bytes = bare;
    bytes[bytes.size() - 2] = static_cast<char>(comment.size() & 0xFF);
    bytes[bytes.size() - 1] = static_cast<char>(comment.size() >> 8);
    return bytes + comment;
  };
  const std::string signature("PK\x05\x06", 4);
  // An end record that names a directory on another disk, as a comment may hold one.
  const std::string record = signature + std::string("\0\0\0\xD0", 4) + std::string(14, '\0');
  const struct {
    // In the first case the signature's 4 bytes and "xyz" make the 7 that are left out. In the
    // second the whole inner record, 4 + 4 + 14 = 22 bytes, is left out of the comment, and the
    // "!" lies beyond the comment and is counted apart.
    std::string bytes;
    std::string note;
  } cases[] = {
      {withComment("hello " + signature + "xyz"), "7 bytes of its comment, from an end record signature on"},
      {withComment("note " + record) + "!",
       "1 byte follows its end record and 22 bytes of its comment, from an end record signature on"},
  };
  for (const auto& c : cases) {
    TZAMemoryStream in(c.bytes);
    TZADirManager reader(archiver, in);
    reader.ReadDirectory();
    EXPECT_EQ(reader.EndRecordNote(), c.note);
    // Two entries prove that the outer end record was used. The inner one lies nearer the end, and
    // in the second case it counts none.
    EXPECT_EQ(reader.Directory().Count(), 2) << c.note;
    const std::string kept = reader.ArchiveComment();
    EXPECT_TRUE(kept == "hello " || kept == "note ") << kept;

    // Written back, the directory reads again with the same entries and comment.
    TZAMemoryStream rewritten;
    TZADirManager writer(archiver, rewritten);
    // The items are copied but their data is not, so the rewritten stream serves for comparing the
    // directory and the comment, not for unpacking.
    writer.Directory().Assign(reader.Directory());
    writer.SetArchiveComment(reader.ArchiveComment());
    writer.WriteDirectory();
    TZADirManager again(archiver, rewritten);
    again.ReadDirectory();
    EXPECT_EQ(again.Directory().Count(), 2);
    EXPECT_EQ(again.ArchiveComment(), kept);
    // The comment was already cut when it was read, so the second reading finds nothing to leave
    // out.
    EXPECT_EQ(again.EndRecordNote(), "");
  }
  // A comment given by a caller keeps to the same rule.
  dir.SetArchiveComment("before" + signature + "after");
  EXPECT_EQ(dir.ArchiveComment(), "before");
}

TEST(ZipDirectoryTest, AStubInFrontIsFoundAndOffsetsRelocated) {
  // The fixed seed gives the same stub on every run, so a failure can be repeated.
  const std::string stub = qvtest::RandomBytes(20000, 9);
  const std::string archive = ComposeArchive({{"f/", "", 0, ""}, {"f/a.txt", qvtest::TextBytes(5000), 6, ""}});
  TestArchiver archiver;
  TZAMemoryStream in(stub + archive);
  TZADirManager dir(archiver, in);
  dir.ReadDirectory();
  EXPECT_EQ(dir.DataStart(), 20000);
  // The folder keeps its stored offset; the file's moves behind the stub.
  EXPECT_EQ(dir.Directory().Items(0).LocalHeaderOffset(), 0u);
  // The folder takes a 30-byte local header and the two bytes of "f/", with no data, so the file's
  // header starts at 32 in the archive and at 20,032 behind the stub.
  EXPECT_EQ(dir.Directory().Items(1).LocalHeaderOffset(), 20000u + 30 + 2);
  std::vector<qvtest::ReadEntry> read = ReadArchive(stub + archive);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_TRUE(read[1].ok);
  EXPECT_EQ(read[1].data, qvtest::TextBytes(5000));
}

TEST(ZipDirectoryTest, HostileDirectoriesFailCleanly) {
  const std::string good = ComposeArchive({{"a.txt", qvtest::TextBytes(2000), 6, ""}, {"b.txt", "bee", 0, ""}});
  // Composed without a comment, so the end record is exactly the last 22 bytes.
  const std::size_t endAt = good.size() - 22;
  // Overwrites a field in a fresh copy of the good archive, low byte first, so that each bad case
  // differs from a sound archive in one value.
  auto patched = [&](std::size_t at, std::uint32_t value, int bytes) {
    std::string s = good;
    for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return s;
  };
  // Counts, sizes and offsets the archive cannot hold: native error 35.
  for (const std::string& bad : {patched(endAt + 10, 0xFFFF, 2), patched(endAt + 12, 0x7FFFFFFF, 4),
                                 patched(endAt + 12, 10, 4)}) {
    // Offset 10 of the end record holds the total entry count and offset 12 the directory size. A
    // size of 10 is refused for being too small: a single central header already takes 46 bytes.
    try {
      ReadArchive(bad);
      ADD_FAILURE() << "read";
    } catch (const EZFException& e) {
      EXPECT_EQ(e.NativeError(), zeInvalidArchive);
    }
  }
  // A Zip64 end record counting 2^40 entries.
  std::string zip64 = good.substr(0, endAt);
  // The directory runs from the first central header to the end record, so its size is the
  // distance between the two.
  const std::uint64_t dirSize = good.size() - 22 - (good.find("PK\x01\x02"));
  TZip64EndRecord record;
  // Size and offset below are true and only the count is false, so the refusal has to come from
  // the count: at 46 bytes or more each, 2^40 headers cannot lie in this directory.
  record.TotalEntries = record.EntriesOnDisk = std::uint64_t{1} << 40;
  record.DirSize = dirSize;
  record.DirOffset = endAt - dirSize;
  TZip64Locator locator;
  // Taken before the record is appended, so it is the place where the record will start. The order
  // is fixed: Zip64 end record, locator, plain end record.
  locator.EndRecordOffset = zip64.size();
  zip64 += record.Encode() + locator.Encode() + good.substr(endAt);
  try {
    ReadArchive(zip64);
    ADD_FAILURE() << "read";
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError(), zeInvalidArchive);
  }
  // A locator that points nowhere.
  std::string lost = zip64;
  // Past the 56-byte record, byte 8 of the locator is the low byte of the offset it holds, after a
  // 4-byte signature and a 4-byte disk number. A missed record has an error of its own.
  lost[endAt + 56 + 8] = '\x70';
  try {
    ReadArchive(lost);
    ADD_FAILURE() << "read";
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError(), zeNoZip64EndRecord);
  }
  // Every truncation either reads what is whole or fails with an archive error.
  for (std::size_t cut = 0; cut < good.size(); cut += 7) {
    try {
      for (const qvtest::ReadEntry& r : ReadArchive(good.substr(0, cut))) {
        // An entry that fails is accepted here; what must not happen is one marked ok with data
        // other than one of the two originals.
        if (r.ok) {
          EXPECT_TRUE(r.data == "bee" || r.data == qvtest::TextBytes(2000));
        }
      }
    } catch (const EZFException& e) {
      EXPECT_EQ(e.NativeError(), zeInvalidArchive) << cut;
    }
  }
  // Garbage after the comment: the directory is rebuilt.
  std::vector<qvtest::ReadEntry> rebuilt = ReadArchive(good + "garbage");
  ASSERT_EQ(rebuilt.size(), 2u);
  EXPECT_TRUE(rebuilt[0].ok);
}

TEST(ZipDirectoryTest, LongNamesAndCommentsStayWhole) {
  // 304 bytes, more than a single length byte could count.
  const std::string name = std::string(300, 'n') + ".txt";
  TestArchiver archiver;
  TZAMemoryStream out;
  TZADirManager dir(archiver, out);
  qvtest::ComposeEntries(archiver, dir, out, {{name, "long", 6, ""}});
  TZAMemoryStream in(out.Bytes());
  TZADirManager reader(archiver, in);
  reader.ReadDirectory();
  ASSERT_EQ(reader.Directory().Count(), 1);
  EXPECT_EQ(reader.Directory().Items(0).FileName, name);
  EXPECT_EQ(ReadArchive(out.Bytes())[0].data, "long");
  // Rebuilt from the local header too, once the directory is gone.
  std::vector<qvtest::ReadEntry> rebuilt = ReadArchive(out.Bytes().substr(0, out.Bytes().find("PK\x01\x02")));
  // The archive was cut at its first central header, which leaves one local header with its name
  // and data.
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_EQ(rebuilt[0].name, name);
  EXPECT_TRUE(rebuilt[0].ok);
  EXPECT_EQ(rebuilt[0].data, "long");
}

TEST(ZipDirectoryTest, ARebuildKeepsWithinTheArchive) {
  // Local signatures packed densely, each claiming a 65,535-byte name: the
  // names may not overlap, so the rebuild keeps few entries, not thousands.
  std::string dense;
  for (int i = 0; i < 2000; ++i) {
    TZipLocalHeader h;
    // The 2,000 headers make 60,000 bytes in all, so even the first claimed name runs past the
    // end. One entry is kept, and it cannot be unpacked.
    h.NameLength = 0xFFFF;
    dense += h.Encode();
  }
  std::vector<qvtest::ReadEntry> read = ReadArchive(dense);
  EXPECT_EQ(read.size(), 1u);
  EXPECT_FALSE(read[0].ok);
  try {
    // Holds no ZIP signature at all, so a rebuild has nothing to find, and the result is an error
    // rather than an empty directory.
    ReadArchive(std::string(5000, 'z'));
    FAIL();
  } catch (const EZFException& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid archive file. - Native error: 00035");
  }
}

TEST(ZipDirectoryTest, ManyEntriesGetZip64EndRecords) {
  std::vector<ComposedEntry> entries;
  for (int i = 0; i < 70000; ++i) entries.push_back({"f" + std::to_string(i), std::to_string(i), 0, ""});
  const std::string archive = ComposeArchive(entries);
  TestArchiver archiver;
  TZAMemoryStream in(archive);
  TZADirManager dir(archiver, in);
  dir.ReadDirectory();
  EXPECT_TRUE(dir.HasZip64Records());
  // 0xFFFF in the 16-bit field means that the true count is in the Zip64 end record. A reader that
  // took it literally would stop 4,465 entries short of 70,000.
  EXPECT_EQ(dir.EndRecord().TotalEntries, 0xFFFF);
  EXPECT_EQ(dir.Zip64EndRecord().TotalEntries, 70000u);
  ASSERT_EQ(dir.Directory().Count(), 70000);
  EXPECT_EQ(dir.Directory().Items(69999).FileName, "f69999");
  // Up to 65,534 entries the plain end record holds the count.
  entries.resize(65534);
  TZAMemoryStream small(ComposeArchive(entries));
  TZADirManager smallDir(archiver, small);
  smallDir.ReadDirectory();
  EXPECT_FALSE(smallDir.HasZip64Records());
  EXPECT_EQ(smallDir.Directory().Count(), 65534);
}

}  // namespace
}  // namespace zip_records_test
}  // namespace qv
