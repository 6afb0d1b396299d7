// Opening, the update transaction and its commit: what reaches the file, and
// that a failure, a cancel, an abort or a killed process leave it whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "core/file_io.h"
#include "core/paths.h"
#include "core/text.h"
#include "support/temp_dir.h"
#include "zip/zip_errors.h"
#include "zip_test_support.h"

namespace qv {
namespace zip_update_test {
namespace {

using qvtest::ComposedEntry;
using qvtest::RunPython;
using qvtest::RunTool;
using qvtest::TestArchiver;

// Names and contents of an archive as ours reads it.
std::map<std::string, std::string> Contents(const std::string& path) {
  // Keyed by name, so two entries of one name would collapse into one; the size checks built on
  // this map count distinct names. The archive is read without a password.
  std::map<std::string, std::string> out;
  for (const qvtest::ReadEntry& r : qvtest::ReadArchiveFile(path)) {
    // Folder entries are let through whatever their ok flag says, as they hold no data to verify.
    EXPECT_TRUE(r.ok || EntryIsFolder(r.item)) << r.name;
    out[r.name] = r.data;
  }
  return out;
}

// Adds the files the masks find under base to the archive, committing.
void AddFiles(TZABaseArchiver& archiver, const std::string& base, const std::vector<std::string>& masks) {
  archiver.SetBaseDir(base);
  // The archiver keeps its masks between calls, and tests call this several times on one archiver.
  // Without the clear, a call for "a.txt" after one for "*.*" would add the whole folder again.
  archiver.FileMasks().Clear();
  for (const std::string& m : masks) archiver.FileMasks().Add(m);
  // Commits on return when no update is open. Inside a caller's BeginUpdate the files are only
  // noted by name here and are read when EndUpdate commits, which is what lets tests delete a file
  // in between.
  archiver.AddByMasks();
}

// Opens the archive, adds what the masks find under base and closes it.
void AddToArchive(const std::string& archive, const std::string& base, const std::vector<std::string>& masks) {
  // A plain archiver with no handlers, for tests that look just at the resulting file. Close comes
  // before the return, so the caller can read the finished bytes at once.
  TZipArchiver a;
  a.SetFileName(archive);
  a.Open();
  AddFiles(a, base, masks);
  a.Close();
}

// Files a new version of an archive is written into before it takes the archive's place.
int TempFilesIn(const std::string& folder) {
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    // Looks for ".zip.~" anywhere in the name, so whatever follows the tilde does not matter.
    // Subfolders are not searched.
    count += e.path().filename().string().find(".zip.~") != std::string::npos ? 1 : 0;
  }
  return count;
}

// A second opinion from Info-ZIP on an archive we wrote. It returns quietly when unzip is missing,
// so the calling test still runs its own checks instead of being skipped.
void ExpectUnzipAccepts(const std::string& archive, const std::string& cwd) {
  if (qvtest::ToolPath("unzip").empty()) return;
  std::string out;
  EXPECT_EQ(RunTool({qvtest::ToolPath("unzip"), "-t", archive}, cwd, &out), 0) << out;
  // Asked for besides the exit status, so that a run which ended with 0 but tested nothing would
  // still fail.
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
}

// Walks one archiver through its open states: a new file, a reopened one, read-only, and a file
// that is no archive. The same object is reused throughout, so each step also shows that the one
// before left it usable.
TEST(ZipUpdateTest, OpenCreatesAndCloseLeavesAnEmptyArchive) {
  qvtest::TempDir dir;
  TZipArchiver a;
  a.SetFileName(dir.File("new.zip"));
  int opened = 0;
  a.AfterOpen = [&](TZABaseArchiver&) { ++opened; };
  a.Open();
  EXPECT_TRUE(a.IsOpen());
  a.Close();
  // An archive without entries is just the end of central directory record, which takes 22 bytes
  // when it has no comment.
  EXPECT_EQ(dir.Read("new.zip").size(), 22u);
  // Opening it again reads it; SetOpen changes only what needs changing.
  a.SetOpen(true);
  // The archive is already open, so this call does nothing: AfterOpen has fired once for Open and
  // once for the first SetOpen(true), which makes 2, not 3.
  a.SetOpen(true);
  EXPECT_EQ(opened, 2);
  a.SetOpen(false);
  EXPECT_FALSE(a.IsOpen());
  // Opening and closing with no change between them must not grow or rewrite the file.
  EXPECT_EQ(dir.Read("new.zip").size(), 22u);
  // Read-only: no update.
  a.OpenWithMode(fmOpenRead);
  try {
    a.BeginUpdate();
    FAIL() << "update on a read-only archive";
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError(), 32);
    // The text carries the native error padded to five digits, so 32 shows as 00032.
    EXPECT_STREQ(e.what(), "File is open in read-only mode - Native error: 00032");
  }
  // Not an archive at all.
  dir.Write("junk.zip", "no archive here");
  a.SetFileName(dir.File("junk.zip"));
  try {
    a.Open();
    FAIL() << "junk opened";
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError(), 35);
  }
  // A failed open has to leave the archiver closed, and the next line checks that the file it
  // refused was not overwritten with an empty archive.
  EXPECT_FALSE(a.IsOpen());
  EXPECT_EQ(dir.Read("junk.zip"), "no archive here");
}

