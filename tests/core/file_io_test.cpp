#include "core/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/folder_walk.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/text_file.h"

#include "support/temp_dir.h"

namespace qv {
namespace file_io_test {

// Takes the place of the system's fsync in this program while set, so a test
// sees what is synced when, and can fail a sync as a disk error would.
std::function<int(int)> g_syncHook;
// Nonzero: every hard link fails with this errno, as on a file system without links.
int g_linkError = 0;

}  // namespace file_io_test
}  // namespace qv

extern "C" int fsync(int fd) {
  if (qv::file_io_test::g_syncHook) return qv::file_io_test::g_syncHook(fd);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int linkat(int oldFolder, const char* oldName, int newFolder, const char* newName, int flags) {
  if (qv::file_io_test::g_linkError != 0) {
    errno = qv::file_io_test::g_linkError;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_linkat, oldFolder, oldName, newFolder, newName, flags));
}

namespace qv {
namespace file_io_test {
namespace {

using qvtest::TempDir;

TEST(AtomicFileWriterTest, OnlyACommitReplacesTheTargetAndNothingIsLeftBehind) {
  TempDir dir;
  std::string target = dir.Write("data.bin", "old");
  ::chmod(target.c_str(), 0600);
  {
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(target));
    ASSERT_TRUE(writer.Write("new part", 8));
    EXPECT_EQ(dir.Read("data.bin"), "old");  // not yet
  }  // dropped without a commit
  EXPECT_EQ(dir.Read("data.bin"), "old");

  AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open(target));
  ASSERT_TRUE(writer.Write("new ", 4));
  ASSERT_TRUE(writer.Write("content", 7));
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(dir.Read("data.bin"), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the replaced file's permissions
  int entries = 0;
  DIR* d = ::opendir(dir.Path().c_str());
  while (dirent* e = ::readdir(d)) entries += e->d_name[0] != '.';
  ::closedir(d);
  EXPECT_EQ(entries, 1);  // no temporary file left
}

TEST(AtomicFileWriterTest, ALinkIsWrittenThroughAndAMissingFolderFailsWithItsError) {
  TempDir dir;
  std::string real = dir.Write("real.txt", "old");
  std::string link = dir.File("link.txt");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open(link));
  ASSERT_TRUE(writer.Write("through", 7));
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(dir.Read("real.txt"), "through");
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  AtomicFileWriter missing;
  EXPECT_FALSE(missing.Open(dir.File("no/such/folder/x.txt")));
  EXPECT_EQ(missing.Error(), ENOENT);
  EXPECT_FALSE(missing.Write("x", 1));
  EXPECT_FALSE(missing.Commit());
}

// Why a write failed, and for a link where it leads: the link's text cut and
// on one line, as a report line needs it, however long or broken it is.
TEST(WriteFailureTextTest, SaysTheReasonAndWhereALinkLeadsOnOneShortLine) {
  TempDir dir;
  const std::string longTarget = dir.File(std::string(250, 'a') + "/" + std::string(250, 'b') + "/x.ini");
  const struct {
    const char* label;
    std::string target;  // empty: no link
    std::string shown;
  } cases[] = {
      {"no link", "", ""},
      {"a link", dir.File("gone/x.ini"), dir.File("gone/x.ini")},
      {"a long link", longTarget, longTarget.substr(0, kReportedNameBytes) + "..."},
      {"a link with a line break", dir.File("two\r\nlines/x.ini"), dir.File("two??lines/x.ini")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.File("settings.ini");
    ::unlink(path.c_str());
    if (!c.target.empty()) {
      ASSERT_EQ(::symlink(c.target.c_str(), path.c_str()), 0);
    }
    const std::string link = c.target.empty() ? "" : " (a link to " + c.shown + ")";
    EXPECT_EQ(WriteFailureText(path, ENOENT), std::string(std::strerror(ENOENT)) + link);
  }
  // An error not known is said as a failed write.
  EXPECT_EQ(WriteFailureText(dir.File("other.ini"), 0), std::strerror(EIO));
}

// Several files replaced as one: all of them, or, when one rename fails (a
// folder at its name), none; the files replaced before are put back byte for
// byte, a new one goes again, and no temporary file stays.
TEST(AtomicFileWriterTest, FilesCommittedTogetherAreAllReplacedOrNone) {
  TempDir dir;
  dir.Write("real.b", "old b");
  ASSERT_EQ(::symlink(dir.File("real.b").c_str(), dir.File("b").c_str()), 0);
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  for (size_t blocked = 0; blocked <= names.size(); ++blocked) {
    SCOPED_TRACE(blocked);
    dir.Write("a", "old a");
    ::unlink(dir.File("c").c_str());
    const std::string folder = blocked == 1 ? "real.b" : blocked < names.size() ? names[blocked] : "";
    if (!folder.empty()) {
      ::unlink(dir.File(folder).c_str());
      ASSERT_EQ(::mkdir(dir.File(folder).c_str(), 0700), 0);
    }
    AtomicFileWriter writers[4];
    std::vector<AtomicFileWriter*> all;
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(writers[i].Open(dir.File(names[i])));
      ASSERT_TRUE(writers[i].Write("new", 3));
      all.push_back(&writers[i]);
    }
    size_t failed = 99;
    const bool ok = AtomicFileWriter::CommitTogether(all, &failed);
    std::vector<std::string> left;
    DIR* d = ::opendir(dir.Path().c_str());
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') left.push_back(e->d_name);
    ::closedir(d);
    std::sort(left.begin(), left.end());
    if (blocked == names.size()) {
      EXPECT_TRUE(ok);
      for (const char* name : {"a", "real.b", "c", "d"}) EXPECT_EQ(dir.Read(name), "new") << name;
      EXPECT_EQ(left, (std::vector<std::string>{"a", "b", "c", "d", "real.b"}));
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(failed, blocked);
    EXPECT_EQ(writers[blocked].Error(), EISDIR);
    EXPECT_TRUE(blocked == 0 || dir.Read("a") == "old a");
    EXPECT_TRUE(blocked == 1 || dir.Read("real.b") == "old b");
    EXPECT_FALSE(blocked != 2 && dir.Exists("c"));
    std::vector<std::string> expected = {"a", "b", "real.b"};
    if (blocked >= 2) expected.push_back(names[blocked]);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    ::rmdir(dir.File(folder).c_str());
    if (blocked == 1) dir.Write("real.b", "old b");
  }
}

// A name from a script, a setting or a peer: only regular files are read,
// special files fail at once instead of blocking or feeding without end.
TEST(ReadFileBytesTest, TakesRegularFilesOnlyAndHonoursItsCap) {
  TempDir dir;
  std::string file = dir.Write("ten.txt", "0123456789");
  std::string fifo = dir.Path() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::int64_t cap;
    bool ok;
    int error;
  } cases[] = {
      {file, -1, true, 0},          {file, 10, true, 0},        {file, 9, false, EFBIG},
      {fifo, -1, false, ENODEV},    {"/dev/zero", -1, false, ENODEV}, {dir.Path(), -1, false, EISDIR},
      {dir.Path() + "/none", -1, false, ENOENT},
  };
  for (const Case& c : cases) {
    std::string bytes = "kept";
    int error = -1;
    EXPECT_EQ(ReadFileBytes(c.path, bytes, &error, c.cap), c.ok) << c.path << " cap " << c.cap;
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(bytes, c.ok ? "0123456789" : "kept") << c.path;
  }
  EXPECT_EQ(ReadFailureText(ENODEV), "is not a regular file");
  EXPECT_EQ(ReadFailureText(EFBIG, 9), "holds more than the 9 bytes allowed");
  EXPECT_EQ(ReadFailureText(EISDIR), "is a folder");
}

// Opened for writing, only an existing regular file is taken; a FIFO or a
// device in its place is refused at once instead of holding the writer.
TEST(OpenRegularFileTest, WritingTakesRegularFilesOnlyWithoutWaiting) {
  TempDir dir;
  std::string file = dir.Write("data.bin", "0123456789");
  std::string fifo = dir.Path() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir.Path() + "/link";
  ASSERT_EQ(::symlink((dir.Path() + "/target").c_str(), link.c_str()), 0);
  // Only a new file: nothing under the name is taken, a link not followed.
  const int fresh = O_WRONLY | O_CREAT | O_EXCL;
  struct Case {
    std::string path;
    int access;
    int error;
  } cases[] = {
      {file, O_WRONLY, 0},          {file, O_RDWR, 0},          {fifo, O_WRONLY, ENXIO},
      {fifo, O_RDWR, ENODEV},       {"/dev/null", O_WRONLY, ENODEV}, {dir.Path(), O_WRONLY, EISDIR},
      {dir.Path() + "/none", O_WRONLY, ENOENT},
      {file, fresh, EEXIST},        {fifo, fresh, EEXIST},      {link, fresh, EEXIST},
      {dir.Path() + "/new.bin", fresh, 0},
  };
  for (const Case& c : cases) {
    int error = -1;
    int fd = OpenRegularFile(c.path, c.access, &error);
    EXPECT_EQ(error, c.error) << c.path << " access " << c.access;
    EXPECT_EQ(fd >= 0, c.error == 0) << c.path;
    if (fd < 0) continue;
    EXPECT_EQ(::fcntl(fd, F_GETFL) & (O_NONBLOCK | O_ACCMODE), c.access & O_ACCMODE) << c.path;
    EXPECT_EQ(::pwrite(fd, "ab", 2, 4), 2);
    ::close(fd);
  }
  EXPECT_EQ(dir.Read("data.bin"), "0123ab6789");
  EXPECT_EQ(dir.Read("new.bin"), std::string(4, '\0') + "ab");
  EXPECT_FALSE(dir.Exists("target"));

  // Appending creates a missing file and adds to an existing one; a FIFO
  // takes nothing and holds nobody.
  EXPECT_TRUE(AppendFileBytes(dir.Path() + "/new.txt", "one"));
  EXPECT_TRUE(AppendFileBytes(dir.Path() + "/new.txt", "two"));
  EXPECT_EQ(dir.Read("new.txt"), "onetwo");
  errno = 0;
  EXPECT_FALSE(AppendFileBytes(fifo, "secret"));
  EXPECT_EQ(errno, ENXIO);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(AppendFileBytes(fifo, "secret")) << "a FIFO that someone reads";
  EXPECT_EQ(errno, ENODEV);
  char got[8];
  EXPECT_EQ(::read(reader, got, sizeof got), 0) << "nothing reached the reader";
  ::close(reader);
}

// The window's text, read through to its end from offset 0 the way a line
// reader asks: what is held, then more whenever it has used it all.
std::string ReadThrough(TextFileWindow& window) {
  std::string text;
  while (!window.EndsAt(text.size())) {
    const std::string_view part = window.At(text.size());
    if (part.empty()) break;
    text.append(part);
  }
  return text;
}

// A text file read a window at a time gives the bytes ReadTextFile gives and
// fails where it fails: marks, a NUL byte anywhere, a file that grows past its cap.
TEST(TextFileWindowTest, ReadsWhatAWholeReadGivesAndFailsWhereItFails) {
  TempDir dir;
  const std::string lines = "first\r\nsecond\nthird";
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {"plain", lines, true},
      {"UTF-8 mark dropped", "\xEF\xBB\xBF" + lines, true},
      {"empty", "", true},
      {"UTF-16 mark", std::string("\xFF\xFE", 2) + "a\0b", false},
      {"NUL at the end", lines + std::string(1, '\0'), false},
      {"NUL at the start", std::string(1, '\0') + lines, false},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("text.txt", c.bytes);
    std::string whole;
    ASSERT_EQ(ReadTextFile(path, whole), c.ok) << c.name;
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{64}}) {
      TextFileWindow window(OpenRegularFileForRead(path), -1, chunk);
      const std::string read = ReadThrough(window);
      EXPECT_EQ(window.Failed(), !c.ok) << c.name << ", chunk " << chunk;
      if (c.ok) {
        EXPECT_EQ(read, whole) << c.name << ", chunk " << chunk;
      }
    }
  }
}

