#include "core/file_io.h"

#include <dirent.h>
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

}  // namespace
}  // namespace qv
