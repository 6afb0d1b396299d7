#include <gtest/gtest.h>

#include <map>

#include "core/file_io.h"
#include "core/paths.h"
#include "support/temp_dir.h"
#include "zip/zip_errors.h"
#include "zip_test_support.h"

namespace qv {
namespace zip_volumes_test {
namespace {

using qvtest::TestArchiver;

// A drive whose free space and kind the test decides.
class FakeDrives : public TZADrivePort {
 public:
  std::int64_t FreeSpace(const std::string&) override { return free; }
  bool IsRemovable(const std::string&) override { return removable; }
  bool SetVolumeLabel(const std::string& fileName, const std::string& label) override {
    labels.push_back(ExtractFileName(fileName) + "=" + label);
    return true;
  }
  std::int64_t free = std::int64_t{1} << 40;
  bool removable = false;
  std::vector<std::string> labels;
};

TEST(ZipVolumeNumberTest, KindsAndComparisons) {
  TZAVolumeNumberInfo v;
  EXPECT_EQ(v.VolumeKind(), TZAVolumeKind::vkUnknown);
  EXPECT_EQ(v.VolumeNumber(), -1);
  EXPECT_EQ(v.LastVolumeNumber(), -1);
  EXPECT_FALSE(v.IsFirst());
  EXPECT_FALSE(v.IsLast());
  v.SetLast();
  EXPECT_TRUE(v.IsLast());  // by its kind while the last number is unknown
  v.SetLastVolumeNumber(3);
  EXPECT_FALSE(v.IsLast());  // now by its number, still -1
  v.SetLast();
  EXPECT_EQ(v.VolumeNumber(), 3);
  EXPECT_TRUE(v.IsLast());
  TZAVolumeNumberInfo first, numbered, other;
  first.SetFirst();
  EXPECT_TRUE(first.IsFirst());
  numbered.SetNumber(2);
  other.SetNumber(2);
  EXPECT_TRUE(numbered.SameVolume(other));
  other.SetNumber(1);
  EXPECT_FALSE(numbered.SameVolume(other));
  EXPECT_FALSE(first.SameVolume(numbered));
  TZAVolumeNumberInfo unknownA, unknownB;
  EXPECT_TRUE(unknownA.SameVolume(unknownB));
  v.Reset();
  EXPECT_EQ(v.LastVolumeNumber(), -1);
}

TEST(ZipSpanningOptionsTest, SizesAndTheCustomMinimum) {
  TZASpanningOptions o;
  EXPECT_TRUE(o.AdvancedNaming());
  EXPECT_EQ(o.VolumeSize(), TZAVolumeSize::vsAutoDetect);
  o.SetCustomVolumeSize(1000);
  EXPECT_EQ(o.CustomVolumeSize(), 65536);
  o.SetCustomVolumeSize(-5);
  EXPECT_EQ(o.CustomVolumeSize(), 65536);
  o.SetCustomVolumeSize(100000);
  EXPECT_EQ(o.CustomVolumeSize(), 100000);
  TZAVolumeNumberInfo first, second;
  first.SetFirst();
  second.SetNumber(1);
  const std::map<TZAVolumeSize, std::int64_t> sizes = {
      {TZAVolumeSize::vsAutoDetect, -1},        {TZAVolumeSize::vsCustom, 100000},
      {TZAVolumeSize::vs1_44MB, 1457664},       {TZAVolumeSize::vs100MB, 104857600},
      {TZAVolumeSize::vs200MB, 209715200},      {TZAVolumeSize::vs250MB, 262144000},
      {TZAVolumeSize::vs600MB, 629145600},      {TZAVolumeSize::vs650MB, 681574400},
      {TZAVolumeSize::vs700MB, 734003200}};
  for (const auto& [size, bytes] : sizes) {
    o.SetVolumeSize(size);
    EXPECT_EQ(o.VolumeSizeFor(second), bytes);
    EXPECT_EQ(o.VolumeSizeFor(first), bytes);
  }
  o.SetFirstVolumeSize(5000);
  EXPECT_EQ(o.VolumeSizeFor(first), 5000);
  EXPECT_EQ(o.VolumeSizeFor(second), 734003200);
  TZASpanningOptions copy;
  copy.Assign(o);
  EXPECT_EQ(copy.FirstVolumeSize(), 5000);
}

TEST(ZipVolumeNamesTest, NamingTable) {
  struct Case {
    TZASpanningMode mode;
    bool advanced;
    const char* name;
    int number;
    const char* result;
  } cases[] = {
      {TZASpanningMode::smNone, true, "/d/arc.zip", 3, "/d/arc.zip"},
      {TZASpanningMode::smSplitting, true, "/d/arc.zip", 0, "/d/arc_001.zip"},
      {TZASpanningMode::smSplitting, true, "/d/arc.zip", 1, "/d/arc_002.zip"},
      {TZASpanningMode::smSplitting, true, "/d/arc.zip", -1, "/d/arc.zip"},
      {TZASpanningMode::smSplitting, false, "/d/arc.zip", 0, "/d/arc.Z01"},
      {TZASpanningMode::smSplitting, false, "/d/arc.zip", 11, "/d/arc.Z12"},
      {TZASpanningMode::smSplitting, false, "/d/arc.zip", -1, "/d/arc.zip"},
      {TZASpanningMode::smSplitting, true, "/d/arc.exe", 0, "/d/arc.exe"},
      {TZASpanningMode::smSplitting, true, "/d/arc.exe", 1, "/d/arc_002.exe"},
      {TZASpanningMode::smSplitting, true, "/d/arc.exe", -1, "/d/arc.ZIP"},
      {TZASpanningMode::smSpanning, true, "/d/arc.zip", 0, "/d/arc_001.zip"},
      {TZASpanningMode::smSpanning, true, "/d/arc.zip", 4, "/d/arc_005.zip"},
      {TZASpanningMode::smSpanning, true, "/d/arc.zip", -1, "/d/arc.zip"},
      {TZASpanningMode::smSpanning, false, "/d/arc.zip", 4, "/d/arc.zip"},
      {TZASpanningMode::smSpanning, false, "/d/arc.EXE", 4, "/d/arc.exe"},
  };
  for (const Case& c : cases) {
    TZipArchiver archiver;
    archiver.SetFileName(c.name);
    archiver.SetSpanningMode(c.mode);
    archiver.SpanningOptions().SetAdvancedNaming(c.advanced);
    EXPECT_EQ(archiver.VolumeFileName(c.name, c.number, false), c.result) << c.name << " " << c.number;
  }
  // The private format's split names.
  TZABaseArchiver base;
  base.SetSpanningMode(TZASpanningMode::smSplitting);
  base.SpanningOptions().SetAdvancedNaming(false);
  EXPECT_EQ(base.VolumeFileName("/d/arc.zf", 1, false), "/d/arc.F02");
  base.SetSFXStub("/d/stub.exe");
  EXPECT_EQ(base.VolumeFileName("/d/arc.zf", -1, false), "/d/arc.ZF");
}

TEST(ZipVolumeNamesTest, SpannedNamesFallBackToTheOtherNamingWhenAsked) {
  qvtest::TempDir dir;
  TZipArchiver archiver;
  archiver.SetSpanningMode(TZASpanningMode::smSpanning);
  const std::string name = dir.File("arc.zip");
  EXPECT_EQ(archiver.VolumeFileName(name, 1, true), dir.File("arc_002.zip"));
  dir.Write("ARC.zip", "x");
  EXPECT_EQ(archiver.VolumeFileName(name, 1, true), dir.File("ARC.zip"));
  dir.Write("arc_002.zip", "x");
  EXPECT_EQ(archiver.VolumeFileName(name, 1, true), dir.File("arc_002.zip"));
}

// An archive whose end record names disk 2, and the volume files beside it.
void WriteSetTail(const qvtest::TempDir& dir, const std::vector<std::string>& others) {
  TZipEndRecord end;
  end.DiskNumber = 2;
  end.DirStartDisk = 2;
  dir.Write("arc.zip", end.Encode());
  for (const std::string& name : others) dir.Write(name, "part");
}

TEST(ZipDetectSpanningTest, KindOfSetFromTheEndRecordAndTheFilesBesideIt) {
  struct Case {
    std::vector<std::string> others;
    TZASpanningMode mode;
    bool advanced;
  } cases[] = {
      {{"arc_001.zip", "arc_002.zip"}, TZASpanningMode::smSplitting, true},
      {{"arc.Z01", "arc.Z02"}, TZASpanningMode::smSplitting, false},
      {{"arc.z01", "arc.z02"}, TZASpanningMode::smSplitting, false},  // as zip names them
      {{}, TZASpanningMode::smSpanning, true},
  };
  for (const Case& c : cases) {
    qvtest::TempDir dir;
    WriteSetTail(dir, c.others);
    TestArchiver archiver;
    archiver.OpenForReading(dir.File("arc.zip"));
    EXPECT_EQ(archiver.SpanningMode(), c.mode) << c.others.size();
    EXPECT_EQ(archiver.SpanningOptions().AdvancedNaming(), c.advanced) << c.others.size();
  }
  // No end record: spanned on a removable drive, else a plain damaged file.
  for (bool removable : {false, true}) {
    qvtest::TempDir dir;
    dir.Write("arc.zip", "no end record here");
    FakeDrives drives;
    drives.removable = removable;
    TestArchiver archiver;
    archiver.SetDrivePort(&drives);
    if (removable) {
      // The next try asks for the last disk, and nobody answers: native error 45.
      try {
        archiver.OpenForReading(dir.File("arc.zip"));
        ADD_FAILURE();
      } catch (const EZFException& e) {
        EXPECT_EQ(e.NativeError(), zeVolumeRequestCancelled);
      }
    } else {
      archiver.OpenForReading(dir.File("arc.zip"));
    }
    EXPECT_EQ(archiver.SpanningMode(), removable ? TZASpanningMode::smSpanning : TZASpanningMode::smNone);
  }
}

TEST(ZipVolumesTest, AZipSplitSetIsDetectedAndReadAcrossVolumeEnds) {
  QV_REQUIRE_TOOL("zip");
  qvtest::TempDir dir;
  const std::string random = qvtest::RandomBytes(200000, 21);
  const std::string text = qvtest::TextBytes(150000);
  dir.Write("src/r.bin", random);
  dir.Write("src/t.txt", text);
  ASSERT_EQ(qvtest::RunTool({qvtest::ToolPath("zip"), "-q", "-s", "64k", dir.File("set.zip"), "r.bin", "t.txt"},
                            dir.File("src")),
            0);
  ASSERT_TRUE(dir.Exists("set.z01"));
  ASSERT_TRUE(dir.Exists("set.z03"));
  TestArchiver archiver;
  archiver.OpenForReading(dir.File("set.zip"));
  EXPECT_EQ(archiver.SpanningMode(), TZASpanningMode::smSplitting);
  EXPECT_FALSE(archiver.SpanningOptions().AdvancedNaming());
  std::vector<qvtest::ReadEntry> read = qvtest::ReadArchiveFile(dir.File("set.zip"));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_TRUE(read[0].ok);
  EXPECT_TRUE(read[0].data == random);
  EXPECT_TRUE(read[1].ok);
  EXPECT_TRUE(read[1].data == text);
  // A missing middle part cancels the read with native error 45.
  ASSERT_TRUE(DeleteFile(dir.File("set.z02")));
  try {
    qvtest::ReadArchiveFile(dir.File("set.zip"));
    FAIL();
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError(), zeVolumeRequestCancelled);
  }
}

// Our own split set: every part within the size limit, every local header
// whole on one part, the last part named as the archive.
TEST(ZipVolumesTest, WritingASplitSetKeepsTheLimitsAndReadsBack) {
  for (bool advanced : {true, false}) {
    qvtest::TempDir dir;
    TestArchiver archiver;
    archiver.SetSpanningMode(TZASpanningMode::smSplitting);
    archiver.SpanningOptions().SetVolumeSize(TZAVolumeSize::vsCustom);
    archiver.SpanningOptions().SetCustomVolumeSize(65536);
    archiver.SpanningOptions().SetAdvancedNaming(advanced);
    archiver.StartNew(dir.File("arc.zip"));
    std::vector<qvtest::ComposedEntry> entries;
    for (int i = 0; i < 6; ++i) {
      entries.push_back({"file" + std::to_string(i) + ".bin", qvtest::RandomBytes(30000 + 1000 * i, i), i % 2 ? 6 : 0, ""});
    }
    qvtest::ComposeEntries(archiver, archiver.Dir(), *archiver.archiveStream_, entries, true);
    archiver.ReleaseArchiveStream();
    const std::vector<std::string> parts =
        advanced ? std::vector<std::string>{"arc_001.zip", "arc_002.zip", "arc.zip"}
                 : std::vector<std::string>{"arc.Z01", "arc.Z02", "arc.zip"};
    for (const std::string& part : parts) {
      ASSERT_TRUE(dir.Exists(part)) << part;
      EXPECT_LE(dir.Read(part).size(), 65536u) << part;
    }
    std::vector<qvtest::ReadEntry> read = qvtest::ReadArchiveFile(dir.File("arc.zip"));
    ASSERT_EQ(read.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_TRUE(read[i].ok) << i;
      EXPECT_TRUE(read[i].data == entries[i].data) << i;
      const std::string part = dir.Read(read[i].item.DiskNumberStart() + 1 == parts.size()
                                            ? "arc.zip"
                                            : parts[read[i].item.DiskNumberStart()]);
      EXPECT_LE(read[i].item.LocalHeaderOffset() + 30 + read[i].name.size(), part.size()) << i;
    }
  }
}

TEST(ZipVolumesTest, AFloppySetOfThreeMegabytesHasThreeParts) {
  qvtest::TempDir dir;
  TestArchiver archiver;
  archiver.SetSpanningMode(TZASpanningMode::smSplitting);
  archiver.SpanningOptions().SetVolumeSize(TZAVolumeSize::vs1_44MB);
  archiver.StartNew(dir.File("arc.zip"));
  qvtest::ComposeEntries(archiver, archiver.Dir(), *archiver.archiveStream_,
                         {{"big.bin", qvtest::RandomBytes(2999000, 1), 0, ""}}, true);
  archiver.ReleaseArchiveStream();
  EXPECT_EQ(dir.Read("arc_001.zip").size(), 1457664u);
  EXPECT_EQ(dir.Read("arc_002.zip").size(), 1457664u);
  EXPECT_GT(dir.Read("arc.zip").size(), 0u);
  EXPECT_FALSE(dir.Exists("arc_003.zip"));
  EXPECT_TRUE(qvtest::ReadArchiveFile(dir.File("arc.zip"))[0].ok);
}

// An entry of deflated zeros whose declared packed size is checked against
// what the set holds after it: its own part and the parts that follow.
TEST(ZipVolumesTest, PackedDataPastTheEndOfASetIsNeverInflated) {
  qvtest::TempDir dir;
  TestArchiver writer;
  writer.SetSpanningMode(TZASpanningMode::smSplitting);
  writer.SpanningOptions().SetVolumeSize(TZAVolumeSize::vsCustom);
  writer.SpanningOptions().SetCustomVolumeSize(524288);
  writer.StartNew(dir.File("set.zip"));
  const std::string zeros(4 << 20, '\0');
  // More than one read chunk follows the zeros, across three parts.
  const std::string random = qvtest::RandomBytes(3 << 19, 5);
  qvtest::ComposeEntries(writer, writer.Dir(), *writer.archiveStream_,
                         {{"z.bin", zeros, 9, ""}, {"r.bin", random, 0, ""}}, true);
  writer.ReleaseArchiveStream();
  std::uint64_t setSize = 0;
  for (const char* part : {"set_001.zip", "set_002.zip", "set_003.zip", "set.zip"}) {
    ASSERT_TRUE(dir.Exists(part)) << part;
    setSize += dir.Read(part).size();
  }

  TestArchiver archiver;
  archiver.OpenForReading(dir.File("set.zip"));
  ASSERT_EQ(archiver.SpanningMode(), TZASpanningMode::smSplitting);
  archiver.Dir().ReadDirectory();
  ASSERT_EQ(archiver.Dir().Directory().Count(), 2);
  const TDirItem honest = archiver.Dir().Directory().Items(0);
  ASSERT_EQ(honest.DiskNumberStart(), 0u);
  const std::uint64_t dataStart = honest.LocalHeaderOffset() + TZipLocalHeader::kSize + honest.FileName.size();
  const std::uint64_t toSetEnd = setSize - dataStart;
  struct Case {
    std::uint64_t declaredPacked;
    bool read;
  } cases[] = {{honest.CompressedSize(), true},
               // Reaching the last part's end exactly is still inside the set.
               {toSetEnd, true},
               {toSetEnd + 1, false},
               {0x7FFFFFFFu, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaredPacked);
    TDirItem item = honest;
    item.SetCompressedSize(c.declaredPacked);
    archiver.MoveToEntry(item);
    TZAMemoryStream out;
    EXPECT_EQ(archiver.DecompressEntry(*archiver.archiveStream_, out, item), c.read);
    EXPECT_EQ(out.Size(), c.read ? static_cast<std::int64_t>(zeros.size()) : 0);
  }
  // The entry across the parts reads as ever.
  const TDirItem across = archiver.Dir().Directory().Items(1);
  archiver.MoveToEntry(across);
  TZAMemoryStream out;
  EXPECT_TRUE(archiver.DecompressEntry(*archiver.archiveStream_, out, across));
  EXPECT_TRUE(out.Bytes() == random);
}

TEST(ZipVolumesTest, NewVolumesNeedRoomOnTheDrive) {
  qvtest::TempDir dir;
  FakeDrives drives;
  drives.free = 65536;
  TestArchiver archiver;
  archiver.SetDrivePort(&drives);
  archiver.SetFileName(dir.File("arc.zip"));
  archiver.SetSpanningMode(TZASpanningMode::smSplitting);
  archiver.openMode_ = fmCreate;
  std::vector<std::string> asked;
  archiver.OnDiskFull = [&](TZABaseArchiver&, int number, std::int64_t size, std::string& name, bool& cancel) {
    asked.push_back(std::to_string(number) + " " + std::to_string(size) + " " + ExtractFileName(name));
    // Someone frees space on the second request.
    if (asked.size() == 2) drives.free = 65537;
    cancel = false;
  };
  TZAVolumeNumberInfo first;
  first.SetFirst();
  archiver.SelectVolume(first);
  EXPECT_EQ(asked, (std::vector<std::string>{"1 -1 arc_001.zip", "1 -1 arc_001.zip"}));
  EXPECT_TRUE(dir.Exists("arc_001.zip"));
  // Without a handler a full drive cancels: native error 45.
  archiver.OnDiskFull = nullptr;
  drives.free = 1000;
  TZAVolumeNumberInfo second;
  second.SetNumber(1);
  try {
    archiver.SelectVolume(second);
    FAIL();
  } catch (const EZFException& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open archive file. Opening aborted or invalid file - Native error: 00045");
  }
}

TEST(ZipVolumesTest, SpannedVolumesNeedSomeoneToChangeDisks) {
  qvtest::TempDir dir;
  FakeDrives drives;
  drives.removable = true;
  TestArchiver archiver;
  archiver.SetDrivePort(&drives);
  archiver.SetFileName(dir.File("arc.zip"));
  archiver.SetSpanningMode(TZASpanningMode::smSpanning);
  archiver.openMode_ = fmCreate;
  TZAVolumeNumberInfo first;
  first.SetFirst();
  EXPECT_THROW(archiver.SelectVolume(first), EZFException);
  int requests = 0;
  archiver.OnRequestBlankVolume = [&](TZABaseArchiver&, int number, std::string& name, bool& cancel) {
    EXPECT_EQ(number, 1);
    EXPECT_EQ(ExtractFileName(name), "arc_001.zip");
    EXPECT_FALSE(cancel);
    ++requests;
  };
  archiver.SelectVolume(first);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(drives.labels, std::vector<std::string>{"arc_001.zip=pkback# 001"});
}

}  // namespace
}  // namespace zip_volumes_test
}  // namespace qv

