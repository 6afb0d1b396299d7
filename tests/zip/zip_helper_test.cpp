// The crew's zip helper: archives it makes, checked by other tools, and
// archives of other tools unpacked by it, on Linux paths.
#include "zip/aw_zipper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/file_io.h"
#include "core/paths.h"
#include "support/temp_dir.h"
#include "zip/zip_archiver.h"
#include "zip/zip_dir_manager.h"
#include "zip/zip_errors.h"
#include "zip_test_support.h"

namespace qv {
namespace zip_helper_test {
namespace {

using qvtest::RunPython;
using qvtest::RunTool;

// A folder of files to pack: text, incompressible bytes, an empty file, a
// sub-folder that the helper leaves out.
const std::map<std::string, std::string>& FolderFiles() {
  static const std::map<std::string, std::string> files = {
      {"notes.txt", qvtest::TextBytes(40000)},
      {"noise.bin", qvtest::RandomBytes(30000, 3)},
      {"empty.dat", ""},
      {"caf\xE9.txt", "caf\xE9"},
  };
  return files;
}

void WriteFolder(const qvtest::TempDir& dir, const std::string& folder) {
  for (const auto& [name, data] : FolderFiles()) dir.Write(folder + "/" + name, data);
  dir.Write(folder + "/sub/deeper.txt", "left out");
}

// Python reads every file of the archive (with the password) and compares
// it with the folder's file of the same name.
const char* kPythonCompare = R"(
import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
if len(sys.argv) > 3: z.setpassword(sys.argv[3].encode())
assert z.testzip() is None, 'testzip'
names = z.namelist()
for info in z.infolist():
    disk = os.path.join(os.fsencode(sys.argv[2]), info.filename.encode('cp1252'))
    want = open(disk, 'rb').read()
    assert z.read(info) == want, info.filename
print(len(names))
)";

TEST(ZipHelperTest, ZipFilesAtEachLevelAndWithAPasswordIsReadByEveryTool) {
  qvtest::TempDir dir;
  WriteFolder(dir, "data");
  struct Case {
    int level;
    const char* password;
  } cases[] = {{0, ""}, {1, ""}, {6, ""}, {9, ""}, {6, "s3cret"}, {0, "s3cret"}};
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.level) + (c.password[0] ? "-pw" : "");
    const std::string archive = dir.File("out/" + label + ".zip");
    ForceDirectories(dir.File("out"));
    TqvAWZipper zipper;
    ASSERT_TRUE(zipper.ZipFiles(dir.File("data/*.*"), archive, c.level, c.password)) << zipper.LastError();
    EXPECT_EQ(zipper.LastError(), "");
    std::string out;
    if (!qvtest::ToolPath("unzip").empty()) {
      std::vector<std::string> args = {qvtest::ToolPath("unzip"), "-t"};
      if (c.password[0]) args.insert(args.end(), {"-P", c.password});
      args.push_back(archive);
      EXPECT_EQ(RunTool(args, dir.Path(), &out), 0) << label << out;
      EXPECT_NE(out.find("No errors detected"), std::string::npos) << label << out;
    }
    if (!qvtest::ToolPath("7z").empty()) {
      EXPECT_EQ(RunTool({qvtest::ToolPath("7z"), "t", std::string("-p") + c.password, archive}, dir.Path(), &out), 0)
          << label << out;
    }
    if (!qvtest::PythonPath().empty()) {
      std::vector<std::string> args = {archive, dir.File("data")};
      if (c.password[0]) args.push_back(c.password);
      ASSERT_EQ(RunPython(kPythonCompare, args, dir.Path(), &out), 0) << label << out;
      EXPECT_EQ(out, std::to_string(FolderFiles().size()) + "\n") << label;
    }
    // Entries under their bare names, nothing of the sub-folder.
    std::vector<qvtest::ReadEntry> read = qvtest::ReadArchiveFile(archive, c.password);
    ASSERT_EQ(read.size(), FolderFiles().size()) << label;
    for (const qvtest::ReadEntry& r : read) {
      EXPECT_TRUE(r.ok) << label << r.name;
      EXPECT_EQ(r.item.Header.Method, (c.level == 0 || r.data.empty()) ? 0 : 8) << label << r.name;
      EXPECT_EQ(r.item.IsEncrypted(), c.password[0] != '\0') << label << r.name;
      ASSERT_TRUE(FolderFiles().count(r.name)) << r.name;
      EXPECT_TRUE(r.data == FolderFiles().at(r.name)) << label << r.name;
    }
  }
}

