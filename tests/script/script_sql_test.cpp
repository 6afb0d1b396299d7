// SQL commands of scripts, over our SQLite plug-in where it is loaded: the
// connector limit and its release, statements and selects with their rows
// byte for byte, the row limits, and without the plug-in the "not loaded"
// answers. Also the SQL date-time texts and EscapeSTR, which need no plug-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "core/dates.h"
#include "core/string_list.h"
#include "link/sql_loader.h"
#include "script/action_script.h"
#include "script/date_time_value.h"
#include "script/pointer_list.h"
#include "script_bot.h"
#include "support/temp_dir.h"

namespace qv {
namespace script_sql_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

// Runs the lines in one slice, after the lists the tests use are declared.
void RunSlice(ScriptBot& b, const Lines& lines) {
  Lines script = {"Var /s_d, /s_p, /s_r, /s_x"};
  script.insert(script.end(), lines.begin(), lines.end());
  script.insert(script.end(), {"Wait 3600", "End"});
  b.RunLines(script);
  b.Slice();
}

Lines ListLines(ScriptBot& b, const std::string& name) {
  Lines out;
  const TqvPointerList* list = b.Script().GetPointerListVar(name);
  for (int i = 0; list && i < list->Count(); ++i) out.push_back((*list)[i]);
  return out;
}

// Opens an in-memory database through connector %h and fills table t.
const Lines kOpenAndFill = {
    "SListAdd /s_d SQLite3",
    "SListAdd /s_p \"Database=:memory:\"",
    "SqlCreateConnector %h $e",
    "SqlConnect %h /s_d /s_p %c $e",
    "SqlQueryOther %h \"create table t(n integer, s text)\" %a $e",
    "SqlQueryOther %h \"insert into t values(1, 'one'), (2, 'caf\xE9'), (3, 'a, b')\" %b $e",
};

class SqlCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadSqlDll(QV_SQL_PLUGIN));
    b_.Central().SetSqlMaxRows(2);
  }
  void TearDown() override { UnloadSqlDll(); }

  Lines With(Lines extra) {
    Lines all = kOpenAndFill;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }

  ScriptBot b_;
};

TEST_F(SqlCommandsTest, StatementsAndSelectsComeBackInOrderByteForByte) {
  RunSlice(b_, With({"SqlMaxRows 0", "SqlQuerySelect %h \"select n, s from t order by n\" /s_r 0 %s $e",
                     "SListAdd /s_x kept", "SqlQuerySelect %h \"select nonsense\" /s_x 0 %f $g"}));
  EXPECT_GT(b_.Num("%h"), 0);
  EXPECT_EQ(b_.Num("%c"), 0);
  EXPECT_EQ(b_.Num("%a"), 0);
  EXPECT_EQ(b_.Num("%b"), 3);
  EXPECT_EQ(b_.Num("%s"), 3);
  EXPECT_EQ(b_.Text("$e"), "");
  EXPECT_EQ(ListLines(b_, "/s_r"), (Lines{"1,one", "2,caf\xE9", "3,\"a, b\""}));
  EXPECT_EQ(b_.Num("%f"), -1);
  EXPECT_NE(b_.Text("$g"), "");
  EXPECT_TRUE(b_.Errors.empty());
}

TEST_F(SqlCommandsTest, RowLimitsOfTheScriptAndOfTheService) {
  // 0 is no limit of its own (only what a list holds), a negative limit the service's (2); the
  // fourth argument passes through (our plug-in skips that many rows).
  RunSlice(b_, With({"SqlMaxRows 0", "SqlQuerySelect %h \"select n from t order by n\" /s_r 0 %s $e",
                     "SqlMaxRows -5", "SqlQuerySelect %h \"select n from t order by n\" /s_p 0 %t $e",
                     "SqlMaxRows x", "SqlQuerySelect %h \"select n from t order by n\" /s_d 1 %u $e"}));
  EXPECT_EQ(ListLines(b_, "/s_r"), (Lines{"1", "2", "3"}));
  EXPECT_EQ(ListLines(b_, "/s_p"), (Lines{"1", "2"}));
  EXPECT_EQ(ListLines(b_, "/s_d"), (Lines{"2", "3"}));

  // Another script starts with the service's limit again.
  RunSlice(b_, With({"SqlQuerySelect %h \"select n from t order by n\" /s_r 0 %s $e"}));
  EXPECT_EQ(ListLines(b_, "/s_r"), (Lines{"1", "2"}));
}