namespace qv {
namespace zip_volumes_test {
namespace {

TEST(ZipStubTest, ANewArchiveBeginsWithTheStub) {
  qvtest::TempDir dir;
  const std::string stub = qvtest::RandomBytes(1000, 17);
  TestArchiver archiver;
  archiver.SetSFXStub(dir.Write("stub.bin", stub));
  archiver.StartNew(dir.File("sfx.zip"));
  EXPECT_EQ(archiver.Dir().DataStart(), 1000);
  qvtest::ComposeEntries(archiver, archiver.Dir(), *archiver.archiveStream_, {{"a.txt", "after the stub", 6, ""}}, true);
  archiver.ReleaseArchiveStream();
  EXPECT_EQ(dir.Read("sfx.zip").substr(0, 1000), stub);
  std::vector<qvtest::ReadEntry> read = qvtest::ReadArchiveFile(dir.File("sfx.zip"));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].item.LocalHeaderOffset(), 1000u);
  EXPECT_EQ(read[0].data, "after the stub");
  // A stub larger than the first part of a split set cannot be placed.
  TestArchiver split;
  split.SetSFXStub(dir.Write("big.bin", qvtest::RandomBytes(70000, 3)));
  split.SetSpanningMode(TZASpanningMode::smSplitting);
  split.SpanningOptions().SetVolumeSize(TZAVolumeSize::vsCustom);
  split.SpanningOptions().SetCustomVolumeSize(65536);
  try {
    split.StartNew(dir.File("set.zip"));
    FAIL();
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError(), zeStubTooLarge);
  }
}

}  // namespace
}  // namespace zip_volumes_test
}  // namespace qv

