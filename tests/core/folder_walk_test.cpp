// Walks by descriptor: what a walk lists, that it never goes through a link,
// and that a folder swapped for a link between listing and acting costs
// nothing outside the walked folder.
#include "core/folder_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text_file.h"
#include "support/temp_dir.h"

namespace qv {
namespace folder_walk_test {
namespace {

std::vector<std::string> Relatives(const std::vector<TqvWalkedFile>& files) {
  std::vector<std::string> names;
  for (const TqvWalkedFile& file : files) names.push_back(file.Relative());
  return names;
}

class FolderWalkTest : public ::testing::Test {
 protected:
  FolderWalkTest() {
    top_ = dir_.Path() + "/top";
    outside_ = dir_.Path() + "/outside";
    dir_.Write("outside/victim.txt", "precious");
    dir_.Write("outside/deeper/victim2.txt", "precious");
  }

  // Puts a link to the outside folder where the folder `name` of the top was,
  // keeping the real folder under name + ".real".
  void SwapForLink(const std::string& name) {
    const std::string path = top_ + "/" + name;
    ASSERT_EQ(::rename(path.c_str(), (path + ".real").c_str()), 0);
    ASSERT_EQ(::symlink(outside_.c_str(), path.c_str()), 0);
  }

  void ExpectOutsideUntouched() {
    EXPECT_EQ(dir_.Read("outside/victim.txt"), "precious");
    EXPECT_EQ(dir_.Read("outside/deeper/victim2.txt"), "precious");
  }

