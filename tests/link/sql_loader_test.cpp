#include "link/sql_loader.h"

#include <dlfcn.h>

#include <cstring>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qv {
namespace {

TEST(SqlLoaderTest, FilesThatAreNoPluginAreNotLoaded) {
  qvtest::TempDir dir;
  const std::string text = dir.Write("qvDLLSQL.dll", "not a shared object\n");
  // A real shared object without the entry points: the C library itself.
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&std::strlen), &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);

  for (const std::string& path : {dir.File("missing.dll"), text, std::string(info.dli_fname)}) {
    EXPECT_FALSE(LoadSqlDll(path)) << path;
    EXPECT_FALSE(SqlDllLoaded()) << path;
  }
  EXPECT_TRUE(UnloadSqlDll());
}

}  // namespace
}  // namespace qv