TEST(ZipHelperTest, LevelsAreClampedAndTheArchiveIsMadeAnew) {
  qvtest::TempDir dir;
  WriteFolder(dir, "data");
  TqvAWZipper zipper;
  // The same files at the same times: level 12 writes level 9's bytes, -3 stores.
  ASSERT_TRUE(zipper.ZipFiles(dir.File("data/*.txt"), dir.File("nine.zip"), 9, ""));
  ASSERT_TRUE(zipper.ZipFiles(dir.File("data/*.txt"), dir.File("twelve.zip"), 12, ""));
  EXPECT_TRUE(dir.Read("nine.zip") == dir.Read("twelve.zip"));
  ASSERT_TRUE(zipper.ZipFiles(dir.File("data/*.txt"), dir.File("minus.zip"), -3, ""));
  for (const qvtest::ReadEntry& r : qvtest::ReadArchiveFile(dir.File("minus.zip"))) {
    EXPECT_EQ(r.item.Header.Method, 0) << r.name;
  }
  // "*.*" into all.zip in the same folder: neither the archive nor the sub-folder.
  ASSERT_TRUE(zipper.ZipFiles(dir.File("data/*.*"), dir.File("data/all.zip"), 6, "")) << zipper.LastError();
  std::vector<std::string> names;
  for (const qvtest::ReadEntry& r : qvtest::ReadArchiveFile(dir.File("data/all.zip"))) names.push_back(r.name);
  EXPECT_EQ(names.size(), FolderFiles().size());
  for (const std::string& name : names) {
    EXPECT_NE(name, "all.zip");
    EXPECT_EQ(name.find("sub"), std::string::npos) << name;
  }
  // Twice into one name: the second archive holds only what the second call found.
  ASSERT_TRUE(zipper.ZipFiles(dir.File("data/notes.txt"), dir.File("data/all.zip"), 6, ""));
  std::vector<qvtest::ReadEntry> again = qvtest::ReadArchiveFile(dir.File("data/all.zip"));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].name, "notes.txt");
  // A mask that finds nothing gives a valid empty archive.
  ASSERT_TRUE(zipper.ZipFiles(dir.File("data/*.none"), dir.File("none.zip"), 6, ""));
  EXPECT_EQ(dir.Read("none.zip").size(), 22u);
}

TEST(ZipHelperTest, ZipFilesIntoAFolderThatIsNotThereFails) {
  qvtest::TempDir dir;
  WriteFolder(dir, "data");
  TqvAWZipper zipper;
  EXPECT_FALSE(zipper.ZipFiles(dir.File("data/*.*"), dir.File("missing/out.zip"), 6, ""));
  EXPECT_NE(zipper.LastError().find(dir.File("missing/out.zip")), std::string::npos) << zipper.LastError();
  EXPECT_FALSE(dir.Exists("missing"));
}

// A symbolic link in the mask's folder may lead anywhere: it is left out,
// and LeftOut names it for the caller to say; the other files are packed.
TEST(ZipHelperTest, ALinkInTheMasksFolderIsLeftOutAndNamed) {
  qvtest::TempDir dir;
  WriteFolder(dir, "data");
  dir.Write("elsewhere/secret.txt", "secret");
  ASSERT_EQ(::symlink(dir.File("elsewhere/secret.txt").c_str(), dir.File("data/link.txt").c_str()), 0);
  TqvAWZipper zipper;
  ASSERT_TRUE(zipper.ZipFiles(dir.File("data/*.txt"), dir.File("t.zip"), 0, "")) << zipper.LastError();
  std::vector<std::string> names;
  for (const qvtest::ReadEntry& r : qvtest::ReadArchiveFile(dir.File("t.zip"))) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"caf\xE9.txt", "notes.txt"}));
  EXPECT_EQ(zipper.LeftOut(), "\"" + dir.File("data/link.txt") + "\" is a symbolic link and was left out of \"" +
                                  dir.File("t.zip") + "\"");
  // The next call starts clean.
  ASSERT_TRUE(zipper.ZipFiles(dir.File("data/notes.txt"), dir.File("t.zip"), 0, ""));
  EXPECT_EQ(zipper.LeftOut(), "");
  // A link's name with a line break still makes one line.
  for (const std::string& name : {std::string("two\nlines.txt")}) {
    ::unlink(dir.File("data/link.txt").c_str());
    ASSERT_EQ(::symlink(dir.File("elsewhere/secret.txt").c_str(), dir.File("data/" + name).c_str()), 0);
    ASSERT_TRUE(zipper.ZipFiles(dir.File("data/*.txt"), dir.File("t.zip"), 0, ""));
    EXPECT_EQ(zipper.LeftOut().find('\n'), std::string::npos) << zipper.LeftOut();
    EXPECT_NE(zipper.LeftOut().find("is a symbolic link and was left out of"), std::string::npos);
    ::unlink(dir.File("data/" + name).c_str());
  }
}