  qvtest::TempDir dir_;
  std::string top_;
  std::string outside_;
};

TEST_F(FolderWalkTest, ListsRegularFilesInNameOrderAndNeverEntersALink) {
  dir_.Write("top/b.txt", "b");
  dir_.Write("top/A.txt", "a");
  dir_.Write("top/sub/c.txt", "c");
  dir_.Write("top/sub/deep/d.txt", "d");
  ASSERT_EQ(::symlink(outside_.c_str(), (top_ + "/linked").c_str()), 0);
  ASSERT_EQ(::symlink((outside_ + "/victim.txt").c_str(), (top_ + "/file-link.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo((top_ + "/pipe").c_str(), 0600), 0);
  const TqvFolderHandle top = TqvFolderHandle::Open(top_);
  ASSERT_TRUE(top.IsOpen());
  std::vector<TqvWalkedFile> files;
  EXPECT_TRUE(ListFilesByHandle(top, files));
  EXPECT_EQ(Relatives(files), (std::vector<std::string>{"A.txt", "b.txt", "sub/c.txt", "sub/deep/d.txt"}));
  EXPECT_EQ(files[2].Folder, "sub");
  EXPECT_EQ(files[2].Name, "c.txt");
  EXPECT_EQ(files[2].Stat.st_size, 1);
}

TEST_F(FolderWalkTest, LimitsCutTheWalkAndSaySo) {
  dir_.Write("top/a.txt", "a");
  dir_.Write("top/sub/deep/d.txt", "d");
  const TqvFolderHandle top = TqvFolderHandle::Open(top_);
  struct Case {
    int depth;
    std::size_t entries;
    bool whole;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {32, 100, true, {"a.txt", "sub/deep/d.txt"}},
      {1, 100, false, {"a.txt"}},
      {0, 100, false, {"a.txt"}},
      {32, 2, false, {"a.txt"}},
      {32, 3, false, {"a.txt"}},
      {32, 4, true, {"a.txt", "sub/deep/d.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<TqvWalkedFile> files;
    EXPECT_EQ(ListFilesByHandle(top, files, TqvWalkLimits{c.depth, c.entries}), c.whole)
        << c.depth << "/" << c.entries;
    EXPECT_EQ(Relatives(files), c.found) << c.depth << "/" << c.entries;
  }
}

// More names than one read of the folder gives: every one is listed, and a
// cut falls where the limit says, whichever read it falls in.
TEST_F(FolderWalkTest, AFolderOfManyLongNamesIsListedWholeOrCutAtTheLimit) {
  const std::string padding(100, 'x');
  std::vector<std::string> written;
  for (int i = 0; i < 300; ++i) {
    const std::string name = std::to_string(1000 + i) + padding;
    dir_.Write("top/" + name, "");
    written.push_back(name);
  }
  const TqvFolderHandle top = TqvFolderHandle::Open(top_);
  ASSERT_TRUE(top.IsOpen());
  for (std::size_t limit : {std::size_t{1000}, std::size_t{300}, std::size_t{299}, std::size_t{150}}) {
    std::vector<std::string> names;
    bool cut = true;
    ASSERT_TRUE(top.ReadNames(names, limit, &cut)) << limit;
    EXPECT_EQ(cut, limit < written.size()) << limit;
    ASSERT_EQ(names.size(), std::min(limit, written.size())) << limit;
    std::sort(names.begin(), names.end());
    if (limit >= written.size()) {
      EXPECT_EQ(names, written);
    }
    for (const std::string& name : names) EXPECT_TRUE(name != "." && name != "..");
  }
}

TEST_F(FolderWalkTest, AFolderSwappedForALinkAfterTheListingIsSkipped) {
  dir_.Write("top/sub/victim.txt", "mine");
  dir_.Write("top/sub/deeper/victim2.txt", "mine");
  const TqvFolderHandle top = TqvFolderHandle::Open(top_);
  std::vector<TqvWalkedFile> files;
  ASSERT_TRUE(ListFilesByHandle(top, files));
  ASSERT_EQ(Relatives(files), (std::vector<std::string>{"sub/deeper/victim2.txt", "sub/victim.txt"}));
  SwapForLink("sub");
  for (const TqvWalkedFile& file : files) {
    errno = 0;
    EXPECT_FALSE(OpenWalkedFolder(top, file).IsOpen()) << file.Relative();
    EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
    EXPECT_FALSE(DeleteWalkedFile(top, file)) << file.Relative();
  }
  ExpectOutsideUntouched();
  EXPECT_EQ(dir_.Read("top/sub.real/victim.txt"), "mine");
}

TEST_F(FolderWalkTest, AFileReplacedAfterTheListingIsNotDeleted) {
  dir_.Write("top/a.txt", "listed");
  const TqvFolderHandle top = TqvFolderHandle::Open(top_);
  std::vector<TqvWalkedFile> files;
  ASSERT_TRUE(ListFilesByHandle(top, files));
  ASSERT_EQ(files.size(), 1u);
  // Another file under the name, then a link to a file outside.
  dir_.Write("top/a.txt.new", "newer");
  ASSERT_EQ(::rename((top_ + "/a.txt.new").c_str(), (top_ + "/a.txt").c_str()), 0);
  EXPECT_FALSE(DeleteWalkedFile(top, files[0]));
  EXPECT_EQ(errno, ESTALE);
  EXPECT_EQ(dir_.Read("top/a.txt"), "newer");
  ASSERT_EQ(::unlink((top_ + "/a.txt").c_str()), 0);
  ASSERT_EQ(::symlink((outside_ + "/victim.txt").c_str(), (top_ + "/a.txt").c_str()), 0);
  EXPECT_LT(top.OpenFileForRead("a.txt"), 0);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(DeleteWalkedFile(top, files[0]));
  EXPECT_TRUE(dir_.Exists("top/a.txt"));
  ExpectOutsideUntouched();
}

TEST_F(FolderWalkTest, DeletingAsTheWalkGoesKeepsFoldersReadOnlyFilesAndWhatLinksLeadTo) {
  dir_.Write("top/a.txt", "a");
  dir_.Write("top/sub/b.txt", "b");
  const std::string kept = dir_.Write("top/sub/read-only.txt", "r");
  ASSERT_EQ(::chmod(kept.c_str(), 0444), 0);
  ASSERT_EQ(::symlink(outside_.c_str(), (top_ + "/linked").c_str()), 0);
  const TqvFolderHandle top = TqvFolderHandle::Open(top_);
  int deleted = 0, stayed = 0;
  EXPECT_TRUE(WalkFiles(top, [&](const TqvFolderHandle& folder, const TqvWalkedFile& file) {
    (folder.DeleteFile(file.Name, &file.Stat) ? deleted : stayed)++;
  }));
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(stayed, 1);
  EXPECT_FALSE(dir_.Exists("top/a.txt"));
  EXPECT_FALSE(dir_.Exists("top/sub/b.txt"));
  EXPECT_TRUE(dir_.Exists("top/sub/read-only.txt"));
  EXPECT_TRUE(dir_.Exists("top/sub"));
  ExpectOutsideUntouched();
}

TEST_F(FolderWalkTest, OpeningByNameTakesOnePartAndNoLink) {
  dir_.Write("top/sub/file.txt", "x");
  ASSERT_EQ(::symlink(outside_.c_str(), (top_ + "/linked").c_str()), 0);
  const TqvFolderHandle top = TqvFolderHandle::Open(top_);
  struct Case {
    std::string relative;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"", true},          {"sub", true},         {"sub/", true},     {"linked", false},
      {"linked/deeper", false}, {"..", false},     {"sub/../sub", false}, {"sub/file.txt", false},
      {"missing", false},
  };
  for (const Case& c : cases) EXPECT_EQ(top.OpenPath(c.relative).IsOpen(), c.opens) << c.relative;
  EXPECT_FALSE(top.OpenChild("sub/file.txt").IsOpen());
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(TqvFolderHandle::Open(dir_.File("top/sub/file.txt")).IsOpen());
  // The folder a setting names may be reached through a link: that link is the operator's.
  EXPECT_TRUE(TqvFolderHandle::Open(top_ + "/linked").IsOpen());
}

TEST_F(FolderWalkTest, DeleteFileInsideDeletesOnlyWhatLiesInsideTheFolder) {
  dir_.Write("top/a.txt", "a");
  dir_.Write("top/sub/b.txt", "b");
  ASSERT_EQ(::symlink(outside_.c_str(), (top_ + "/linked").c_str()), 0);
  ASSERT_EQ(::symlink((outside_ + "/victim.txt").c_str(), (top_ + "/file-link.txt").c_str()), 0);
  struct Case {
    std::string path;
    bool deleted;
    int error;
  };
  const std::vector<Case> cases = {
      {top_ + "/a.txt", true, 0},
      {top_ + "/sub/b.txt", true, 0},
      {top_ + "/sub/../sub/missing.txt", false, ENOENT},
      {top_ + "/linked/victim.txt", false, EXDEV},
      {top_ + "/../outside/victim.txt", false, EXDEV},
      {outside_ + "/deeper/victim2.txt", false, EXDEV},
      {top_ + "/sub", false, EISDIR},
      {top_ + "/file-link.txt", true, 0},  // the link itself, never what it leads to
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(DeleteFileInside(top_, c.path), c.deleted) << c.path;
    if (!c.deleted) {
      EXPECT_EQ(errno, c.error) << c.path;
    }
  }
  EXPECT_FALSE(dir_.Exists("top/a.txt"));
  EXPECT_FALSE(dir_.Exists("top/sub/b.txt"));
  ExpectOutsideUntouched();
}

// The service's own folders below a folder it owns: made and entered from
// that folder by descriptor, so what a link leads to is never made.
TEST_F(FolderWalkTest, MakeFolderInsideMakesOnlyWhatLiesInsideTheFolder) {
  dir_.Write("top/Sub/a.txt", "a");
  ASSERT_EQ(::symlink(outside_.c_str(), (top_ + "/linked").c_str()), 0);
  struct Case {
    std::string path;
    std::string made;  // where the folder opened lies, "" when refused
    int error;
  };
  const std::vector<Case> cases = {
      {top_, top_, 0},
      {top_ + "/new/deeper/", top_ + "/new/deeper", 0},
      {top_ + "/sub/more", top_ + "/Sub/more", 0},  // an existing part spelt otherwise is taken
      {top_ + "/linked/new", "", EXDEV},
      {top_ + "/../outside/new", "", EXDEV},
      {outside_ + "/new", "", EXDEV},
      {top_ + "/Sub/a.txt/x", "", ENOTDIR},
  };
  for (const Case& c : cases) {
    errno = 0;
    const TqvFolderHandle folder = MakeFolderInside(top_, c.path);
    EXPECT_EQ(OpenedPath(folder.Fd()), c.made) << c.path;
    if (c.made.empty()) {
      EXPECT_EQ(errno, c.error) << c.path;
    }
  }
  EXPECT_FALSE(dir_.Exists("top/sub"));
  EXPECT_FALSE(dir_.Exists("outside/new"));
  // A missing top is made as its own path names it.
  EXPECT_EQ(OpenedPath(MakeFolderInside(dir_.File("fresh"), dir_.File("fresh/a/b")).Fd()), dir_.File("fresh/a/b"));
  // A folder swapped for a link once the top is open leads nowhere.
  const TqvFolderHandle top = TqvFolderHandle::Open(top_);
  SwapForLink("new");
  errno = 0;
  EXPECT_FALSE(top.MakePath("new/made").IsOpen());
  EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
  EXPECT_FALSE(dir_.Exists("outside/made"));
  ExpectOutsideUntouched();
}

// A folder holding only folders goes whole; one holding a file or a link
// anywhere below stays whole, and nothing a link leads to is touched.
TEST_F(FolderWalkTest, DeleteEmptyFolderTreeTakesOnlyFoldersOfFolders) {
  struct Case {
    std::string name;
    bool deleted;
    int error;
  };
  for (const char* folder : {"bare", "tree/a/b", "tree/c", "file/a", "link/a"})
    ASSERT_TRUE(std::filesystem::create_directories(top_ + "/" + folder));
  dir_.Write("top/file/a/kept.txt", "kept");
  ASSERT_EQ(::symlink(outside_.c_str(), (top_ + "/link/a/out").c_str()), 0);
  ASSERT_EQ(::symlink(outside_.c_str(), (top_ + "/linked").c_str()), 0);
  dir_.Write("top/plain.txt", "plain");
  const std::vector<Case> cases = {
      {"bare", true, 0},         {"tree", true, 0},          {"file", false, ENOTEMPTY},
      {"link", false, ENOTEMPTY}, {"linked", false, ENOTDIR},   {"plain.txt", false, ENOTDIR},
      {"missing", false, ENOENT}, {"tree/../x", false, EINVAL},
  };
  const TqvFolderHandle top = TqvFolderHandle::Open(top_);
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(top.DeleteEmptyFolderTree(c.name), c.deleted) << c.name;
    EXPECT_EQ(errno, c.error) << c.name;
  }
  EXPECT_FALSE(dir_.Exists("top/bare"));
  EXPECT_FALSE(dir_.Exists("top/tree"));
  EXPECT_EQ(dir_.Read("top/file/a/kept.txt"), "kept");
  EXPECT_TRUE(dir_.Exists("top/link/a/out"));
  EXPECT_TRUE(dir_.Exists("top/linked"));
  // Too deep for the limit: nothing goes.
  ASSERT_TRUE(std::filesystem::create_directories(top_ + "/deep/1/2/3"));
  errno = 0;
  EXPECT_FALSE(top.DeleteEmptyFolderTree("deep", 3));
  EXPECT_EQ(errno, E2BIG);
  EXPECT_TRUE(dir_.Exists("top/deep/1/2/3"));
  ExpectOutsideUntouched();
}

// A file read through a folder handle is a regular file of that folder, never
// one a link there leads to, with the reasons the named readers give.
TEST_F(FolderWalkTest, ReadTextTakesRegularFilesOfTheFolderOnly) {
  dir_.Write("top/a.txt", "text\r\n");
  dir_.Write("top/big.txt", "0123456789");
  ASSERT_EQ(::mkdir((top_ + "/sub").c_str(), 0777), 0);
  ASSERT_EQ(::symlink((outside_ + "/victim.txt").c_str(), (top_ + "/link.txt").c_str()), 0);
  const TqvFolderHandle top = TqvFolderHandle::Open(top_);
  struct Case {
    std::string name, text, problem;
  };
  const std::vector<Case> cases = {
      {"a.txt", "text\r\n", ""},
      {"big.txt", "", FileProblemText(EFBIG, 5)},
      {"sub", "", FileProblemText(EISDIR, 5)},
      {"link.txt", "", FileProblemText(ELOOP, 5)},
      {"missing", "", FileProblemText(ENOENT, 5)},
  };
  for (const Case& c : cases) {
    std::string text, problem;
    EXPECT_EQ(top.ReadText(c.name, text, &problem, 5 + (c.problem.empty() ? 10 : 0)), c.problem.empty()) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(problem, c.problem) << c.name;
  }
}

}  // namespace
}  // namespace folder_walk_test
}  // namespace qv