TEST(TextFileWindowTest, AFileGrowingPastItsCapFailsAndWindowsGoBackAndGrow) {
  TempDir dir;
  const std::string path = dir.Write("text.txt", std::string(10, 'a'));
  TextFileWindow window(OpenRegularFileForRead(path, nullptr, 16), 16, 4);
  EXPECT_EQ(window.At(0), "aaaa");
  // More from the same place holds more than before: a long line fits.
  EXPECT_EQ(window.More(0), "aaaaaaaa");
  EXPECT_EQ(window.At(2), "aaaaaa");
  EXPECT_EQ(AppendFileBytes(path, std::string(10, 'b')), true);
  EXPECT_EQ(window.More(8), "aabbbbbb");
  EXPECT_FALSE(window.Failed());
  // Back to the start: read again.
  EXPECT_EQ(window.At(0), "aaaaaaaa");
  // The bytes past the cap.
  EXPECT_TRUE(window.More(16).empty());
  EXPECT_TRUE(window.Failed());
  EXPECT_TRUE(window.EndsAt(0));
}

TEST(ReadFileBytesTest, AnOpenedDescriptorReadsNormally) {
  TempDir dir;
  std::string file = dir.Write("a.txt", "abc");
  int error = -1;
  std::int64_t size = -1;
  int fd = OpenRegularFileForRead(file, &error, -1, &size);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A new file gets its access's mode; a file being replaced keeps its own, and
// only a secret loses what group and others had.
TEST(AtomicFileWriterTest, ANewFileTakesItsAccessAndAnExistingOneKeepsItsMode) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  struct Case {
    TqvFileAccess access;
    mode_t created;
    mode_t existing;
    mode_t kept;
  } cases[] = {
      {TqvFileAccess::Shared, 0644, 0640, 0640},
      {TqvFileAccess::OwnerOnly, 0600, 0644, 0644},
      {TqvFileAccess::OwnerOnly, 0600, 0640, 0640},
      {TqvFileAccess::Secret, 0600, 0644, 0600},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir.File("f" + std::to_string(n++));
    ASSERT_TRUE(AtomicWriteFile(path, "new", c.access));
    EXPECT_EQ(ModeOf(path), c.created) << path;
    ASSERT_EQ(::chmod(path.c_str(), c.existing), 0);
    ASSERT_TRUE(AtomicWriteFile(path, "again", c.access));
    EXPECT_EQ(ModeOf(path), c.kept) << path;
  }
  const std::string log = dir.File("log.txt");
  ASSERT_TRUE(AppendFileBytes(log, "a", 0600));
  EXPECT_EQ(ModeOf(log), 0600u);
  ASSERT_EQ(::chmod(log.c_str(), 0640), 0);
  ASSERT_TRUE(AppendFileBytes(log, "b", 0600));
  EXPECT_EQ(ModeOf(log), 0640u);
  EXPECT_EQ(dir.Read("log.txt"), "ab");
  ::umask(mask);
}

