/*
 * Exercises TqvDirList, which gathers folder entries into one list sorted by name with a running
 * total size, and the functions that prune a folder, list files by age and touch a file. The
 * fixture gives each test its own temporary folder and stamps files with chosen times, so age
 * never depends on how fast the test runs. Links get special attention: neither listing nor
 * pruning may reach what they point to. The expected times rely on the test program running in
 * UTC, except where ScopedZone changes that.
 */
#include "core/dir_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/paths.h"
#include "support/temp_dir.h"

namespace qv {
namespace dir_list_test {
namespace {

// 2024-05-06 09:00:00 UTC.
constexpr std::time_t kNineOClock = 1714986000;

TDateTime UnixToDateTime(double secs) { return secs / 86400.0 + 25569.0; }

class DirListTest : public ::testing::Test {
 protected:
  // A file of the given size with the given modification time.
  std::string MakeFile(const std::string& name, size_t size, std::time_t mtime, long nsec = 0) {
    std::string path = dir_.Write(name, std::string(size, 'x'));
    // Stamped after the write, because writing sets the modification time to now.
    SetTime(path, mtime, nsec);
    return path;
  }
  static void SetTime(const std::string& path, std::time_t mtime, long nsec = 0) {
    // The two entries are the access and the modification time. With AT_SYMLINK_NOFOLLOW a link
    // would be stamped itself, not its target.
    struct timespec times[2] = {{mtime, nsec}, {mtime, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
  static std::time_t MTime(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtime;
  }
  std::string Folder() const { return dir_.Path() + "/"; }

  qvtest::TempDir dir_;
};

TEST_F(DirListTest, IndexOfOldestPrefersEarlierThenLargerThenFirst) {
  TqvDirList list;
  EXPECT_EQ(list.IndexOfOldest(), -1);
  MakeFile("a.txt", 5, kNineOClock + 3600);
  MakeFile("b.txt", 7, kNineOClock);
  MakeFile("c.txt", 9, kNineOClock);
  EXPECT_EQ(list.AddFiles(dir_.Path()), kSearchNoMoreFiles);
  ASSERT_EQ(list.Count(), 3);
  // b.txt and c.txt share the earliest time, so the size decides: 9 bytes beat 7.
  EXPECT_EQ(list.EntryName(list.IndexOfOldest()), Folder() + "c.txt");

  // Equal times and sizes: the first in the list.
  MakeFile("d.txt", 9, kNineOClock);
  list.AddFiles(dir_.Path());
  EXPECT_EQ(list.EntryName(list.IndexOfOldest()), Folder() + "c.txt");
  // A nanosecond earlier is earlier.
  MakeFile("e.txt", 1, kNineOClock - 1, 999999999);
  list.AddFiles(dir_.Path());
  // The file is one nanosecond older. A double date-time near this day moves in steps of about 0.6
  // microseconds, so the comparison needs the finer file time.
  EXPECT_EQ(list.EntryName(list.IndexOfOldest()), Folder() + "e.txt");
}

// Listings added to one list merge into one order by name, ignoring case
// first: a name listed again keeps its first record and counts once.
TEST_F(DirListTest, ListingsMergeInNameOrderAndANameIsListedOnce) {
  MakeFile("b.txt", 1, kNineOClock);
  MakeFile("D.txt", 2, kNineOClock);
  MakeFile("a.txt", 3, kNineOClock);
  MakeFile("d.txt", 4, kNineOClock);
  ASSERT_EQ(::mkdir(dir_.File("C").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir_.File("e").c_str(), 0755), 0);
  auto names = [this](const TqvDirList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.EntryName(i).substr(Folder().size()));
    return out;
  };
  TqvDirList list;
  EXPECT_EQ(list.AddSubfolders(dir_.Path()), kSearchNoMoreFiles);
  EXPECT_EQ(names(list), (std::vector<std::string>{"C", "e"}));
  EXPECT_EQ(list.TotalSize(), 0);
  EXPECT_EQ(list.AddFiles(dir_.Path()), kSearchNoMoreFiles);
  // Case decides only between names that are otherwise equal: D.txt comes before d.txt, yet after
  // C and b.txt.
  EXPECT_EQ(names(list), (std::vector<std::string>{"a.txt", "b.txt", "C", "D.txt", "d.txt", "e"}));
  EXPECT_EQ(list.TotalSize(), 10);
  const TqvSearchRec* first = list.Entries().ObjectAs<TqvSearchRec>(0);
  MakeFile("a.txt", 30, kNineOClock);
  EXPECT_EQ(list.AddMatching(dir_.Path(), faAnyFile), kSearchNoMoreFiles);
  EXPECT_EQ(names(list), (std::vector<std::string>{"a.txt", "b.txt", "C", "D.txt", "d.txt", "e"}));
  EXPECT_EQ(list.TotalSize(), 10);
  // Listing a known name again must leave its record object in place, so a pointer to it stays
  // valid and the total keeps the old 3 bytes, not 30.
  EXPECT_EQ(list.Entries().ObjectAs<TqvSearchRec>(0), first);
  EXPECT_EQ(list.EntrySize(0), 3) << "the first record stays";
  MakeFile("B2.txt", 5, kNineOClock);
  EXPECT_EQ(list.AddFiles(dir_.Path()), kSearchNoMoreFiles);
  EXPECT_EQ(names(list), (std::vector<std::string>{"a.txt", "b.txt", "B2.txt", "C", "D.txt", "d.txt", "e"}));
  EXPECT_EQ(list.TotalSize(), 15);
  // Takes b.txt and its 1 byte off the list but not off the disk, so the next listing brings it
  // back.
  list.DeleteEntry(1);
  EXPECT_EQ(list.TotalSize(), 14);
  EXPECT_EQ(list.AddFiles(dir_.Path()), kSearchNoMoreFiles);
  EXPECT_EQ(names(list), (std::vector<std::string>{"a.txt", "b.txt", "B2.txt", "C", "D.txt", "d.txt", "e"}));
  EXPECT_EQ(list.TotalSize(), 15);
}

// kSearchNoMoreFiles is the result of a listing that ran to its end. A blank folder name gives -1,
// and a missing folder or a plain file in its place gives kSearchPathNotFound.
TEST_F(DirListTest, AddMatchingResults) {
  TqvDirList list;
  EXPECT_EQ(list.AddMatching("   ", faAnyFile), -1);
  EXPECT_EQ(list.AddMatching("", faAnyFile), -1);
  EXPECT_EQ(list.AddMatching(dir_.File("missing"), faAnyFile), kSearchPathNotFound);
  dir_.Write("plain", "x");
  EXPECT_EQ(list.AddMatching(dir_.File("plain"), faAnyFile), kSearchPathNotFound);
  EXPECT_EQ(list.Count(), 0);
  // The folder may be written with "\" separators and without its trailing one.
  std::string windowsForm = dir_.Path();
  for (char& c : windowsForm)
    if (c == '/') c = '\\';
  EXPECT_EQ(list.AddMatching(windowsForm, faAnyFile), kSearchNoMoreFiles);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.EntryName(0), Folder() + "plain");
}

TEST_F(DirListTest, AttributesDecideWhatIsListed) {
  MakeFile("plain.txt", 3, kNineOClock);
  MakeFile(".hidden", 4, kNineOClock);
  std::string locked = MakeFile("locked.txt", 5, kNineOClock);
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  ASSERT_EQ(::mkdir(dir_.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir_.File(".git").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(locked.c_str(), dir_.File("link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.File("sub").c_str(), dir_.File("linkdir").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir_.File("pipe").c_str(), 0644), 0);

  // A hidden or read-only folder shares bits with the file mask but is no file.
  ASSERT_EQ(::mkdir(dir_.File("ro-dir").c_str(), 0555), 0);
  TqvDirList files;
  files.AddFiles(dir_.Path());
  // The folders, both links and the pipe are left out. A leading dot makes an entry hidden, and a
  // mode without write permission makes it read-only.
  ASSERT_EQ(files.Count(), 3);
  // Sorted ignoring case: ".hidden", "locked.txt", "plain.txt".
  auto attr = [&](int i) { return files.Entries().ObjectAs<TqvSearchRec>(i)->Attr; };
  EXPECT_EQ(files.EntryName(0), Folder() + ".hidden");
  EXPECT_EQ(attr(0), faArchive | faHidden);
  EXPECT_EQ(files.EntryName(1), Folder() + "locked.txt");
  EXPECT_EQ(attr(1), faArchive | faReadOnly);
  EXPECT_EQ(attr(2), faArchive);
  EXPECT_EQ(files.TotalSize(), 12);

  TqvDirList folders;
  folders.AddSubfolders(dir_.Path());
  ASSERT_EQ(folders.Count(), 3);
  EXPECT_EQ(folders.EntryName(0), Folder() + ".git");
  EXPECT_EQ(folders.Entries().ObjectAs<TqvSearchRec>(0)->Attr, faDirectory | faHidden);
  EXPECT_EQ(folders.Entries().ObjectAs<TqvSearchRec>(1)->Attr, faDirectory | faReadOnly);
  EXPECT_EQ(folders.EntryName(2), Folder() + "sub");
  EXPECT_EQ(folders.TotalSize(), 0);

  // Links, pipes and the like show up only as system entries.
  TqvDirList system;
  system.AddMatching(dir_.Path(), faSysFile);
  // link.txt, linkdir and pipe.
  EXPECT_EQ(system.Count(), 3);
}

TEST_F(DirListTest, EntriesSortIgnoringCaseAndKeepNamesDifferingInCase) {
  MakeFile("b.txt", 1, kNineOClock);
  MakeFile("a.txt", 2, kNineOClock);
  MakeFile("A.txt", 3, kNineOClock);
  TqvDirList list;
  list.AddFiles(dir_.Path());
  list.AddFiles(dir_.Path());  // the same names again are ignored
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.EntryName(0), Folder() + "A.txt");
  EXPECT_EQ(list.EntryName(1), Folder() + "a.txt");
  EXPECT_EQ(list.EntryName(2), Folder() + "b.txt");
  EXPECT_EQ(list.TotalSize(), 6);

  // An index outside the list is ignored when deleting; when reading, as below, it gives an empty
  // name, size 0 and time 0.0.
  list.DeleteEntry(3);
  list.DeleteEntry(-1);
  EXPECT_EQ(list.Count(), 3);
  list.DeleteEntry(1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.TotalSize(), 4);
  EXPECT_EQ(list.EntryName(5), "");
  EXPECT_EQ(list.EntrySize(-1), 0);
  EXPECT_EQ(list.EntryDateTime(2), 0.0);
}

TEST_F(DirListTest, EntryDateTimeIsTheLocalFileTime) {
  MakeFile("x.txt", 1, kNineOClock, 500000000);
  TqvDirList list;
  list.AddFiles(dir_.Path());
  ASSERT_EQ(list.Count(), 1);
  // The tolerance is under a tenth of a millisecond, so the half second of the file time has to
  // survive.
  EXPECT_NEAR(list.EntryDateTime(0), UnixToDateTime(kNineOClock + 0.5), 1e-9);
}

TEST_F(DirListTest, AddFilesRecursiveDoesNotEnterLinkedFolders) {
  qvtest::TempDir outside;
  outside.Write("foreign.txt", "x");
  dir_.Write("top.txt", "1");
  dir_.Write("Sub/inner.txt", "22");
  dir_.Write("Sub/deeper/deep.txt", "333");
  ASSERT_EQ(::symlink(outside.Path().c_str(), dir_.File("Sub/elsewhere").c_str()), 0);
  TqvDirList list;
  list.AddFilesRecursive(dir_.Path());
  // foreign.txt is reachable only through the link Sub/elsewhere, so a fourth entry would mean the
  // link was entered.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.EntryName(0), Folder() + "Sub/deeper/deep.txt");
  EXPECT_EQ(list.EntryName(1), Folder() + "Sub/inner.txt");
  EXPECT_EQ(list.EntryName(2), Folder() + "top.txt");
  EXPECT_EQ(list.TotalSize(), 6);
}

TEST_F(DirListTest, PruneFolderToSizeDeletesOldestFirst) {
  MakeFile("new.txt", 10, kNineOClock + 300);
  MakeFile("sub/mid.txt", 10, kNineOClock + 200);
  MakeFile("old.txt", 10, kNineOClock + 100);

  PruneFolderToSize(dir_.Path(), 30);  // at the total: nothing goes
  PruneFolderToSize(dir_.Path(), 1000);
  EXPECT_TRUE(dir_.Exists("old.txt"));
  EXPECT_TRUE(dir_.Exists("sub/mid.txt"));
  EXPECT_TRUE(dir_.Exists("new.txt"));

  // One byte below the total of 30 costs a whole file: without old.txt 20 bytes remain, which
  // fits, so deleting stops there.
  PruneFolderToSize(dir_.Path(), 29);
  EXPECT_FALSE(dir_.Exists("old.txt"));
  EXPECT_TRUE(dir_.Exists("sub/mid.txt"));

  PruneFolderToSize(dir_.Path(), 0);
  EXPECT_FALSE(dir_.Exists("sub/mid.txt"));
  EXPECT_FALSE(dir_.Exists("new.txt"));
  EXPECT_TRUE(DirectoryExists(dir_.File("sub")));
}

TEST_F(DirListTest, PruneCountsFilesAbove2GiBWithTheirFullSize) {
  // The long long literal matters, as 3 << 30 overflows an int. Held in a signed 32-bit number
  // this size would turn into -1073741824 and spoil the total.
  const std::int64_t big = 3LL << 30;  // 3 GiB, sparse
  std::string bigPath = dir_.File("big.bin");
  int fd = ::open(bigPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, big), 0);
  ::close(fd);
  SetTime(bigPath, kNineOClock + 100);
  MakeFile("older1.txt", 10, kNineOClock);
  MakeFile("older2.txt", 10, kNineOClock + 1);

  TqvDirList list;
  list.AddFiles(dir_.Path());
  EXPECT_EQ(list.TotalSize(), big + 20);

  // The total is big + 20, so dropping the 10 bytes of older1.txt just reaches the limit.
  PruneFolderToSize(dir_.Path(), big + 10);
  EXPECT_FALSE(dir_.Exists("older1.txt"));
  EXPECT_TRUE(dir_.Exists("older2.txt"));
  EXPECT_TRUE(dir_.Exists("big.bin"));
}

TEST_F(DirListTest, PruneDoesNotFollowLinks) {
  qvtest::TempDir outside;
  std::string foreignFile = outside.Write("foreign.bin", std::string(1000, 'f'));
  outside.Write("folder/inside.txt", "i");
  MakeFile("own.txt", 10, kNineOClock + 500);
  ASSERT_EQ(::symlink(foreignFile.c_str(), dir_.File("big-link").c_str()), 0);
  ASSERT_EQ(::symlink(outside.File("folder").c_str(), dir_.File("dir-link").c_str()), 0);
  // The linked file is not counted: 10 bytes fit.
  PruneFolderToSize(dir_.Path(), 10);
  // Counting the 1000 bytes behind big-link would exceed the limit and cost own.txt.
  EXPECT_TRUE(dir_.Exists("own.txt"));

  PruneFolderToSize(dir_.Path(), 0);
  EXPECT_FALSE(dir_.Exists("own.txt"));
  EXPECT_TRUE(outside.Exists("foreign.bin"));
  EXPECT_TRUE(outside.Exists("folder/inside.txt"));
}

TEST_F(DirListTest, ListFilesOldestFirstAppends) {
  MakeFile("b/second.cmd", 1, kNineOClock + 20);
  MakeFile("first.cmd", 1, kNineOClock + 10);
  MakeFile("third.cmd", 1, kNineOClock + 30);
  TStringList list;
  list.Add("kept");
  // Files are ordered by time across subfolders, not by path, and go after what the list already
  // holds. The missing folder adds nothing.
  ListFilesOldestFirst(dir_.Path(), list);
  ListFilesOldestFirst(dir_.File("missing"), list);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0], "kept");
  EXPECT_EQ(list[1], Folder() + "first.cmd");
  EXPECT_EQ(list[2], Folder() + "b/second.cmd");
  EXPECT_EQ(list[3], Folder() + "third.cmd");
}

TEST_F(DirListTest, TouchFileSetsTheClocksLocalTime) {
  ManualClock clock(UnixToDateTime(kNineOClock), 2.0);
  ScopedClock scope(clock);
  std::string path = MakeFile("x.txt", 1, 0);
  // The file starts at time 0, so a touch that did nothing could not pass the check below.
  EXPECT_TRUE(TouchFile(path));
  // The machine runs on UTC, so the clock's local 11:00 is stored as 11:00 UTC.
  EXPECT_EQ(MTime(path), kNineOClock + 7200);
  TqvDirList list;
  list.AddFiles(dir_.Path());
  EXPECT_NEAR(list.EntryDateTime(0), clock.LocalNow(), 1e-6);

  EXPECT_FALSE(TouchFile(dir_.File("missing.txt")));
  EXPECT_FALSE(TouchFile(dir_.Path()));
}

// Restores the UTC zone of the test binaries.
class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    // TZ belongs to the whole process, and tzset makes the C library read it again.
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedZone() {
    // Sets UTC, not the value found before, so this class suits only a program that otherwise runs
    // in UTC.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(DirListTest, FileTimesGoThroughTheMachineZone) {
  // In this notation the sign counts hours west of UTC, so -1 means one hour east. The rule after
  // it adds a summer hour from the last Sunday of March to the last of October.
  ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");  // UTC+2 in May
  ManualClock clock(UnixToDateTime(kNineOClock), 2.0);
  ScopedClock scope(clock);
  std::string path = MakeFile("x.txt", 1, 0);
  ASSERT_TRUE(TouchFile(path));
  // Local 11:00 in a UTC+2 zone is 09:00 UTC.
  EXPECT_EQ(MTime(path), kNineOClock);
  TqvDirList list;
  list.AddFiles(dir_.Path());
  // Reading adds the zone's two hours that storing took off, so the entry shows the clock's 11:00
  // again.
  EXPECT_NEAR(list.EntryDateTime(0), clock.LocalNow(), 1e-6);
}

}  // namespace
}  // namespace dir_list_test
}  // namespace qv
