#include "core/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace qv {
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

}  // namespace
}  // namespace qv