// An entry of an open folder is opened as OpenRegularFile opens a path, but
// never through a link at the name.
TEST(OpenRegularFileTest, AnEntryOfAFolderIsOpenedOnlyWhenItIsARegularFileAndNoLink) {
  TempDir dir;
  dir.Write("in/data.txt", "data");
  dir.Write("outside.txt", "outside");
  ASSERT_EQ(::symlink(dir.File("outside.txt").c_str(), dir.File("in/link.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("in/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.File("in/folder").c_str(), 0755), 0);
  const int folder = ::open(dir.File("in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  struct Case {
    const char* name;
    int flags;
    int error;
  } const cases[] = {
      {"data.txt", O_RDONLY, 0}, {"data.txt", O_WRONLY, 0}, {"link.txt", O_RDONLY, ELOOP},
      {"link.txt", O_WRONLY, ELOOP}, {"fifo", O_RDONLY, ENODEV}, {"folder", O_RDONLY, EISDIR},
      {"new.txt", O_WRONLY, ENOENT},
  };
  for (const Case& c : cases) {
    int error = -1;
    std::int64_t size = -1;
    const int fd = OpenRegularFileAt(folder, c.name, c.flags, &error, -1, &size);
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(fd >= 0, c.error == 0) << c.name;
    if (fd >= 0) {
      EXPECT_EQ(size, 4) << c.name;
      ::close(fd);
    }
  }
  ::close(folder);
  EXPECT_EQ(dir.Read("outside.txt"), "outside");
}

// A write through a folder's descriptor stays in that folder wherever its
// name leads meanwhile, keeps the replaced file's mode, replaces a link at the
// name itself, and leaves nothing behind when the rename fails.
// Logs are appended as the service (often root) runs: a link at the file's
// name leads nothing to be written or made where it points; the folder named
// through a link is the operator's and is written in.
TEST(AppendFileBytesTest, ALinkAtTheNameIsNeverFollowedAndTheFoldersPathIs) {
  TempDir dir;
  const std::string precious = dir.Write("outside/precious.txt", "precious");
  ASSERT_EQ(::symlink(precious.c_str(), dir.File("log.txt").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("outside/made.txt").c_str(), dir.File("dangling.txt").c_str()), 0);
  for (const char* name : {"log.txt", "dangling.txt"}) {
    std::string problem;
    errno = 0;
    EXPECT_FALSE(AppendFileBytes(dir.File(name), "planted", 0600, &problem)) << name;
    EXPECT_EQ(errno, ELOOP) << name;
    EXPECT_EQ(problem, "Too many levels of symbolic links") << name;
  }
  EXPECT_EQ(dir.Read("outside/precious.txt"), "precious");
  EXPECT_FALSE(dir.Exists("outside/made.txt"));

  ASSERT_EQ(::symlink(dir.File("outside").c_str(), dir.File("linked").c_str()), 0);
  EXPECT_TRUE(AppendFileBytes(dir.File("linked/new.txt"), "one", 0600));
  EXPECT_EQ(dir.Read("outside/new.txt"), "one");
}

TEST(AtomicFileWriterTest, AWriteThroughAFolderDescriptorStaysInThatFolder) {
  TempDir dir;
  const std::string data = dir.Write("in/data.txt", "old");
  ASSERT_EQ(::chmod(data.c_str(), 0640), 0);
  dir.Write("elsewhere/data.txt", "elsewhere");
  dir.Write("target.txt", "target");
  ASSERT_EQ(::symlink(dir.File("target.txt").c_str(), dir.File("in/link.txt").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.File("in/folder").c_str(), 0755), 0);
  const int folder = ::open(dir.File("in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // The folder's name now leads elsewhere; the descriptor still holds the folder.
  ASSERT_EQ(::rename(dir.File("in").c_str(), dir.File("moved").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("in").c_str()), 0);

  EXPECT_TRUE(AtomicWriteFileAt(folder, "data.txt", "new"));
  EXPECT_EQ(dir.Read("moved/data.txt"), "new");
  EXPECT_EQ(ModeOf(dir.File("moved/data.txt")), 0640u);
  EXPECT_EQ(dir.Read("elsewhere/data.txt"), "elsewhere");
  EXPECT_TRUE(AtomicWriteFileAt(folder, "link.txt", "replaced"));
  EXPECT_EQ(dir.Read("target.txt"), "target");
  EXPECT_EQ(dir.Read("moved/link.txt"), "replaced");
  EXPECT_FALSE(AtomicWriteFileAt(folder, "folder", "x"));
  EXPECT_EQ(errno, EISDIR);
  ::close(folder);
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.File("moved").c_str());
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"data.txt", "folder", "link.txt"}));
}