// Three cases in a row: a new archive, an entry added at the end of an old one, and a refresh of
// its first entry. The first two go through the same archiver under different file names.
TEST(ZipUpdateTest, FilesAddedToANewArchiveAndToTheEndOfAnOldOne) {
  qvtest::TempDir dir;
  dir.Write("src/a.txt", qvtest::TextBytes(5000));
  dir.Write("src/b.bin", qvtest::RandomBytes(4000, 1));
  // An empty file, to show that an entry of zero bytes is stored and counted like the others.
  dir.Write("src/c.txt", "");
  TestArchiver a;
  a.SetFileName(dir.File("arc.zip"));
  a.Open();
  AddFiles(a, dir.File("src"), {"*.*"});
  a.Close();
  std::map<std::string, std::string> contents = Contents(dir.File("arc.zip"));
  EXPECT_EQ(contents.size(), 3u);
  EXPECT_TRUE(contents["a.txt"] == qvtest::TextBytes(5000));
  EXPECT_TRUE(contents["b.bin"] == qvtest::RandomBytes(4000, 1));
  ExpectUnzipAccepts(dir.File("arc.zip"), dir.Path());

  // 100 entries, then one more whose name comes last: the old data stays
  // where it was, byte for byte, and only the directory moves.
  std::vector<ComposedEntry> hundred;
  // Each entry holds its own number as text, so e057.txt contains "57". An entry whose data was
  // mixed up with a neighbour's would show at once.
  for (int i = 0; i < 100; ++i) hundred.push_back({Format("e%03d.txt", static_cast<std::int64_t>(i)), std::to_string(i), 6, ""});
  qvtest::ComposeArchiveFile(dir.File("hundred.zip"), hundred);
  const std::string before = dir.Read("hundred.zip");
  a.SetFileName(dir.File("hundred.zip"));
  a.Open();
  // Taken before the add: it is the end of the old entries' data, and so the length of the prefix
  // that must survive. The assertion after it keeps the comparison from passing on an empty
  // prefix.
  const std::int64_t directoryAt = a.Dir().DirectoryPosition();
  ASSERT_GT(directoryAt, 0);
  AddFiles(a, dir.File("src"), {"a.txt"});
  a.Close();
  const std::string after = dir.Read("hundred.zip");
  EXPECT_TRUE(after.compare(0, static_cast<std::size_t>(directoryAt), before, 0, static_cast<std::size_t>(directoryAt)) ==
              0);
  contents = Contents(dir.File("hundred.zip"));
  // The 100 old entries and a.txt. Although "a.txt" sorts before "e000.txt", it is appended, which
  // is why the old data could stay in place.
  EXPECT_EQ(contents.size(), 101u);
  EXPECT_EQ(contents["e057.txt"], "57");
  EXPECT_EQ(TempFilesIn(dir.Path()), 0);

  // Refreshing the first of them rewrites every entry after it.
  dir.Write("src/e000.txt", "fresh");
  a.Open();
  a.Options().StorePath = TZAStorePathMode::spNoPath;
  AddFiles(a, dir.File("src"), {"e000.txt"});
  // Still 101: the file found on disk matched an entry by name and took its place in the directory
  // rather than becoming number 102.
  EXPECT_EQ(a.Dir().Directory().Count(), 101);
  // Index 0 shows that the refreshed entry kept its position, and its Operation still tells after
  // the commit what was done with it.
  EXPECT_EQ(a.Dir().Directory().Items(0).Operation, TZAProcessOperation::poUpdate);
  a.Close();
  contents = Contents(dir.File("hundred.zip"));
  EXPECT_EQ(contents.size(), 101u);
  EXPECT_EQ(contents["e000.txt"], "fresh");
  // The last of the entries that had to move behind the refreshed one; its content proves that its
  // data and its offset moved together.
  EXPECT_EQ(contents["e099.txt"], "99");
  ExpectUnzipAccepts(dir.File("hundred.zip"), dir.Path());
}

// The archive before and after a commit that is called off.
class CommitCalledOffTest : public ::testing::Test {
 protected:
  // Leaves a_ open on an archive of two entries, with two more files waiting in src. Tests that
  // need the archive closed, such as the one that forks, must close it themselves.
  void SetUp() override {
    // 3 << 20 is 3145728 bytes, enough data that the commit has something to report progress on
    // and can be stopped in the middle.
    dir_.Write("src/one.txt", qvtest::TextBytes(3 << 20));
    dir_.Write("src/two.txt", "two");
    qvtest::ComposeArchiveFile(dir_.File("arc.zip"), {{"old.txt", "old data", 6, ""}, {"zz.txt", "zz", 0, ""}});
    before_ = dir_.Read("arc.zip");
    a_.SetFileName(dir_.File("arc.zip"));
    a_.Open();
  }

  // Checks the three places a rollback can miss: the bytes on disk, the directory in memory (two
  // entries, without the files that were to be added) and the folder, where no half-built file may
  // remain. It closes a_, so it must be the last step of a test that uses it.
  void ExpectUnchanged() {
    EXPECT_TRUE(dir_.Read("arc.zip") == before_);
    EXPECT_EQ(a_.Dir().Directory().Count(), 2);
    EXPECT_EQ(TempFilesIn(dir_.Path()), 0);
    // The archiver goes on working on the old archive.
    a_.Close();
    EXPECT_EQ(Contents(dir_.File("arc.zip")).size(), 2u);
  }

  // Declared before a_, so it is destroyed after it: members go in reverse order, and the archiver
  // still has its folder while it shuts down.
  qvtest::TempDir dir_;
  std::string before_;
  TestArchiver a_;
};

// The answer is no for the start phase and yes from the first report of moving data, so the commit
// is stopped after it has begun to write.
TEST_F(CommitCalledOffTest, ACancelWhileDataMovesLeavesTheArchiveAsItWas) {
  a_.OnOverallProgress = [](TZABaseArchiver&, TZAProcessOperation, TZAProgressPhase phase, double, bool& cancel) {
    cancel = phase == TZAProgressPhase::ppProcess;
  };
  AddFiles(a_, dir_.File("src"), {"*.txt"});
  ExpectUnchanged();
}

// The same setup stopped one phase earlier, before data moves. AddFiles returns normally in both
// tests: a cancel is not reported as an exception.
TEST_F(CommitCalledOffTest, ACancelAtTheStartWritesNothing) {
  a_.OnOverallProgress = [](TZABaseArchiver&, TZAProcessOperation, TZAProgressPhase phase, double, bool& cancel) {
    cancel = phase == TZAProgressPhase::ppStart;
  };
  AddFiles(a_, dir_.File("src"), {"*.txt"});
  ExpectUnchanged();
}

TEST_F(CommitCalledOffTest, AnAbortFromTheFailureEventLeavesTheArchiveAsItWas) {
  std::vector<std::string> failures;
  a_.OnProcessFileFailure = [&](TZABaseArchiver&, const std::string& name, TZAProcessOperation, int native, int,
                                const std::string&, TZAAction& action) {
    // The path on disk and the native error are kept as one string, so a single comparison checks
    // what failed, why, and that it was reported once.
    failures.push_back(name + " " + std::to_string(native));
    action = TZAAction::fxaAbort;
  };
  // Found while searching, gone when the commit reads it.
  a_.BeginUpdate();
  AddFiles(a_, dir_.File("src"), {"*.txt"});
  // Within the open update, two.txt is already listed but not yet read. Deleting it now makes the
  // failure appear at EndUpdate, while one.txt could be read without trouble.
  ASSERT_TRUE(DeleteFile(dir_.File("src/two.txt")));
  a_.EndUpdate();
  EXPECT_EQ(failures, (std::vector<std::string>{dir_.File("src/two.txt") + " 33"}));
  ExpectUnchanged();
}