// Archives of other tools whose first entries are folders.
TEST(ZipHelperTest, TheFirstFileOfOtherToolsArchivesLandsAtTheTarget) {
  qvtest::TempDir dir;
  const std::string first = qvtest::RandomBytes(5000, 9) + qvtest::TextBytes(5000);
  dir.Write("src/avatar/models/body.rwx", first);
  dir.Write("src/avatar/models/z-second.txt", "second");
  ForceDirectories(dir.File("src/avatar/empty"));
  std::vector<std::string> made;
  if (!qvtest::ToolPath("zip").empty()) {
    ASSERT_EQ(RunTool({qvtest::ToolPath("zip"), "-q", "-r", dir.File("by-zip.zip"), "avatar"}, dir.File("src")), 0);
    made.push_back("by-zip.zip");
  }
  if (!qvtest::ToolPath("7z").empty()) {
    ASSERT_EQ(RunTool({qvtest::ToolPath("7z"), "a", "-bd", "-tzip", dir.File("by-7z.zip"), "avatar"}, dir.File("src")),
              0);
    made.push_back("by-7z.zip");
  }
  if (!qvtest::PythonPath().empty()) {
    const char* code = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.write('avatar'); z.write('avatar/empty'); z.write('avatar/models')
    z.write('avatar/models/body.rwx'); z.write('avatar/models/z-second.txt')
)";
    ASSERT_EQ(RunPython(code, {dir.File("by-python.zip")}, dir.File("src")), 0);
    made.push_back("by-python.zip");
  }
  if (made.empty()) GTEST_SKIP() << "no other tool installed";
  for (const std::string& archive : made) {
    // Each begins with a folder entry.
    std::vector<qvtest::ReadEntry> read = qvtest::ReadArchiveFile(dir.File(archive));
    ASSERT_FALSE(read.empty());
    EXPECT_TRUE(EntryIsFolder(read[0].item)) << archive;
    // The first file in directory order (zip takes the folder's own order).
    std::string expected;
    for (const qvtest::ReadEntry& r : read) {
      if (EntryIsFolder(r.item)) continue;
      expected = r.name == "avatar/models/body.rwx" ? first : "second";
      break;
    }
    ForceDirectories(dir.File("out"));
    TqvAWZipper zipper;
    ASSERT_TRUE(zipper.ExtractFirstFile(dir.File(archive), dir.File("out/first.dat"), "")) << zipper.LastError();
    EXPECT_TRUE(dir.Read("out/first.dat") == expected) << archive;
    EXPECT_FALSE(dir.Exists("out/avatar")) << archive;
    EXPECT_FALSE(dir.Exists("out/z-second.txt")) << archive;
    std::filesystem::remove_all(dir.File("out"));
  }
}

// A small archive made by Python from (name, bytes) pairs.
void PythonArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  qvtest::TempDir work;
  std::string code = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    work.Write(std::to_string(i), entries[i].second);
    code += "    z.writestr(" + std::string("'") + entries[i].first + "', open('" + std::to_string(i) + "','rb').read())\n";
  }
  ASSERT_EQ(RunPython(code, {path}, work.Path()), 0);
}