TEST_F(SqlCommandsTest, FiftyOneConnectorsAtMostAndFreedWithTheScript) {
  Lines lines;
  for (int i = 0; i < 51; ++i) lines.push_back("SqlCreateConnector %h $e");
  lines.insert(lines.end(), {"%g = %h", "SqlCreateConnector %h $e", "%i = %h", "$f = $e", "SqlFreeConnector %g",
                             "SqlCreateConnector %h $e"});
  RunSlice(b_, lines);
  EXPECT_EQ(b_.Num("%i"), 0);
  EXPECT_EQ(b_.Text("$f"), "Too many connectors!");
  const int last = static_cast<int>(b_.Num("%h"));
  EXPECT_GT(last, b_.Num("%g"));
  EXPECT_EQ(b_.Text("$e"), "");
  EXPECT_EQ(b_.Script().SqlConnectorCount(), 51);

  // Loading another script frees every one of them in the plug-in.
  std::string message;
  RunSlice(b_, {});
  EXPECT_EQ(b_.Script().SqlConnectorCount(), 0);
  SqlExecSql(last, "select 1", message);
  EXPECT_EQ(message, "No connector " + std::to_string(last));

  // So does destroying the script with its bot.
  int kept = 0;
  {
    ScriptBot other;
    RunSlice(other, {"SqlCreateConnector %h $e"});
    kept = static_cast<int>(other.Num("%h"));
    ASSERT_GT(kept, 0);
    SqlExecSql(kept, "select 1", message);
    EXPECT_EQ(message, "Not connected");
  }
  SqlExecSql(kept, "select 1", message);
  EXPECT_EQ(message, "No connector " + std::to_string(kept));
}

TEST_F(SqlCommandsTest, MissingVariablesMakeNoCall) {
  // No result or error variable: nothing runs, so the table is never made.
  RunSlice(b_, With({"SqlQueryOther %h \"create table u(x)\" %nosuch $e", "SqlQueryOther %h \"create table v(x)\" %z",
                     "%y = 9", "SqlQueryOther %h \"select * from u\" %y $e", "SqlCreateConnector $e $e"}));
  EXPECT_EQ(b_.Num("%y"), -1);
  EXPECT_NE(b_.Text("$e"), "");
  EXPECT_EQ(b_.Script().SqlConnectorCount(), 1);
}

// A select that delivers more than a list holds keeps what fits and says so.
// Rows are taken within the call's time, so the list's bytes are what a
// script's select can reach (its lines are reached on their own through the
// wrapper's cap, see the plug-in's tests).
TEST_F(SqlCommandsTest, RowsBeyondWhatAListHoldsAreDroppedAndReported) {
  // Five rows of 14 MiB and a few bytes: four fit in a list.
  constexpr std::size_t kRowBytes = 14 << 20;
  static_assert(4 * kRowBytes < TqvPointerList::kMaxBytes && 5 * kRowBytes > TqvPointerList::kMaxBytes);
  const std::string select =
      "\"with recursive c(x) as (select 1 union all select x + 1 from c limit 5) select x || hex(zeroblob(" +
      std::to_string(kRowBytes / 2) + ")) from c\"";
  RunSlice(b_, With({"SqlMaxRows 0", "SqlQuerySelect %h " + select + " /s_r 0 %s $e"}));
  EXPECT_EQ(b_.Text("$e"), "");
  const TqvPointerList* rows = b_.Script().GetPointerListVar("/s_r");
  ASSERT_EQ(rows->Count(), 4);
  EXPECT_EQ((*rows)[3].size(), kRowBytes + 1);
  EXPECT_EQ((*rows)[3].substr(0, 3), "400");
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("SQL select gave more rows than string list /S_R holds"), std::string::npos)
      << b_.Errors[0];
}

TEST_F(SqlCommandsTest, RowsBeyondTheScriptsMemoryBudgetAreDroppedAndReported) {
  // Ten rows of 100,001 bytes against room for about three.
  b_.Script().SetMemoryBudget(400 * 1024);
  const std::string select =
      "\"with recursive c(x) as (select 1 union all select x + 1 from c limit 10) select x || hex(zeroblob(50000)) "
      "from c\"";
  RunSlice(b_, With({"SqlMaxRows 0", "SqlQuerySelect %h " + select + " /s_r 0 %s $e"}));
  EXPECT_EQ(b_.Text("$e"), "");
  const TqvPointerList* rows = b_.Script().GetPointerListVar("/s_r");
  EXPECT_GE(rows->Count(), 2);
  EXPECT_LT(rows->Count(), 10);
  EXPECT_LE(b_.Script().CountMemory(), b_.Script().MemoryBudget());
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("SQL select gave more rows than the script's memory has room for in string list /S_R"),
            std::string::npos)
      << b_.Errors[0];
}