// A name as long as a folder entry holds is saved like any other: the
// temporary file beside it keeps only the start of the name, never of the
// folders, and is gone afterwards.
TEST(TempFileNameTest, ALongNameIsSavedAndItsTemporaryNameFitsBesideIt) {
  qvtest::TempDir dir;
  for (std::size_t length : {std::size_t{1}, std::size_t{200}, std::size_t{230}, std::size_t{NAME_MAX}}) {
    const std::string folder = dir.File(std::string(NAME_MAX, 'f'));
    ::mkdir(folder.c_str(), 0700);
    const std::string path = folder + "/" + std::string(length, 'n');
    const std::string temp = TempFileNameBeside(path);
    EXPECT_EQ(ExtractParentDir(temp), ExtractParentDir(path)) << length;
    EXPECT_LE(ExtractFileName(temp).size(), static_cast<std::size_t>(NAME_MAX)) << length;
    ASSERT_TRUE(AtomicWriteFile(path, "saved")) << length;
    ASSERT_TRUE(AtomicWriteFile(path, "saved again")) << length;
    std::string text;
    ASSERT_TRUE(ReadFileBytes(path, text)) << length;
    EXPECT_EQ(text, "saved again");
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(d);
    EXPECT_EQ(names, std::vector<std::string>{std::string(length, 'n')}) << length;
    ::unlink(path.c_str());
  }
}

TEST(TempFileNameTest, OnlyTheServicesOwnPatternIsRecognised) {
  const std::string own = TempFileNameBeside("list.txt");
  long pid = 0;
  unsigned long long start = 0;
  ASSERT_TRUE(ParseTempFileName(own, pid, start)) << own;
  EXPECT_EQ(pid, static_cast<long>(::getpid()));
  EXPECT_NE(TempFileNameBeside("list.txt"), own) << "each name is new";
  struct Case {
    std::string name;
    bool ours;
    long pid;
    unsigned long long start;
  } cases[] = {
      {"list.txt.~qv123-456-7", true, 123, 456},
      {"a.~qv1-0-0", true, 1, 0},
      {"x.~qv.~qv9-8-7", true, 9, 8},
      {"list.txt.~123_4", false, 0, 0},         // an older kind of name
      {".~qv123-456-7", false, 0, 0},           // no file it stood for
      {"list.txt.~qv123-456", false, 0, 0},
      {"list.txt.~qv123-456-7.bak", false, 0, 0},
      {"list.txt.~qv123-456-", false, 0, 0},
      {"list.txt.~qv-456-7", false, 0, 0},
      {"list.txt.~qv0-456-7", false, 0, 0},
      {"list.txt.~qv99999999999-456-7", false, 0, 0},
      {"list.txt.~QV123-456-7", false, 0, 0},
      {"list.txt.~qv12a-456-7", false, 0, 0},
      {"list.txt.~qv0123-456-7", false, 0, 0},  // never written with leading zeros
      {"list.txt.~qv123-0456-7", false, 0, 0},
      {"list.txt.~qv123-456-07", false, 0, 0},
      {"notes.txt~", false, 0, 0},
  };
  for (const Case& c : cases) {
    pid = 0;
    start = 0;
    EXPECT_EQ(ParseTempFileName(c.name, pid, start), c.ours) << c.name;
    if (c.ours) {
      EXPECT_EQ(pid, c.pid) << c.name;
      EXPECT_EQ(start, c.start) << c.name;
    }
  }
}

// When a running process started, as /proc tells it.
unsigned long long StartOf(long pid) {
  std::string stat;
  if (!ReadFileBytes("/proc/" + std::to_string(pid) + "/stat", stat)) return 0;
  std::string fields = stat.substr(stat.rfind(')') + 2);
  for (int field = 3; field < 22; ++field) fields = fields.substr(fields.find(' ') + 1);
  return std::stoull(fields.substr(0, fields.find(' ')));
}