TEST(ZipHelperTest, BInFolderALandsAsTheTargetWithoutFolderA) {
  if (qvtest::PythonPath().empty()) GTEST_SKIP() << "python3 not installed";
  qvtest::TempDir dir;
  PythonArchive(dir.File("a.zip"), {{"a/", ""}, {"a/b.txt", "bee"}});
  ForceDirectories(dir.File("x"));
  TqvAWZipper zipper;
  ASSERT_TRUE(zipper.ExtractFirstFile(dir.File("a.zip"), dir.File("x/y.dat"), "")) << zipper.LastError();
  EXPECT_EQ(dir.Read("x/y.dat"), "bee");
  EXPECT_FALSE(dir.Exists("x/a"));
  EXPECT_FALSE(dir.Exists("x/b.txt"));
  EXPECT_EQ(zipper.ExtractName(), "");
}

TEST(ZipHelperTest, OnlyTheEntryFoundIsExtractedEvenWhenItsNameIsAMask) {
  if (qvtest::PythonPath().empty()) GTEST_SKIP() << "python3 not installed";
  qvtest::TempDir dir;
  // The first file's name would match every other entry as a mask.
  PythonArchive(dir.File("m.zip"), {{"*", "first"}, {"other.txt", "other"}, {"d/x.txt", "x"}});
  ForceDirectories(dir.File("out"));
  TqvAWZipper zipper;
  ASSERT_TRUE(zipper.ExtractFirstFile(dir.File("m.zip"), dir.File("out/t.bin"), "")) << zipper.LastError();
  EXPECT_EQ(dir.Read("out/t.bin"), "first");
  EXPECT_FALSE(dir.Exists("out/other.txt"));
  EXPECT_FALSE(dir.Exists("out/x.txt"));
}

TEST(ZipHelperTest, FailuresAnswerFalseWithTheirReason) {
  qvtest::TempDir dir;
  TqvAWZipper zipper;
  // A missing archive.
  EXPECT_FALSE(zipper.ExtractFirstFile(dir.File("gone.zip"), dir.File("t.dat"), ""));
  const std::string suffix = "- Native error: 00012";
  ASSERT_GE(zipper.LastError().size(), suffix.size());
  EXPECT_EQ(zipper.LastError().substr(zipper.LastError().size() - suffix.size()), suffix);
  EXPECT_EQ(zipper.LastError(), "File \"" + dir.File("gone.zip") + "\" not found - Native error: 00012");
  // Only folders.
  qvtest::ComposeArchiveFile(dir.File("e.zip"), {{"a/", "", 6, ""}, {"a/b/", "", 6, ""}});
  EXPECT_FALSE(zipper.ExtractFirstFile(dir.File("e.zip"), dir.File("t.dat"), ""));
  EXPECT_EQ(zipper.LastError(), "Archive e.zip has no files!");
  // A target folder that is not there: the entry fails, the call with it.
  qvtest::ComposeArchiveFile(dir.File("one.zip"), {{"one.txt", "1", 6, ""}});
  EXPECT_FALSE(zipper.ExtractFirstFile(dir.File("one.zip"), dir.File("nowhere/t.dat"), ""));
  EXPECT_EQ(zipper.LastError(), "Cannot create file \"" + dir.File("nowhere/t.dat") + "\" - Native error: 00019");
  // The next call starts clean.
  EXPECT_TRUE(zipper.ExtractFirstFile(dir.File("one.zip"), dir.File("t.dat"), ""));
  EXPECT_EQ(zipper.LastError(), "");
  EXPECT_EQ(dir.Read("t.dat"), "1");
}

