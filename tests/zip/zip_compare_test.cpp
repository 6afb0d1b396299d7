// Our extraction against Python's on random archives that Python writes:
// a sound archive gives the tree Python gives, and a damaged copy that
// Python refuses is reported or extracts exactly what is whole. Nothing we
// extract is ever other than the original entry's bytes.
//
// A few dozen archives run with the suite; scripts/zip-compare.sh runs
// thousands (QV_ZIP_COMPARE_ARCHIVES, QV_ZIP_COMPARE_COPIES, QV_ZIP_COMPARE_SEED).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/exceptions.h"
#include "core/paths.h"
#include "support/temp_dir.h"
#include "zip/zip_archiver.h"
#include "zip_test_support.h"

namespace qv {
namespace zip_compare_test {
namespace {

using Files = std::map<std::string, std::string>;

int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// Extracts the archive under out; the failures reported, exceptions included.
int Extract(const std::string& archive, const std::string& out) {
  int failures = 0;
  TZipArchiver a;
  a.SetFileName(archive);
  a.SetBaseDir(out);
  a.FileMasks().Add("*.*");
  // Nothing here needs the files on the disk itself; syncing each would be most of the time.
  a.Options().FlushBuffers = false;
  a.OnProcessFileFailure = [&](TZABaseArchiver&, const std::string&, TZAProcessOperation, int, int,
                               const std::string&, TZAAction&) { ++failures; };
  // An entry that asks for a password cannot be read: a failure too.
  a.OnPassword = [&](TZABaseArchiver&, const std::string&, std::string&, bool& skip) {
    skip = true;
    ++failures;
  };
  try {
    a.OpenWithMode(fmOpenRead);
    a.ExtractByMasks();
  } catch (const Exception&) {
    ++failures;
  }
  return failures;
}

TEST(ZipCompareTest, RandomArchivesExtractAsPythonDoes) {
  if (qvtest::PythonPath().empty()) GTEST_SKIP() << "python3 not installed";
  const int archives = Setting("QV_ZIP_COMPARE_ARCHIVES", 30);
  const int copies = Setting("QV_ZIP_COMPARE_COPIES", 60);
  const int seed = Setting("QV_ZIP_COMPARE_SEED", 1);
  qvtest::TempDir dir;
  std::string out;
  ASSERT_EQ(qvtest::RunTool({qvtest::PythonPath(), std::string(QV_SOURCE_DIR) + "/tests/zip/random_archives.py",
                             std::to_string(seed), std::to_string(archives), std::to_string(copies), dir.File("set")},
                            dir.Path(), &out, 600000),
            0)
      << out;
  std::ifstream manifest(dir.File("set/manifest"));
  std::map<int, Files> truth;
  int sound = 0, refused = 0, reported = 0, whole = 0;
  for (std::string line; std::getline(manifest, line);) {
    std::istringstream fields(line);
    std::string kind;
    int n = 0;
    fields >> kind >> n;
    if (kind == "sound") {
      SCOPED_TRACE("sound/" + std::to_string(n) + ".zip");
      const std::string archive = dir.File("set/sound/" + std::to_string(n) + ".zip");
      const std::string tree = dir.File("set/sound/" + std::to_string(n) + ".tree");
      truth[n] = qvtest::TreeOf(tree);
      const std::string ours = dir.File("ours/" + std::to_string(n));
      EXPECT_EQ(Extract(archive, ours), 0);
      EXPECT_EQ(qvtest::TreeOf(ours), truth[n]);
      ++sound;
      continue;
    }
    int source = 0, pythonRefused = 0;
    fields >> source >> pythonRefused;
    SCOPED_TRACE("damaged/" + std::to_string(n) + ".zip of sound/" + std::to_string(source) + ".zip");
    const std::string ours = dir.File("copies/" + std::to_string(n));
    const int failures = Extract(dir.File("set/damaged/" + std::to_string(n) + ".zip"), ours);
    const Files extracted = DirectoryExists(ours) ? qvtest::TreeOf(ours) : Files();
    // Every file we wrote is the original's, byte for byte (the folders of
    // an entry are made before it fails, as Python makes them too).
    for (const auto& [name, bytes] : extracted) {
      if (name.back() == '/') continue;
      const auto original = truth[source].find(name);
      EXPECT_TRUE(original != truth[source].end() && original->second == bytes) << name;
    }
    if (pythonRefused != 0) {
      ++refused;
      reported += failures > 0;
      whole += failures == 0;
      // Refused by Python: reported, or every entry extracted whole.
      EXPECT_TRUE(failures > 0 || extracted == truth[source]);
    }
  }
  EXPECT_EQ(sound, archives);
  std::printf("%d sound archives as Python extracts them; of %d damaged copies Python refused %d: %d reported, "
              "%d extracted whole\n",
              sound, copies, refused, reported, whole);
}

}  // namespace
}  // namespace zip_compare_test
}  // namespace qv