TEST_F(SqlCommandsTest, AStatementPastItsTimePausesTheScriptsStatementsAndIsReportedOnce) {
  const std::string endless =
      "\"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c\"";
  RunSlice(b_, With({"SqlQuerySelect %h " + endless + " /s_r 0 %s $f",
                     "SqlQueryOther %h \"insert into t values (4, 'four')\" %o $g"}));
  EXPECT_EQ(b_.Num("%s"), -1);
  EXPECT_EQ(b_.Text("$f"), "SQL time limit: statement stopped after 500 ms");
  EXPECT_EQ(b_.Num("%o"), -1);
  EXPECT_EQ(b_.Text("$g"), "SQL time limit: no statement of this script runs within 5 s after one ran out of its time");
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("SQL time limit: statement stopped after 500 ms - error in line 8"), std::string::npos)
      << b_.Errors[0];

  // Five seconds later the script's statements run again, and within its bounds nothing changes.
  b_.Clock().AdvanceMs(5000);
  RunSlice(b_, With({"SqlMaxRows 0", "SqlQuerySelect %h \"select n from t order by n\" /s_r 0 %s $f"}));
  EXPECT_EQ(b_.Num("%s"), 3);
  EXPECT_EQ(ListLines(b_, "/s_r"), (Lines{"1", "2", "3"}));
  EXPECT_EQ(b_.Text("$f"), "");
  EXPECT_TRUE(b_.Errors.empty());

  // Rows without end stop at the same time, taking them included; the list keeps those taken.
  b_.Clock().AdvanceMs(60000);
  RunSlice(b_, With({"SqlMaxRows 0",
                     "SqlQuerySelect %h \"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM "
                     "c\" /s_r 0 %s $f",
                     "SqlQueryOther %h \"insert into t values (4, 'four')\" %o $g"}));
  EXPECT_EQ(b_.Num("%s"), -1);
  EXPECT_EQ(b_.Text("$f"), "SQL time limit: statement stopped after 500 ms");
  EXPECT_EQ(b_.Num("%o"), -1);
  const TqvPointerList* rows = b_.Script().GetPointerListVar("/s_r");
  ASSERT_GT(rows->Count(), 0);
  EXPECT_EQ((*rows)[rows->Count() - 1], std::to_string(rows->Count()));
  EXPECT_EQ(b_.Errors.size(), 1u);
}

// The report of a refused database shows its path cut: the script's text may
// be of any length, the operator's line is not. The script still gets it whole.
TEST_F(SqlCommandsTest, ARefusedDatabaseOfAnyLengthIsReportedInOneShortLine) {
  qvtest::TempDir outside;
  const std::string path = outside.File(std::string(20000, 'd') + ".db");
  b_.Central().SetFileAccessRestricted(true);
  RunSlice(b_, {"SListAdd /s_d SQLite3", "SqlCreateConnector %h $e", "SListAdd /s_p \"Database=" + path + "\"",
                "SqlConnect %h /s_d /s_p %a $a"});
  EXPECT_EQ(b_.Num("%a"), -1);
  EXPECT_EQ(b_.Text("$a"), "File access restricted: database " + path + " lies outside the allowed folders");
  ASSERT_EQ(b_.Errors.size(), 1u);
  const std::string& line = b_.Errors[0];
  EXPECT_LT(line.size(), 600u) << line.size();
  EXPECT_NE(line.find("File access restricted: database \"" + path.substr(0, 256) +
                      "...\" lies outside the allowed folders - error in line 5"),
            std::string::npos)
      << line;
}