// The first half answers Retry after putting the file back. The second half leaves the action as
// it was handed in, and covers both kinds of entry: a refresh that can fall back on old data and a
// new one that cannot.
TEST_F(CommitCalledOffTest, IgnoreDropsTheNewEntryAndRetryTriesAgain) {
  int calls = 0;
  a_.OnProcessFileFailure = [&](TZABaseArchiver&, const std::string&, TZAProcessOperation, int, int,
                                const std::string&, TZAAction& action) {
    // First time: the file comes back and is tried again; then it is given up.
    if (++calls == 1) {
      dir_.Write("src/two.txt", "back again");
      action = TZAAction::fxaRetry;
    }
  };
  a_.BeginUpdate();
  AddFiles(a_, dir_.File("src"), {"*.txt"});
  ASSERT_TRUE(DeleteFile(dir_.File("src/two.txt")));
  a_.EndUpdate();
  a_.Close();
  std::map<std::string, std::string> contents = Contents(dir_.File("arc.zip"));
  // The two old entries plus one.txt and two.txt. The retried file is stored with the content
  // written by the handler, not the "two" it had when it was found.
  EXPECT_EQ(contents.size(), 4u);
  EXPECT_EQ(contents["two.txt"], "back again");
  // One failure in the whole commit: the retry succeeded and did not come back to the handler.
  EXPECT_EQ(calls, 1);

  a_.Open();
  // One outer update around both AddFiles calls, so that both sources can vanish before either is
  // read.
  a_.BeginUpdate();
  AddFiles(a_, dir_.File("src"), {"two.txt"});
  ASSERT_TRUE(DeleteFile(dir_.File("src/two.txt")));
  dir_.Write("src/new.txt", "new");
  AddFiles(a_, dir_.File("src"), {"new.txt"});
  ASSERT_TRUE(DeleteFile(dir_.File("src/new.txt")));
  a_.EndUpdate();
  a_.Close();
  contents = Contents(dir_.File("arc.zip"));
  // The refreshed entry keeps its old data, the new one is left out.
  EXPECT_EQ(contents.size(), 4u);
  EXPECT_EQ(contents["two.txt"], "back again");
  EXPECT_EQ(contents.count("new.txt"), 0u);
  ExpectUnzipAccepts(dir_.File("arc.zip"), dir_.Path());
}

