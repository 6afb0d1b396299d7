// A call of the SQL plug-in keeps to its time however its work is cut, also
// into many statements, each too short for SQLite's progress handler to be
// called.
#include <gtest/gtest.h>

#include <string>

#include "core/numbers.h"
#include "core/string_list.h"
#include "link/sql_loader.h"
#include "platform/sqlplugin/sql_limits.h"

namespace qv {
namespace sql_call_time_test {
namespace {

// About 30 ms in three steps: a value near the largest size made and measured.
const std::string kHeavyValue = "length(hex(randomblob(8000000)))";

class SqlCallTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadSqlDll(QV_SQL_PLUGIN));
    std::string message;
    handle_ = SqlCreateConnector(message);
    ASSERT_GT(handle_, 0) << message;
    TStringList drivers, params;
    params.Add("Database=:memory:");
    ASSERT_TRUE(SqlConnect(handle_, drivers, params, message)) << message;
  }
  void TearDown() override {
    SqlFreeConnector(handle_);
    UnloadSqlDll();
  }

  int handle_ = -1;
};

const std::string kTimeLimit =
    std::string(kSqlTimeLimitText) + ": statement stopped after " + std::to_string(kSqlCallMs) + " ms";

TEST_F(SqlCallTimeTest, ManyShortStatementsStopAtTheCallsTime) {
  // Some 6 s of work in 200 statements of a few steps each.
  std::string sql = "CREATE TABLE t(n);";
  for (int i = 0; i < 200; ++i) sql += "INSERT INTO t SELECT " + kHeavyValue + ";";
  std::string message;
  EXPECT_EQ(SqlExecSql(handle_, sql, message), -1);
  EXPECT_EQ(message, kTimeLimit);
  TStringList rows;
  ASSERT_EQ(SqlExecSelect(handle_, "SELECT count(*) FROM t", rows, message, 0, 0), 1) << message;
  EXPECT_LT(StrToInt64Def(rows[0], 200), 200) << "the statements after the stop did not run";
  // The connector goes on.
  EXPECT_EQ(SqlExecSql(handle_, "INSERT INTO t VALUES (1)", message), 1);
  EXPECT_EQ(message, "");
}

}  // namespace
}  // namespace sql_call_time_test
}  // namespace qv