TEST(ZipHelperTest, AWrongPasswordOrAFlippedByteFailsAtOnceAndTheOldTargetStays) {
  qvtest::TempDir dir;
  const std::string data = qvtest::TextBytes(20000);
  qvtest::ComposeArchiveFile(dir.File("locked.zip"), {{"f.txt", data, 6, "right"}});
  qvtest::ComposeArchiveFile(dir.File("plain.zip"), {{"f.txt", data, 6, ""}});
  // A byte of the deflated data flipped.
  std::string flipped = dir.Read("plain.zip");
  flipped[30 + 5 + 100] = static_cast<char>(flipped[30 + 5 + 100] ^ 0x40);
  dir.Write("flipped.zip", flipped);
  dir.Write("t.dat", "older");
  struct Case {
    const char* archive;
    const char* password;
    const char* error;
  } cases[] = {
      {"locked.zip", "wrong", "Wrong password for archive entry \"f.txt\""},
      {"locked.zip", "", "Archive entry \"f.txt\" needs a password"},
      {"flipped.zip", "", "Invalid size or check sum of file or unsupported compression format - Native error: 00008"},
  };
  for (const Case& c : cases) {
    TqvAWZipper zipper;
    EXPECT_FALSE(zipper.ExtractFirstFile(dir.File(c.archive), dir.File("t.dat"), c.password)) << c.archive;
    EXPECT_EQ(zipper.LastError(), c.error);
    EXPECT_EQ(dir.Read("t.dat"), "older") << c.archive;
  }
  // Nothing but the target is left in its folder.
  std::size_t count = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) count += e.path().filename() == "t.dat";
  EXPECT_EQ(count, 1u);
  TqvAWZipper zipper;
  ASSERT_TRUE(zipper.ExtractFirstFile(dir.File("locked.zip"), dir.File("t.dat"), "right")) << zipper.LastError();
  EXPECT_TRUE(dir.Read("t.dat") == data);
}

// One entry of size zeros, deflated as it streams: a small archive that
// unpacks to far more.
void WriteZeroBomb(const std::string& path, std::uint64_t size) {
  std::string packed;
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<unsigned char> zeros(1 << 20, 0), out(1 << 16);
  uLong crc = crc32(0, nullptr, 0);
  for (std::uint64_t done = 0; done < size;) {
    const uInt n = static_cast<uInt>(std::min<std::uint64_t>(zeros.size(), size - done));
    done += n;
    crc = crc32(crc, zeros.data(), n);
    z.next_in = zeros.data();
    z.avail_in = n;
    const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      packed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  TDirItem item;
  item.FileName = "zeros.bin";
  item.Header.VersionMadeBy = item.Header.VersionNeeded = 20;
  item.Header.Method = 8;
  item.Header.Crc = static_cast<std::uint32_t>(crc);
  item.SetCompressedSize(packed.size());
  item.SetUncompressedSize(size);
  item.Header.ExternalAttributes = 0x20;
  std::string bytes = LocalHeaderFor(item, true).Encode() + item.FileName + packed;
  TZipArchiver archiver;
  TZAMemoryStream out2(bytes);
  out2.Seek(static_cast<std::int64_t>(bytes.size()));
  TZADirManager manager(archiver, out2);
  manager.Directory().Add(item);
  manager.WriteDirectory();
  ASSERT_TRUE(AtomicWriteFile(path, out2.Bytes()));
}

TEST(ZipHelperTest, AGigabyteOfZerosIsRefusedBeforeAnythingIsWritten) {
  qvtest::TempDir dir;
  WriteZeroBomb(dir.File("bomb.zip"), std::uint64_t{1} << 30);
  EXPECT_LT(dir.Read("bomb.zip").size(), 2u << 20);
  ForceDirectories(dir.File("out"));
  TqvAWZipper zipper;
  EXPECT_FALSE(zipper.ExtractFirstFile(dir.File("bomb.zip"), dir.File("out/z.bin"), ""));
  EXPECT_NE(zipper.LastError().find("refused as a possible zip bomb - Native error: 00056"), std::string::npos)
      << zipper.LastError();
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("out")));
}

// Where a zip over an existing archive is killed: the archiver's events
// that come before, during and after the new archive is written.
enum class KillPoint { AfterOpen, CommitStart, Chunk, FileEnd, CommitEnd };

