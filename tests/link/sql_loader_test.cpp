#include "link/sql_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

#include "core/string_list.h"
#include "platform/sqlplugin/sql_limits.h"
#include "support/temp_dir.h"

namespace qv {
namespace sql_loader_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// The rows' count and length sum of table t, asked again while the
// database is busy (a rebuild of its log under way), for a minute at most.
void SelectCountWhenReady(int h, TStringList& rows, std::string& message) {
  for (int wait = 0;
       wait < 6000 && SqlExecSelect(h, "SELECT count(*), sum(length(b)) FROM t", rows, message, 0, 0) != 1; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

  int Open(const std::string& database, const std::vector<std::string>& more = {}) {
    std::string message;
    const int handle = SqlCreateConnector(message);
    EXPECT_GT(handle, 0);
    EXPECT_EQ(message, "");
    TStringList drivers, params;
    drivers.Add("sqlite3");
    params.Add("Database=" + database);
    for (const std::string& line : more) params.Add(line);
    EXPECT_TRUE(SqlConnect(handle, drivers, params, message)) << message;
    return handle;
  }

  // What a crash leaves at each of `copies`: a database of one table t whose
  // `mib` rows of 1 MiB (randomblob) all lie in its write-ahead log, which
  // no open connection holds an index of. A reader keeps the log from being
  // copied while the rows are written. Answers the log's size.
  long long LeaveLogsOver(const std::vector<std::string>& copies, int mib) {
    const std::string file = copies.front() + ".written";
    const int writer = Open(file);
    const int reader = Open(file);
    std::string message;
    EXPECT_EQ(SqlExecSql(writer, "PRAGMA journal_mode=WAL; CREATE TABLE t(b)", message), 0) << message;
    EXPECT_EQ(SqlExecSql(reader, "BEGIN; SELECT count(*) FROM t", message), 0) << message;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < mib; ++i)
      EXPECT_EQ(SqlExecSql(writer, "INSERT INTO t VALUES(randomblob(1048576))", message), 1) << message;
    ::testing::internal::GetCapturedStderr();
    for (const std::string& copy : copies) {
      fs::copy_file(file, copy);
      fs::copy_file(file + "-wal", copy + "-wal");
    }
    SqlFreeConnector(writer);
    SqlFreeConnector(reader);
    const long long logSize = static_cast<long long>(fs::file_size(copies.front() + "-wal"));
    EXPECT_GT(logSize, static_cast<long long>(mib) * 1024 * 1024);
    return logSize;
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

// A connector whose Connect failed has no database: its statements are
// refused, never run against the database it had before.
TEST_F(SqlPluginTest, AFailedConnectLeavesNoDatabaseInUse) {
  const std::string fifo = dir_.File("pipe.db");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> drivers, params;
    std::string message;
  } const cases[] = {
      {{"Oracle"}, {"Database=" + dir_.File("new.db")}, "Unknown driver: Oracle"},
      {{}, {"Database=" + dir_.File("new.db"), "Colour=blue"}, "Unknown parameter: Colour"},
      {{"sqlite3"}, {"ReadOnly=1"}, "No Database parameter"},
      {{}, {"Database=" + fifo}, "Database is not a regular file: " + fifo},
      {{}, {"Database=" + dir_.File("missing.db"), "ReadOnly=1"}, "unable to open database file"},
  };
  const std::string old = dir_.File("old.db");
  const int made = Open(old);
  std::string message;
  ASSERT_EQ(SqlExecSql(made, "create table t(n); insert into t values (1)", message), 1) << message;
  SqlFreeConnector(made);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const int h = Open(old);
    TStringList drivers, params, rows;
    for (const std::string& line : c.drivers) drivers.Add(line);
    for (const std::string& line : c.params) params.Add(line);
    EXPECT_FALSE(SqlConnect(h, drivers, params, message));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(SqlExecSql(h, "insert into t values (2)", message), -1);
    EXPECT_EQ(message, "Not connected");
    rows.Add("stale");
    EXPECT_EQ(SqlExecSelect(h, "select count(*) from t", rows, message, 0, 20), -1);
    EXPECT_EQ(message, "Not connected");
    EXPECT_EQ(rows.Count(), 0);
    SqlFreeConnector(h);
    // The old database holds what it held.
    const int check = Open(old);
    EXPECT_EQ(SqlExecSelect(check, "select count(*) from t", rows, message, 0, 20), 1) << message;
    EXPECT_EQ(Lines(rows), std::vector<std::string>{"1"});
    SqlFreeConnector(check);
  }
  EXPECT_FALSE(fs::exists(dir_.File("missing.db")));
}

// A script names the database: a FIFO there would hold the crew's thread in
// the open (read-only) or the first read, a device would feed it for ever.
TEST_F(SqlPluginTest, OnlyARegularFileIsOpenedAsADatabase) {
  const std::string fifo = dir_.File("pipe.db");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  dir_.Write("folder.db/inside", "");
  struct Case {
    std::string database;
    std::string readOnly;
  } const cases[] = {
      {"/dev/zero", "ReadOnly=0"}, {dir_.File("folder.db"), "ReadOnly=0"},
      {fifo, "ReadOnly=0"},        {fifo, "ReadOnly=1"},
  };
  for (const Case& c : cases) {
    std::string message;
    const int handle = SqlCreateConnector(message);
    TStringList drivers, params;
    params.Add("Database=" + c.database);
    params.Add(c.readOnly);
    EXPECT_FALSE(SqlConnect(handle, drivers, params, message)) << c.database << " " << c.readOnly;
    EXPECT_EQ(message, "Database is not a regular file: " + c.database);
    SqlFreeConnector(handle);
  }
  // A file not there yet is still made, and a regular one opened.
  const int made = Open(dir_.File("new.db"));
  std::string message;
  EXPECT_EQ(SqlExecSql(made, "create table t(n)", message), 0) << message;
  SqlFreeConnector(made);

  // Nor does a statement open one, however it names it: the open of a
  // read-only connector's ATTACH waited for a writer of the FIFO for good.
  const int h = Open(dir_.File("new.db"), {"ReadOnly=1"});
  for (const std::string& statement :
       {"attach '" + fifo + "' as x", "attach '" + fifo + "' || '' as x",
        "attach 'file:" + fifo + "?mode=ro' as x", "attach 'file:" + fifo + "?mode=ro&vfs=unix' as x",
        std::string("attach '/dev/zero' as x")}) {
    EXPECT_EQ(SqlExecSql(h, statement, message), -1) << statement;
    EXPECT_FALSE(message.empty()) << statement;
  }
  EXPECT_EQ(SqlExecSql(h, "vacuum into '" + fifo + "'", message), -1);
  // A regular file is attached as before.
  EXPECT_EQ(SqlExecSql(h, "attach '" + dir_.File("new.db") + "' as y", message), 0) << message;
  TStringList rows;
  EXPECT_EQ(SqlExecSelect(h, "select count(*) from y.t", rows, message, 0, 20), 1) << message;
  SqlFreeConnector(h);
}

TEST_F(SqlPluginTest, ACapKeepsTheRowsThatFitAndSaysItCut) {
  const int h = Open(":memory:");
  const std::string five =
      "with recursive c(x) as (select 1 union all select x + 1 from c limit 5) select x || 'abc' from c";
  struct Row {
    const char* name;
    std::size_t lines, bytes;
    std::vector<std::string> kept;
    bool cut;
    std::size_t cost = SIZE_MAX, lineCost = 0;  // each row costs its bytes and lineCost
    bool costCut = false;
  };
  const std::vector<Row> table = {
      {"lines", 3, SIZE_MAX, {"1abc", "2abc", "3abc"}, true},
      {"bytes", SIZE_MAX, 9, {"1abc", "2abc"}, true},
      {"exactly what fits", 5, 20, {"1abc", "2abc", "3abc", "4abc", "5abc"}, false},
      {"cost", SIZE_MAX, SIZE_MAX, {"1abc", "2abc"}, true, 41, 10, true},
      {"exactly the cost", SIZE_MAX, SIZE_MAX, {"1abc", "2abc", "3abc", "4abc", "5abc"}, false, 70, 10, false},
      {"lines before cost", 1, SIZE_MAX, {"1abc"}, true, 20, 10, false},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    TqvSqlRowCap cap;
    cap.Lines = row.lines;
    cap.Bytes = row.bytes;
    cap.Cost = row.cost;
    cap.LineCost = row.lineCost;
    std::string message;
    TStringList rows;
    EXPECT_EQ(SqlExecSelect(h, five, rows, message, 0, 0, &cap), 5) << "the plug-in delivered them all";
    EXPECT_EQ(Lines(rows), row.kept);
    EXPECT_EQ(cap.Cut, row.cut);
    EXPECT_EQ(cap.CostCut, row.costCut);
  }
  SqlFreeConnector(h);
}

const char* kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";

TEST_F(SqlPluginTest, ACallPastItsTimeIsStoppedAndTheConnectorGoesOn) {
  const int h = Open(":memory:");
  std::string message;
  TStringList rows;
  EXPECT_EQ(SqlExecSelect(h, kEndless, rows, message, 0, 0), -1);
  EXPECT_EQ(message, "SQL time limit: statement stopped after 500 ms");
  EXPECT_TRUE(SqlTimeLimitReached(message));
  // Statements of one call share its time.
  EXPECT_EQ(SqlExecSql(h, std::string("create table t(n); insert into t ") + kEndless, message), -1);
  EXPECT_EQ(message, "SQL time limit: statement stopped after 500 ms");
  EXPECT_EQ(SqlExecSelect(h, "select count(*) from t", rows, message, 0, 0), 1);
  EXPECT_EQ(Lines(rows), std::vector<std::string>{"0"});
  EXPECT_EQ(message, "");
  // Rows without end: taking them is the call's time too; those before the stop stay.
  EXPECT_EQ(SqlExecSelect(h, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c", rows,
                          message, 0, 0),
            -1);
  EXPECT_EQ(message, "SQL time limit: statement stopped after 500 ms");
  ASSERT_GT(rows.Count(), 0);
  EXPECT_EQ(rows[0], "1");
  SqlFreeConnector(h);
}

TEST_F(SqlPluginTest, ValuesRowsAndMemoryAreBounded) {
  const int h = Open(":memory:");
  struct Row {
    std::string sql, message;
  };
  const std::vector<Row> table = {
      {"select randomblob(900000000)",
       "SQL size limit: a value or row over 16777216 bytes (string or blob too big)"},
      {"select zeroblob(16777217)", "SQL size limit: a value or row over 16777216 bytes (string or blob too big)"},
      {"select 1, zeroblob(9000000), zeroblob(9000000)",
       "SQL size limit: a value or row over 16777216 bytes (row too long)"},
      {"select length(zeroblob(16777216))", ""},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.sql);
    std::string message;
    TStringList rows;
    EXPECT_EQ(SqlExecSelect(h, row.sql, rows, message, 0, 0), row.message.empty() ? 1 : -1);
    EXPECT_EQ(message, row.message);
    EXPECT_EQ(SqlBoundReached(message), !row.message.empty());
  }
  SqlFreeConnector(h);
  // SQLite's memory in all: the library the plug-in loaded answers with its ceiling.
  void* sqlite = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(sqlite, nullptr);
  auto limit = reinterpret_cast<long long (*)(long long)>(::dlsym(sqlite, "sqlite3_hard_heap_limit64"));
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit(-1), 256LL * 1024 * 1024);
  ::dlclose(sqlite);
}