TEST_F(CommitCalledOffTest, AProcessKilledWhileCommittingLeavesTheArchiveWhole) {
  // Must come before the fork. Otherwise the child would inherit the parent's open archive and
  // work on a file that the parent also holds.
  a_.Close();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not return into the test runner, which would go on running tests in a second
  // process. It ends by the signal, or by _exit, which skips the destructors and exit handlers
  // inherited from the parent.
  if (child == 0) {
    TZipArchiver a;
    a.SetFileName(dir_.File("arc.zip"));
    a.OnFileProgress = [](TZABaseArchiver&, const std::string&, TZAProcessOperation, TZAProgressPhase phase, double,
                          bool&) {
      // SIGKILL cannot be caught, so no destructor or clean-up of the archiver runs, just as when
      // the process dies from outside. It strikes once data is being processed.
      if (phase == TZAProgressPhase::ppProcess) ::raise(SIGKILL);
    };
    try {
      a.Open();
      AddFiles(a, dir_.File("src"), {"*.txt"});
    } catch (...) {
    }
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Had the child reached _exit(3), because no progress was reported or an exception came first,
  // this would fail. The test cannot pass without the kill having happened.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_TRUE(dir_.Read("arc.zip") == before_);
  // The new archive was being built beside it; the old one still opens and updates.
  EXPECT_EQ(TempFilesIn(dir_.Path()), 1);
  a_.Open();
  AddFiles(a_, dir_.File("src"), {"two.txt"});
  a_.Close();
  // The two old entries and two.txt. The file left by the killed run neither blocks the new update
  // nor adds to it.
  EXPECT_EQ(Contents(dir_.File("arc.zip")).size(), 3u);
}

// Runs one update over three kinds of foreign archive. Refreshing the first entry forces the rest
// to be copied, so data descriptors and encrypted data have to survive the move as they are.
TEST(ZipUpdateTest, InfoZipArchivesTakeNewEntriesAndKeepTheirOwn) {
  QV_REQUIRE_TOOL("zip");
  qvtest::TempDir dir;
  dir.Write("src/a.txt", qvtest::TextBytes(30000));
  dir.Write("src/b.bin", qvtest::RandomBytes(20000, 4));
  dir.Write("src/sub/c.txt", "in a folder");
  dir.Write("more/new.txt", "added later");
  struct Case {
    const char* label;
    std::vector<std::string> options;
  } cases[] = {{"defaults", {}}, {"descriptors", {"-fd"}}, {"encrypted", {"-e", "-P", "pw"}}};
  for (const Case& c : cases) {
    const std::string archive = dir.File(std::string(c.label) + ".zip");
    std::vector<std::string> args = {qvtest::ToolPath("zip"), "-q", "-r"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // Names are given relative to the src folder, which is the working folder of the run, so that
    // they match the names the update later finds under more.
    args.insert(args.end(), {archive, "a.txt", "b.bin", "sub"});
    ASSERT_EQ(RunTool(args, dir.File("src")), 0) << c.label;
    TZipArchiver a;
    a.SetFileName(archive);
    a.Open();
    // Between the old entries: a.txt is refreshed in place of the first.
    dir.Write("more/a.txt", "replaced");
    AddFiles(a, dir.File("more"), {"*.txt"});
    a.Close();
    DeleteFile(dir.File("more/a.txt"));
    std::string out;
    // The password is passed in all three cases; unzip makes no use of it for entries that are not
    // encrypted.
    EXPECT_EQ(RunTool({qvtest::ToolPath("unzip"), "-t", "-P", "pw", archive}, dir.Path(), &out), 0) << c.label << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << c.label << out;
    // The old entries unchanged, read by unzip itself.
    EXPECT_EQ(RunTool({qvtest::ToolPath("unzip"), "-P", "pw", "-p", archive, "b.bin"}, dir.Path(), &out), 0);
    EXPECT_TRUE(out == qvtest::RandomBytes(20000, 4)) << c.label;
    EXPECT_EQ(RunTool({qvtest::ToolPath("unzip"), "-P", "pw", "-p", archive, "sub/c.txt"}, dir.Path(), &out), 0);
    EXPECT_EQ(out, "in a folder") << c.label;
    EXPECT_EQ(RunTool({qvtest::ToolPath("unzip"), "-P", "pw", "-p", archive, "a.txt"}, dir.Path(), &out), 0);
    EXPECT_EQ(out, "replaced") << c.label;
    // No password here, not even for the encrypted archive: the entry we added is stored in the
    // clear beside the encrypted ones.
    EXPECT_EQ(RunTool({qvtest::ToolPath("unzip"), "-p", archive, "new.txt"}, dir.Path(), &out), 0);
    EXPECT_EQ(out, "added later") << c.label;
  }
}

TEST(ZipUpdateTest, AUtf8NamedEntryKeepsOneNameInBothRecords) {
  if (qvtest::PythonPath().empty()) GTEST_SKIP() << "python3 not installed";
  qvtest::TempDir dir;
  const char* make = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('plain.txt', b'plain')
    z.writestr('caf\u00e9.txt', b'coffee')
)";
  ASSERT_EQ(RunPython(make, {dir.File("utf.zip")}, dir.Path()), 0);
  dir.Write("src/zz.txt", "last");
  TZipArchiver a;
  a.SetFileName(dir.File("utf.zip"));
  a.Open();
  // Deleting the first entry copies the UTF-8 named one.
  a.BeginUpdate();
  TZAArchiveItem item;
  ASSERT_TRUE(a.FindFirstEntry("plain.txt", item, faAnyFile));
  // FindFirstEntry returns the entry's index in its search state, and selecting works by that
  // index rather than by name.
  a.SelectEntry(item.SearchState.Index);
  a.ProcessSelected(TZAProcessOperation::poDelete);
  AddFiles(a, dir.File("src"), {"zz.txt"});
  a.EndUpdate();
  a.Close();
  // Local and central records carry the same name bytes and flags: the
  // UTF-8 name stays UTF-8, the new one goes in the code page.
  const std::string bytes = dir.Read("utf.zip");
  std::vector<qvtest::ReadEntry> read = qvtest::ReadArchiveFile(dir.File("utf.zip"));
  ASSERT_EQ(read.size(), 2u);
  // The name as our reader hands it out is in Windows-1252, where the accented letter is the
  // single byte E9. The stored form checked below uses two bytes, C3 A9.
  EXPECT_EQ(read[0].name, "caf\xE9.txt");
  EXPECT_EQ(read[0].data, "coffee");
  const std::string storedNames[] = {"caf\xC3\xA9.txt", "zz.txt"};
  const int utf8Flags[] = {kZipFlagUtf8, 0};
  for (int i = 0; i < 2; ++i) {
    const qvtest::ReadEntry& r = read[i];
    // The offset from the central record leads to the local one in the raw bytes, so the two are
    // compared as they lie in the file and not through the reader alone.
    const auto* local = reinterpret_cast<const unsigned char*>(bytes.data()) + r.item.LocalHeaderOffset();
    const TZipLocalHeader header = TZipLocalHeader::Decode(local);
    EXPECT_EQ(header.Flags & kZipFlagUtf8, utf8Flags[i]) << r.name;
    EXPECT_EQ(r.item.Header.Flags & kZipFlagUtf8, utf8Flags[i]) << r.name;
    // The fixed part of a local header is 30 bytes and the name follows it. For the UTF-8 name
    // NameLength is 9; a name converted to the code page would give 8.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(local) + 30, header.NameLength), storedNames[i]);
    EXPECT_EQ(r.item.StoredName, storedNames[i]);
  }
  std::string out;
  const char* check = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for info in z.infolist(): print(info.filename, z.read(info).decode())
)";
  ASSERT_EQ(RunPython(check, {dir.File("utf.zip")}, dir.Path(), &out), 0) << out;
  EXPECT_EQ(out, "caf\xC3\xA9.txt coffee\nzz.txt last\n");
  ExpectUnzipAccepts(dir.File("utf.zip"), dir.Path());
}

// Deletes the entries whose names match the mask, inside an update.
void DeleteMatching(TZABaseArchiver& a, const std::string& mask) {
  a.FileMasks().Clear();
  a.FileMasks().Add(mask);
  a.SelectMatching();
  a.ProcessSelected(TZAProcessOperation::poDelete);
}