// A process that has ended, and the start stamp it had while it ran.
void EndedProcess(long& pid, unsigned long long& start) {
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte;
    ::close(gate[1]);
    while (::read(gate[0], &byte, 1) < 0) {
    }
    ::_exit(0);
  }
  ::close(gate[0]);
  start = StartOf(child);
  ::close(gate[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  pid = child;
}

TEST(CrashLeftoversTest, TemporaryFilesOfEndedProcessesGoAndNothingElse) {
  if (!FileExists("/proc/self/stat")) GTEST_SKIP() << "needs /proc";
  TempDir dir;
  long gone = 0;
  unsigned long long goneStart = 0;
  ASSERT_NO_FATAL_FAILURE(EndedProcess(gone, goneStart));
  long self = 0;
  unsigned long long selfStart = 0;
  ASSERT_TRUE(ParseTempFileName(TempFileNameBeside("x"), self, selfStart));
  auto name = [](const std::string& target, long pid, unsigned long long start) {
    return target + ".~qv" + std::to_string(pid) + "-" + std::to_string(start) + "-3";
  };
  const std::vector<std::string> leftovers = {
      name("list.txt", gone, goneStart),
      name("User/Guide/_Logs/Log01Chat.txt", gone, goneStart),
      name("qvbot.ini", self, selfStart + 1),  // our pid, but an earlier process had it
  };
  const std::vector<std::string> kept = {
      name("live.txt", self, selfStart),        // this process's own, still in use
      name("init.txt", 1, StartOf(1)),          // another process that still runs
      "list.txt.~" + std::to_string(gone) + "_4",
      "list.txt.~qv" + std::to_string(gone) + "-" + std::to_string(goneStart),
      "precious.txt",
  };
  for (const std::string& file : leftovers) dir.Write(file, "half");
  for (const std::string& file : kept) dir.Write(file, "mine");
  // A folder or a link under such a name is never ours; nor is a linked folder entered.
  const std::string folderName = name("folder", gone, goneStart);
  ASSERT_EQ(::mkdir(dir.File(folderName).c_str(), 0700), 0);
  TempDir outside;
  outside.Write(name("victim.txt", gone, goneStart), "precious");
  ASSERT_EQ(::symlink(outside.File(name("victim.txt", gone, goneStart)).c_str(),
                      dir.File(name("link.txt", gone, goneStart)).c_str()),
            0);
  ASSERT_EQ(::symlink(outside.Path().c_str(), dir.File("linked").c_str()), 0);
  // A file of another user, when we may make one.
  std::string foreign;
  if (::geteuid() == 0) {
    foreign = dir.Write(name("foreign.txt", gone, goneStart), "theirs");
    ASSERT_EQ(::lchown(foreign.c_str(), 65534, 65534), 0);
  }

  const std::vector<std::string> lines = RemoveCrashLeftovers({dir.Path(), dir.File("User"), ""});
  for (const std::string& file : leftovers) EXPECT_FALSE(dir.Exists(file)) << file;
  for (const std::string& file : kept) EXPECT_EQ(dir.Read(file), "mine") << file;
  EXPECT_TRUE(dir.Exists(folderName));
  EXPECT_TRUE(dir.Exists(name("link.txt", gone, goneStart)));
  EXPECT_EQ(outside.Read(name("victim.txt", gone, goneStart)), "precious");
  if (!foreign.empty()) {
    EXPECT_EQ(dir.Read(name("foreign.txt", gone, goneStart)), "theirs");
  }
  EXPECT_EQ(lines, std::vector<std::string>{"removed 3 temporary files left by an ended run in and below " +
                                            dir.Path()})
      << "a folder inside one already searched is not searched again";
  EXPECT_TRUE(RemoveCrashLeftovers({dir.Path()}).empty());
}

TEST(CrashLeftoversTest, AWriterInterruptedBeforeItsCommitLeavesANameTheStartRecognises) {
  TempDir dir;
  AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open(dir.File("list.txt")));
  ASSERT_TRUE(writer.Write("half", 4));
  DIR* d = ::opendir(dir.Path().c_str());
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  ::closedir(d);
  ASSERT_EQ(names.size(), 1u);
  long pid = 0;
  unsigned long long start = 0;
  EXPECT_TRUE(ParseTempFileName(names[0], pid, start)) << names[0];
  EXPECT_EQ(names[0].rfind("list.txt.~qv", 0), 0u) << names[0];
  EXPECT_FALSE(IsTempFileOwnerGone(pid, start)) << "the writer still runs";
  EXPECT_TRUE(RemoveCrashLeftovers({dir.Path()}).empty());
  EXPECT_TRUE(writer.Commit());
  EXPECT_EQ(dir.Read("list.txt"), "half");
}

