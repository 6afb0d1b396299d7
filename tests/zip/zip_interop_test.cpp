// Archives of other tools read by ours, and ours checked by other tools.
#include <gtest/gtest.h>

#include <map>

#include "core/file_io.h"
#include "support/temp_dir.h"
#include "zip/zip_errors.h"
#include "zip_test_support.h"

namespace qv {
namespace zip_interop_test {
namespace {

using qvtest::ComposedEntry;
using qvtest::ReadArchiveFile;
using qvtest::RunPython;
using qvtest::RunTool;

// The files others' archives are made of.
const std::map<std::string, std::string>& SourceFiles() {
  // Built on the first call and kept, so the returned reference stays valid. The keys are the
  // names the archives must hold, and the set includes a zero-length file and one inside a folder.
  static const std::map<std::string, std::string> files = {
      {"a.txt", qvtest::TextBytes(50000)},
      {"rand.bin", qvtest::RandomBytes(70000, 11)},
      {"empty.txt", ""},
      {"sub/b.txt", "in a folder\r\n"},
  };
  return files;
}

// The tools run with src as their working directory, so an entry comes out as a.txt or sub/b.txt,
// spelled like the key, with no src/ in front.
void WriteSources(const qvtest::TempDir& dir) {
  for (const auto& [name, data] : SourceFiles()) dir.Write("src/" + name, data);
}

// Every file of the sources is in the archive, whole; folders are entries too.
void ExpectSources(const std::vector<qvtest::ReadEntry>& read, bool withFolder, const std::string& label) {
  // Keyed by name, so the order of entries does not matter. Names beyond the sources pass
  // unnoticed, which lets the Python test add a fifth file.
  std::map<std::string, std::string> found;
  bool folder = false;
  for (const qvtest::ReadEntry& r : read) {
    if (r.item.IsFolder()) {
      folder = folder || r.name == "sub/";
      continue;
    }
    EXPECT_TRUE(r.ok) << label << " " << r.name;
    found[r.name] = r.data;
  }
  for (const auto& [name, data] : SourceFiles()) {
    // This check has to come first and stop the helper: found[name] creates a missing key with an
    // empty string, and a lost empty.txt would then compare equal. A failed ASSERT returns from
    // this helper, not from the calling test.
    ASSERT_TRUE(found.count(name)) << label << " " << name;
    EXPECT_TRUE(found[name] == data) << label << " " << name;
  }
  if (withFolder) {
    EXPECT_TRUE(folder) << label;
  }
}

TEST(ZipInteropTest, InfoZipArchivesRead) {
  QV_REQUIRE_TOOL("zip");
  qvtest::TempDir dir;
  WriteSources(dir);
  const std::string zip = qvtest::ToolPath("zip");
  struct Case {
    const char* label;
    std::vector<std::string> options;
    std::string password;
  } cases[] = {
      {"defaults", {}, ""},  {"stored", {"-0"}, ""},          {"best", {"-9"}, ""},
      {"encrypted", {"-e", "-P", "secret"}, "secret"},         {"descriptors", {"-fd"}, ""},
      {"zip64", {"-fz"}, ""},
  };
  for (const Case& c : cases) {
    // Each label gets its own output, because zip updates an archive that already exists instead
    // of starting afresh.
    const std::string out = dir.File(std::string(c.label) + ".zip");
    std::vector<std::string> args = {zip, "-q", "-r"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // With -r the folder sub yields an entry of its own, sub/, hence the true passed for
    // withFolder.
    args.insert(args.end(), {out, "a.txt", "rand.bin", "empty.txt", "sub"});
    ASSERT_EQ(RunTool(args, dir.File("src")), 0) << c.label;
    ExpectSources(ReadArchiveFile(out, c.password), true, c.label);
  }
  // A comment from a file.
  const std::string commented = dir.File("defaults.zip");
  dir.Write("comment.txt", "an archive comment\n");
  // zip -z takes the comment from standard input, so a shell is needed for the redirection. The
  // arguments after the script become $0 and $1, which keeps both paths quoted and out of the
  // script text.
  ASSERT_EQ(RunTool({"/bin/sh", "-c", "\"$0\" -q -z \"$1\" < comment.txt", zip, commented}, dir.Path()), 0);
  qvtest::TestArchiver archiver;
  archiver.OpenForReading(commented);
  archiver.Dir().ReadDirectory();
  EXPECT_EQ(archiver.Dir().ArchiveComment(), "an archive comment");
  ExpectSources(ReadArchiveFile(commented), true, "comment");
}

TEST(ZipInteropTest, AStubInFrontWithAndWithoutAdjustedOffsets) {
  QV_REQUIRE_TOOL("zip");
  qvtest::TempDir dir;
  WriteSources(dir);
  const std::string zip = qvtest::ToolPath("zip");
  ASSERT_EQ(RunTool({zip, "-q", "-r", dir.File("plain.zip"), "a.txt", "rand.bin", "empty.txt", "sub"}, dir.File("src")), 0);
  std::string plain;
  ASSERT_TRUE(ReadFileBytes(dir.File("plain.zip"), plain));
  const std::string stub = qvtest::RandomBytes(20000, 5);
  // The directory offsets in plain.zip count from its own first byte, so here they are 20000 too
  // small: an entry recorded at 0 really starts at 20000. The reader has to find that shift
  // itself.
  dir.Write("stub.zip", stub + plain);
  dir.Write("adjusted.zip", stub + plain);
  ASSERT_EQ(RunTool({zip, "-q", "-A", dir.File("adjusted.zip")}, dir.Path()), 0);
  // Proves that -A rewrote the offsets; otherwise both reads below would cover the same bytes.
  ASSERT_NE(dir.Read("adjusted.zip"), dir.Read("stub.zip"));
  ExpectSources(ReadArchiveFile(dir.File("stub.zip")), true, "stub");
  ExpectSources(ReadArchiveFile(dir.File("adjusted.zip")), true, "adjusted");
}

TEST(ZipInteropTest, AnOemNameByteReadsAsWindowsText) {
  // A name byte 0x82 (e acute in the OEM code page), as DOS-era tools wrote it.
  qvtest::TempDir dir;
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(std::string(QV_SOURCE_DIR) + "/tests/zip/fixtures/oem_name.zip", bytes));
  std::vector<qvtest::ReadEntry> read = qvtest::ReadArchive(bytes);
  ASSERT_EQ(read.size(), 1u);
  // The stored byte and the returned one differ: e acute is 0x82 in the OEM page but 0xE9 in
  // Windows text.
  EXPECT_EQ(read[0].name, "caf\xE9.txt");
  EXPECT_TRUE(read[0].ok);
  EXPECT_EQ(read[0].data, "cafe\n");
  // The same made here by zip from a file of that raw name.
  if (qvtest::ToolPath("zip").empty()) return;
  dir.Write("src/caf\x82.txt", "x");
  ASSERT_EQ(RunTool({qvtest::ToolPath("zip"), "-q", dir.File("raw.zip"), "caf\x82.txt"}, dir.File("src")), 0);
  read = ReadArchiveFile(dir.File("raw.zip"));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, "caf\xE9.txt");
  EXPECT_TRUE(read[0].ok);
}

TEST(ZipInteropTest, SevenZipArchivesReadAndDeflate64IsRefused) {
  QV_REQUIRE_TOOL("7z");
  qvtest::TempDir dir;
  WriteSources(dir);
  const std::string sevenZip = qvtest::ToolPath("7z");
  ASSERT_EQ(RunTool({sevenZip, "a", "-bd", "-tzip", dir.File("seven.zip"), "a.txt", "rand.bin", "empty.txt", "sub"},
                    dir.File("src")), 0);
  ExpectSources(ReadArchiveFile(dir.File("seven.zip")), true, "7z");
  ASSERT_EQ(RunTool({sevenZip, "a", "-bd", "-tzip", "-mm=Deflate64", dir.File("d64.zip"), "a.txt"}, dir.File("src")), 0);
  // The read has to throw, so FAIL runs if it returns. An exception of another type passes the
  // handler by and fails the test too.
  try {
    ReadArchiveFile(dir.File("d64.zip"));
    FAIL() << "Deflate64 read";
  } catch (const EZFException& e) {
    EXPECT_EQ(std::string(e.what()), "Deflate64 compression method is not supported - Native error: 00055");
  }
  // BZip2 (method 12, version 46) goes to the block reader and fails cleanly.
  ASSERT_EQ(RunTool({sevenZip, "a", "-bd", "-tzip", "-mm=BZip2", dir.File("bz.zip"), "a.txt"}, dir.File("src")), 0);
  // Unlike Deflate64 this raises nothing: the entry is listed, with its ok flag false. Checking
  // for method 12 shows that 7z really used BZip2.
  std::vector<qvtest::ReadEntry> read = ReadArchiveFile(dir.File("bz.zip"));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].item.Header.Method, 12);
  EXPECT_FALSE(read[0].ok);
}

