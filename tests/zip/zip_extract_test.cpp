// Searching entries and processing the selected ones: extraction stays in
// its folder, replaces a file only with an entry that checked out, and says
// which entry it refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "core/file_io.h"
#include "core/paths.h"
#include "support/temp_dir.h"
#include "zip/aw_zipper.h"
#include "zip/zip_errors.h"
#include "zip_test_support.h"

namespace qv {
namespace zip_extract_test {
namespace {

using qvtest::ComposedEntry;
using qvtest::RunPython;

namespace fs = std::filesystem;

using qvtest::FailureLog;

// The map holds paths below root with a leading slash: a folder ends in a slash and has an empty
// value, a link has "-> " and its target, a file has its content. Comparing whole maps therefore
// catches stray files as well as missing ones.
std::map<std::string, std::string> Tree(const std::string& root) { return qvtest::TreeOf(root); }

TEST(ZipExtractTest, NamesThatLeaveTheFolderAreRefusedByName) {
  if (qvtest::PythonPath().empty()) GTEST_SKIP() << "python3 not installed";
  qvtest::TempDir dir;
  // Python's zipfile stores such names as given. The raw string passes two backslashes on to
  // Python, whose own literal makes one of them, so the last entry is named ..\win.txt.
  const char* make = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name in ['good.txt', '../x', '/abs/x', 'C:/x/y.txt', 'a/../../x', 'out/x', 'sub/ok.txt', '..\\win.txt']:
        z.writestr(name, ('data of ' + name).encode())
)";
  ASSERT_EQ(RunPython(make, {dir.File("slip.zip")}, dir.Path()), 0);
  ForceDirectories(dir.File("base"));
  ForceDirectories(dir.File("outside"));
  dir.Write("outside/keep.txt", "untouched");
  // By its text "out/x" is a harmless name. It leaves the folder only because "out" inside base is
  // already a link when the run starts.
  ASSERT_EQ(::symlink(dir.File("outside").c_str(), dir.File("base/out").c_str()), 0);
  const std::map<std::string, std::string> outsideBefore = Tree(dir.Path() + "/outside");
  // The working directory belongs to the whole process, so extraction must leave it as it was; it
  // is compared again at the end.
  char cwdBefore[4096];
  ASSERT_NE(::getcwd(cwdBefore, sizeof cwdBefore), nullptr);

  TZipArchiver a;
  FailureLog log;
  log.Attach(a);
  a.SetFileName(dir.File("slip.zip"));
  a.SetBaseDir(dir.File("base"));
  a.FileMasks().Add("*");
  a.OpenWithMode(fmOpenRead);
  // Refused entries go to the attached log and the run carries on: sub/ok.txt comes after five
  // refused names and must still be extracted.
  a.ExtractByMasks();
  a.Close();

  // One line for each refused entry, in archive order: the name with backslashes, as the archiver
  // holds it, then the native error.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"..\\x 58", "\\abs\\x 58", "C:\\x\\y.txt 58", "a\\..\\..\\x 58",
                                                 "out\\x 58", "..\\win.txt 58"}));
  // The message gives the name with its forward slash, unlike the log line, and pads the native
  // error to five digits.
  EXPECT_EQ(log.messages[0], "Entry \"../x\" leads outside the target folder: refused - Native error: 00058");
  // The link itself must survive: "/out" is still listed as a link, neither replaced by a real
  // folder nor removed.
  EXPECT_EQ(Tree(dir.Path() + "/base"),
            (std::map<std::string, std::string>{{"/good.txt", "data of good.txt"},
                                                {"/out", "-> " + dir.File("outside")},
                                                {"/sub/", ""},
                                                {"/sub/ok.txt", "data of sub/ok.txt"}}));
  EXPECT_EQ(Tree(dir.Path() + "/outside"), outsideBefore);
  // These are the places beside base where a followed name would land: base/../x and
  // base/a/../../x both end at x in the temporary folder. The Windows name is tried both with its
  // backslash as a separator and as a plain character.
  for (const char* stray : {"x", "abs", "C:", "win.txt", "..\\win.txt"}) EXPECT_FALSE(dir.Exists(stray)) << stray;
  EXPECT_FALSE(fs::exists("/abs/x"));
  char cwdAfter[4096];
  ASSERT_NE(::getcwd(cwdAfter, sizeof cwdAfter), nullptr);
  EXPECT_STREQ(cwdAfter, cwdBefore);
}