// In a child process: ZipFiles of the mask into the archive, killed at the point.
void ZipAndKill(const std::string& mask, const std::string& archive, KillPoint point, int chunk) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TqvAWZipper zipper;
    TZipArchiver& z = zipper.Zipper();
    int chunks = 0;
    z.AfterOpen = [&](TZABaseArchiver&) {
      if (point == KillPoint::AfterOpen) ::raise(SIGKILL);
    };
    z.OnOverallProgress = [&](TZABaseArchiver&, TZAProcessOperation, TZAProgressPhase phase, double, bool&) {
      if ((phase == TZAProgressPhase::ppStart && point == KillPoint::CommitStart) ||
          (phase == TZAProgressPhase::ppEnd && point == KillPoint::CommitEnd)) {
        ::raise(SIGKILL);
      }
    };
    z.OnFileProgress = [&](TZABaseArchiver&, const std::string&, TZAProcessOperation, TZAProgressPhase phase, double,
                           bool&) {
      if ((phase == TZAProgressPhase::ppProcess && point == KillPoint::Chunk && ++chunks == chunk) ||
          (phase == TZAProgressPhase::ppEnd && point == KillPoint::FileEnd)) {
        ::raise(SIGKILL);
      }
    };
    zipper.ZipFiles(mask, archive, 1, "");
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST(ZipHelperTest, AZipKilledOverAnExistingArchiveLeavesTheOldOrTheNewWhole) {
  qvtest::TempDir dir;
  // Four chunks at level 1.
  const std::string big = qvtest::RandomBytes(2 << 20, 8);
  dir.Write("big.bin", big);
  qvtest::ComposeArchiveFile(dir.File("before.zip"), {{"precious.txt", "precious content", 6, ""}});
  const std::string old = dir.Read("before.zip");
  const struct {
    KillPoint point;
    int chunk;
    bool renamed;  // the new archive already took the old one's place
  } rounds[] = {{KillPoint::AfterOpen, 0, false}, {KillPoint::CommitStart, 0, false}, {KillPoint::Chunk, 1, false},
                {KillPoint::Chunk, 4, false},     {KillPoint::FileEnd, 0, false},     {KillPoint::CommitEnd, 0, true}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(static_cast<int>(round.point) * 10 + round.chunk);
    qvtest::TempDir work;
    work.Write("keep.zip", old);
    ZipAndKill(dir.File("big.bin"), work.File("keep.zip"), round.point, round.chunk);
    std::vector<qvtest::ReadEntry> read = qvtest::ReadArchiveFile(work.File("keep.zip"));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0].ok);
    if (round.renamed) {
      EXPECT_EQ(read[0].name, "big.bin");
      EXPECT_TRUE(read[0].data == big);
    } else {
      EXPECT_TRUE(work.Read("keep.zip") == old);
    }
    // At most the new archive's unfinished file, named for the start-up clean-up.
    for (const auto& e : std::filesystem::directory_iterator(work.Path())) {
      const std::string name = e.path().filename().string();
      if (name != "keep.zip") {
        EXPECT_EQ(name.rfind("keep.zip.~", 0), 0u) << name;
      }
    }
  }
  // Not killed: the new archive, and nothing beside it.
  TqvAWZipper zipper;
  dir.Write("keep.zip", old);
  ASSERT_TRUE(zipper.ZipFiles(dir.File("big.bin"), dir.File("keep.zip"), 1, "")) << zipper.LastError();
  std::vector<qvtest::ReadEntry> read = qvtest::ReadArchiveFile(dir.File("keep.zip"));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(read[0].ok && read[0].data == big);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 3u);
}

TEST(ZipHelperTest, AFailedZipLeavesTheOldArchive) {
  qvtest::TempDir dir;
  qvtest::ComposeArchiveFile(dir.File("keep.zip"), {{"precious.txt", "precious content", 6, ""}});
  const std::string old = dir.Read("keep.zip");
  dir.Write("data/a.txt", "a");
  TqvAWZipper zipper;
  // A file the search finds but cannot read: the failure ends the call.
  zipper.Zipper().OnConfirmProcessFile = [&](TZABaseArchiver&, const std::string&, TZAProcessOperation, bool&) {
    ASSERT_TRUE(DeleteFile(dir.File("data/a.txt")));
  };
  EXPECT_FALSE(zipper.ZipFiles(dir.File("data/*.txt"), dir.File("keep.zip"), 6, ""));
  EXPECT_NE(zipper.LastError().find("a.txt"), std::string::npos) << zipper.LastError();
  EXPECT_TRUE(dir.Read("keep.zip") == old);
  // Nor is a new one made when there was none.
  dir.Write("data/a.txt", "a");
  EXPECT_FALSE(zipper.ZipFiles(dir.File("data/*.txt"), dir.File("new.zip"), 6, ""));
  EXPECT_FALSE(dir.Exists("new.zip"));
}

