// Which disk files AddByMasks takes, and under which names and attributes
// they become entries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <stdexcept>

#include "core/paths.h"
#include "core/report.h"
#include "support/journal_sink_guard.h"
#include "support/temp_dir.h"
#include "zip/zip_errors.h"
#include "zip_test_support.h"

namespace qv {
namespace zip_adding_test {
namespace {

using qvtest::TestArchiver;

// The entries of the open archive after an add: name -> entry.
std::map<std::string, TDirItem> Entries(TestArchiver& a) {
  // Two items with the same name collapse into one here, the later one winning, so a test that
  // cares about order or duplicates has to check Names as well.
  std::map<std::string, TDirItem> out;
  for (int i = 0; i < a.Dir().Directory().Count(); ++i) {
    const TDirItem& item = a.Dir().Directory().Items(i);
    out[item.FileName] = item;
  }
  return out;
}

// Gives the names in directory order and keeps duplicates, so comparing the whole vector also
// catches an entry too many or in the wrong place.
std::vector<std::string> Names(TestArchiver& a) {
  std::vector<std::string> out;
  for (int i = 0; i < a.Dir().Directory().Count(); ++i) out.push_back(a.Dir().Directory().Items(i).FileName);
  return out;
}

// The tree has three files under the base folder, at three depths, and one outside it. The archive
// is a real file beside the base folder, not in it, so a search for *.* from the base never meets
// the archive itself.
class ZipAddingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("base/top.txt", "top");
    dir_.Write("base/sub/a.txt", "aaa");
    dir_.Write("base/sub/deeper/b.bin", qvtest::RandomBytes(500, 1));
    dir_.Write("elsewhere/x/b.txt", "bbb");
    a_.SetFileName(dir_.File("arc.zip"));
    a_.SetBaseDir(dir_.File("base"));
    a_.OpenWithMode(fmCreate);
  }

  // Replaces the masks of an earlier call instead of adding to them, while options, exclusion
  // masks and handlers stay as the test set them. A test that needs those must therefore set them
  // before calling this.
  void Add(const std::vector<std::string>& masks) {
    a_.FileMasks().Clear();
    for (const std::string& m : masks) a_.FileMasks().Add(m);
    a_.AddByMasks();
  }