// Starts each case from the same archive and lets Python, unzip and 7z judge the result. Two names
// are Cyrillic, which Windows-1252 cannot hold, so a name that went through the code page on its
// way would be damaged.
TEST(ZipUpdateTest, EveryUpdateOfUtf8NamesPassesOtherTools) {
  if (qvtest::PythonPath().empty()) GTEST_SKIP() << "python3 not installed";
  QV_REQUIRE_TOOL("unzip");
  QV_REQUIRE_TOOL("7z");
  qvtest::TempDir dir;
  const char* make = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('caf\u00e9.txt', b'coffee')
    z.writestr('\u0416\u0443\u043a/', b'')
    z.writestr('\u0416\u0443\u043a/\u041f\u0438\u0440.txt', b'feast' * 50)
    z.writestr('plain.txt', b'plain')
)";
  ASSERT_EQ(RunPython(make, {dir.File("utf.zip")}, dir.Path()), 0);
  const std::string original = dir.Read("utf.zip");
  dir.Write("disk/new.txt", "added later");
  // The entry's name in its Windows-1252 form. Its content is 12 bytes against the 6 of "coffee",
  // so the length Python prints tells whether the refresh took place.
  dir.Write("disk/caf\xE9.txt", "coffee again");
  // What Python reads afterwards: every name as stored, every entry whole.
  const char* check = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for info in z.infolist(): print(info.filename, len(z.read(info)))
)";
  struct Case {
    const char* label;
    std::function<void(TZipArchiver&)> update;
    const char* python;
  };
  // The UTF-8 bytes expected in the records. The expected Python output below contains the same
  // bytes, with the lengths after them: "feast" 50 times is 250.
  const std::string cafe = "caf\xC3\xA9.txt", beetle = "\xD0\x96\xD1\x83\xD0\xBA/",
                    feast = "\xD0\x96\xD1\x83\xD0\xBA/\xD0\x9F\xD0\xB8\xD1\x80.txt";
  const std::vector<Case> cases = {
      // The entries in front are kept as they are, the new one follows.
      {"add at the end", [&](TZipArchiver& a) { AddFiles(a, dir.File("disk"), {"new.txt"}); },
       "caf\xC3\xA9.txt 6\n\xD0\x96\xD1\x83\xD0\xBA/ 0\n\xD0\x96\xD1\x83\xD0\xBA/\xD0\x9F\xD0\xB8\xD1\x80.txt 250\n"
       "plain.txt 5\nnew.txt 11\n"},
      // Every entry after the first is copied.
      {"delete the first", [&](TZipArchiver& a) { a.BeginUpdate(); DeleteMatching(a, "caf*"); a.EndUpdate(); },
       "\xD0\x96\xD1\x83\xD0\xBA/ 0\n\xD0\x96\xD1\x83\xD0\xBA/\xD0\x9F\xD0\xB8\xD1\x80.txt 250\nplain.txt 5\n"},
      // The UTF-8 named entry written anew from the disk keeps its name.
      {"refresh from disk",
       [&](TZipArchiver& a) {
         // A refresh of selected entries looks for the files under this folder by entry name. The
         // mask picks one entry, so the Cyrillic ones are copied.
         a.SetBaseDir(dir.File("disk"));
         a.BeginUpdate();
         a.FileMasks().Clear();
         a.FileMasks().Add("caf*");
         a.SelectMatching();
         a.ProcessSelected(TZAProcessOperation::poUpdate);
         a.EndUpdate();
       },
       "caf\xC3\xA9.txt 12\n\xD0\x96\xD1\x83\xD0\xBA/ 0\n\xD0\x96\xD1\x83\xD0\xBA/\xD0\x9F\xD0\xB8\xD1\x80.txt 250\n"
       "plain.txt 5\n"},
      {"delete the last", [&](TZipArchiver& a) { a.BeginUpdate(); DeleteMatching(a, "plain.txt"); a.EndUpdate(); },
       "caf\xC3\xA9.txt 6\n\xD0\x96\xD1\x83\xD0\xBA/ 0\n\xD0\x96\xD1\x83\xD0\xBA/\xD0\x9F\xD0\xB8\xD1\x80.txt 250\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case changes the file, so it is put back first; otherwise the second case would work on
    // the result of the first.
    dir.Write("utf.zip", original);
    TZipArchiver a;
    a.SetFileName(dir.File("utf.zip"));
    a.Open();
    c.update(a);
    a.Close();
    // An update that silently did nothing would leave an archive that still passes the tools, so
    // the bytes must have changed before their verdict counts.
    ASSERT_FALSE(dir.Read("utf.zip") == original);
    std::string out;
    EXPECT_EQ(RunPython(check, {dir.File("utf.zip")}, dir.Path(), &out), 0) << out;
    EXPECT_EQ(out, c.python);
    EXPECT_EQ(RunTool({qvtest::ToolPath("unzip"), "-t", dir.File("utf.zip")}, dir.Path(), &out), 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    EXPECT_EQ(RunTool({qvtest::ToolPath("7z"), "t", dir.File("utf.zip")}, dir.Path(), &out), 0) << out;
    EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    // Our own reading finds the same names in both records.
    for (const qvtest::ReadEntry& r : qvtest::ReadArchiveFile(dir.File("utf.zip"))) {
      EXPECT_TRUE(r.ok || EntryIsFolder(r.item)) << r.name;
      // These two names are plain ASCII and may go without the flag; the others must still have it
      // and their exact bytes.
      if (r.item.StoredName != "new.txt" && r.item.StoredName != "plain.txt") {
        EXPECT_TRUE(r.item.StoredName == cafe || r.item.StoredName == beetle || r.item.StoredName == feast);
        EXPECT_NE(r.item.Header.Flags & kZipFlagUtf8, 0) << r.name;
      }
    }
  }
}

TEST(ZipUpdateTest, AFileAddedBehindAUtf8NameLeavesBothRecordsAgreeing) {
  const struct {
    const char* fixture;
    std::size_t entries;
    bool frontKept;  // the old entry stays in front byte for byte
  } cases[] = {
      // Python's one-entry archive ("caf\u00e9.txt", flag bit 11).
      {"utf8-name-before-update.zip", 1, true},
      // Written by an earlier version: the same entry with a UTF-8 local name
      // and flag but a code-page central name without it, then "new.txt".
      // The entry cannot stay as it is: it is copied with agreeing records.
      {"utf8-local-cp437-central.zip", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    qvtest::TempDir dir;
    std::string original;
    // The fixture is read from the source tree and then copied to the temporary folder, so the
    // update does not touch the file under version control.
    ASSERT_TRUE(ReadFileBytes(std::string(QV_SOURCE_DIR) + "/tests/zip/fixtures/reading/" + c.fixture, original));
    dir.Write("utf.zip", original);
    dir.Write("disk/more.txt", "more");
    AddToArchive(dir.File("utf.zip"), dir.File("disk"), {"more.txt"});
    const std::string bytes = dir.Read("utf.zip");
    // The first entry: up to the next local header or the directory.
    const std::size_t front = std::min(original.find("PK\x03\x04", 4), original.find("PK\x01\x02"));
    // The search from position 4 skips the entry's own signature. In a one-entry archive it finds
    // nothing and returns npos, the largest value, so the directory's position wins. Comparing
    // with frontKept tests both ways: the second fixture fails if its front was left unchanged.
    EXPECT_EQ(bytes.substr(0, front) == original.substr(0, front), c.frontKept);
    std::vector<qvtest::ReadEntry> read = qvtest::ReadArchiveFile(dir.File("utf.zip"));
    // No entry may be lost or doubled by the copying: the first fixture must give 2 and the second
    // 3.
    ASSERT_EQ(read.size(), c.entries + 1);
    for (const qvtest::ReadEntry& r : read) EXPECT_TRUE(r.ok) << r.name;
    EXPECT_EQ(read[0].data, "hello");
    EXPECT_EQ(read.back().data, "more");
    ExpectUnzipAccepts(dir.File("utf.zip"), dir.Path());
    if (!qvtest::ToolPath("7z").empty()) {
      std::string out;
      EXPECT_EQ(RunTool({qvtest::ToolPath("7z"), "t", dir.File("utf.zip")}, dir.Path(), &out), 0) << out;
      EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    }
  }
}

// The same operation twice, outside and inside an update. It also shows how exclusion masks
// combine with the ordinary ones.
TEST(ZipUpdateTest, DeletingNeedsAnUpdate) {
  qvtest::TempDir dir;
  qvtest::ComposeArchiveFile(dir.File("arc.zip"), {{"a.txt", "a", 6, ""}, {"b.txt", "b", 6, ""}, {"c.txt", "c", 6, ""}});
  const std::string before = dir.Read("arc.zip");
  TZipArchiver a;
  a.SetFileName(dir.File("arc.zip"));
  std::vector<int> natives;
  a.OnProcessFileFailure = [&](TZABaseArchiver&, const std::string&, TZAProcessOperation, int native, int,
                               const std::string&, TZAAction&) { natives.push_back(native); };
  a.Open();
  a.FileMasks().Add("b.txt");
  a.SelectMatching();
  a.ProcessSelected(TZAProcessOperation::poDelete);
  // Outside an update the deletion is reported to the failure event, not thrown, and exactly once
  // because one entry is selected.
  EXPECT_EQ(natives, std::vector<int>{22});
  a.BeginUpdate();
  a.FileMasks().Clear();
  a.FileMasks().Add("?.txt");
  // "?.txt" matches all three entries and "c*" takes c.txt out again, so a.txt and b.txt are
  // deleted and c.txt is left.
  a.ExclusionMasks().Add("c*");
  a.SelectMatching();
  a.ProcessSelected(TZAProcessOperation::poDelete);
  a.EndUpdate();
  a.Close();
  EXPECT_FALSE(dir.Read("arc.zip") == before);
  std::map<std::string, std::string> contents = Contents(dir.File("arc.zip"));
  EXPECT_EQ(contents, (std::map<std::string, std::string>{{"c.txt", "c"}}));
}

// Four entries for four outcomes: a file at the top, one in a folder, one with no file on disk and
// one whose name leads out of the base folder.
TEST(ZipUpdateTest, SelectedEntriesAreRefreshedFromDiskInsideAnUpdate) {
  qvtest::TempDir dir;
  qvtest::ComposeArchiveFile(dir.File("arc.zip"), {{"a.txt", "old a", 6, ""}, {"d/b.txt", "old b", 6, ""},
                                                   {"gone.txt", "stays", 6, ""}, {"../up.txt", "never read", 6, ""}});
  dir.Write("disk/a.txt", "new a");
  dir.Write("disk/d/b.txt", "new b");
  // Lies exactly where "../up.txt" points from the disk folder. The refusal is therefore due to
  // the path and not to a missing file, and the word "outside" must not turn up in the archive.
  dir.Write("up.txt", "outside");
  TZipArchiver a;
  std::vector<std::string> failures;
  a.OnProcessFileFailure = [&](TZABaseArchiver&, const std::string& name, TZAProcessOperation, int native, int,
                               const std::string&, TZAAction&) { failures.push_back(name + " " + std::to_string(native)); };
  a.SetFileName(dir.File("arc.zip"));
  a.SetBaseDir(dir.File("disk"));
  a.Open();
  a.FileMasks().Add("*.*");
  a.SelectMatching();
  a.ProcessSelected(TZAProcessOperation::poUpdate);
  // The missing update gives 25 for the entries that have a file, while the name leading out gets
  // 58 at once. gone.txt is not in the list: an entry without a file on disk is passed over
  // silently. Names are reported with backslashes.
  EXPECT_EQ(failures, (std::vector<std::string>{"a.txt 25", "d\\b.txt 25", "..\\up.txt 58"}));
  failures.clear();
  a.BeginUpdate();
  // The masks are not matched again: the selection made before the refused attempt is still in
  // force.
  a.ProcessSelected(TZAProcessOperation::poUpdate);
  a.EndUpdate();
  EXPECT_EQ(failures, std::vector<std::string>{"..\\up.txt 58"});
  a.Close();
  EXPECT_EQ(Contents(dir.File("arc.zip")), (std::map<std::string, std::string>{{"a.txt", "new a"},
                                                                              {"d/b.txt", "new b"},
                                                                              {"gone.txt", "stays"},
                                                                              {"../up.txt", "never read"}}));
}

// The archive is appended to 20000 other bytes without correcting its offsets, so its first entry,
// the folder d/, claims offset 0 but lies at 20000. The update has to find the entries and keep
// what stands before them.
TEST(ZipUpdateTest, AnArchiveBehindAStubIsUpdatedWhole) {
  QV_REQUIRE_TOOL("zip");
  qvtest::TempDir dir;
  dir.Write("src/d/a.txt", qvtest::TextBytes(4000));
  dir.Write("src/z.txt", "z");
  ASSERT_EQ(RunTool({qvtest::ToolPath("zip"), "-q", "-r", dir.File("plain.zip"), "d", "z.txt"}, dir.File("src")), 0);
  // Offsets counted from the end of the stub (not adjusted), the folder entry first.
  dir.Write("stub.zip", qvtest::RandomBytes(20000, 7) + dir.Read("plain.zip"));
  dir.Write("more/new.txt", "new");
  AddToArchive(dir.File("stub.zip"), dir.File("more"), {"new.txt"});
  const std::string after = dir.Read("stub.zip");
  EXPECT_TRUE(after.substr(0, 20000) == qvtest::RandomBytes(20000, 7));
  std::string out;
  EXPECT_EQ(RunTool({qvtest::ToolPath("unzip"), "-t", dir.File("stub.zip")}, dir.Path(), &out), 0) << out;
  // unzip prints this phrase when offsets do not count from the start of the file. Its absence
  // shows that the rewritten archive carries true offsets.
  EXPECT_EQ(out.find("extra bytes"), std::string::npos) << out;
  EXPECT_NE(out.find("testing: d/ "), std::string::npos) << out;
  EXPECT_EQ(Contents(dir.File("stub.zip")), (std::map<std::string, std::string>{{"d/", ""},
                                                                               {"d/a.txt", qvtest::TextBytes(4000)},
                                                                               {"z.txt", "z"},
                                                                               {"new.txt", "new"}}));
}

// Follows one archiver from memory to disk and back. Leaving memory needs a file name to write to;
// going into memory does not carry the entries along.
TEST(ZipUpdateTest, AnArchiveInMemoryIsWrittenOutWhenItLeavesMemory) {
  qvtest::TempDir dir;
  dir.Write("src/m.txt", "from memory");
  TZipArchiver a;
  a.SetInMemory(true);
  a.Open();
  AddFiles(a, dir.File("src"), {"*.txt"});
  EXPECT_FALSE(dir.Exists("mem.zip"));
  // Out of memory without a name: refused.
  try {
    a.SetInMemory(false);
    FAIL() << "no name";
  } catch (const EZFException& e) {
    // The refusal does not cost the data: the same archiver, still holding m.txt, is given a name
    // and writes it out below.
    EXPECT_EQ(e.NativeError(), 29);
  }
  a.SetFileName(dir.File("mem.zip"));
  a.SetInMemory(false);
  EXPECT_FALSE(a.InMemory());
  EXPECT_TRUE(a.IsOpen());
  a.Close();
  EXPECT_EQ(Contents(dir.File("mem.zip")), (std::map<std::string, std::string>{{"m.txt", "from memory"}}));
  // Into memory: a new empty archive there; the file stays.
  a.Open();
  a.SetInMemory(true);
  TZAArchiveItem item;
  // With the file holding m.txt, a search that finds nothing proves that the archive in memory
  // began empty.
  EXPECT_FALSE(a.FindFirstEntry("*.*", item, faAnyFile));
  a.Close();
  EXPECT_EQ(Contents(dir.File("mem.zip")).size(), 1u);
}

// The files come to a little over 240000 bytes, as the random ones do not shrink. Three volumes
// hold 3 * 65536 = 196608 and four hold 262144, so four parts are expected.
TEST(ZipUpdateTest, ASplitSetIsWrittenOnceAndReadByOtherTools) {
  qvtest::TempDir dir;
  dir.Write("src/r1.bin", qvtest::RandomBytes(150000, 1));
  dir.Write("src/r2.bin", qvtest::RandomBytes(90000, 2));
  dir.Write("src/t.txt", qvtest::TextBytes(10000));
  TZipArchiver a;
  a.SetFileName(dir.File("set.zip"));
  a.SetSpanningMode(TZASpanningMode::smSplitting);
  a.SpanningOptions().SetVolumeSize(TZAVolumeSize::vsCustom);
  a.SpanningOptions().SetCustomVolumeSize(65536);
  a.OpenWithMode(fmCreate);
  // No update is open, so this commits the whole set at once; that is why the second call below
  // already finds it finished.
  AddFiles(a, dir.File("src"), {"*.*"});
  // Written once: adding again outside an update is refused.
  try {
    AddFiles(a, dir.File("src"), {"t.txt"});
    FAIL() << "set changed";
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError(), 52);
  }
  a.Close();
  for (const char* part : {"set_001.zip", "set_002.zip", "set_003.zip", "set.zip"}) {
    ASSERT_TRUE(dir.Exists(part)) << part;
    // The limit covers the whole file, headers and directory included, and holds for the last part
    // too.
    EXPECT_LE(dir.Read(part).size(), 65536u) << part;
  }
  // Ours reads it back as a set.
  TZipArchiver b;
  b.SetFileName(dir.File("set.zip"));
  b.OpenWithMode(fmOpenRead);
  // The mode was not set on this archiver. Opening worked it out from the files.
  EXPECT_EQ(b.SpanningMode(), TZASpanningMode::smSplitting);
  TZAArchiveItem item;
  ASSERT_TRUE(b.FindFirstEntry("r2.bin", item, faAnyFile));
  TZAMemoryStream out;
  b.ExtractEntryToStream(item.SearchState.Index, out);
  // 90000 bytes do not fit in one volume of 65536, so the data read back was joined across at
  // least one boundary.
  EXPECT_TRUE(out.Bytes() == qvtest::RandomBytes(90000, 2));
  b.Close();
  // Other tools name the parts .z01... and read them as one archive.
  a.SetFileName(dir.File("zset.zip"));
  // Switches from names like set_001.zip to extensions like .Z01. The mode and the volume size
  // stay as set for the first set.
  a.SpanningOptions().SetAdvancedNaming(false);
  a.OpenWithMode(fmCreate);
  AddFiles(a, dir.File("src"), {"*.*"});
  a.Close();
  // The first part begins with the split signature; other tools look for the
  // parts in lower case.
  EXPECT_EQ(dir.Read("zset.Z01").substr(0, 8), std::string("PK\x07\x08PK\x03\x04", 8));
  for (const char* part : {"zset.Z01", "zset.Z02", "zset.Z03"}) {
    ASSERT_TRUE(dir.Exists(part)) << part;
    std::filesystem::rename(dir.File(part), dir.File(LowerCase(part)));
  }
  if (!qvtest::ToolPath("7z").empty()) {
    std::string out;
    EXPECT_EQ(RunTool({qvtest::ToolPath("7z"), "t", dir.File("zset.zip")}, dir.Path(), &out), 0) << out;
    EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
    // The three numbered parts and zset.zip itself, which is the last volume.
    EXPECT_NE(out.find("Volumes = 4"), std::string::npos) << out;
  }
  // And a set Info-ZIP split reads here, its parts in lower case.
  if (qvtest::ToolPath("zip").empty()) return;
  ASSERT_EQ(RunTool({qvtest::ToolPath("zip"), "-q", "-s", "64k", dir.File("theirs.zip"), "r1.bin", "r2.bin", "t.txt"},
                    dir.File("src")),
            0);
  ASSERT_TRUE(dir.Exists("theirs.z01"));
  TZipArchiver c;
  c.SetFileName(dir.File("theirs.zip"));
  c.OpenWithMode(fmOpenRead);
  EXPECT_EQ(c.SpanningMode(), TZASpanningMode::smSplitting);
  for (const char* name : {"r1.bin", "r2.bin", "t.txt"}) {
    ASSERT_TRUE(c.FindFirstEntry(name, item, faAnyFile)) << name;
    TZAMemoryStream data;
    c.ExtractEntryToStream(item.SearchState.Index, data);
    EXPECT_TRUE(data.Bytes() == dir.Read(std::string("src/") + name)) << name;
  }
}

// Removable disks, as the archiver sees them: always room, never a label refused.
class RemovableDrives : public TZADrivePort {
 public:
  // 1 GiB, far above the volume size of 65536, so the size set in the options decides where a disk
  // ends and not the space reported here.
  std::int64_t FreeSpace(const std::string&) override { return std::int64_t{1} << 30; }
  bool IsRemovable(const std::string&) override { return true; }
  bool SetVolumeLabel(const std::string& fileName, const std::string& label) override {
    // Noted as file name and label together, in the order of the calls, so a test can see which
    // volume had which label.
    labels.push_back(ExtractFileName(fileName) + "=" + label);
    return true;
  }
  std::vector<std::string> labels;
};

// About 100000 bytes that do not shrink need two volumes of 65536. The disks are simulated in one
// folder, so the handlers just note what they are asked and leave name and cancel flag alone.
TEST(ZipUpdateTest, ASpannedSetAsksForEachDiskAndReadsBack) {
  qvtest::TempDir dir;
  dir.Write("src/r.bin", qvtest::RandomBytes(100000, 5));
  dir.Write("src/t.txt", qvtest::TextBytes(20000));
  RemovableDrives drives;
  TZipArchiver a;
  a.SetDrivePort(&drives);
  std::vector<int> asked;
  a.OnRequestBlankVolume = [&](TZABaseArchiver&, int number, std::string&, bool&) { asked.push_back(number); };
  a.SetFileName(dir.File("span.zip"));
  a.SetSpanningMode(TZASpanningMode::smSpanning);
  a.SpanningOptions().SetVolumeSize(TZAVolumeSize::vsCustom);
  a.SpanningOptions().SetCustomVolumeSize(65536);
  a.OpenWithMode(fmCreate);
  AddFiles(a, dir.File("src"), {"*.*"});
  a.Close();
  EXPECT_EQ(asked, (std::vector<int>{1, 2}));
  // The second label is set while the volume is still called span_002.zip; the renaming to
  // span.zip comes later.
  EXPECT_EQ(drives.labels, (std::vector<std::string>{"span_001.zip=pkback# 001", "span_002.zip=pkback# 002"}));
  // Every disk but the last keeps its number; the last takes the set's name.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    // Leaves out the src folder, which lies beside the volumes.
    if (e.is_regular_file()) files.push_back(e.path().filename().string());
  }
  // A directory iterator gives no fixed order. Sorted, "span.zip" precedes "span_001.zip" because
  // the dot comes before the underscore.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"span.zip", "span_001.zip"}));

  TZipArchiver b;
  b.SetDrivePort(&drives);
  std::vector<std::string> requests;
  b.OnRequestLastVolume = [&](TZABaseArchiver&, std::string& name, bool&) { requests.push_back("last " + ExtractFileName(name)); };
  b.OnRequestFirstVolume = [&](TZABaseArchiver&, std::string& name, bool&) { requests.push_back("first " + ExtractFileName(name)); };
  b.OnRequestMiddleVolume = [&](TZABaseArchiver&, int number, std::string& name, bool&) {
    requests.push_back("middle " + std::to_string(number) + " " + ExtractFileName(name));
  };
  b.SetFileName(dir.File("span.zip"));
  b.SetSpanningMode(TZASpanningMode::smSpanning);
  b.OpenWithMode(fmOpenRead);
  // Both disks in one folder look like the parts of a split set.
  EXPECT_EQ(b.SpanningMode(), TZASpanningMode::smSplitting);
  TZAArchiveItem item;
  ASSERT_TRUE(b.FindFirstEntry("r.bin", item, faAnyFile));
  TZAMemoryStream data;
  b.ExtractEntryToStream(item.SearchState.Index, data);
  EXPECT_TRUE(data.Bytes() == qvtest::RandomBytes(100000, 5));
  // The entry is larger than a volume and so crosses from the first to the last. With two volumes
  // there is no middle one to ask for.
  EXPECT_EQ(requests, (std::vector<std::string>{"first span_001.zip", "last span.zip"}));
}