TEST(ZipExtractTest, FoldersAreMadeUnderBaseDirOrLeftOut) {
  qvtest::TempDir dir;
  // The fields of an entry are name, data, level and password. Level 0 stores the data, a name
  // ending in a slash is a folder, and the dot in "d/./g.txt" must vanish, giving d/g.txt.
  qvtest::ComposeArchiveFile(dir.File("t.zip"), {{"top.txt", "top", 6, ""},
                                                 {"d/", "", 6, ""},
                                                 {"d/e/f.txt", "deep", 6, ""},
                                                 {"d/./g.txt", "dotted", 0, ""}});
  TZipArchiver a;
  a.SetFileName(dir.File("t.zip"));
  a.FileMasks().Add("*.*");
  // Neither "made" nor "made/here" exists yet, so the run has to create the base folder and its
  // parent too.
  a.SetBaseDir(dir.File("made/here"));
  a.OpenWithMode(fmOpenRead);
  a.ExtractByMasks();
  EXPECT_EQ(Tree(dir.File("made")), (std::map<std::string, std::string>{{"/here/", ""},
                                                                       {"/here/top.txt", "top"},
                                                                       {"/here/d/", ""},
                                                                       {"/here/d/e/", ""},
                                                                       {"/here/d/e/f.txt", "deep"},
                                                                       {"/here/d/g.txt", "dotted"}}));
  // Without CreateDirs every file lands in BaseDir itself.
  a.Options().CreateDirs = false;
  // The archive stays open between the rounds: a changed option or base folder takes effect at the
  // next ExtractByMasks.
  a.SetBaseDir(dir.File("flat"));
  ForceDirectories(dir.File("flat"));
  a.ExtractByMasks();
  // The folder entry "d/" leaves no trace here, and the files keep just the last part of their
  // names.
  EXPECT_EQ(Tree(dir.File("flat")), (std::map<std::string, std::string>{
                                        {"/top.txt", "top"}, {"/f.txt", "deep"}, {"/g.txt", "dotted"}}));
  // Recurse off: the archiver's masks see the root only.
  a.Options().Recurse = false;
  // CreateDirs is still off from the round before, yet the files under d/ must not turn up
  // flattened: they are not selected at all.
  a.SetBaseDir(dir.File("root"));
  ForceDirectories(dir.File("root"));
  a.ExtractByMasks();
  EXPECT_EQ(Tree(dir.File("root")), (std::map<std::string, std::string>{{"/top.txt", "top"}}));
}