  // Members are destroyed in reverse order, so the archiver goes first, while the folder holding
  // its file is still managed by dir_. Keep this order.
  qvtest::TempDir dir_;
  TestArchiver a_;
};

// Expected names are the disk paths without their leading slash where a full name is stored:
// /t/elsewhere/x/b.txt becomes t/elsewhere/x/b.txt, which is what substr(1) does.
TEST_F(ZipAddingTest, StoredNamesFollowStorePath) {
  struct Case {
    TZAStorePathMode mode;
    std::vector<std::string> names;
  } cases[] = {
      {TZAStorePathMode::spRelativePath, {"sub/a.txt", dir_.File("elsewhere/x/b.txt").substr(1)}},
      {TZAStorePathMode::spNoPath, {"a.txt", "b.txt"}},
      {TZAStorePathMode::spFullPath,
       {dir_.File("base/sub/a.txt").substr(1), dir_.File("elsewhere/x/b.txt").substr(1)}},
  };
  for (const Case& c : cases) {
    // A fresh archive in memory for each mode keeps the names of one case out of the next and
    // leaves the fixture's file alone.
    TestArchiver a;
    a.SetInMemory(true);
    a.Open();
    a.SetBaseDir(dir_.File("base"));
    a.Options().StorePath = c.mode;
    // 47 is 0x2F, which lacks 0x10, the attribute that folder entries carry in the next test. The
    // default of 10431 is 0x28BF and has that bit.
    a.Options().SearchAttr = 47;
    a.FileMasks().Add("sub/a.txt");
    // Outside BaseDir the relative form would climb: the full name, less its root.
    a.FileMasks().Add(dir_.File("elsewhere/x/b.txt"));
    a.AddByMasks();
    EXPECT_EQ(Names(a), c.names) << static_cast<int>(c.mode);
  }
}

TEST_F(ZipAddingTest, FoldersBecomeEntriesWhenSearchAttrAsksForThem) {
  Add({"*.*"});
  const std::map<std::string, TDirItem> entries = Entries(a_);
  // Within each folder the files come before the subfolders, and a subfolder's own entry, marked
  // by its trailing slash, comes before its content.
  EXPECT_EQ(Names(a_), (std::vector<std::string>{"top.txt", "sub/", "sub/a.txt", "sub/deeper/", "sub/deeper/b.bin"}));
  const TDirItem& folder = entries.at("sub/");
  EXPECT_EQ(folder.Header.Method, 0);
  EXPECT_EQ(folder.Header.Crc, 0u);
  EXPECT_EQ(folder.Header.Flags, 2);
  EXPECT_EQ(folder.Header.ExternalAttributes, 0x10u);
  const TDirItem& file = entries.at("top.txt");
  EXPECT_EQ(file.Header.Method, 8);
  EXPECT_EQ(file.Header.ExternalAttributes, 0x20u);
  EXPECT_EQ(file.Header.VersionNeeded, 20);
  EXPECT_EQ(file.Header.Crc, 0x1ED91FCAu);  // CRC-32 of "top"
  // The file's own time as a DOS stamp.
  struct stat st {};
  ASSERT_EQ(::stat(dir_.File("base/top.txt").c_str(), &st), 0);
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  // Hours start at bit 11, minutes at bit 5, and seconds are halved to fit: 13:45:30 gives 26624 +
  // 1440 + 15 = 28079. An odd second is rounded down, so 13:45:31 gives the same stamp.
  EXPECT_EQ(file.Header.Time, (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  // Files only, no recursion: the root's files.
  TestArchiver b;
  b.SetInMemory(true);
  b.Open();
  b.SetBaseDir(dir_.File("base"));
  b.Options().SearchAttr = 47;
  b.Options().Recurse = false;
  b.FileMasks().Add("*.*");
  b.AddByMasks();
  EXPECT_EQ(Names(b), std::vector<std::string>{"top.txt"});
}

// The second add must find the entry the first one left pending and turn it into an update, not
// append another. Reading the closed file back shows that the pending state was also written as
// one entry.
TEST_F(ZipAddingTest, TheSameFileTwiceInOneUpdateIsOneEntry) {
  a_.BeginUpdate();
  Add({"top.txt"});
  Add({"top.txt"});
  ASSERT_EQ(a_.Dir().Directory().Count(), 1);
  EXPECT_EQ(a_.Dir().Directory().Items(0).Operation, TZAProcessOperation::poUpdate);
  a_.EndUpdate();
  a_.Close();
  std::vector<qvtest::ReadEntry> read = qvtest::ReadArchiveFile(dir_.File("arc.zip"));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].data, "top");
  // omNever keeps what the archive has.
  dir_.Write("base/top.txt", "changed");
  a_.Open();
  // The disk now holds "changed" and the archive "top", so the content read back tells which of
  // the two won.
  a_.Options().OverwriteMode = TZAOverwriteMode::omNever;
  Add({"top.txt"});
  a_.Close();
  EXPECT_EQ(qvtest::ReadArchiveFile(dir_.File("arc.zip"))[0].data, "top");
}

// Changes still pending when the archive is closed are written then; when
// that fails, nobody asked, so the operator is told.
TEST_F(ZipAddingTest, ChangesThatCannotBeWrittenAtCloseAreJournalled) {
  std::vector<std::string> lines;
  qvtest::JournalSinkGuard previous([&](Severity severity, const std::string& text) {
    lines.push_back(std::to_string(static_cast<int>(severity)) + " " + text);
  });
  // An exception from the progress handler takes the place of a real write failure; its text must
  // come back at the end of the journal line.
  a_.OnOverallProgress = [](TZABaseArchiver&, TZAProcessOperation, TZAProgressPhase, double, bool&) {
    throw std::runtime_error("no room left");
  };
  // With no EndUpdate the add is still pending when Close runs. Close must keep the handler's
  // exception to itself, as one that escaped would fail the test before the journal is checked.
  a_.BeginUpdate();
  Add({"top.txt"});
  a_.Close();
  previous.Restore();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "3 Archive \"" + dir_.File("arc.zip") + "\": changes not written: no room left");
}