// Each entry of a set is packed into a scratch file before it goes to the
// volumes. A run killed while packing leaves nothing there that the start-up
// clean-up would not remove, be the scratch folder TempDir or the system's;
// a run that ends, by a cancel too, leaves nothing at all.
TEST(ZipUpdateTest, ASetsScratchFileOutlivesNoRun) {
  qvtest::TempDir dir;
  dir.Write("src/r.bin", qvtest::RandomBytes(300000, 7));
  const struct {
    bool tempDir, kill;
  } cases[] = {{true, true}, {false, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tempDir ? "TempDir" : "TMPDIR") + (c.kill ? ", killed" : ", cancelled"));
    // Made anew in every round, because the round removes it at its end.
    ASSERT_TRUE(ForceDirectories(dir.File("tmp")));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Set in the child alone, so the test process and the following rounds keep their own
      // environment.
      if (!c.tempDir) ::setenv("TMPDIR", dir.File("tmp").c_str(), 1);
      TZipArchiver a;
      if (c.tempDir) a.SetTempDir(dir.File("tmp"));
      a.OnFileProgress = [&](TZABaseArchiver&, const std::string&, TZAProcessOperation, TZAProgressPhase phase, double,
                             bool& cancel) {
        if (phase != TZAProgressPhase::ppProcess) return;
        // Strikes on the first report of data being packed, when the scratch file is in use, and
        // does not return. In the cancelled round the next line asks the archiver to stop by
        // itself.
        if (c.kill) ::raise(SIGKILL);
        cancel = true;
      };
      try {
        a.SetFileName(dir.File("set.zip"));
        a.SetSpanningMode(TZASpanningMode::smSplitting);
        a.SpanningOptions().SetVolumeSize(TZAVolumeSize::vsCustom);
        a.SpanningOptions().SetCustomVolumeSize(65536);
        a.OpenWithMode(fmCreate);
        AddFiles(a, dir.File("src"), {"*.*"});
        // The child leaves by _exit, so the archiver's destructor does not run. After a cancel the
        // scratch file must already be gone when this returns.
        a.Close();
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.kill) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      // Status 0 means that the cancel went through without an exception, as one would have ended
      // the child with 3.
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    RemoveCrashLeftovers({dir.Path()});
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("tmp")))
      left.push_back(e.path().filename().string());
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(left.empty()) << left.front();
    std::filesystem::remove_all(dir.File("tmp"));
  }
}

}  // namespace
}  // namespace zip_update_test
}  // namespace qv