// The names in the folder, "." and ".." left out, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  while (dirent* e = d != nullptr ? ::readdir(d) : nullptr)
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  if (d != nullptr) ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Every way a file is replaced through a temporary file puts the new bytes on
// the disk before they take the name, so a crash soon after never finds the
// file empty; a sync that fails (a disk error) leaves the old file, or none,
// and no temporary file.
TEST(AtomicFileWriterTest, NewBytesAreOnTheDiskBeforeTheyTakeTheName) {
  struct Case {
    const char* what;
    const char* before;  // nullptr: no file under the name yet
    std::function<bool(const TempDir&)> write;
  };
  const std::vector<Case> cases = {
      {"AtomicWriteFile", "old", [](const TempDir& dir) { return AtomicWriteFile(dir.File("data.txt"), "new bytes"); }},
      {"AtomicWriteFileAt", "old",
       [](const TempDir& dir) {
         const TqvFolderHandle folder = TqvFolderHandle::Open(dir.Path());
         return AtomicWriteFileAt(folder.Fd(), "data.txt", "new bytes", TqvFileAccess::OwnerOnly);
       }},
      {"WriteOlderData", nullptr,
       [](const TempDir& dir) {
         const TqvFolderHandle folder = TqvFolderHandle::Open(dir.Path());
         return WriteOlderData(folder, "data.txt", "new bytes");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.before != nullptr) dir.Write("data.txt", c.before);
    const std::string before = c.before != nullptr ? c.before : "";
    struct Synced {
      std::string name, bytes, targetThen;
      bool targetThere = false;
    };
    std::vector<Synced> synced;
    g_syncHook = [&](int fd) {
      Synced s;
      s.name = ExtractFileName(OpenedPath(fd));
      struct stat st {};
      if (::fstat(fd, &st) == 0) {
        s.bytes.resize(static_cast<size_t>(st.st_size));
        s.bytes.resize(static_cast<size_t>(std::max<ssize_t>(0, ::pread(fd, s.bytes.data(), s.bytes.size(), 0))));
      }
      s.targetThere = dir.Exists("data.txt");
      s.targetThen = dir.Read("data.txt");
      synced.push_back(s);
      return static_cast<int>(::syscall(SYS_fsync, fd));
    };
    const bool written = c.write(dir);
    g_syncHook = nullptr;
    EXPECT_TRUE(written);
    EXPECT_EQ(dir.Read("data.txt"), "new bytes");
    ASSERT_EQ(synced.size(), 1u) << "the temporary file is synced once";
    EXPECT_EQ(synced[0].name.rfind("data.txt.~qv", 0), 0u) << synced[0].name;
    EXPECT_EQ(synced[0].bytes, "new bytes") << "synced whole";
    EXPECT_EQ(synced[0].targetThere, c.before != nullptr) << "synced before the rename";
    EXPECT_EQ(synced[0].targetThen, before) << "synced before the rename";

    // The disk fails the sync: nothing is replaced and nothing stays behind.
    TempDir failing;
    if (c.before != nullptr) failing.Write("data.txt", c.before);
    g_syncHook = [](int) {
      errno = EIO;
      return -1;
    };
    errno = 0;
    const bool failed = !c.write(failing);
    const int error = errno;
    g_syncHook = nullptr;
    EXPECT_TRUE(failed) << "a failed sync is no success";
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(failing.Exists("data.txt"), c.before != nullptr);
    EXPECT_EQ(failing.Read("data.txt"), before);
    EXPECT_EQ(NamesIn(failing.Path()),
              c.before != nullptr ? std::vector<std::string>{"data.txt"} : std::vector<std::string>{})
        << "no temporary file left";

    // A file system that cannot sync at all still takes the file.
    TempDir unsynced;
    if (c.before != nullptr) unsynced.Write("data.txt", c.before);
    g_syncHook = [](int) {
      errno = EINVAL;
      return -1;
    };
    const bool taken = c.write(unsynced);
    g_syncHook = nullptr;
    EXPECT_TRUE(taken);
    EXPECT_EQ(unsynced.Read("data.txt"), "new bytes");
  }
}

// The old file becomes the previous one in the same step as the commit; a
// step that fails leaves both names as they stood, with no temporary file.
TEST(AtomicFileWriterTest, CommittingKeepsThePreviousFileOrChangesNothing) {
  enum Fault { kNone, kBlockedPrevious, kBlockedTarget, kSync };
  const struct {
    const char* what;
    const char* target;  // what the target holds: a file's text, "link" or nullptr
    Fault fault;
  } cases[] = {
      {"a file", "old", kNone},          {"no file", nullptr, kNone},
      {"a link", "link", kNone},         {"a folder put at the previous name", "old", kBlockedPrevious},
      {"a folder put at the name", "old", kBlockedTarget}, {"a failed sync", "old", kSync},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("d/prev", "older");
    dir.Write("victim", "precious");
    const std::string link = c.target != nullptr ? c.target : "";
    if (link == "link")
      ASSERT_EQ(::symlink(dir.File("victim").c_str(), dir.File("d/data").c_str()), 0);
    else if (c.target != nullptr)
      dir.Write("d/data", c.target);
    const TqvFolderHandle folder = TqvFolderHandle::Open(dir.File("d"));
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.OpenAt(folder.Fd(), "data"));
    ASSERT_TRUE(writer.Write("new", 3));
    const std::string blocked = c.fault == kBlockedPrevious ? "prev" : "data";
    const auto block = [&] {
      ::rename(dir.File("d/" + blocked).c_str(), dir.File("moved").c_str());
      dir.Write("d/" + blocked + "/inside", "x");
    };
    if (c.fault == kSync)
      g_syncHook = [](int) {
        errno = EIO;
        return -1;
      };
    const bool ok = writer.CommitKeepingPrevious(
        "prev", c.fault == kBlockedPrevious || c.fault == kBlockedTarget ? std::function<void()>(block) : nullptr);
    g_syncHook = nullptr;
    EXPECT_EQ(ok, c.fault == kNone);
    EXPECT_EQ(dir.Read("victim"), "precious");
    if (c.fault == kNone) {
      EXPECT_EQ(dir.Read("d/data"), "new");
      struct stat st {};
      ASSERT_EQ(::lstat(dir.File("d/data").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << "a link is replaced, not followed";
      EXPECT_EQ(dir.Read("d/prev"), c.target != nullptr && link != "link" ? c.target : "older");
    } else {
      EXPECT_EQ(writer.Error(), c.fault == kSync ? EIO : EISDIR);
      EXPECT_EQ(dir.Read("d/" + blocked + "/inside"), c.fault == kSync ? "" : "x");
      EXPECT_EQ(dir.Read("d/data"), c.fault == kBlockedTarget ? "" : "old");
      EXPECT_EQ(dir.Read("d/prev"), c.fault == kBlockedPrevious ? "" : "older");
    }
    EXPECT_EQ(NamesIn(dir.File("d")), (std::vector<std::string>{"data", "prev"})) << "no temporary file left";
  }
}

// Where no hard link can be made, the old file is kept by a synced copy: it
// keeps its name until the new file takes it (a crash in between leaves it
// there), and a step that fails leaves both names as they stood, with no
// temporary file. Files committed together are put back the same way.
TEST(AtomicFileWriterTest, WithoutHardLinksTheOldFileKeepsItsNameUntilTheNewOneTakesIt) {
  enum Fault { kNone, kBlockedPrevious, kCopySync };
  for (const int linkError : {EPERM, EXDEV, ENOTSUP, EMLINK}) {
    for (const Fault fault : {kNone, kBlockedPrevious, kCopySync}) {
      SCOPED_TRACE(std::string(std::strerror(linkError)) + " fault " + std::to_string(fault));
      TempDir dir;
      dir.Write("d/prev", "older");
      ASSERT_EQ(::chmod(dir.Write("d/data", "old").c_str(), 0640), 0);
      const TqvFolderHandle folder = TqvFolderHandle::Open(dir.File("d"));
      AtomicFileWriter writer;
      ASSERT_TRUE(writer.OpenAt(folder.Fd(), "data"));
      ASSERT_TRUE(writer.Write("new", 3));
      std::string dataThen = "(not reached)";
      const auto beforeRename = [&] {
        dataThen = dir.Read("d/data");
        if (fault != kBlockedPrevious) return;
        ::rename(dir.File("d/prev").c_str(), dir.File("moved").c_str());
        dir.Write("d/prev/inside", "x");
      };
      int syncs = 0;
      if (fault == kCopySync)
        g_syncHook = [&](int fd) {
          if (++syncs < 2) return static_cast<int>(::syscall(SYS_fsync, fd));
          errno = EIO;
          return -1;
        };
      g_linkError = linkError;
      const bool ok = writer.CommitKeepingPrevious("prev", beforeRename);
      g_linkError = 0;
      g_syncHook = nullptr;
      EXPECT_EQ(ok, fault == kNone);
      EXPECT_EQ(NamesIn(dir.File("d")), (std::vector<std::string>{"data", "prev"})) << "no temporary file left";
      if (fault == kNone) {
        EXPECT_EQ(dataThen, "old") << "the old file kept its name until the new one took it";
        EXPECT_EQ(dir.Read("d/data"), "new");
        EXPECT_EQ(dir.Read("d/prev"), "old");
        struct stat st {};
        ASSERT_EQ(::stat(dir.File("d/prev").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
      } else {
        EXPECT_EQ(writer.Error(), fault == kCopySync ? EIO : EISDIR);
        EXPECT_EQ(dataThen, fault == kCopySync ? "(not reached)" : "old");
        EXPECT_EQ(dir.Read("d/data"), "old");
        EXPECT_EQ(dir.Read(fault == kCopySync ? "d/prev" : "d/prev/inside"), fault == kCopySync ? "older" : "x");
      }
    }
  }

  TempDir dir;
  dir.Write("a.txt", "old a");
  dir.Write("b.txt/inside", "x");  // the second rename fails
  AtomicFileWriter a, b;
  ASSERT_TRUE(a.Open(dir.File("a.txt")));
  ASSERT_TRUE(b.Open(dir.File("b.txt")));
  ASSERT_TRUE(a.Write("new a", 5));
  ASSERT_TRUE(b.Write("new b", 5));
  size_t failed = 99;
  g_linkError = EPERM;
  const bool committed = AtomicFileWriter::CommitTogether({&a, &b}, &failed);
  g_linkError = 0;
  EXPECT_FALSE(committed);
  EXPECT_EQ(failed, 1u);
  EXPECT_EQ(dir.Read("a.txt"), "old a") << "put back from its copy";
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(AtomicFileWriterTest, AFailedSyncIsTheWritersErrorAndCommitsNothingTogether) {
  TempDir dir;
  dir.Write("a.txt", "old a");
  dir.Write("b.txt", "old b");
  AtomicFileWriter a, b;
  ASSERT_TRUE(a.Open(dir.File("a.txt")));
  ASSERT_TRUE(b.Open(dir.File("b.txt")));
  ASSERT_TRUE(a.Write("new a", 5));
  ASSERT_TRUE(b.Write("new b", 5));
  int syncs = 0;
  // The second file's sync fails.
  g_syncHook = [&](int fd) {
    if (++syncs == 2) {
      errno = EIO;
      return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
  };
  size_t failed = 99;
  const bool committed = AtomicFileWriter::CommitTogether({&a, &b}, &failed);
  g_syncHook = nullptr;
  EXPECT_FALSE(committed);
  EXPECT_EQ(failed, 1u);
  EXPECT_EQ(b.Error(), EIO);
  EXPECT_EQ(dir.Read("a.txt"), "old a");
  EXPECT_EQ(dir.Read("b.txt"), "old b");
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
}  // namespace file_io_test
}  // namespace qv