TEST_F(ZipAddingTest, ExclusionAndNoCompressionMasks) {
  dir_.Write("base/skip/inner.txt", "never");
  dir_.Write("base/junk.tmp", "never");
  a_.ExclusionMasks().Add("*.tmp");
  // A mask that names a folder also takes out what lies in it: inner.txt matches neither mask by
  // its own name, yet it must not appear.
  a_.ExclusionMasks().Add("skip");
  a_.NoCompressionMasks().Add("*.bin");
  a_.Options().SearchAttr = 47;
  Add({"*.*"});
  const std::map<std::string, TDirItem> entries = Entries(a_);
  EXPECT_EQ(Names(a_), (std::vector<std::string>{"top.txt", "sub/a.txt", "sub/deeper/b.bin"}));
  EXPECT_EQ(entries.at("sub/deeper/b.bin").Header.Method, 0);
  EXPECT_EQ(entries.at("sub/a.txt").Header.Method, 8);
}

TEST_F(ZipAddingTest, HandlersRenameRefuseAndComment) {
  a_.Options().SearchAttr = 47;
  std::vector<std::string> asked;
  a_.OnConfirmProcessFile = [&](TZABaseArchiver&, const std::string& name, TZAProcessOperation operation,
                                bool& confirm) {
    // With folders left out by SearchAttr, there is one question for each of the three files. The
    // refused one is counted here too, but gets no entry.
    asked.push_back(name);
    EXPECT_EQ(operation, TZAProcessOperation::poAdd);
    confirm = name.find("deeper") == std::string::npos;
  };
  a_.OnStoreFile = [](TZABaseArchiver&, std::string& name, std::uint32_t& attr, std::string& comment) {
    // The handler sees and returns names with backslashes, while the entry has forward slashes:
    // renamed\a.txt is stored as renamed/a.txt.
    if (name == "sub\\a.txt") name = "renamed\\a.txt";
    attr |= 0x01;
    comment = "from disk";
  };
  Add({"*.*"});
  EXPECT_EQ(asked.size(), 3u);
  const std::map<std::string, TDirItem> entries = Entries(a_);
  EXPECT_EQ(Names(a_), (std::vector<std::string>{"top.txt", "renamed/a.txt"}));
  EXPECT_EQ(entries.at("top.txt").Comment, "from disk");
  // The plain file's 0x20 with the handler's 0x01 added gives 0x21.
  EXPECT_EQ(entries.at("top.txt").Header.ExternalAttributes, 0x21u);
  a_.Close();
  // What the handlers gave is what the archive holds.
  std::vector<qvtest::ReadEntry> read = qvtest::ReadArchiveFile(dir_.File("arc.zip"));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].name, "renamed/a.txt");
  EXPECT_EQ(read[1].data, "aaa");
  EXPECT_EQ(read[0].item.Comment, "from disk");
}