TEST_F(SqlCommandsTest, WithRestrictedFileAccessNoDatabaseOrStatementReachesOutside) {
  qvtest::TempDir outside;
  const std::string pluginFolder = std::filesystem::path(QV_SQL_PLUGIN).parent_path().string() + "/";
  const Lines lines = {
      "SListAdd /s_d SQLite3",
      "SqlCreateConnector %h $e",
      "SListAdd /s_p \"Database=" + outside.File("o.db") + "\"",
      "SqlConnect %h /s_d /s_p %a $a",
      "SListAdd /s_x Database=escape_rel.db",
      "SqlConnect %h /s_d /s_x %b $b",
      "SListAdd /s_r \"Database=" + b_.Folder().File("in.db") + "\"",
      "SqlConnect %h /s_d /s_r %c $c",
      "SqlQueryOther %h \"ATTACH '" + outside.File("a.db") + "' AS x; CREATE TABLE x.t(n)\" %d $d",
      "SqlQueryOther %h \"CREATE TABLE t(n); VACUUM INTO '" + outside.File("v.db") + "'\" %v $v",
  };
  b_.Central().SetFileAccessRestricted(true);
  RunSlice(b_, lines);
  EXPECT_EQ(b_.Num("%a"), -1);
  EXPECT_EQ(b_.Text("$a"),
            "File access restricted: database " + outside.File("o.db") + " lies outside the allowed folders");
  EXPECT_EQ(b_.Num("%b"), -1) << "a relative database lies beside the plug-in";
  EXPECT_EQ(b_.Text("$b"),
            "File access restricted: database " + pluginFolder + "escape_rel.db lies outside the allowed folders");
  EXPECT_EQ(b_.Num("%c"), 0) << b_.Text("$c");
  for (const char* word : {"$d", "$v"})
    EXPECT_EQ(b_.Text(word).rfind("File access restricted: SQL may not name a file (", 0), 0u) << b_.Text(word);
  EXPECT_EQ(b_.Num("%d"), -1);
  EXPECT_EQ(b_.Num("%v"), -1);
  EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
  EXPECT_FALSE(std::filesystem::exists(pluginFolder + "escape_rel.db"));
  EXPECT_TRUE(std::filesystem::exists(b_.Folder().File("in.db")));
  ASSERT_EQ(b_.Errors.size(), 1u) << "once a minute";
  EXPECT_NE(b_.Errors[0].find("lies outside the allowed folders - error in line 5"), std::string::npos)
      << b_.Errors[0];

  // Without the restriction the same script reaches wherever it names, as before.
  b_.Central().SetFileAccessRestricted(false);
  b_.Clock().AdvanceMs(60000);
  RunSlice(b_, {lines[0], lines[1], lines[2], lines[3], lines[8]});
  EXPECT_EQ(b_.Num("%a"), 0) << b_.Text("$a");
  EXPECT_EQ(b_.Num("%d"), 0) << b_.Text("$d");
  EXPECT_TRUE(std::filesystem::exists(outside.File("a.db")));
  EXPECT_TRUE(b_.Errors.empty());
}

// Connector handles are numbered for the whole service, so another bot's are
// easy to guess: a script works only through the connectors it created, and
// a restricted bot cannot reach a database outside its folders through one
// that an unrestricted bot opened (nor close, reconnect or free it).
TEST_F(SqlCommandsTest, AScriptUsesOnlyTheConnectorsItCreated) {
  qvtest::TempDir outside;
  ScriptBot owner;
  RunSlice(owner, {"SListAdd /s_d SQLite3", "SListAdd /s_p \"Database=" + outside.File("private.db") + "\"",
                   "SqlCreateConnector %h $e", "SqlConnect %h /s_d /s_p %c $e",
                   "SqlQueryOther %h \"create table t(s text); insert into t values('private')\" %a $e"});
  ASSERT_EQ(owner.Num("%c"), 0) << owner.Text("$e");
  const int handle = static_cast<int>(owner.Num("%h"));
  const std::string foreign = std::to_string(handle);

  b_.Central().SetFileAccessRestricted(true);
  RunSlice(b_, {"SListAdd /s_d SQLite3", "SListAdd /s_p Database=:memory:", "%h = " + foreign,
                "SqlQuerySelect %h \"select s from t\" /s_r 0 %s $f",
                "SqlQueryOther %h \"insert into t values('forged')\" %o $g", "SqlConnect %h /s_d /s_p %c $i",
                "SqlDisconnect %h", "SqlFreeConnector %h"});
  const std::string refused = "SQL connector " + foreign + " was not created by this script";
  EXPECT_EQ(b_.Num("%s"), -1);
  EXPECT_EQ(b_.Text("$f"), refused);
  EXPECT_TRUE(ListLines(b_, "/s_r").empty());
  EXPECT_EQ(b_.Num("%o"), -1);
  EXPECT_EQ(b_.Text("$g"), refused);
  EXPECT_EQ(b_.Num("%c"), -1);
  EXPECT_EQ(b_.Text("$i"), refused);
  ASSERT_EQ(b_.Errors.size(), 1u) << "once a minute";
  EXPECT_NE(b_.Errors[0].find(refused), std::string::npos) << b_.Errors[0];

  // The owner's connector is as it was: connected to its database, which holds its one row.
  TStringList rows;
  std::string message;
  EXPECT_EQ(SqlExecSelect(handle, "select s from t", rows, message, 0, 0), 1) << message;
  ASSERT_EQ(rows.Count(), 1);
  EXPECT_EQ(rows[0], "private");
  EXPECT_EQ(owner.Script().SqlConnectorCount(), 1);
}

