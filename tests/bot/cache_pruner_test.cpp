// The caches' upkeep at world entry: one walk per folder and interval for
// limits the folder already met, at once for a smaller limit.
#include "bot/cache_pruner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "support/temp_dir.h"

namespace qv {
namespace cache_pruner_test {
namespace {

// 2024-05-06 09:00:00 UTC.
constexpr std::time_t kNineOClock = 1714986000;

class CachePrunerTest : public ::testing::Test {
 protected:
  CachePrunerTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {}

  // A 10-byte file, older the smaller age is.
  void MakeFile(const std::string& name, int age) {
    std::string path = dir_.Write(name, std::string(10, 'x'));
    struct timespec times[2] = {{kNineOClock + age, 0}, {kNineOClock + age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  std::string Kept(const std::vector<std::string>& names) const {
    std::string kept;
    for (const std::string& name : names)
      if (dir_.Exists(name)) kept += name + " ";
    return kept;
  }

  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  TqvCachePruner pruner_;
};

TEST_F(CachePrunerTest, AFolderIsWalkedAgainOnlyForASmallerLimitOrAfterTheInterval) {
  struct Step {
    std::int64_t advanceMs;  // before the step
    const char* newFile;     // written before the prune, newest of all ("" none)
    std::int64_t limit;
    int walks;               // in all, after the step
    const char* kept;
  };
  const Step steps[] = {
      {0, "", 30, 1, "a b c "},           // the first entry walks; 30 bytes fit
      {1000, "d", 30, 1, "a b c d "},     // the same limit within the interval: no walk
      {1000, "", 100, 1, "a b c d "},     // a larger one neither
      {1000, "", 25, 2, "c d "},          // a smaller one walks at once: 40 -> 20 bytes
      {1000, "e", 30, 2, "c d e "},       // 30 was met at 25 a moment ago
      {58000, "", 25, 2, "c d e "},       // still within the interval of the last walk
      {1000, "", 25, 3, "d e "},          // past it: walked again, the files written since counted
      {60000, "", 1000, 4, "d e "},       // a larger limit walks once the interval is over
      {1000, "", 20, 5, "d e "},          // and then only the last walk's limit counts
  };
  MakeFile("a", 1);
  MakeFile("b", 2);
  MakeFile("c", 3);
  int age = 4;
  for (const Step& step : steps) {
    clock_.AdvanceMs(step.advanceMs);
    if (*step.newFile) MakeFile(step.newFile, age++);
    pruner_.Prune(dir_.Path(), step.limit);
    EXPECT_EQ(pruner_.Walks(), step.walks) << "limit " << step.limit << " at step " << &step - steps;
    EXPECT_EQ(Kept({"a", "b", "c", "d", "e"}), step.kept) << "at step " << &step - steps;
  }
}

TEST_F(CachePrunerTest, EachFolderHasItsOwnInterval) {
  MakeFile("objects/a", 1);
  MakeFile("objects/b", 2);
  MakeFile("terrain/c", 3);
  MakeFile("terrain/d", 4);
  pruner_.Prune(dir_.File("objects"), 10);
  pruner_.Prune(dir_.File("terrain"), 10);
  EXPECT_EQ(pruner_.Walks(), 2);
  EXPECT_EQ(Kept({"objects/a", "objects/b", "terrain/c", "terrain/d"}), "objects/b terrain/d ");
  pruner_.Prune(dir_.File("objects"), 10);
  pruner_.Prune(dir_.File("terrain"), 10);
  EXPECT_EQ(pruner_.Walks(), 2);
}

// A cache folder set to the program folder, to a folder holding it or to
// one of the service's other folders holds the user's files, not a cache.
TEST_F(CachePrunerTest, AFolderOfTheUsersFilesIsNeverPrunedAndSaidOncePerFolder) {
  MakeFile("prog/qvbot.ini", 1);
  MakeFile("prog/User/Guide/guide.txt", 2);
  MakeFile("prog/Objects/a", 3);
  const std::string program = dir_.File("prog");
  const std::string user = dir_.File("prog/User");
  pruner_.SetProtectedFolders(program, {user});
  std::vector<std::string> said;
  pruner_.OnRefused = [&](const std::string& line) { said.push_back(line); };
  struct Row {
    std::string folder, reason;
  };
  const Row rows[] = {
      {program, "is the program folder"},
      {dir_.Path(), "holds the program folder"},
      {user, "is also the folder " + user},
      {user + "/Guide", "lies in the folder " + user},
  };
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    pruner_.Prune(row.folder, 0);
    pruner_.Prune(row.folder, 0);
    clock_.AdvanceMs(TqvCachePruner::kIntervalMs);
    pruner_.Prune(row.folder, 0);
    expected.push_back("Cache folder " + row.folder + " not pruned: it " + row.reason);
  }
  EXPECT_EQ(said, expected);
  EXPECT_EQ(Kept({"prog/qvbot.ini", "prog/User/Guide/guide.txt", "prog/Objects/a"}),
            "prog/qvbot.ini prog/User/Guide/guide.txt prog/Objects/a ");
  EXPECT_EQ(pruner_.Walks(), 0);
  pruner_.Prune(dir_.File("prog/Objects"), 0);
  EXPECT_EQ(Kept({"prog/qvbot.ini", "prog/User/Guide/guide.txt", "prog/Objects/a"}),
            "prog/qvbot.ini prog/User/Guide/guide.txt ");
  EXPECT_EQ(pruner_.Walks(), 1);
}

// What a local user who can write the folder holding a cache may try: the
// cache swapped for a link to the program folder (or to a folder holding it),
// either before the prune or once the cache has been judged fit. The folder
// judged is the folder walked: the link's target loses nothing.
TEST_F(CachePrunerTest, ACacheSwappedForALinkNeverPrunesWhereTheLinkLeads) {
  const std::string program = dir_.File("prog");
  const std::string cache = dir_.File("cache");
  struct Row {
    bool swapOnceJudged;  // else the link is in place before the prune
    std::string target;
    const char* refusal;  // said when the link is in place before
  };
  const Row rows[] = {
      {false, program, "is the program folder"},
      {false, dir_.Path(), "holds the program folder"},
      {true, program, ""},
      {true, dir_.Path(), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target + (row.swapOnceJudged ? " once judged" : " before"));
    std::filesystem::remove_all(program);
    std::filesystem::remove(cache);
    std::filesystem::remove_all(cache + ".real");
    MakeFile("prog/qvbot.ini", 1);
    MakeFile("prog/Objects/a", 2);
    MakeFile("cache/b", 3);
    TqvCachePruner pruner;
    pruner.SetProtectedFolders(program, {});
    std::vector<std::string> said;
    pruner.OnRefused = [&](const std::string& line) { said.push_back(line); };
    std::vector<std::string> judged;
    auto swap = [&] {
      ASSERT_EQ(::rename(cache.c_str(), (cache + ".real").c_str()), 0);
      ASSERT_EQ(::symlink(row.target.c_str(), cache.c_str()), 0);
    };
    if (!row.swapOnceJudged) swap();
    pruner.OnFolderJudgedForTest = [&](const std::string& folder) {
      judged.push_back(folder);
      if (row.swapOnceJudged) swap();
    };
    pruner.Prune(cache, 0);
    EXPECT_EQ(Kept({"prog/qvbot.ini", "prog/Objects/a"}), "prog/qvbot.ini prog/Objects/a ");
    if (row.swapOnceJudged) {
      EXPECT_EQ(judged, std::vector<std::string>{cache});
      EXPECT_EQ(said, std::vector<std::string>{});
      EXPECT_FALSE(dir_.Exists("cache.real/b"));  // the cache judged was pruned all the same
      EXPECT_EQ(pruner.Walks(), 1);
    } else {
      EXPECT_EQ(judged, std::vector<std::string>{});
      EXPECT_EQ(said, std::vector<std::string>{"Cache folder " + cache + " not pruned: it " + row.refusal});
      EXPECT_TRUE(dir_.Exists("cache.real/b"));
      EXPECT_EQ(pruner.Walks(), 0);
    }
  }
}

}  // namespace
}  // namespace cache_pruner_test
}  // namespace qv