TEST_F(ZipAddingTest, LinksToFoldersAreNeverFollowedAndSpecialFilesNeverRead) {
  // A link back up the tree would make the search endless.
  ASSERT_EQ(::symlink(dir_.File("base").c_str(), dir_.File("base/sub/loop").c_str()), 0);
  // A link to a file, unlike one to a folder, is taken, and the entry holds the content of its
  // target.
  ASSERT_EQ(::symlink(dir_.File("elsewhere/x/b.txt").c_str(), dir_.File("base/linked.txt").c_str()), 0);
  // Opening a pipe for reading normally blocks until a writer comes. An attempt to read this one
  // would hang the test rather than fail it.
  ASSERT_EQ(::mkfifo(dir_.File("base/pipe").c_str(), 0644), 0);
  dir_.Write("base/.hidden", "h");
  ::chmod(dir_.File("base/top.txt").c_str(), 0444);
  Add({"*.*"});
  const std::map<std::string, TDirItem> entries = Entries(a_);
  EXPECT_EQ(Names(a_), (std::vector<std::string>{".hidden", "linked.txt", "top.txt", "sub/", "sub/a.txt",
                                                 "sub/deeper/", "sub/deeper/b.bin"}));
  // A leading dot adds 0x02 to the plain file's 0x20, and a file without write permission gets
  // 0x01 added instead.
  EXPECT_EQ(entries.at(".hidden").Header.ExternalAttributes, 0x22u);
  EXPECT_EQ(entries.at("top.txt").Header.ExternalAttributes, 0x21u);
  a_.Close();
  std::map<std::string, std::string> contents;
  for (const qvtest::ReadEntry& r : qvtest::ReadArchiveFile(dir_.File("arc.zip"))) contents[r.name] = r.data;
  // Indexing the map with a missing name gives an empty string, so an absent entry fails here as
  // well.
  EXPECT_EQ(contents["linked.txt"], "bbb");
}

TEST_F(ZipAddingTest, BlanksAndDotsAtTheEndsOfNamesSurviveBothWays) {
  // Under a base folder whose own name ends in a blank.
  const std::map<std::string, std::string> files = {
      {"/d /f.txt", "f\n"}, {"/d /g/h.txt", "h\n"}, {"/k/ok.txt", "ok\n"}, {"/ lead.txt", "lead"},
      {"/dot.", "dot"},      {"/ sp. /in.", "in"},    {"/x ", "x"},
  };
  // The keys start with a slash because they are appended to the folder name: "/x " becomes "tree
  // /x ".
  for (const auto& [name, data] : files) dir_.Write("tree " + name, data);
  // This folder stays empty, so only its own entry, "d /e/", can bring it back on extraction.
  ASSERT_TRUE(ForceDirectories(dir_.File("tree /d /e")));
  // The fixture's archive was opened over another base folder. It is closed and deleted so that
  // this one starts from nothing.
  a_.Close();
  ASSERT_TRUE(DeleteFile(dir_.File("arc.zip")));
  a_.SetBaseDir(dir_.File("tree "));
  a_.OpenWithMode(fmCreate);
  Add({"*.*"});
  EXPECT_EQ(Names(a_), (std::vector<std::string>{" lead.txt", "dot.", "x ", " sp. /", " sp. /in.", "d /", "d /f.txt",
                                                 "d /e/", "d /g/", "d /g/h.txt", "k/", "k/ok.txt"}));
  // A mask naming the file with its blank, relative or absolute, takes it.
  for (const std::string& mask : {std::string("x "), dir_.File("tree /x ")}) {
    // The content names the mask of this round, so a mask that missed the file would leave older
    // data in the archive and show up below.
    dir_.Write("tree /x ", "x by " + mask);
    Add({mask});
    a_.Close();
    std::map<std::string, std::string> contents;
    for (const qvtest::ReadEntry& r : qvtest::ReadArchiveFile(dir_.File("arc.zip"))) contents[r.name] = r.data;
    EXPECT_EQ(contents["x "], "x by " + mask);
    // Reopened for the next round, and after the last one for the extraction that follows the
    // loop.
    a_.OpenWithMode(fmOpenReadWrite);
  }
  // Back to the disk under a folder whose name ends in a blank: the same tree.
  a_.SetBaseDir(dir_.File("out "));
  a_.FileMasks().Clear();
  a_.FileMasks().Add("*.*");
  a_.ExtractByMasks();
  EXPECT_EQ(qvtest::TreeOf(dir_.File("out ")), qvtest::TreeOf(dir_.File("tree ")));
}

TEST_F(ZipAddingTest, AddingNeedsAnOpenArchive) {
  a_.Close();
  try {
    Add({"*.*"});
    FAIL();
  } catch (const EZFException& e) {
    // The number tells this refusal from other archive errors, which come as the same class.
    EXPECT_EQ(e.NativeError(), 13);
  }
}

}  // namespace
}  // namespace zip_adding_test
}  // namespace qv