TEST(SqlWithoutPlugin, EveryCallAnswersNotLoaded) {
  ASSERT_FALSE(SqlDllLoaded());
  ScriptBot b;
  RunSlice(b, {"SListAdd /s_r old", "%h = 1", "%c = 5", "%s = 5", "%o = 5", "SqlCreateConnector %g $e",
               "SqlConnect %h /s_d /s_p %c $f", "SqlQuerySelect %h \"select 1\" /s_r 0 %s $i",
               "SqlQueryOther %h \"select 1\" %o $j", "SqlFreeConnector %h", "SqlDisconnect %h", "IfSQLer %k = 1",
               "Else %k = 2"});
  EXPECT_EQ(b.Num("%g"), -1);
  EXPECT_EQ(b.Text("$e"), "DLLSQL not loaded");
  EXPECT_EQ(b.Script().SqlConnectorCount(), 0);
  EXPECT_EQ(b.Num("%c"), -1);
  EXPECT_EQ(b.Text("$f"), "DLLSQL not loaded");
  EXPECT_EQ(b.Num("%s"), -1);
  EXPECT_EQ(b.Text("$i"), "DLLSQL not loaded");
  EXPECT_TRUE(ListLines(b, "/s_r").empty());
  EXPECT_EQ(b.Num("%o"), -1);
  EXPECT_EQ(b.Text("$j"), "DLLSQL not loaded");
  EXPECT_EQ(b.Num("%k"), 2);
}

TEST(SqlTexts, DateTimesAndEscapes) {
  ScriptBot b;
  const TDateTime when = EncodeDateTime(2024, 2, 29, 13, 14, 15, 0);
  b.RunLines({"Wait 1", "SqlDateTime $a !a", "SqlDate $b !a", "SqlTime $c !a", "SqlDateTime !b \" 2024-03-01 01:02:03 \"",
              "SqlDateTime !c \"2024-03-01 01:02\"", "SqlDateTime !d 23:59:58", "SqlDateTime !e 2024-03-01",
              "SqlDate !f 2023-12-31", "SqlTime !g 06:07:08", "SqlDate !h nonsense", "SqlDateTime %n !a",
              "EscapeSTR $v \"it's a\\b\" \"'\\\" \"\\\"", "EscapeSTR $w \"it's\" \"'\" \"\"", "Wait 3600", "End"});
  b.Slice();
  for (const char* name : {"!a", "!f", "!g", "!h"}) b.Script().FindDateTimeVar(name)->SetValue(when);
  b.Clock().AdvanceMs(2000);
  b.Slice();
  EXPECT_EQ(b.Text("$a"), "2024-02-29 13:14:15");
  EXPECT_EQ(b.Text("$b"), "2024-02-29");
  EXPECT_EQ(b.Text("$c"), "13:14:15");
  auto value = [&b](const char* name) { return b.Script().FindDateTimeVar(name)->Value; };
  EXPECT_DOUBLE_EQ(value("!b"), EncodeDateTime(2024, 3, 1, 1, 2, 3, 0));
  // 16 characters are no form of its own: 0.
  EXPECT_DOUBLE_EQ(value("!c"), 0);
  EXPECT_DOUBLE_EQ(value("!d"), EncodeTime(23, 59, 58, 0));
  EXPECT_DOUBLE_EQ(value("!e"), EncodeDate(2024, 3, 1));
  // SqlDate keeps the variable's time of day, SqlTime its date.
  EXPECT_DOUBLE_EQ(value("!f"), EncodeDateTime(2023, 12, 31, 13, 14, 15, 0));
  EXPECT_DOUBLE_EQ(value("!g"), EncodeDateTime(2024, 2, 29, 6, 7, 8, 0));
  EXPECT_DOUBLE_EQ(value("!h"), EncodeTime(13, 14, 15, 0));
  EXPECT_EQ(b.Num("%n"), 0);
  EXPECT_EQ(b.Text("$v"), "it\\'s a\\\\b");
  EXPECT_EQ(b.Text("$w"), "it's");
}

}  // namespace
}  // namespace script_sql_test
}  // namespace qv