TEST(ZipInteropTest, PythonArchivesRead) {
  if (qvtest::PythonPath().empty()) GTEST_SKIP() << "python3 not installed";
  qvtest::TempDir dir;
  WriteSources(dir);
  const std::string code = R"(
import sys, zipfile
out = sys.argv[1]
files = ['a.txt', 'rand.bin', 'empty.txt', 'sub/b.txt']
with zipfile.ZipFile(out + '-stored.zip', 'w', zipfile.ZIP_STORED) as z:
    for f in files: z.write(f)
with zipfile.ZipFile(out + '-deflated.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for f in files: z.write(f)
    z.writestr('caf\u00e9.txt', b'utf')
with zipfile.ZipFile(out + '-zip64.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for f in files:
        with open(f, 'rb') as src, z.open(f, 'w', force_zip64=True) as dst: dst.write(src.read())
with zipfile.ZipFile(out + '-many.zip', 'w', zipfile.ZIP_STORED) as z:
    for i in range(70000): z.writestr('n/%05d' % i, str(i))
)";
  ASSERT_EQ(RunPython(code, {dir.File("py")}, dir.File("src")), 0);
  ExpectSources(ReadArchiveFile(dir.File("py-stored.zip")), false, "stored");
  std::vector<qvtest::ReadEntry> deflated = ReadArchiveFile(dir.File("py-deflated.zip"));
  ExpectSources(deflated, false, "deflated");
  // Four sources and the extra name, which was written last and so sits at index 4. Python stores
  // that name as UTF-8, and it has to come back with the single byte 0xE9.
  ASSERT_EQ(deflated.size(), 5u);
  EXPECT_EQ(deflated[4].name, "caf\xE9.txt");
  EXPECT_EQ(deflated[4].data, "utf");
  std::vector<qvtest::ReadEntry> zip64 = ReadArchiveFile(dir.File("py-zip64.zip"));
  ExpectSources(zip64, false, "zip64");
  {
    // Its local headers carry Zip64 fields; the sizes come from the directory.
    const std::string bytes = dir.Read("py-zip64.zip");
    const auto* local = reinterpret_cast<const unsigned char*>(bytes.data()) + zip64[0].item.LocalHeaderOffset();
    const TZipLocalHeader header = TZipLocalHeader::Decode(local);
    // The fixed part of a local header is 30 bytes, then comes the name, then the extra fields,
    // which open with a 16-bit id. For a.txt, the first entry, the id is at 30 + 5 = 35.
    EXPECT_EQ(GetLE16(local + 30 + header.NameLength), kZip64ExtraId);
  }
  std::vector<qvtest::ReadEntry> many = ReadArchiveFile(dir.File("py-many.zip"));
  ASSERT_EQ(many.size(), 70000u);
  // Entry i holds its own number as text, so data taken from a wrong offset would show as another
  // number.
  for (int i : {0, 12345, 69999}) {
    EXPECT_EQ(many[static_cast<std::size_t>(i)].data, std::to_string(i));
    EXPECT_TRUE(many[static_cast<std::size_t>(i)].ok);
  }
}

// ---- ours, checked by others --------------------------------------------------------

std::vector<ComposedEntry> OurEntries() {
  // Fields are name, data, level and password. The order matters: WriteExpected numbers its files
  // by index, and the Python check pairs them with the archive's own order. Level 0 with a
  // password covers encryption without compression.
  return {
      {"level0.txt", qvtest::TextBytes(20000), 0, ""},
      {"level1.txt", qvtest::TextBytes(20000), 1, ""},
      {"level6.txt", qvtest::TextBytes(20000), 6, ""},
      {"level9.txt", qvtest::TextBytes(20000), 9, ""},
      {"secret.txt", qvtest::TextBytes(30000), 6, "pw"},
      {"secret-stored.bin", qvtest::RandomBytes(3000, 2), 0, "pw"},
      {"zero.txt", "", 6, ""},
      {"zero-secret.txt", "", 6, "pw"},
      {"mega5.txt", qvtest::TextBytes(1 << 20), 5, ""},
      {"mega9.bin", qvtest::RandomBytes(3 << 20, 4), 9, ""},
      {"random.bin", qvtest::RandomBytes(100000, 8), 6, ""},
      {"folder/", "", 6, ""},
      {"folder/inner/", "", 6, ""},
      {"folder/inner/caf\xE9.txt", "caf\xE9 au lait", 6, ""},
  };
}

// Writes the expected contents beside the archive, one numbered file each.
void WriteExpected(const qvtest::TempDir& dir, const std::vector<ComposedEntry>& entries) {
  // Numbers avoid names with slashes or a 0xE9 byte. Folders get an empty file as well, so the
  // count stays in step: folder/ is 11 and the last text file is 13.
  for (std::size_t i = 0; i < entries.size(); ++i) dir.Write("expect/" + std::to_string(i), entries[i].data);
}

TEST(ZipInteropTest, OurArchivesPassOtherTools) {
  qvtest::TempDir dir;
  const std::vector<ComposedEntry> entries = OurEntries();
  const std::string archive = dir.File("ours.zip");
  qvtest::ComposeArchiveFile(archive, entries);
  WriteExpected(dir, entries);
  std::string out;
  if (!qvtest::ToolPath("unzip").empty()) {
    EXPECT_EQ(RunTool({qvtest::ToolPath("unzip"), "-t", "-P", "pw", archive}, dir.Path(), &out), 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
  }
  if (!qvtest::ToolPath("7z").empty()) {
    EXPECT_EQ(RunTool({qvtest::ToolPath("7z"), "t", "-ppw", archive}, dir.Path(), &out), 0) << out;
    EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
  }
  if (qvtest::PythonPath().empty()) return;
  // i counts folders too, as the file numbers do. The names go out through the byte buffer as
  // UTF-8, so the console encoding cannot alter them.
  const std::string code = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
z.setpassword(b'pw')
assert z.testzip() is None, 'testzip'
names = z.namelist()
for i, name in enumerate(names):
    if name.endswith('/'): continue
    want = open('expect/%d' % i, 'rb').read()
    assert z.read(name) == want, name
sys.stdout.buffer.write('\n'.join(names).encode('utf-8'))
)";
  ASSERT_EQ(RunPython(code, {archive}, dir.Path(), &out), 0) << out;
  EXPECT_NE(out.find("folder/inner/caf\xC3\xA9.txt"), std::string::npos) << out;
  // And ours reads itself.
  std::vector<qvtest::ReadEntry> read = ReadArchiveFile(archive, "pw");
  ASSERT_EQ(read.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(read[i].name, entries[i].name);
    if (!read[i].item.IsFolder()) {
      EXPECT_TRUE(read[i].ok) << entries[i].name;
      EXPECT_TRUE(read[i].data == entries[i].data) << entries[i].name;
    }
  }
}

TEST(ZipInteropTest, OurEmptyAndLargeArchivesPassOtherTools) {
  qvtest::TempDir dir;
  qvtest::ComposeArchiveFile(dir.File("empty.zip"), {});
  // With no entries the archive is just the end record, 22 bytes long when it has no comment.
  EXPECT_EQ(dir.Read("empty.zip").size(), 22u);
  std::vector<ComposedEntry> many;
  // Past 65535 entries the 16-bit count no longer suffices. Odd numbers get level 6 and even ones
  // level 0, so the two kinds alternate.
  for (int i = 0; i < 70000; ++i) many.push_back({"m/" + std::to_string(i) + ".txt", std::to_string(i), i % 2 ? 6 : 0, ""});
  qvtest::ComposeArchiveFile(dir.File("many.zip"), many);
  std::string out;
  if (!qvtest::ToolPath("unzip").empty()) {
    EXPECT_EQ(RunTool({qvtest::ToolPath("unzip"), "-tqq", dir.File("many.zip")}, dir.Path(), &out), 0) << out;
  }
  if (!qvtest::ToolPath("7z").empty()) {
    EXPECT_EQ(RunTool({qvtest::ToolPath("7z"), "t", dir.File("many.zip")}, dir.Path(), &out), 0) << out;
    EXPECT_NE(out.find("Files: 70000"), std::string::npos) << out;
  }
  if (qvtest::PythonPath().empty()) return;
  // The archives are passed by bare name and opened relative to dir.Path(), so the printed lines
  // hold the short names sought below, such as "many.zip 70000".
  const std::string code = R"(
import sys, zipfile
for name in sys.argv[1:]:
    z = zipfile.ZipFile(name)
    assert z.testzip() is None
    print(name, len(z.namelist()))
)";
  ASSERT_EQ(RunPython(code, {"empty.zip", "many.zip"}, dir.Path(), &out), 0) << out;
  EXPECT_NE(out.find("empty.zip 0"), std::string::npos) << out;
  EXPECT_NE(out.find("many.zip 70000"), std::string::npos) << out;
}

}  // namespace
}  // namespace zip_interop_test
}  // namespace qv