TEST(ZipExtractTest, ABaseDirSwappedForALinkMidRunKeepsEveryFileInTheFolderFirstOpened) {
  qvtest::TempDir dir;
  // The order matters: one file is written before the swap, the second triggers it and the third
  // comes after it, so each stage of the run is covered.
  qvtest::ComposeArchiveFile(dir.File("t.zip"),
                             {{"a/1.txt", "one", 6, ""}, {"b/2.txt", "two", 6, ""}, {"3.txt", "three", 0, ""}});
  ForceDirectories(dir.File("base"));
  ForceDirectories(dir.File("outside"));
  TZipArchiver a;
  FailureLog log;
  log.Attach(a);
  a.SetFileName(dir.File("t.zip"));
  a.SetBaseDir(dir.File("base"));
  a.FileMasks().Add("*.*");
  // Someone who may write the base's parent swaps it for a link after the first file.
  a.OnExtractFile = [&](TZABaseArchiver&, std::string& name, std::uint32_t&, const std::string&) {
    // The event passes the name with backslashes; a comparison with "b/2.txt" would never match
    // and the swap would not happen.
    if (name != "b\\2.txt") return;
    // The rename has to come first, because symlink fails on a name that is taken. A failed ASSERT
    // here leaves only the lambda, not the test; the tree checks below would then show that
    // base.old is missing.
    ASSERT_EQ(::rename(dir.File("base").c_str(), dir.File("base.old").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("outside").c_str(), dir.File("base").c_str()), 0);
  };
  a.OpenWithMode(fmOpenRead);
  a.ExtractByMasks();
  a.Close();
  EXPECT_TRUE(log.lines.empty());
  // A run that looked up the base path anew for each file would have put 2.txt or 3.txt here.
  EXPECT_EQ(Tree(dir.File("outside")), (std::map<std::string, std::string>{}));
  EXPECT_EQ(Tree(dir.File("base.old")), (std::map<std::string, std::string>{{"/a/", ""},
                                                                           {"/a/1.txt", "one"},
                                                                           {"/b/", ""},
                                                                           {"/b/2.txt", "two"},
                                                                           {"/3.txt", "three"}}));
}

TEST(ZipExtractTest, AnExistingFileIsReplacedOnlyByAnEntryThatCheckedOut) {
  qvtest::TempDir dir;
  qvtest::ComposeArchiveFile(dir.File("good.zip"), {{"f.txt", qvtest::TextBytes(9000), 6, ""}});
  std::string bad = dir.Read("good.zip");
  // The stored CRC no longer fits.
  bad[14] = static_cast<char>(bad[14] ^ 1);
  // The CRC lies 14 bytes into the local header, which starts the archive, and 16 bytes into the
  // central directory record. The same bit is flipped in both, so the two headers still agree and
  // only the unpacked data contradicts them.
  const std::size_t central = bad.rfind(std::string("PK\x01\x02", 4));
  bad[central + 16] = static_cast<char>(bad[central + 16] ^ 1);
  dir.Write("bad.zip", bad);
  dir.Write("out/f.txt", "older");
  TZipArchiver a;
  FailureLog log;
  log.Attach(a);
  a.SetBaseDir(dir.File("out"));
  a.FileMasks().Add("*.*");
  a.SetFileName(dir.File("bad.zip"));
  a.OpenWithMode(fmOpenRead);
  a.ExtractByMasks();
  a.Close();
  // The mismatch shows only once all the data has been unpacked, so the old file must stay in
  // place until then.
  EXPECT_EQ(log.lines, std::vector<std::string>{"f.txt 8"});
  EXPECT_EQ(Tree(dir.File("out")), (std::map<std::string, std::string>{{"/f.txt", "older"}}));
  // ExtractCorruptedFiles keeps what came out.
  a.SetExtractCorruptedFiles(true);
  // Masks, base folder and archive name outlive Close, so reopening is enough to repeat the run
  // with the new setting.
  a.OpenWithMode(fmOpenRead);
  a.ExtractByMasks();
  a.Close();
  // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of bytes.
  EXPECT_TRUE(dir.Read("out/f.txt") == qvtest::TextBytes(9000));
}