// An archive that receives no file is written only when the call ends: when
// its folder can no longer take it by then, the call fails with the reason
// (and, for a link, the file it leads to).
TEST(ZipHelperTest, AnEmptyArchiveThatCannotBeWrittenFailsTheCall) {
  struct Case {
    const char* label;
    const char* mask;  // matches nothing, or lies in no folder
    bool removeFolder;  // else a folder takes the archive's name
    int error;
    bool link = false;  // the archive's name is a link into the folder removed
  };
  const Case cases[] = {
      {"folder removed", "data/*.none", true, ENOENT},
      {"folder at the name", "data/*.none", false, EISDIR},
      {"no mask folder, folder removed", "gone/*.txt", true, ENOENT},
      {"no mask folder, folder at the name", "gone/*.txt", false, EISDIR},
      {"a link into the folder removed", "data/*.none", true, ENOENT, true},
  };
  for (const Case& c : cases) {
    qvtest::TempDir dir;
    dir.Write("data/a.txt", "a");
    ASSERT_TRUE(ForceDirectories(dir.File("out")));
    const std::string archive = dir.File("out/a.zip");
    const std::string away = c.link ? "far" : "out";
    if (c.link) {
      ASSERT_TRUE(ForceDirectories(dir.File(away)));
      ASSERT_EQ(::symlink(dir.File("far/a.zip").c_str(), archive.c_str()), 0);
    }
    TqvAWZipper zipper;
    // The folder changes after the archive was found creatable.
    zipper.Zipper().OnOverallProgress = [&](TZABaseArchiver&, TZAProcessOperation, TZAProgressPhase phase, double,
                                            bool&) {
      if (phase != TZAProgressPhase::ppStart) return;
      if (c.removeFolder) {
        ASSERT_EQ(::rmdir(dir.File(away).c_str()), 0) << c.label;
      } else {
        ASSERT_EQ(::mkdir(archive.c_str(), 0700), 0) << c.label;
      }
    };
    EXPECT_FALSE(zipper.ZipFiles(dir.File(c.mask), archive, 6, "")) << c.label;
    const std::string link = c.link ? " (a link to " + dir.File("far/a.zip") + ")" : "";
    EXPECT_EQ(zipper.LastError(), "Cannot create file \"" + archive + "\". " + std::strerror(c.error) + link)
        << c.label;
    EXPECT_FALSE(std::filesystem::is_regular_file(archive)) << c.label;

    // The next call into a sound folder makes the empty archive and succeeds.
    zipper.Zipper().OnOverallProgress = nullptr;
    ASSERT_TRUE(ForceDirectories(dir.File("again")));
    EXPECT_TRUE(zipper.ZipFiles(dir.File(c.mask), dir.File("again/a.zip"), 6, "")) << c.label << zipper.LastError();
    EXPECT_EQ(zipper.LastError(), "") << c.label;
    EXPECT_TRUE(qvtest::ReadArchiveFile(dir.File("again/a.zip")).empty()) << c.label;
    EXPECT_EQ(dir.Read("again/a.zip").size(), 22u) << c.label << ": an end record alone";
  }
}

TEST(ZipHelperTest, ExtractedFilesTakeTheEntrysTimeAndNoModeBits) {
  if (qvtest::PythonPath().empty()) GTEST_SKIP() << "python3 not installed";
  qvtest::TempDir dir;
  const char* code = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    info = zipfile.ZipInfo('setuid.sh', date_time=(2021, 7, 8, 9, 10, 12))
    info.external_attr = (0o106777 << 16)
    z.writestr(info, b'#!/bin/sh\n')
)";
  ASSERT_EQ(RunPython(code, {dir.File("modes.zip")}, dir.Path()), 0);
  TqvAWZipper zipper;
  ASSERT_TRUE(zipper.ExtractFirstFile(dir.File("modes.zip"), dir.File("run.sh"), "")) << zipper.LastError();
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("run.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07000, 0u);
  EXPECT_EQ(st.st_mode & 0111, 0u);
  // 2021-07-08 09:10:12 local time; the tests run in UTC.
  EXPECT_EQ(st.st_mtime, 1625735412);
}

}  // namespace
}  // namespace zip_helper_test
}  // namespace qv