namespace qv {
namespace zip_volumes_test {
namespace {

TEST(ZipVolumesTest, ADirectoryAcrossPartsReadsBack) {
  qvtest::TempDir dir;
  TestArchiver archiver;
  archiver.SetSpanningMode(TZASpanningMode::smSplitting);
  archiver.SpanningOptions().SetVolumeSize(TZAVolumeSize::vsCustom);
  archiver.SpanningOptions().SetCustomVolumeSize(65536);
  archiver.StartNew(dir.File("many.zip"));
  std::vector<qvtest::ComposedEntry> entries;
  for (int i = 0; i < 1500; ++i) entries.push_back({"n" + std::to_string(10000 + i) + ".txt", std::to_string(i), 0, ""});
  qvtest::ComposeEntries(archiver, archiver.Dir(), *archiver.archiveStream_, entries, true);
  const TZipEndRecord end = archiver.Dir().EndRecord();
  archiver.ReleaseArchiveStream();
  EXPECT_LT(end.DirStartDisk, end.DiskNumber);  // the directory begins on an earlier part
  std::vector<qvtest::ReadEntry> read = qvtest::ReadArchiveFile(dir.File("many.zip"));
  ASSERT_EQ(read.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); i += 97) {
    EXPECT_EQ(read[i].name, entries[i].name);
    EXPECT_TRUE(read[i].ok);
    EXPECT_EQ(read[i].data, entries[i].data);
  }
}

}  // namespace
}  // namespace zip_volumes_test
}  // namespace qv