// A run killed while an entry is unpacked leaves its new file behind; the
// clean-up at the next start must know it as ours, whatever the entry's name.
TEST(ZipExtractTest, AFileBeingUnpackedCarriesTheNameTheStartUpCleanUpKnows) {
  qvtest::TempDir dir;
  // 250 + 4 = 254 characters, one short of the 255 that common Linux file systems allow. A
  // temporary name made by adding a suffix to the entry's name would not fit.
  const std::string longName = std::string(250, 'n') + ".txt";
  qvtest::ComposeArchiveFile(dir.File("t.zip"), {{"a.txt", qvtest::TextBytes(9000), 6, ""},
                                                 {longName, qvtest::TextBytes(7000), 0, ""}});
  ForceDirectories(dir.File("out"));
  TZipArchiver a;
  FailureLog log;
  log.Attach(a);
  std::vector<std::string> unfinished;
  a.OnFileProgress = [&](TZABaseArchiver&, const std::string&, TZAProcessOperation, TZAProgressPhase phase, double,
                         bool&) {
    // The unfinished file can be seen only while data is moving, so the folder is listed in that
    // phase and the start and end calls are passed over.
    if (phase != TZAProgressPhase::ppProcess) return;
    for (const auto& entry : fs::directory_iterator(dir.File("out"))) {
      const std::string name = entry.path().filename().string();
      // A file that bears neither entry's final name must be one still being unpacked.
      if (name != "a.txt" && name != longName) unfinished.push_back(name);
    }
  };
  a.SetFileName(dir.File("t.zip"));
  a.SetBaseDir(dir.File("out"));
  a.FileMasks().Add("*.*");
  a.OpenWithMode(fmOpenRead);
  a.ExtractByMasks();
  a.Close();
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(Tree(dir.File("out")), (std::map<std::string, std::string>{{"/a.txt", qvtest::TextBytes(9000)},
                                                                      {"/" + longName, qvtest::TextBytes(7000)}}));
  // Without this check the loop below would pass even if no unfinished file had ever been seen.
  ASSERT_FALSE(unfinished.empty());
  for (const std::string& name : unfinished) {
    long pid = 0;
    unsigned long long start = 0;
    // The name must parse as a whole, and the process number read from it must be this process's
    // own.
    EXPECT_TRUE(ParseTempFileName(name, pid, start)) << name;
    EXPECT_EQ(pid, static_cast<long>(::getpid())) << name;
  }
}

TEST(ZipExtractTest, OverwriteModesAndReadOnlyTargets) {
  qvtest::TempDir dir;
  // Entries dated 2024-05-06 10:20:30.
  qvtest::ComposeArchiveFile(dir.File("t.zip"), {{"f.txt", "from archive", 6, ""}});
  // Zip times carry no time zone, so this number fits the entry's time only where local time is
  // UTC. Its seconds are even, which the two-second steps of DOS time can hold exactly.
  const std::time_t entryTime = 1714990830;
  struct Case {
    // The mode is judged from the entry's side: omIfNewer replaces when the entry is newer than
    // the file, as with a disk time 60 seconds earlier, and omIfOlder does the reverse.
    TZAOverwriteMode mode;
    std::time_t diskTime;
    bool confirm;
    bool replaced;
  } cases[] = {
      {TZAOverwriteMode::omAlways, entryTime, false, true},   {TZAOverwriteMode::omNever, entryTime, false, false},
      {TZAOverwriteMode::omIfNewer, entryTime - 60, false, true}, {TZAOverwriteMode::omIfNewer, entryTime + 60, false, false},
      {TZAOverwriteMode::omIfOlder, entryTime + 60, false, true}, {TZAOverwriteMode::omIfOlder, entryTime - 60, false, false},
      {TZAOverwriteMode::omPrompt, entryTime, true, true},    {TZAOverwriteMode::omPrompt, entryTime, false, false},
  };
  for (const Case& c : cases) {
    dir.Write("out/f.txt", "on disk");
    // The first time is the last access, the second the last change. It is set after the write,
    // which would otherwise leave the current time on the file.
    const struct timespec times[2] = {{c.diskTime, 0}, {c.diskTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("out/f.txt").c_str(), times, 0), 0);
    TZipArchiver a;
    std::vector<std::string> asked;
    // The handler is attached in every round, but its answer decides the outcome only under
    // omPrompt.
    a.OnConfirmOverwrite = [&](TZABaseArchiver&, const std::string& source, const std::string& dest, bool& confirm) {
      asked.push_back(source + " > " + dest);
      confirm = c.confirm;
    };
    a.Options().OverwriteMode = c.mode;
    a.SetBaseDir(dir.File("out"));
    a.FileMasks().Add("*.*");
    a.SetFileName(dir.File("t.zip"));
    a.OpenWithMode(fmOpenRead);
    a.ExtractByMasks();
    EXPECT_EQ(dir.Read("out/f.txt"), c.replaced ? "from archive" : "on disk") << static_cast<int>(c.mode);
    if (c.mode == TZAOverwriteMode::omPrompt) {
      // One element means the question was put exactly once, with the entry's name as source and
      // the full path as target.
      EXPECT_EQ(asked, std::vector<std::string>{"f.txt > " + dir.File("out/f.txt")});
    }
  }
  // A read-only target stays when ReplaceReadOnly is off.
  dir.Write("out/f.txt", "read-only");
  ::chmod(dir.File("out/f.txt").c_str(), 0444);
  // Both runs below use this archiver and the same open archive, so ReplaceReadOnly alone makes
  // the difference between them.
  TZipArchiver a;
  a.Options().ReplaceReadOnly = false;
  a.SetBaseDir(dir.File("out"));
  a.FileMasks().Add("*.*");
  a.SetFileName(dir.File("t.zip"));
  a.OpenWithMode(fmOpenRead);
  a.ExtractByMasks();
  EXPECT_EQ(dir.Read("out/f.txt"), "read-only");
  a.Options().ReplaceReadOnly = true;
  a.ExtractByMasks();
  EXPECT_EQ(dir.Read("out/f.txt"), "from archive");
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("out/f.txt").c_str(), &st), 0);
  // The replaced file takes the entry's time, not the moment of extraction.
  EXPECT_EQ(st.st_mtime, entryTime);
}

