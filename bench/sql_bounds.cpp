// What one bot's SQL costs the crew. Every call into the SQL plug-in runs on
// the service thread, so its time is time every other bot waits: a statement
// without end and one asking for a 900 MB value, as a hostile script sends
// them, and a select of rows without end into a string list. Our yardstick: a
// visitor's answer takes about 1.2 s of the crew's own pacing and must come
// within 2 s, so no call may hold the service thread more than about 0.6 s
// (the plug-in's 500 ms and a step), rows taken included; a value over the
// size bound is refused at once, without its memory ("peak_MB" is the
// process's peak resident size, "rows" what the select took before its stop).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "core/string_list.h"
#include "link/sql_loader.h"
#include "platform/sqlplugin/sql_limits.h"
#include "script/pointer_list.h"

namespace {

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One connector on a private in-memory database; the statement, once per
// iteration; the message must begin as `expected` says.
void RunStatement(benchmark::State& state, const std::string& statement, const std::string& expected, int maxRows) {
  if (!qv::LoadSqlDll(QV_SQL_PLUGIN)) {
    state.SkipWithError("the SQL plug-in did not load");
    return;
  }
  std::string message;
  const int handle = qv::SqlCreateConnector(message);
  qv::TStringList drivers, params, rows;
  params.Add("Database=:memory:");
  if (!qv::SqlConnect(handle, drivers, params, message)) {
    state.SkipWithError("no connection");
    return;
  }
  qv::TqvSqlRowCap cap;
  cap.Lines = qv::TqvPointerList::kMaxLines;
  cap.Bytes = qv::TqvPointerList::kMaxBytes;
  for (auto _ : state) {
    qv::SqlExecSelect(handle, statement, rows, message, 0, maxRows, &cap);
    if (message.rfind(expected, 0) != 0) {
      state.SkipWithError(("unexpected answer: " + message).c_str());
      break;
    }
  }
  state.counters["rows"] = rows.Count();
  state.counters["peak_MB"] = PeakMegabytes();
  qv::SqlFreeConnector(handle);
  qv::UnloadSqlDll();
}

void BM_AStatementWithoutEnd(benchmark::State& state) {
  RunStatement(state, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c",
               qv::kSqlTimeLimitText, 0);
}
BENCHMARK(BM_AStatementWithoutEnd)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_AValueOfNineHundredMegabytes(benchmark::State& state) {
  RunStatement(state, "select randomblob(900000000)", qv::kSqlSizeLimitText, 0);
}
BENCHMARK(BM_AValueOfNineHundredMegabytes)->Unit(benchmark::kMillisecond);

// As many rows as a script may ask for (a list's lines and one more to see
// the cut): more than the call's time takes, so it stops at that time.
void BM_RowsWithoutEndIntoAList(benchmark::State& state) {
  RunStatement(state,
               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c",
               qv::kSqlTimeLimitText, qv::TqvPointerList::kMaxLines + 1);
}
BENCHMARK(BM_RowsWithoutEndIntoAList)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
