#include "link/sql_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/string_list.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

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

TEST(SqlLoaderTest, WithoutThePluginEveryWrapperSaysSo) {
  UnloadSqlDll();
  std::string message = "?";
  EXPECT_EQ(SqlCreateConnector(message), -1);
  EXPECT_EQ(message, "DLLSQL not loaded");
  TStringList drivers, params, rows;
  message = "?";
  EXPECT_FALSE(SqlConnect(1, drivers, params, message));
  EXPECT_EQ(message, "DLLSQL not loaded");
  message = "?";
  EXPECT_EQ(SqlExecSql(1, "select 1", message), -1);
  EXPECT_EQ(message, "DLLSQL not loaded");
  rows.Add("old");
  message = "?";
  EXPECT_EQ(SqlExecSelect(1, "select 1", rows, message, 0, 20), -1);
  EXPECT_EQ(message, "DLLSQL not loaded");
  EXPECT_EQ(rows.Count(), 0);
  SqlFreeConnector(1);  // nothing happens
  SqlDisconnect(1);
}

class SqlPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadSqlDll(QV_SQL_PLUGIN)); }
  void TearDown() override { UnloadSqlDll(); }

  int Open(const std::string& database) {
    std::string message;
    const int handle = SqlCreateConnector(message);
    EXPECT_GT(handle, 0);
    EXPECT_EQ(message, "");
    TStringList drivers, params;
    drivers.Add("sqlite3");
    params.Add("Database=" + database);
    EXPECT_TRUE(SqlConnect(handle, drivers, params, message)) << message;
    return handle;
  }

  qvtest::TempDir dir_;
};

TEST_F(SqlPluginTest, RowsWrittenComeBackInOrder) {
  const int h = Open(dir_.File("test.db"));
  std::string message;
  EXPECT_EQ(SqlExecSql(h, "create table t(n integer, name text, note text)", message), 0);
  EXPECT_EQ(SqlExecSql(h,
                       "insert into t values (1, 'plain', null);"
                       "insert into t values (2, 'with, comma', 'say \"hi\"');"
                       "insert into t values (3, '', 'two words')",
                       message),
            3);
  EXPECT_EQ(message, "");
  TStringList rows;
  EXPECT_EQ(SqlExecSelect(h, "select n, name, note from t order by n", rows, message, 0, 0), 3);
  EXPECT_EQ(Lines(rows), (std::vector<std::string>{"1,plain,", "2,\"with, comma\",\"say \"\"hi\"\"\"",
                                                   "3,\"\",\"two words\""}));
  // A row limit and rows to skip.
  EXPECT_EQ(SqlExecSelect(h, "select n from t order by n", rows, message, 1, 1), 1);
  EXPECT_EQ(Lines(rows), std::vector<std::string>{"2"});
  // The database is a real file that outlives the connector.
  SqlDisconnect(h);
  SqlFreeConnector(h);
  const int again = Open(dir_.File("test.db"));
  EXPECT_EQ(SqlExecSelect(again, "select count(*) from t", rows, message, 0, 20), 1);
  EXPECT_EQ(Lines(rows), std::vector<std::string>{"3"});
  SqlFreeConnector(again);
}

TEST_F(SqlPluginTest, FailuresAnswerMinusOneWithTheMessage) {
  const int h = Open(":memory:");
  std::string message;
  EXPECT_EQ(SqlExecSql(h, "create tabel x(a)", message), -1);
  EXPECT_NE(message.find("syntax error"), std::string::npos) << message;
  TStringList rows;
  EXPECT_EQ(SqlExecSelect(h, "select * from missing", rows, message, 0, 20), -1);
  EXPECT_NE(message.find("no such table"), std::string::npos) << message;
  // The next call that succeeds clears the message.
  EXPECT_EQ(SqlExecSelect(h, "select 1", rows, message, 0, 20), 1);
  EXPECT_EQ(message, "");
  SqlFreeConnector(h);

  std::string created;
  const int other = SqlCreateConnector(created);
  TStringList drivers, params;
  drivers.Add("Oracle");
  EXPECT_FALSE(SqlConnect(other, drivers, params, message));
  EXPECT_EQ(message, "Unknown driver: Oracle");
  drivers.Clear();
  EXPECT_FALSE(SqlConnect(other, drivers, params, message));
  EXPECT_EQ(message, "No Database parameter");
  SqlFreeConnector(other);
}

TEST(SqlPluginSafetyTest, OnlyAFileOfAFolderNobodyElseMayWriteIsTaken) {
  qvtest::TempDir dir;
  const std::string folder = dir.File("Plugins");
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  std::string path, problem;
  EXPECT_FALSE(SqlPluginIsSafe(folder, "qvDLLSQL.dll", path, problem));
  EXPECT_EQ(problem, "not found");
  fs::copy_file(QV_SQL_PLUGIN, folder + "/qvDLLSQL.dll");
  ::chmod((folder + "/qvDLLSQL.dll").c_str(), 0755);
  EXPECT_TRUE(SqlPluginIsSafe(folder, "qvDLLSQL.dll", path, problem)) << problem;
  EXPECT_EQ(path, folder + "/qvDLLSQL.dll");

  ::chmod((folder + "/qvDLLSQL.dll").c_str(), 0775);
  EXPECT_FALSE(SqlPluginIsSafe(folder, "qvDLLSQL.dll", path, problem));
  EXPECT_EQ(problem, "others may write the file");
  ::chmod((folder + "/qvDLLSQL.dll").c_str(), 0755);
  ::chmod(folder.c_str(), 0777);
  EXPECT_FALSE(SqlPluginIsSafe(folder, "qvDLLSQL.dll", path, problem));
  EXPECT_NE(problem.find("others may write the plug-ins folder"), std::string::npos) << problem;
  ::chmod(folder.c_str(), 0755);

  // A link that leads out of the folder is not taken.
  const std::string elsewhere = dir.File("elsewhere");
  fs::create_directories(elsewhere);
  fs::rename(folder + "/qvDLLSQL.dll", elsewhere + "/qvDLLSQL.dll");
  fs::create_symlink(elsewhere + "/qvDLLSQL.dll", folder + "/qvDLLSQL.dll");
  EXPECT_FALSE(SqlPluginIsSafe(folder, "qvDLLSQL.dll", path, problem));
  EXPECT_NE(problem.find("outside the plug-ins folder"), std::string::npos) << problem;
}

}  // namespace
}  // namespace qv