// Closing the last connection to a database copies its write-ahead log into
// it first, a copy nothing stops: a grown log is left whole for SQLite to
// copy later, so a close stays short, and nothing written is lost either way.
TEST_F(SqlPluginTest, ClosingLeavesAGrownLogForLaterAndLosesNothing) {
  struct Row {
    const char* name;
    int rows;  // of 1 MiB each; a few leave the log under its bound
    const char* close;
    bool logStays;
  };
  const std::vector<Row> table = {
      {"small", 1, "Disconnect", false},
      {"grown", 8, "Disconnect", true},
      {"grown_freed", 8, "FreeConnector", true},
      {"grown_reconnected", 8, "Connect", true},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    const std::string file = dir_.File(std::string(row.name) + ".db");
    const int h = Open(file);
    std::string message;
    ASSERT_EQ(SqlExecSql(h, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t(b)", message), 0)
        << message;
    ASSERT_EQ(SqlExecSql(h,
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                             std::to_string(row.rows) + ") INSERT INTO t SELECT zeroblob(1048576) FROM c",
                         message),
              row.rows)
        << message;
    ASSERT_TRUE(fs::exists(file + "-wal"));
    if (std::string(row.close) == "Disconnect") {
      SqlDisconnect(h);
      SqlFreeConnector(h);
    } else if (std::string(row.close) == "FreeConnector") {
      SqlFreeConnector(h);
    } else {
      TStringList drivers, params;
      params.Add("Database=:memory:");
      ASSERT_TRUE(SqlConnect(h, drivers, params, message)) << message;
      SqlFreeConnector(h);
    }
    EXPECT_EQ(fs::exists(file + "-wal"), row.logStays);
    if (row.logStays && fs::exists(file + "-wal")) {
      EXPECT_GT(fs::file_size(file + "-wal"), 8u * 1024 * 1024);
    }
    const int again = Open(file);
    TStringList rows;
    EXPECT_EQ(SqlExecSelect(again, "SELECT count(*), sum(length(b)) FROM t", rows, message, 0, 0), 1) << message;
    EXPECT_EQ(Lines(rows), std::vector<std::string>{std::to_string(row.rows) + "," +
                                                    std::to_string(row.rows * 1048576)});
    SqlFreeConnector(again);
  }
}

// A script may turn SQLite's own copying of the write-ahead log off: its
// writes then gather in the log over many calls, and the first commit that
// copies again (the next connection's, or once the setting is back) copies
// them all inside one statement, where no time limit reaches (300 calls of
// 1 MiB: a one-row insert took 974 ms). A call that grows the log past its
// bound copies it at its end, so no call copies much more than it wrote; all
// of it is there after reopening.
TEST_F(SqlPluginTest, ALogACallGrowsPastItsBoundIsCopiedAtTheCallsEnd) {
  const std::string file = dir_.File("gathered.db");
  const int h = Open(file);
  std::string message;
  ASSERT_EQ(SqlExecSql(h, "PRAGMA journal_mode=WAL; CREATE TABLE t(b)", message), 0) << message;
  constexpr std::uintmax_t kMiB = 1024 * 1024;
  constexpr int kCalls = 12;
  for (int i = 1; i <= kCalls; ++i) {
    ASSERT_EQ(SqlExecSql(h, "PRAGMA wal_autocheckpoint=0; INSERT INTO t VALUES(randomblob(1048576))", message), 1)
        << message;
    const std::uintmax_t copied = fs::file_size(file);
    const std::uintmax_t written = static_cast<std::uintmax_t>(i) * kMiB;
    // Left in the log: at most the bound and about one call's writes.
    EXPECT_LE(written - std::min(written, copied), static_cast<std::uintmax_t>(kSqlMaxCloseLogBytes) + 2 * kMiB)
        << "after call " << i;
    EXPECT_LE(fs::file_size(file + "-wal"), static_cast<std::uintmax_t>(kSqlMaxCloseLogBytes) + 2 * kMiB)
        << "after call " << i;
  }
  SqlFreeConnector(h);
  const int again = Open(file);
  TStringList rows;
  EXPECT_EQ(SqlExecSelect(again, "SELECT count(*), sum(length(b)) FROM t", rows, message, 0, 0), 1) << message;
  EXPECT_EQ(Lines(rows), std::vector<std::string>{std::to_string(kCalls) + "," + std::to_string(kCalls * kMiB)});
  SqlFreeConnector(again);
}

// The default file layer of the SQLite the plug-in loaded; nullptr, with a
// failure, when it is not loaded.
sqlite3_vfs* PluginVfs() {
  void* sqlite = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(sqlite, nullptr) << "the plug-in's SQLite is not loaded";
  if (sqlite == nullptr) return nullptr;
  const auto find = reinterpret_cast<sqlite3_vfs* (*)(const char*)>(::dlsym(sqlite, "sqlite3_vfs_find"));
  ::dlclose(sqlite);
  sqlite3_vfs* vfs = find ? find(nullptr) : nullptr;
  EXPECT_NE(vfs, nullptr);
  return vfs;
}

// Counts the reads or writes SQLite makes of one file, in calls and bytes,
// by the test's own thread (the thread that calls the plug-in, as the
// service's does) and by any other. In write-ahead log mode a database file
// is written only when its log is copied into it. Reads by other threads can
// be held back for a while. Installed in the SQLite the plug-in loaded, for
// as long as the recorder lives; one of each kind at a time.
template <bool kWrites>
class FileCalls {
 public:
  explicit FileCalls(const std::string& file) {
    vfs_ = PluginVfs();
    if (vfs_ == nullptr) return;
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    inode_ = st.st_ino;
    caller_ = std::this_thread::get_id();
    original_ = reinterpret_cast<Call>(vfs_->xGetSystemCall(vfs_, kName));
    EXPECT_NE(original_, nullptr);
    active_ = this;
    EXPECT_EQ(vfs_->xSetSystemCall(vfs_, kName, reinterpret_cast<sqlite3_syscall_ptr>(&Record)), SQLITE_OK);
  }
  ~FileCalls() {
    Release();
    if (vfs_ != nullptr) vfs_->xSetSystemCall(vfs_, kName, reinterpret_cast<sqlite3_syscall_ptr>(original_));
    active_ = nullptr;
    // A plug-in thread may still be inside a recorded call (a copy of the log
    // runs on after the test's last statement): it reads this recorder.
    while (inside_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int ByCaller() const { return byCaller_; }
  int ByOthers() const { return byOthers_; }
  long long BytesByCaller() const { return bytesByCaller_; }
  long long BytesByOthers() const { return bytesByOthers_; }
  // Other threads wait in their calls until Release (a minute at most).
  void Hold() {
    holdUntil_ = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    holding_ = true;
  }
  void Release() { holding_ = false; }

 private:
  static constexpr const char* kName = kWrites ? "pwrite64" : "pread64";
  using Data = std::conditional_t<kWrites, const void*, void*>;
  using Call = ssize_t (*)(int, Data, size_t, off_t);
  static ssize_t Record(int fd, Data data, size_t size, off_t offset) {
    // Counted before the recorder is read, so that its end waits for this call.
    ++inside_;
    struct Leave {
      ~Leave() { --inside_; }
    } leave;
    FileCalls* self = active_;
    if (self == nullptr) {
      if constexpr (kWrites) return ::pwrite64(fd, data, size, offset);
      else return ::pread64(fd, data, size, offset);
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_ino == self->inode_) {
      if (std::this_thread::get_id() == self->caller_) {
        ++self->byCaller_;
        self->bytesByCaller_ += static_cast<long long>(size);
      } else {
        while (self->holding_ && std::chrono::steady_clock::now() < self->holdUntil_)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++self->byOthers_;
        self->bytesByOthers_ += static_cast<long long>(size);
      }
    }
    return self->original_(fd, data, size, offset);
  }
  static inline std::atomic<FileCalls*> active_{nullptr};
  static inline std::atomic<int> inside_{0};
  sqlite3_vfs* vfs_ = nullptr;
  Call original_ = nullptr;
  ino_t inode_ = 0;
  std::thread::id caller_;
  std::atomic<int> byCaller_{0}, byOthers_{0};
  std::atomic<long long> bytesByCaller_{0}, bytesByOthers_{0};
  std::atomic<bool> holding_{false};
  std::chrono::steady_clock::time_point holdUntil_;
};
using DatabaseWrites = FileCalls<true>;
using FileReads = FileCalls<false>;

// A log may be large before a call begins: gathered while a reader held the
// copy back (here), written by another program or left by a crash. SQLite's
// own copying at the next commit copied all of it inside that one statement,
// which no time limit reaches, while the crew waited (also when the statement
// before gave SQLite its copying back). The copy is now made later, away from
// the caller's thread; readers holding it back are said once, with the
// database's name; nothing is lost.
TEST_F(SqlPluginTest, ALogLargeBeforeACallIsCopiedLaterNotInsideTheCall) {
  constexpr int kMiB = 1024 * 1024;
  constexpr int kGathered = 24;
  for (const std::string statement : {"INSERT INTO t VALUES(1)", "PRAGMA wal_autocheckpoint=1; INSERT INTO t VALUES(1)"}) {
    SCOPED_TRACE(statement);
    const std::string file = dir_.File("gathered" + std::to_string(statement.size()) + ".db");
    const int h = Open(file);
    const int reader = Open(file);
    std::string message;
    ASSERT_EQ(SqlExecSql(h, "PRAGMA journal_mode=WAL; CREATE TABLE t(b)", message), 0) << message;
    ASSERT_EQ(SqlExecSql(reader, "BEGIN; SELECT count(*) FROM t", message), 0) << message;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < kGathered; ++i)
      ASSERT_EQ(SqlExecSql(h, "INSERT INTO t VALUES(randomblob(1048576))", message), 1) << message;
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string line = "<4>SQL database \"" + file + "\": readers hold its write-ahead log";
    EXPECT_EQ(said.find(line), 0u) << said;
    EXPECT_EQ(said.find(line, 1), std::string::npos) << said;
    ASSERT_GT(fs::file_size(file + "-wal"), static_cast<std::uintmax_t>(kGathered) * kMiB);

    // From here on the log can be copied, by whoever copies it.
    DatabaseWrites writes(file);
    ASSERT_EQ(SqlExecSql(reader, "COMMIT", message), 0) << message;
    EXPECT_EQ(SqlExecSql(h, statement, message), 1) << message;
    EXPECT_EQ(writes.ByCaller(), 0) << "the log was copied inside the call";
    // The copy follows on another thread (waited for here, at most a minute).
    for (int wait = 0; wait < 6000 && fs::file_size(file) < static_cast<std::uintmax_t>(kGathered) * kMiB; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(fs::file_size(file), static_cast<std::uintmax_t>(kGathered) * kMiB);
    EXPECT_GT(writes.ByOthers(), 0);
    EXPECT_EQ(writes.ByCaller(), 0);

    SqlFreeConnector(h);
    SqlFreeConnector(reader);
    const int again = Open(file);
    TStringList rows;
    EXPECT_EQ(SqlExecSelect(again, "SELECT count(*), sum(length(b)) FROM t", rows, message, 0, 0), 1) << message;
    EXPECT_EQ(Lines(rows), std::vector<std::string>{std::to_string(kGathered + 1) + "," +
                                                    std::to_string(static_cast<long long>(kGathered) * kMiB + 1)});
    SqlFreeConnector(again);
  }
}

// The descriptors this process holds open on `file`.
int OpenDescriptors(const std::string& file) {
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) == file) ++count;
  }
  return count;
}

// A log left over from before (a crash, or a close that left a large log
// whole) has no index beside it that anyone holds: the first connection that
// reads the database rebuilds it from the whole log, inside that statement,
// where no time limit reaches (a 300 MiB log: about 380 ms; a few GiB take
// seconds, while the crew waits). The plug-in's own thread is now that first
// reader; meanwhile a caller's statement finds the database busy, as with any
// lock, and afterwards every row is there.
TEST_F(SqlPluginTest, ALogLeftOverIsReadBackByThePluginsThreadNotTheCaller) {
  constexpr int kMiB = 1024 * 1024;
  constexpr int kGathered = 24;
  const std::string left = dir_.File("left.db"), quiet = dir_.File("quiet.db");
  const long long logSize = LeaveLogsOver({left, quiet}, kGathered);
  ASSERT_FALSE(HasFailure());
  std::string message;

  const std::vector<std::string> all = {std::to_string(kGathered) + "," +
                                        std::to_string(static_cast<long long>(kGathered) * kMiB)};
  {
    FileReads logReads(left + "-wal");
    DatabaseWrites writes(left);
    ::testing::internal::CaptureStderr();
    // Whoever rebuilds the index is held at the log's first read.
    logReads.Hold();
    struct Row {
      const char* busyTimeout;
      const char* message;
    };
    const std::vector<Row> table = {
        {"BusyTimeout=0", "database is locked"},
        {"BusyTimeout=600000", "SQL time limit: statement stopped after 500 ms"},
    };
    std::vector<int> handles;
    for (const Row& row : table) {
      SCOPED_TRACE(row.busyTimeout);
      handles.push_back(Open(left, {row.busyTimeout}));
      TStringList rows;
      EXPECT_EQ(SqlExecSelect(handles.back(), "SELECT count(*) FROM t", rows, message, 0, 0), -1);
      EXPECT_EQ(message, row.message);
    }
    EXPECT_EQ(logReads.BytesByCaller(), 0) << "the caller rebuilt the log's index";
    logReads.Release();

    for (const int h : handles) {
      TStringList rows;
      SelectCountWhenReady(h, rows, message);
      EXPECT_EQ(Lines(rows), all) << message;
    }
    // The caller reads the pages it needs, never the whole log.
    EXPECT_LT(logReads.BytesByCaller(), logSize / 8);
    EXPECT_GE(logReads.BytesByOthers(), logSize / 2);
    // The log is then copied on the plug-in's thread too.
    for (int wait = 0; wait < 6000 && fs::file_size(left) < static_cast<std::uintmax_t>(kGathered) * kMiB; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(fs::file_size(left), static_cast<std::uintmax_t>(kGathered) * kMiB);
    EXPECT_GT(writes.ByOthers(), 0);
    EXPECT_EQ(writes.ByCaller(), 0);
    EXPECT_EQ(SqlExecSql(handles[0], "INSERT INTO t VALUES(1)", message), 1) << message;
    for (const int h : handles) SqlFreeConnector(h);
    const int again = Open(left);
    TStringList rows;
    EXPECT_EQ(SqlExecSelect(again, "SELECT count(*) FROM t", rows, message, 0, 0), 1) << message;
    EXPECT_EQ(Lines(rows), std::vector<std::string>{std::to_string(kGathered + 1)});
    SqlFreeConnector(again);
    // Said once, however many connectors came to it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "<4>SQL database \"" + left + "\": its write-ahead log of " + std::to_string(logSize) +
                  " bytes was left over (by a crash or a close) and has been read back on the plug-in's own thread\n");
  }

  // A connector that reads only after the plug-in's thread is done and has
  // closed its connection does not rebuild the index either: it shares it
  // from Connect on.
  FileReads quietReads(quiet + "-wal");
  const int late = Open(quiet);
  TStringList rows;
  // The plug-in's connection has the log open until it has copied it.
  const int opened = OpenDescriptors(quiet + "-wal");
  ASSERT_GE(opened, 1);
  for (int wait = 0; wait < 6000 && OpenDescriptors(quiet + "-wal") >= opened; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(OpenDescriptors(quiet + "-wal"), opened - 1);
  EXPECT_EQ(SqlExecSelect(late, "SELECT count(*), sum(length(b)) FROM t", rows, message, 0, 0), 1) << message;
  EXPECT_EQ(Lines(rows), all);
  EXPECT_LT(quietReads.BytesByCaller(), logSize / 8);
  SqlFreeConnector(late);
}

// Holds threads other than the test's in their opens of one file, until
// Release (a minute at most): a thread of the plug-in waits there, before it
// can begin to read the database. Installed in the SQLite the plug-in
// loaded, for as long as it lives.
class OpensHeld {
 public:
  explicit OpensHeld(const std::string& file) : file_(file), caller_(std::this_thread::get_id()) {
    vfs_ = PluginVfs();
    if (vfs_ == nullptr) return;
    original_ = reinterpret_cast<Call>(vfs_->xGetSystemCall(vfs_, "open"));
    EXPECT_NE(original_, nullptr);
    holdUntil_ = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    active_ = this;
    EXPECT_EQ(vfs_->xSetSystemCall(vfs_, "open", reinterpret_cast<sqlite3_syscall_ptr>(&Record)), SQLITE_OK);
  }
  ~OpensHeld() {
    Release();
    if (vfs_ != nullptr) vfs_->xSetSystemCall(vfs_, "open", reinterpret_cast<sqlite3_syscall_ptr>(original_));
    active_ = nullptr;
    while (inside_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void Release() { holding_ = false; }
  int Held() const { return held_; }

 private:
  using Call = int (*)(const char*, int, int);
  static int Record(const char* path, int flags, int mode) {
    ++inside_;
    struct Leave {
      ~Leave() { --inside_; }
    } leave;
    OpensHeld* self = active_;
    if (self == nullptr) return ::open(path, flags, mode);
    if (std::this_thread::get_id() != self->caller_ && self->file_ == path && self->holding_) {
      ++self->held_;
      while (self->holding_ && std::chrono::steady_clock::now() < self->holdUntil_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return self->original_(path, flags, mode);
  }
  static inline std::atomic<OpensHeld*> active_{nullptr};
  static inline std::atomic<int> inside_{0};
  const std::string file_;
  const std::thread::id caller_;
  sqlite3_vfs* vfs_ = nullptr;
  Call original_ = nullptr;
  std::atomic<bool> holding_{true};
  std::atomic<int> held_{0};
  std::chrono::steady_clock::time_point holdUntil_;
};

// Connect hands the read of a large log left over to the plug-in's thread
// and waits for it to begin within its time. When the thread is late (here:
// held in its open of the database), no statement of the caller's reads the
// database before the thread holds the rebuild: that read would rebuild the
// index on the caller's thread. A statement finds the database busy
// meanwhile; a connector closed meanwhile lets the thread go.
TEST_F(SqlPluginTest, ALogLeftOverIsNotReadBackByTheCallerWhenThePluginsThreadIsLate) {
  constexpr int kMiB = 1024 * 1024;
  constexpr int kGathered = 10;
  const std::string late = dir_.File("late.db"), freed = dir_.File("freed.db");
  const long long logSize = LeaveLogsOver({late, freed}, kGathered);
  ASSERT_FALSE(HasFailure());
  const std::vector<std::string> all = {std::to_string(kGathered) + "," + std::to_string(kGathered * kMiB)};
  std::string message;
  TStringList rows;
  ::testing::internal::CaptureStderr();
  {
    FileReads logReads(late + "-wal");
    OpensHeld opens(late);
    const int h = Open(late, {"BusyTimeout=600000"});
    EXPECT_EQ(opens.Held(), 1) << "the plug-in's thread did not come to the database";
    EXPECT_EQ(SqlExecSelect(h, "SELECT count(*) FROM t", rows, message, 0, 0), -1);
    EXPECT_EQ(message, "SQL time limit: statement stopped after 500 ms");
    EXPECT_EQ(SqlExecSql(h, "INSERT INTO t VALUES(1)", message), -1);
    EXPECT_EQ(message, "SQL time limit: statement stopped after 500 ms");
    EXPECT_EQ(logReads.BytesByCaller(), 0) << "the caller rebuilt the log's index";
    opens.Release();
    SelectCountWhenReady(h, rows, message);
    EXPECT_EQ(Lines(rows), all) << message;
    EXPECT_LT(logReads.BytesByCaller(), logSize / 8);
    EXPECT_GE(logReads.BytesByOthers(), logSize / 2);
    SqlFreeConnector(h);
  }
  {
    // Closed before the thread began: the thread ends all the same, and the
    // rows are there for the next connector.
    OpensHeld opens(freed);
    const int h = Open(freed);
    EXPECT_EQ(opens.Held(), 1);
    SqlFreeConnector(h);
  }
  const int again = Open(freed);
  SelectCountWhenReady(again, rows, message);
  EXPECT_EQ(Lines(rows), all) << message;
  SqlFreeConnector(again);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("<4>SQL database \"" + late + "\": its write-ahead log of " + std::to_string(logSize) +
                      " bytes was left over (by a crash or a close) and has been read back on the plug-in's own "
                      "thread\n"),
            std::string::npos)
      << said;
}

// A statement may attach a database whose log is left over from before:
// the attached database's first read, inside that statement, rebuilt the
// log's index from the whole log on the caller's thread, past the call's
// time (a 300 MiB log: about 300 ms on top of what the call had spent; a few
// GiB, seconds, while the crew waits). The plug-in's own thread is that
// first reader here too; the statement waits for it only within the call's
// time and fails with the time limit past it. Every row is there afterwards,
// and the log left over is said once.
TEST_F(SqlPluginTest, ALogLeftOverInAnAttachedDatabaseIsReadBackByThePluginsThread) {
  constexpr int kMiB = 1024 * 1024;
  // Just past what a call reads back itself.
  constexpr int kGathered = 10;
  struct Row {
    const char* name;
    bool select;  // ExecSelect, else ExecSQL
    const char* busyTimeout;
  };
  const std::vector<Row> table = {
      {"exec", false, "BusyTimeout=0"},
      {"select", true, "BusyTimeout=600000"},
  };
  std::vector<std::string> files;
  for (const Row& row : table) files.push_back(dir_.File(std::string(row.name) + ".db"));
  const std::string quick = dir_.File("quick.db");
  files.push_back(quick);
  const long long logSize = LeaveLogsOver(files, kGathered);
  ASSERT_FALSE(HasFailure());
  const std::vector<std::string> all = {std::to_string(kGathered) + "," + std::to_string(kGathered * kMiB)};
  std::string message;
  TStringList rows;
  const auto attach = [&](int h, bool select, const std::string& file) {
    const std::string statement = "ATTACH '" + file + "' AS x";
    return select ? SqlExecSelect(h, statement, rows, message, 0, 0) : SqlExecSql(h, statement, message);
  };

  for (std::size_t i = 0; i < table.size(); ++i) {
    const Row& row = table[i];
    const std::string& file = files[i];
    SCOPED_TRACE(row.name);
    const int h = Open(dir_.File(std::string(row.name) + "-main.db"), {row.busyTimeout});
    FileReads logReads(file + "-wal");
    ::testing::internal::CaptureStderr();
    // Whoever rebuilds the index is held at the log's first read.
    logReads.Hold();
    EXPECT_EQ(attach(h, row.select, file), -1);
    EXPECT_EQ(message, "SQL time limit: statement stopped after 500 ms");
    EXPECT_EQ(logReads.BytesByCaller(), 0) << "the caller rebuilt the log's index";
    EXPECT_EQ(logReads.BytesByOthers(), 0) << "the call waited for the whole rebuild";
    logReads.Release();

    for (int wait = 0; wait < 6000 && attach(h, row.select, file) != 0 && SqlTimeLimitReached(message); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(message, "");
    EXPECT_EQ(SqlExecSelect(h, "SELECT count(*), sum(length(b)) FROM x.t", rows, message, 0, 0), 1) << message;
    EXPECT_EQ(Lines(rows), all);
    EXPECT_LT(logReads.BytesByCaller(), logSize / 8);
    EXPECT_GE(logReads.BytesByOthers(), logSize / 2);
    EXPECT_EQ(SqlExecSql(h, "INSERT INTO x.t VALUES(1); DETACH x", message), 1) << message;
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string line = "<4>SQL database \"" + file + "\": its write-ahead log of " + std::to_string(logSize) +
                             " bytes was left over (by a crash or a close) and has been read back on the plug-in's "
                             "own thread\n";
    EXPECT_EQ(said, line);
    SqlFreeConnector(h);

    const int again = Open(file);
    EXPECT_EQ(SqlExecSelect(again, "SELECT count(*) FROM t", rows, message, 0, 0), 1) << message;
    EXPECT_EQ(Lines(rows), std::vector<std::string>{std::to_string(kGathered + 1)});
    SqlFreeConnector(again);
  }

  // Unheld, the rebuild of a log this size ends well within the attaching call.
  FileReads quickReads(quick + "-wal");
  const int h = Open(dir_.File("quick-main.db"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(attach(h, false, quick), 0) << message;
  EXPECT_EQ(SqlExecSelect(h, "SELECT count(*), sum(length(b)) FROM x.t", rows, message, 0, 0), 1) << message;
  EXPECT_EQ(Lines(rows), all);
  EXPECT_LT(quickReads.BytesByCaller(), logSize / 8);

  // SQLite would drop a log beside an empty database file at its first read:
  // such a database is not attached, however large its log.
  const std::string empty = dir_.File("empty.db");
  { std::ofstream(empty, std::ios::binary); }
  fs::copy_file(quick + "-wal", empty + "-wal");
  EXPECT_EQ(SqlExecSql(h, "ATTACH '" + empty + "' AS e", message), -1);
  EXPECT_EQ(message, "unable to open database: " + empty);
  EXPECT_EQ(static_cast<long long>(fs::file_size(empty + "-wal")), logSize);
  EXPECT_EQ(fs::file_size(empty), 0u);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("<4>SQL database \"" + quick + "\": its write-ahead log of "), std::string::npos) << said;
  EXPECT_NE(said.find("<3>SQL database \"" + empty + "\": its write-ahead log of " + std::to_string(logSize) +
                      " bytes was left over (by a crash or a close) and the database file is empty, so it was not "
                      "opened; both files are kept as they are\n"),
            std::string::npos)
      << said;
  SqlFreeConnector(h);
}

// SQLite takes a write-ahead log beside a database file that holds no page
// for stale and deletes it at the first read, though it may hold every row:
// a crash before the log was first copied into its new database leaves just
// that. Such a database is opened neither by Connect nor by ATTACH; both
// files stay as they were (the rows come back once the database file is put
// back), and one line says why. An empty database file with no log, or an
// empty one, is a new database as before.
TEST_F(SqlPluginTest, AnEmptyDatabaseFileBesideALogIsNotOpened) {
  // A log of real frames: the rows of a new database, never copied into it.
  const int writer = Open(dir_.File("source.db"));
  std::string message;
  ASSERT_EQ(SqlExecSql(writer, "PRAGMA journal_mode=WAL; CREATE TABLE t(n); INSERT INTO t VALUES(1),(2),(3)",
                       message),
            3)
      << message;
  const std::string log = dir_.Read("source.db-wal"), header = dir_.Read("source.db");
  SqlFreeConnector(writer);
  ASSERT_GT(log.size(), 0u);

  const int attacher = Open(dir_.File("main.db"));
  // Connects to, or attaches, `file`: "" when it opened, else the message.
  const auto reach = [&](const std::string& how, const std::string& file) -> std::string {
    std::string said;
    if (how == "attach") {
      const bool attached = SqlExecSql(attacher, "ATTACH '" + file + "' AS x", said) == 0;
      if (attached) {
        EXPECT_EQ(SqlExecSql(attacher, "CREATE TABLE x.n(v); DETACH x", said), 0) << said;
      }
      return attached ? "" : said;
    }
    const int h = SqlCreateConnector(said);
    TStringList drivers, params;
    params.Add("Database=" + file);
    if (how == "read-only connect") params.Add("ReadOnly=1");
    const bool connected = SqlConnect(h, drivers, params, said);
    if (connected && how == "connect") {
      EXPECT_EQ(SqlExecSql(h, "CREATE TABLE n(v)", said), 0) << said;
    }
    SqlFreeConnector(h);
    return connected ? "" : said;
  };

  struct Case {
    const char* how;
    bool file;  // an empty database file, else none
    const char* ending;  // of the line said
  };
  const char* empty = "the database file is empty, so it was not opened; both files are kept as they are";
  const char* missing = "there is no database file, so none was made; the log is kept as it is";
  const std::vector<Case> refused = {
      {"connect", true, empty},    {"read-only connect", true, empty}, {"attach", true, empty},
      {"connect", false, missing}, {"attach", false, missing},
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const Case& row = refused[i];
    SCOPED_TRACE(std::string(row.how) + (row.file ? " empty" : " missing"));
    const std::string name = "left" + std::to_string(i) + ".db", file = dir_.File(name);
    if (row.file) dir_.Write(name, "");
    dir_.Write(name + "-wal", log);
    ::testing::internal::CaptureStderr();
    const std::string unable =
        std::string(row.how) == "attach" ? "unable to open database: " + file : "unable to open database file";
    EXPECT_EQ(reach(row.how, file), unable);
    EXPECT_EQ(reach(row.how, file), unable);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "<3>SQL database \"" + file + "\": its write-ahead log of " + std::to_string(log.size()) +
                  " bytes was left over (by a crash or a close) and " + row.ending + "\n");
    EXPECT_TRUE(dir_.Read(name + "-wal") == log) << "the log is not as it was";
    EXPECT_EQ(dir_.Exists(name), row.file);
    EXPECT_EQ(dir_.Read(name), "");

    // The log kept holds the rows.
    dir_.Write(name, header);
    const int h = Open(file);
    TStringList rows;
    EXPECT_EQ(SqlExecSelect(h, "SELECT group_concat(n, '-') FROM t", rows, message, 0, 0), 1) << message;
    EXPECT_EQ(Lines(rows), std::vector<std::string>{"1-2-3"});
    SqlFreeConnector(h);

    // Once the database opened, the same trouble coming back is said again.
    if (row.file)
      dir_.Write(name, "");
    else
      fs::remove(file);
    dir_.Write(name + "-wal", log);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(reach(row.how, file), unable);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "<3>SQL database \"" + file + "\": its write-ahead log of " + std::to_string(log.size()) +
                  " bytes was left over (by a crash or a close) and " + row.ending + "\n");
  }

  struct New {
    const char* how;
    bool emptyLog;  // else none
  };
  const std::vector<New> opened = {{"connect", false}, {"connect", true}, {"attach", false}, {"attach", true}};
  for (std::size_t i = 0; i < opened.size(); ++i) {
    const New& row = opened[i];
    SCOPED_TRACE(std::string(row.how) + (row.emptyLog ? " empty log" : " no log"));
    const std::string name = "new" + std::to_string(i) + ".db";
    dir_.Write(name, "");
    if (row.emptyLog) dir_.Write(name + "-wal", "");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(reach(row.how, dir_.File(name)), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_GT(dir_.Read(name).size(), 0u) << "a new database is made";
  }
  SqlFreeConnector(attacher);
}

TEST_F(SqlPluginTest, WaitingForALockedDatabaseEndsWithTheCallsTime) {
  const std::string file = dir_.File("locked.db");
  const int holder = Open(file);
  std::string message;
  ASSERT_EQ(SqlExecSql(holder, "create table t(n); begin exclusive; insert into t values (1)", message), 1);
  const int waiter = Open(file, {"BusyTimeout=600000"});
  EXPECT_EQ(SqlExecSql(waiter, "insert into t values (2)", message), -1);
  EXPECT_EQ(message, "SQL time limit: statement stopped after 500 ms");
  ASSERT_EQ(SqlExecSql(holder, "commit", message), 0);
  EXPECT_EQ(SqlExecSql(waiter, "insert into t values (2)", message), 1) << message;
  SqlFreeConnector(holder);
  SqlFreeConnector(waiter);
}

TEST_F(SqlPluginTest, WithRestrictedFileAccessNoStatementNamesAFile) {
  const std::string out = dir_.File("out");
  fs::create_directories(out);
  struct Row {
    std::string sql, file;
  };
  const std::vector<Row> refused = {
      {"ATTACH DATABASE '" + out + "/a.db' AS x; CREATE TABLE x.t(n)", "a.db"},
      {"CREATE TABLE t(n); VACUUM INTO '" + out + "/v.db'", "v.db"},
      {"ATTACH ('" + out + "/' || 'b.db') AS y; CREATE TABLE y.t(n)", "b.db"},
      {"ATTACH 'file:" + out + "/u.db?mode=rwc' AS z; CREATE TABLE z.t(n)", "u.db"},
      {"PRAGMA temp_store_directory = '" + out + "'", ""},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.sql);
    const int h = Open(":memory:", {"FileAccessRestricted=0", "FileAccessRestricted=1"});
    std::string message;
    EXPECT_EQ(SqlExecSql(h, row.sql, message), -1);
    EXPECT_EQ(message.rfind("File access restricted: SQL may not name a file (", 0), 0u) << message;
    EXPECT_TRUE(SqlBoundReached(message));
    SqlFreeConnector(h);
  }
  EXPECT_TRUE(fs::is_empty(out));

  // A private in-memory database names no file.
  const int h = Open(":memory:", {"FileAccessRestricted=1"});
  std::string message;
  EXPECT_EQ(SqlExecSql(h, "ATTACH ':memory:' AS m; CREATE TABLE m.t(n); INSERT INTO m.t VALUES (1)", message), 1)
      << message;
  SqlFreeConnector(h);

  // Without the restriction a script attaches as before; extensions stay off either way.
  const int free = Open(":memory:");
  EXPECT_EQ(SqlExecSql(free, refused[0].sql, message), 0) << message;
  EXPECT_TRUE(fs::exists(out + "/a.db"));
  TStringList rows;
  EXPECT_EQ(SqlExecSelect(free, "select load_extension('" + out + "/a.db')", rows, message, 0, 0), -1);
  EXPECT_EQ(message, "not authorized");
  SqlFreeConnector(free);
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

// Whoever may write a folder above the plug-ins folder can put another file
// under the name between the judgement and the load: what was judged is
// what is read and loaded, whatever the name holds by then.
TEST(SqlPluginSafetyTest, TheFileJudgedIsTheFileLoaded) {
  qvtest::TempDir dir;
  const std::string folder = dir.File("Plugins");
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  const std::string plugin = folder + "/qvDLLSQL.dll";
  fs::copy_file(QV_SQL_PLUGIN, plugin);
  ::chmod(plugin.c_str(), 0755);

  struct Swap {
    const char* what;
    std::function<void()> put;  // puts something else under the plug-in's name
  };
  const std::string elsewhere = dir.File("elsewhere");
  fs::create_directories(elsewhere);
  const std::vector<Swap> swaps = {
      {"a text file others may write",
       [&] { ::chmod(dir.Write("Plugins/qvDLLSQL.dll", "not a shared object\n").c_str(), 0666); }},
      {"a link out of the folder",
       [&] { fs::create_symlink(dir.Write("elsewhere/other.dll", "not a shared object\n"), plugin); }},
      {"nothing at all", [] {}},
  };
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.what);
    TqvSqlPluginFile file;
    std::string problem;
    ASSERT_TRUE(file.Open(folder, "qvDLLSQL.dll", problem)) << problem;
    EXPECT_EQ(file.Path(), plugin);
    // The judged file stays in the folder under another name.
    const std::string kept = folder + "/judged.dll";
    fs::rename(plugin, kept);
    swap.put();

    EXPECT_EQ(file.Version(), "1.0");
    ASSERT_TRUE(file.Load());
    EXPECT_TRUE(SqlDllLoaded());
    // The plug-in still counts as lying in its folder: a relative database is made there.
    std::string message;
    const int h = SqlCreateConnector(message);
    TStringList drivers, params;
    params.Add("Database=beside.db");
    EXPECT_TRUE(SqlConnect(h, drivers, params, message)) << message;
    EXPECT_EQ(SqlExecSql(h, "create table t(n integer)", message), 0) << message;
    EXPECT_TRUE(fs::exists(folder + "/beside.db"));
    EXPECT_EQ(SqlDatabasePath("beside.db"), folder + "/beside.db");
    SqlFreeConnector(h);
    EXPECT_TRUE(UnloadSqlDll());

    fs::remove(folder + "/beside.db");
    fs::remove(plugin);
    fs::rename(kept, plugin);
  }
}

TEST(SqlPluginSafetyTest, AFileRefusedIsNeitherReadNorLoaded) {
  qvtest::TempDir dir;
  const std::string folder = dir.File("Plugins");
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0777);
  fs::copy_file(QV_SQL_PLUGIN, folder + "/qvDLLSQL.dll");
  ::chmod((folder + "/qvDLLSQL.dll").c_str(), 0755);
  TqvSqlPluginFile file;
  std::string problem;
  EXPECT_FALSE(file.Open(folder, "qvDLLSQL.dll", problem));
  EXPECT_NE(problem.find("others may write the plug-ins folder"), std::string::npos) << problem;
  EXPECT_EQ(file.Version(), "");
  EXPECT_FALSE(file.Load());
  EXPECT_FALSE(SqlDllLoaded());
}

}  // namespace
}  // namespace sql_loader_test
}  // namespace qv