// Read-only is the one attribute that reaches an extracted file, and only
// that file: a link found under its name is replaced, never followed.
TEST(ZipExtractTest, AReadOnlyEntryMakesAReadOnlyFileAndNothingElse) {
  qvtest::TempDir dir;
  dir.Write("src/ro.txt", "kept as it is");
  dir.Write("src/rw.txt", "open to change");
  ASSERT_EQ(::chmod(dir.File("src/ro.txt").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.File("src/rw.txt").c_str(), 0644), 0);
  TqvAWZipper zipper;
  // The archive is packed from real files, so the read-only state has to survive the whole way
  // from mode bits into the entry and back.
  ASSERT_TRUE(zipper.ZipFiles(dir.File("src/*.txt"), dir.File("t.zip"), 6, "")) << zipper.LastError();
  const std::string secret = dir.Write("secret.txt", "password");
  // A mode unlike those of the entries: setting attributes through the link would change 0600 and
  // be noticed below.
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  ForceDirectories(dir.File("out"));
  // The link takes the name of the read-only entry, so both writing the data and setting the
  // attribute could go astray through it.
  ASSERT_EQ(::symlink(secret.c_str(), dir.File("out/ro.txt").c_str()), 0);

  TZipArchiver a;
  a.SetFileName(dir.File("t.zip"));
  a.FileMasks().Add("*.*");
  a.Options().CreateDirs = false;
  a.SetBaseDir(dir.File("out"));
  a.OpenWithMode(fmOpenRead);
  a.ExtractByMasks();
  struct stat st {};
  // lstat looks at the name itself; stat would follow a link left in place and report a regular
  // file all the same.
  ASSERT_EQ(::lstat(dir.File("out/ro.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(dir.Read("out/ro.txt"), "kept as it is");
  ASSERT_EQ(::lstat(dir.File("out/rw.txt").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(dir.Read("secret.txt"), "password");
}

TEST(ZipExtractTest, ARunThatDeclaresTooMuchIsRefusedBeforeWriting) {
  qvtest::TempDir dir;
  // Each entry alone is under the limit of 5000; only the sum, 3000 + 3000 = 6000, passes it.
  // Repeated letters pack very small, so the limit has to count unpacked sizes.
  qvtest::ComposeArchiveFile(dir.File("t.zip"), {{"a.txt", std::string(3000, 'a'), 6, ""},
                                                 {"b.txt", std::string(3000, 'b'), 6, ""}});
  TZipArchiver a;
  a.SetMaxExtractSize(5000);
  a.SetBaseDir(dir.File("out"));
  a.FileMasks().Add("*.*");
  a.SetFileName(dir.File("t.zip"));
  a.OpenWithMode(fmOpenRead);
  try {
    // The whole run is refused with an exception, unlike a single bad entry, which is reported and
    // skipped.
    a.ExtractByMasks();
    FAIL() << "extracted";
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError(), 57);
    EXPECT_STREQ(e.what(),
                 "Entries to extract declare 6000 bytes, more than the limit of 5000: refused as a possible zip bomb"
                 " - Native error: 00057");
  }
  // Even the base folder is missing, which shows that the sizes were added up before anything was
  // created.
  EXPECT_FALSE(dir.Exists("out"));
  // One of them is within the limit.
  a.FileMasks().Clear();
  // The refusal leaves the archive open and usable: with a narrower mask the total is 3000 and the
  // run goes through.
  a.FileMasks().Add("a.txt");
  a.ExtractByMasks();
  EXPECT_EQ(dir.Read("out/a.txt"), std::string(3000, 'a'));
}

TEST(ZipExtractTest, HugeZip64SizesDoNotWrapTheRunTotalPastTheLimit) {
  // Two entries whose Zip64 sizes add up past 2^64: a wrapped total would be
  // tiny and pass the limit.
  struct Case {
    // Plain 64-bit sums would give 0 for the first case, 1 for the second and 99 for the last. The
    // third reaches 2^64 - 1 without wrapping. The total must stop at that highest value, hence
    // the same declared number in all four.
    std::uint64_t first, second;
    const char* declared;
  } cases[] = {{std::uint64_t{1} << 63, std::uint64_t{1} << 63, "18446744073709551615"},
               {UINT64_MAX, 2, "18446744073709551615"},
               {UINT64_MAX - 1, 1, "18446744073709551615"},
               {(std::uint64_t{1} << 63) + 100, (std::uint64_t{1} << 63) - 1, "18446744073709551615"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    qvtest::TempDir dir;
    std::vector<qvtest::DeclaredEntry> entries;
    for (const std::uint64_t size : {c.first, c.second}) {
      TDirItem item;
      item.FileName = entries.empty() ? "a.bin" : "b.bin";
      // 45 stands for version 4.5 of the zip format, the one that brought Zip64 sizes.
      item.Header.VersionNeeded = item.Header.VersionMadeBy = 45;
      item.Header.ExternalAttributes = faArchive;
      // The packed size matches the four bytes of "data" really present; only the unpacked size is
      // made up.
      item.SetCompressedSize(4);
      item.SetUncompressedSize(size);
      entries.push_back({item, "data"});
    }
    dir.Write("big.zip", qvtest::DeclaredArchive(entries));
    TZipArchiver a;
    a.SetMaxExtractSize(5000);
    a.SetBaseDir(dir.File("out"));
    a.FileMasks().Add("*.*");
    a.SetFileName(dir.File("big.zip"));
    a.OpenWithMode(fmOpenRead);
    try {
      a.ExtractByMasks();
      // ADD_FAILURE, unlike FAIL, does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "not refused";
    } catch (const EZFException& e) {
      EXPECT_EQ(e.NativeError(), zeExtractTooLarge);
      EXPECT_EQ(std::string(e.what()), std::string("Entries to extract declare ") + c.declared +
                                           " bytes, more than the limit of 5000: refused as a possible zip bomb"
                                           " - Native error: 00057");
    }
    EXPECT_FALSE(dir.Exists("out"));
    a.Close();
  }
}

TEST(ZipExtractTest, SearchesFindEntriesByMaskFolderAndAttributes) {
  qvtest::TempDir dir;
  qvtest::ComposeArchiveFile(dir.File("s.zip"), {{"README", "read me", 6, ""},
                                                 {"docs/", "", 6, ""},
                                                 {"docs/a.txt", "a", 6, ""},
                                                 {"b.TXT", "", 6, ""},
                                                 {"docs/c.bin", qvtest::TextBytes(1000), 9, ""}});
  TZipArchiver a;
  a.SetFileName(dir.File("s.zip"));
  a.OpenWithMode(fmOpenRead);
  // The archiver is captured by reference, so later changes to its options affect the searches
  // made here. One item serves the whole search: FindFirstEntry fills it and each FindNextEntry
  // moves it on until one returns false.
  auto names = [&](const std::string& mask, int attributes) {
    std::vector<std::string> found;
    TZAArchiveItem item;
    for (bool ok = a.FindFirstEntry(mask, item, attributes); ok; ok = a.FindNextEntry(item)) {
      found.push_back(item.EntryPath + item.EntryName);
    }
    return found;
  };
  using V = std::vector<std::string>;
  // Masks ignore case, so b.TXT matches, and results come in archive order rather than sorted.
  EXPECT_EQ(names("*.txt", 47), (V{"docs\\a.txt", "b.TXT"}));
  // "*.*" also finds README, which has no dot. The attribute value 47 leaves folders out.
  EXPECT_EQ(names("*.*", 47), (V{"README", "docs\\a.txt", "b.TXT", "docs\\c.bin"}));
  // With faAnyFile the folder entry appears as well, without its closing slash.
  EXPECT_EQ(names("*.*", faAnyFile), (V{"README", "docs", "docs\\a.txt", "b.TXT", "docs\\c.bin"}));
  EXPECT_EQ(names("docs\\?.txt", 47), (V{"docs\\a.txt"}));
  a.Options().Recurse = false;
  EXPECT_EQ(names("*.txt", 47), (V{"b.TXT"}));
  // A folder written in the mask is still searched with Recurse off, and a forward slash in it
  // works like a backslash.
  EXPECT_EQ(names("docs/*.*", 47), (V{"docs\\a.txt", "docs\\c.bin"}));
  // The item describes the entry.
  TZAArchiveItem item;
  ASSERT_TRUE(a.FindFirstEntry("b.txt", item, 47));
  EXPECT_EQ(item.UnpackedSize, 0u);
  // An empty entry has no size to divide by, so its ratio is expected to be a fixed 100.
  EXPECT_EQ(item.PackRatio, 100);
  ASSERT_TRUE(a.FindFirstEntry("docs/c.bin", item, 47));
  EXPECT_EQ(item.UnpackedSize, 1000u);
  EXPECT_GT(item.PackRatio, 50);
  EXPECT_FALSE(item.IsEncrypted);
  // DOS dates hold the years since 1980 from bit 9 up, the month from bit 5 and the day in the low
  // five bits: 22528 + 160 + 6 = 22694.
  EXPECT_EQ(item.DosDate, ((2024 - 1980) << 9) | (5 << 5) | 6);
  EXPECT_EQ(item.Attributes, 0x20u);
}

TEST(ZipExtractTest, TestingReadsEveryEntryAndReportsTheBadOnes) {
  qvtest::TempDir dir;
  qvtest::ComposeArchiveFile(dir.File("t.zip"), {{"a.txt", qvtest::TextBytes(5000), 6, ""},
                                                 {"b.txt", qvtest::TextBytes(6000), 6, "pw"},
                                                 {"c/", "", 6, ""}});
  TZipArchiver a;
  FailureLog log;
  log.Attach(a);
  a.SetTempDir(dir.File("tmp"));
  ForceDirectories(dir.File("tmp"));
  std::vector<std::string> progress;
  a.OnFileProgress = [&](TZABaseArchiver&, const std::string& name, TZAProcessOperation, TZAProgressPhase phase,
                         double, bool&) {
    // Only start and end are noted, as "<" and ">"; the calls in between depend on how the data is
    // split up.
    if (phase != TZAProgressPhase::ppProcess) progress.push_back(name + (phase == TZAProgressPhase::ppStart ? "<" : ">"));
  };
  a.SetFileName(dir.File("t.zip"));
  a.OpenWithMode(fmOpenRead);
  a.FileMasks().Add("*.*");
  a.SetPassword("pw");
  // SelectMatching marks the entries and ProcessSelected works on the marks. The selection lasts,
  // so the second test run below needs no new one.
  a.SelectMatching();
  a.ProcessSelected(TZAProcessOperation::poTest);
  EXPECT_TRUE(log.lines.empty());
  // The folder entry gets its start and end too, though it has no data to read.
  EXPECT_EQ(progress, (std::vector<std::string>{"a.txt<", "a.txt>", "b.txt<", "b.txt>", "c\\<", "c\\>"}));
  // Without the password the encrypted entry is skipped (no handler can ask).
  a.SetPassword("");
  a.ProcessSelected(TZAProcessOperation::poTest);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(fs::is_empty(dir.File("tmp")));
  // Extraction is not allowed during an update.
  a.Close();
  // The archive is reopened without the read-only mode, since an update is about to begin.
  a.Open();
  a.BeginUpdate();
  try {
    a.ExtractByMasks();
    FAIL();
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError(), 26);
  }
  // Ends the update without applying it, so the archiver is not destroyed in the middle of one.
  a.AbortUpdate();
}

// Testing keeps no copy of the entries anywhere: a run killed while testing
// leaves nothing in the temporary folder, and testing needs none.
TEST(ZipExtractTest, TestingWritesNoTemporaryFile) {
  qvtest::TempDir dir;
  // One entry is deflated and the other stored, so both ways of reading are tested.
  qvtest::ComposeArchiveFile(dir.File("t.zip"), {{"a.txt", qvtest::TextBytes(300000), 6, ""},
                                                 {"b.txt", qvtest::TextBytes(6000), 0, ""}});
  TZipArchiver a;
  FailureLog log;
  log.Attach(a);
  std::vector<std::string> seen;
  a.OnFileProgress = [&](TZABaseArchiver&, const std::string&, TZAProcessOperation, TZAProgressPhase, double, bool&) {
    // The folder is checked first because directory_iterator throws when the path is no folder.
    if (!fs::is_directory(dir.File("tmp"))) return;
    for (const auto& item : fs::directory_iterator(dir.File("tmp"))) seen.push_back(item.path().string());
  };
  a.SetFileName(dir.File("t.zip"));
  a.OpenWithMode(fmOpenRead);
  a.FileMasks().Add("*.*");
  a.SelectMatching();
  // A usable folder, a path below a file, which can never become a folder, and one that does not
  // exist. Testing has to succeed with all three.
  const std::string tempDirs[] = {dir.File("tmp"), dir.File("t.zip/none"), dir.File("missing")};
  ForceDirectories(dir.File("tmp"));
  for (const std::string& temp : tempDirs) {
    a.SetTempDir(temp);
    a.ProcessSelected(TZAProcessOperation::poTest);
    // The text after << is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(log.lines.empty()) << temp << ": " << log.lines.front();
    log.lines.clear();
  }
  EXPECT_TRUE(seen.empty()) << seen.front();
  // Testing must not create the temporary folder it was given either.
  EXPECT_FALSE(fs::exists(dir.File("missing")));
}

}  // namespace
}  // namespace zip_extract_test
}  // namespace qv
