// Our SQL connector plug-in: a shared object named qvDLLSQL.dll that the
// program loads from its plug-ins folder. Connectors are numbered from 1;
// each may hold one SQLite database. Texts are zero-terminated bytes. It
// exports the ten entry points and qvFileVersion, nothing else (see
// exports.map). Everything runs on the caller's thread, which waits for it:
// each call is bounded in time and size (sql_limits.h). Only what no bound
// can stop inside SQLite, reading back and copying a large write-ahead log,
// is done on threads of our own (LogCopier).
#include <dlfcn.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/report.h"
#include "sql_limits.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

typedef void (*RowCallback)(void* context, const char* row, int count);

using Steady = std::chrono::steady_clock;

struct IndexRebuild;

struct Connector {
  sqlite3* db = nullptr;
  std::string lastError;
  // Set by a FileAccessRestricted=1 line: SQL may name no file.
  bool restricted = false;
  int busyMs = 0;
  // When the call in progress must end, and whether the progress handler stopped it.
  Steady::time_point deadline = Steady::time_point::max();
  bool timedOut = false;
  Steady::time_point busySince;
  // The databases (by schema name) whose write-ahead log the call in progress wrote to.
  std::set<std::string> logsWritten;
  // Rebuilds of the logs of databases the call in progress attached, whose
  // threads keep their connections until the call's end (LogCopier::Rebuild).
  std::vector<std::shared_ptr<IndexRebuild>> rebuilds;
  // The rebuild Connect handed over that its thread had not begun by
  // Connect's end: no statement may read the database until it has.
  std::shared_ptr<IndexRebuild> lateRebuild;
};

// The connector whose call (ExecSQL, ExecSelect) runs on this thread, if any.
thread_local Connector* t_call = nullptr;

std::map<int, Connector> g_connectors;
int g_nextHandle = 1;
// The driver and parameter lines for the next Connect.
std::vector<std::string> g_drivers;
std::vector<std::string> g_params;
// The message of a call on a handle that is no connector.
std::string g_noConnector;

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string Trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

Connector* Find(int handle) {
  auto it = g_connectors.find(handle);
  return it == g_connectors.end() ? nullptr : &it->second;
}

// The folder this library lies in, with a trailing "/", as found while it is
// loaded: a program may load it through an open descriptor's name
// (/proc/self/fd/N), which leads to the file only while that descriptor is
// open.
std::string FindOwnFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&FindOwnFolder), &info) == 0 || info.dli_fname == nullptr) return "./";
  std::string path = info.dli_fname;
  char resolved[PATH_MAX];
  if (std::strncmp(path.c_str(), "/proc/", 6) == 0 && ::realpath(path.c_str(), resolved) != nullptr) path = resolved;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

const std::string g_ownFolder = FindOwnFolder();

const std::string& OwnFolder() { return g_ownFolder; }

// A database path as the program's users write them: "\" separates too, a
// drive prefix means the root, and a relative path lies beside this library.
std::string DatabasePath(std::string path) {
  if (path == ":memory:") return path;
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    path = path.substr(2);
  if (path.empty() || path[0] != '/') path = OwnFolder() + path;
  return path;
}

// A name that stands for something other than a regular file: a FIFO would
// hold the caller's thread in the open (read-only) or the first read, a
// device would feed it without end. A name not there yet is not one.
bool NamesOtherThanARegularFile(const char* path) {
  struct stat st {};
  return path != nullptr && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

// The hand-over of a first read of a database, which rebuilds its log's
// index, from Connect or a statement that attaches the database to a thread
// of the plug-in's own (LogCopier::Rebuild).
struct IndexRebuild {
  std::mutex mutex;
  std::condition_variable changed;
  // The thread took the log's write lock: its read rebuilds the index.
  bool locked = false;
  // The thread holds the rebuild, or its read is over.
  bool begun = false;
  // The thread's read is over.
  bool done = false;
  // Callers whose connections are still to read the database, and so to
  // share the index: until none is left the thread keeps its connection
  // open, and then lets no other caller in (released).
  int callers = 1;
  bool released = false;
  std::atomic<bool> finished{false};

  void Set(bool IndexRebuild::*flag) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      this->*flag = true;
      begun = begun || locked || done;
    }
    changed.notify_all();
  }
  bool Is(bool IndexRebuild::*flag) {
    std::lock_guard<std::mutex> lock(mutex);
    return this->*flag;
  }
  bool WaitUntil(bool IndexRebuild::*flag, Steady::time_point until) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_until(lock, until, [&] { return this->*flag; });
  }
  // Another caller shares the rebuild; false when the thread no longer waits for callers.
  bool AddCaller() {
    std::lock_guard<std::mutex> lock(mutex);
    if (released) return false;
    ++callers;
    return true;
  }
  // A caller's connection has read the database (or will not).
  void Join() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      --callers;
    }
    changed.notify_all();
  }
  // Unloading: callers still to read (connectors never closed) are not waited for.
  void LetGo() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      callers = 0;
    }
    changed.notify_all();
  }
  // On the thread: until every caller has read; none comes in afterwards.
  void WaitForCallers() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return callers <= 0; });
    released = true;
  }
};

// Set on the thread of a rebuild while its connection opens and first reads.
thread_local IndexRebuild* t_rebuild = nullptr;

bool HandOverLeftOverLog(const char* name, int flags);
off_t LogFileSizeOf(const std::string& database);
bool KeepsLogOfEmptyDatabase(const char* name, sqlite3_int64 openedSize = -1);

// Every file SQLite opens (a database, an attached one, a VACUUM INTO
// target, their journals) is looked at first through this layer over the
// system's. The system's own layers are taken off SQLite's list while this
// library is loaded, so no URI can name one past the look; unloading puts
// the list back as it was.
constexpr const char* kCheckedFilesName = "qv-regular-files";

class CheckedFiles {
 public:
  ~CheckedFiles() {
    if (!listed_) return;
    sqlite3_vfs_unregister(&checked_);
    for (auto it = unlisted_.rbegin(); it != unlisted_.rend(); ++it) sqlite3_vfs_register(*it, *it == system_);
  }
  // Made the only layer on first use; false when SQLite has none to build it on.
  bool Use() {
    if (listed_) return true;
    system_ = sqlite3_vfs_find(nullptr);
    if (system_ == nullptr) return false;
    checked_ = *system_;
    watchOffset_ = (system_->szOsFile + 7) & ~7;
    checked_.szOsFile = watchOffset_ + static_cast<int>(sizeof(WatchedMethods));
    checked_.pNext = nullptr;
    checked_.zName = kCheckedFilesName;
    checked_.xOpen = &Open;
    if (sqlite3_vfs_register(&checked_, 1) != SQLITE_OK) return false;
    listed_ = true;
    for (sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr); vfs != nullptr; vfs = vfs->pNext)
      if (vfs != &checked_) unlisted_.push_back(vfs);
    for (sqlite3_vfs* vfs : unlisted_) sqlite3_vfs_unregister(vfs);
    return true;
  }

 private:
  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags);

  // The database file of a rebuild's connection keeps, after the system's
  // own file, the system's methods and a copy of them that says when the
  // connection takes the log's write lock.
  struct WatchedMethods {
    sqlite3_io_methods methods;
    const sqlite3_io_methods* system;
  };
  static WatchedMethods& Watched(sqlite3_file* file);
  static int WatchedShmLock(sqlite3_file* file, int offset, int n, int flags);

  bool listed_ = false;
  int watchOffset_ = 0;
  sqlite3_vfs* system_ = nullptr;
  sqlite3_vfs checked_{};
  std::vector<sqlite3_vfs*> unlisted_;
} g_checkedFiles;

CheckedFiles::WatchedMethods& CheckedFiles::Watched(sqlite3_file* file) {
  return *reinterpret_cast<WatchedMethods*>(reinterpret_cast<char*>(file) + g_checkedFiles.watchOffset_);
}

int CheckedFiles::Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  if (NamesOtherThanARegularFile(name)) return SQLITE_CANTOPEN;
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0 && KeepsLogOfEmptyDatabase(name)) return SQLITE_CANTOPEN;
  // A database a statement attaches; Connect sees to its own database.
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0 && t_call != nullptr && !HandOverLeftOverLog(name, flags))
    return SQLITE_BUSY;
  // A log with pages in it means the database exists: should the file go
  // between the look above and the open, nothing is made in its place.
  const bool mustExist = (flags & SQLITE_OPEN_MAIN_DB) != 0 && name != nullptr && LogFileSizeOf(name) > 0;
  sqlite3_vfs* system = g_checkedFiles.system_;
  const int rc = system->xOpen(system, name, file, mustExist ? flags & ~SQLITE_OPEN_CREATE : flags, outFlags);
  if (rc != SQLITE_OK && mustExist) {
    KeepsLogOfEmptyDatabase(name);
    return rc;
  }
  // Looked at again through the handle: the file may have changed since its name was.
  if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) != 0 && file->pMethods != nullptr) {
    sqlite3_int64 size = -1;
    if (file->pMethods->xFileSize(file, &size) == SQLITE_OK && size == 0 && KeepsLogOfEmptyDatabase(name, 0)) {
      file->pMethods->xClose(file);
      file->pMethods = nullptr;
      return SQLITE_CANTOPEN;
    }
  }
  if (rc == SQLITE_OK && t_rebuild != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0 && file->pMethods != nullptr &&
      file->pMethods->iVersion >= 2) {
    WatchedMethods& watched = Watched(file);
    watched.system = file->pMethods;
    watched.methods = *file->pMethods;
    watched.methods.xShmLock = &WatchedShmLock;
    file->pMethods = &watched.methods;
  }
  return rc;
}

// Offset 0 is the log's write lock: the first reader holds it while it
// rebuilds the index, and anyone else who comes to read finds it busy.
int CheckedFiles::WatchedShmLock(sqlite3_file* file, int offset, int n, int flags) {
  const int rc = Watched(file).system->xShmLock(file, offset, n, flags);
  if (rc == SQLITE_OK && offset == 0 && flags == (SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE) && t_rebuild != nullptr)
    t_rebuild->Set(&IndexRebuild::locked);
  return rc;
}

// One result value as an item of a comma text: quoted (inner quotes doubled)
// when it holds a comma, a quote or a character of code 32 or lower; an empty
// text is "", a NULL nothing at all.
void AppendItem(std::string& row, const char* data, int size, bool isNull) {
  if (isNull) return;
  bool quote = size == 0;
  for (int i = 0; i < size && !quote; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    quote = c <= 32 || c == ',' || c == '"';
  }
  if (!quote) {
    row.append(data, static_cast<std::size_t>(size));
    return;
  }
  row.push_back('"');
  for (int i = 0; i < size; ++i) {
    if (data[i] == '"') row.push_back('"');
    row.push_back(data[i]);
  }
  row.push_back('"');
}

void SetError(Connector& c, sqlite3* db) { c.lastError = db ? sqlite3_errmsg(db) : "out of memory"; }

// The message of a failed call: a reached bound says which, in words the program knows.
void SetCallError(Connector& c, int rc, const char* message) {
  const std::string text = message ? message : sqlite3_errmsg(c.db);
  switch (rc & 0xFF) {
    case SQLITE_INTERRUPT:
    case SQLITE_BUSY:
      if (c.timedOut) {
        c.lastError = std::string(qv::kSqlTimeLimitText) + ": statement stopped after " +
                      std::to_string(qv::kSqlCallMs) + " ms";
        return;
      }
      break;
    case SQLITE_TOOBIG:
      c.lastError = std::string(qv::kSqlSizeLimitText) + ": a value or row over " +
                    std::to_string(qv::kSqlMaxValueBytes) + " bytes (" + text + ")";
      return;
    case SQLITE_NOMEM:
      c.lastError = std::string(qv::kSqlSizeLimitText) + ": over " + std::to_string(qv::kSqlMaxHeapBytes) +
                    " bytes of memory (" + text + ")";
      return;
    case SQLITE_AUTH:
      if (c.restricted) {
        c.lastError = std::string(qv::kSqlFileAccessText) + ": SQL may not name a file (" + text + ")";
        return;
      }
      break;
  }
  c.lastError = text;
}

// A call begins: its time starts.
void StartCall(Connector& c) {
  c.timedOut = false;
  c.deadline = Steady::now() + std::chrono::milliseconds(qv::kSqlCallMs);
  t_call = &c;
}

// The databases the call attached have read once, so they share the index
// of any log rebuilt for them (or gave up): the rebuilds' threads may close
// their connections.
void EndCall(Connector& c) {
  c.deadline = Steady::time_point::max();
  if (t_call == &c) t_call = nullptr;
  for (const std::shared_ptr<IndexRebuild>& rebuild : c.rebuilds) rebuild->Join();
  c.rebuilds.clear();
}

// Runs every few hundred virtual machine steps: past the call's time, the statement stops.
int OnProgress(void* context) {
  Connector& c = *static_cast<Connector*>(context);
  if (Steady::now() < c.deadline) return 0;
  c.timedOut = true;
  return 1;
}

// A locked database is waited for in short naps, within BusyTimeout and the call's time.
int OnBusy(void* context, int count) {
  Connector& c = *static_cast<Connector*>(context);
  const Steady::time_point now = Steady::now();
  if (count == 0) c.busySince = now;
  const Steady::time_point until = std::min(c.deadline, c.busySince + std::chrono::milliseconds(c.busyMs));
  if (now >= until) {
    c.timedOut = now >= c.deadline;
    return 0;
  }
  std::this_thread::sleep_for(std::min<Steady::duration>(until - now, std::chrono::milliseconds(5)));
  return 1;
}

// With restricted file access, nothing a statement says may open a file:
// ATTACH (VACUUM INTO attaches too) only of a private in-memory database, and
// no pragma that moves files elsewhere.
int OnAuthorize(void*, int action, const char* first, const char*, const char*, const char*) {
  if (action == SQLITE_ATTACH)
    return first && (std::strcmp(first, "") == 0 || std::strcmp(first, ":memory:") == 0) ? SQLITE_OK : SQLITE_DENY;
  if (action == SQLITE_PRAGMA && first &&
      (SameText(first, "temp_store_directory") || SameText(first, "data_store_directory")))
    return SQLITE_DENY;
  return SQLITE_OK;
}

void KeepLogCopyOutOfStatements(Connector& c);

// Memory and sizes; extensions stay off, and no SQL may hand SQLite a code
// pointer; no statement copies a write-ahead log.
void ApplyBounds(Connector& c) {
  sqlite3_limit(c.db, SQLITE_LIMIT_LENGTH, qv::kSqlMaxValueBytes);
  // A write-ahead log's file keeps its largest size after SQLite checkpointed
  // it; cut back, it does not look like a log still to copy when closing.
  const std::string logLimit = "PRAGMA journal_size_limit=" + std::to_string(qv::kSqlMaxCloseLogBytes);
  sqlite3_exec(c.db, logLimit.c_str(), nullptr, nullptr, nullptr);
  sqlite3_db_config(c.db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(c.db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_progress_handler(c.db, 500, &OnProgress, &c);
  if (c.busyMs > 0) sqlite3_busy_handler(c.db, &OnBusy, &c);
  if (c.restricted) sqlite3_set_authorizer(c.db, &OnAuthorize, nullptr);
  KeepLogCopyOutOfStatements(c);
}

// The size of the write-ahead log file of the database file `database`; -1
// when it has none.
off_t LogFileSizeOf(const std::string& database) {
  struct stat st {};
  return ::lstat((database + "-wal").c_str(), &st) == 0 ? st.st_size : -1;
}

// The size of a database's write-ahead log file; -1 when it has none.
off_t LogFileSize(sqlite3* db, const char* schema) {
  const char* file = sqlite3_db_filename(db, schema);
  return file == nullptr || *file == '\0' ? -1 : LogFileSizeOf(file);
}

// Closes a connection. Closing the last connection to a database in
// write-ahead log mode copies the log into the database first, which no
// progress handler stops: a grown log would hold the caller (and the crew
// with it) for as long as that takes. A log whose file is over
// kSqlMaxCloseLogBytes is left as it is: it is a complete record, read again
// at the next open and checkpointed by SQLite later, so nothing is lost.
void CloseDatabase(sqlite3* db) {
  if (db == nullptr) return;
  for (int i = 0; const char* schema = sqlite3_db_name(db, i); ++i) {
    if (LogFileSize(db, schema) > qv::kSqlMaxCloseLogBytes) {
      sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      break;
    }
  }
  sqlite3_close_v2(db);
}

// Databases a condition was said of, so that it is said once for each. At
// most kMaxSaid are remembered; past them nothing more is said.
class SaidOnce {
 public:
  // True the first time `database` comes (say it then).
  bool First(const std::string& database) {
    std::lock_guard<std::mutex> lock(mutex_);
    return said_.size() < kMaxSaid && said_.insert(database).second;
  }
  // The condition is over: said again when it comes back.
  void Forget(const std::string& database) {
    std::lock_guard<std::mutex> lock(mutex_);
    said_.erase(database);
  }

 private:
  static constexpr std::size_t kMaxSaid = 256;
  std::mutex mutex_;
  std::set<std::string> said_;
};

// Databases whose log readers kept from being copied whole, until a copy of
// its log is complete again.
SaidOnce g_heldLogs;
// Databases whose log left over from before was read back, and those whose
// log was kept unopened (until the database opens): apart, so that a notice
// of one never silences the error of the other.
SaidOnce g_readBackLogs;
SaidOnce g_keptLogs;

// What a passive checkpoint of `database` copied: of `logFrames` frames in
// its log, `copiedFrames` are in the database; the rest lie after the point
// where a reader began.
void NoteLogCopy(const std::string& database, int logFrames, int copiedFrames) {
  if (logFrames < 0 || copiedFrames < 0) return;
  if (copiedFrames >= logFrames) {
    g_heldLogs.Forget(database);
    return;
  }
  if (!g_heldLogs.First(database)) return;
  const std::string line = "<4>SQL database " + qv::QuotedForReport(database) +
                           ": readers hold its write-ahead log, so " + std::to_string(logFrames - copiedFrames) +
                           " of its " + std::to_string(logFrames) +
                           " pages stay in the log; they are copied into the database once the readers end\n";
  std::fputs(line.c_str(), stderr);
}

// A write-ahead log of `size` bytes left over from before beside
// `database`, and what came of it: said once for each database in `said`.
void NoteLeftOverLog(SaidOnce& said, const std::string& database, off_t size, qv::Severity severity,
                     const std::string& outcome) {
  if (!said.First(database)) return;
  const std::string line = "<" + std::to_string(static_cast<int>(severity)) + ">SQL database " +
                           qv::QuotedForReport(database) + ": its write-ahead log of " +
                           std::to_string(static_cast<long long>(size)) +
                           " bytes was left over (by a crash or a close) and " + outcome + "\n";
  std::fputs(line.c_str(), stderr);
}

// SQLite takes a write-ahead log beside a database file that holds no page
// for stale and deletes it at the first read, though it may hold every row
// (a crash before the log was ever copied into its new database leaves just
// that). Such a database is not opened, as a file that cannot be, so both
// files stay as they are. An empty log, or none, makes a new database.
// `openedSize`, when known, is the size of the database file as opened.
bool KeepsLogOfEmptyDatabase(const char* name, sqlite3_int64 openedSize) {
  if (name == nullptr) return false;
  const off_t logSize = LogFileSizeOf(name);
  bool missing = false, kept = false;
  if (logSize > 0 && openedSize >= 0) {
    kept = openedSize == 0;
  } else if (logSize > 0) {
    struct stat st {};
    missing = ::stat(name, &st) != 0;
    kept = missing ? errno == ENOENT : st.st_size == 0;
  }
  if (!kept) {
    g_keptLogs.Forget(name);
    return false;
  }
  NoteLeftOverLog(g_keptLogs, name, logSize, qv::Severity::Error,
                  missing ? "there is no database file, so none was made; the log is kept as it is"
                          : "the database file is empty, so it was not opened; both files are kept as they are");
  return true;
}

// Copies write-ahead logs too large for a call to copy into their databases,
// on a thread of its own and each through a connection of its own: no
// bound limits such a copy (another program's log, one a crash left, one
// readers held back), SQLite cannot do it in parts, and every call runs on
// the service's thread. Passive: readers are not waited for. One log waits
// at most once; a copy running when the library is unloaded is interrupted
// (the log stays whole, to be copied again later).
class LogCopier {
 public:
  ~LogCopier() {
    std::vector<Rebuilder> rebuilders;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      if (copying_ != nullptr) sqlite3_interrupt(copying_);
      rebuilders.swap(rebuilders_);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // A rebuild cannot be stopped; its connection is closed once it ends.
    for (Rebuilder& rebuilder : rebuilders) {
      rebuilder.rebuild->LetGo();
      rebuilder.thread.join();
    }
    for (const Job& job : jobs_) sqlite3_close_v2(job.db);
  }

  // Hands the log of the database file `database` over to the thread.
  void Add(const std::string& database) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_ || jobs_.size() >= kMaxJobs) return;
      for (const Job& job : jobs_)
        if (job.database == database) return;
    }
    Queue(database, JoinedConnection(database));
  }

  // The first connection to read a database whose log no open connection
  // shares (one a crash or a close left) rebuilds the log's index from the
  // whole log, inside that read, which nothing stops. For a large log a
  // thread of its own is that first reader, through a connection opened
  // with `flags`; this waits until it holds the rebuild, and for its end,
  // until `until`; a rebuild of the database under way is shared. Answers
  // the hand-over then, begun or not (IndexRebuild::begun); nullptr when no
  // thread could start. Once it has begun, the caller's connection, which
  // has not read the database yet, reads it next: at once busy while the
  // rebuild goes on, but sharing the index from then on either way, so none
  // of its statements rebuilds it; then, or when it gives up, the caller
  // calls Join. The thread's connection then copies the log, as Add's do.
  std::shared_ptr<IndexRebuild> Rebuild(const std::string& database, int flags, Steady::time_point until) {
    std::shared_ptr<IndexRebuild> rebuild;
    std::vector<Rebuilder> ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = rebuilders_.begin(); it != rebuilders_.end();) {
        if (it->rebuild->finished) {
          ended.push_back(std::move(*it));
          it = rebuilders_.erase(it);
        } else {
          if (rebuild == nullptr && it->database == database && it->rebuild->AddCaller()) rebuild = it->rebuild;
          ++it;
        }
      }
      if (rebuild == nullptr && !stopping_ && rebuilders_.size() < kMaxJobs) {
        try {
          const auto made = std::make_shared<IndexRebuild>();
          std::thread thread(&LogCopier::RunRebuild, this, database, flags, made);
          rebuilders_.push_back(Rebuilder{std::move(thread), made, database});
          rebuild = made;
        } catch (...) {
        }
      }
    }
    for (Rebuilder& rebuilder : ended) rebuilder.thread.join();
    if (rebuild == nullptr) return nullptr;
    if (rebuild->WaitUntil(&IndexRebuild::begun, until)) rebuild->WaitUntil(&IndexRebuild::done, until);
    return rebuild;
  }

 private:
  struct Job {
    std::string database;
    sqlite3* db;
  };
  struct Rebuilder {
    std::thread thread;
    std::shared_ptr<IndexRebuild> rebuild;
    std::string database;
  };
  // Databases whose logs may wait at once, and rebuilds that may run at once.
  static constexpr std::size_t kMaxJobs = 64;

  // A connection to the database that has already joined the log's shared
  // index, as the caller's own connection holds it: one that joined later,
  // once no other was open, would rebuild the index from the whole log and
  // keep every other connection out meanwhile. It never copies the log when
  // closed: that would lock the database out to others while it copies.
  static sqlite3* JoinedConnection(const std::string& database) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, kCheckedFilesName) !=
        SQLITE_OK) {
      sqlite3_close_v2(db);
      return nullptr;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (sqlite3_exec(db, "PRAGMA main.schema_version", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close_v2(db);
      return nullptr;
    }
    return db;
  }

  // Queues a connection that has joined the log's index for its log to be
  // copied; closes it when that cannot be.
  void Queue(const std::string& database, sqlite3* db) {
    if (db == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      try {
        const bool waiting =
            std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& job) { return job.database == database; });
        if (!stopping_ && !waiting && jobs_.size() < kMaxJobs) {
          if (!thread_.joinable()) thread_ = std::thread(&LogCopier::Run, this);
          jobs_.push_back(Job{database, db});
          db = nullptr;
        }
      } catch (...) {
      }
    }
    if (db != nullptr) {
      sqlite3_close_v2(db);
      return;
    }
    wake_.notify_all();
  }

  // A rebuild's thread: the rebuild happens in its first read.
  void RunRebuild(const std::string& database, int flags, std::shared_ptr<IndexRebuild> rebuild) {
    const off_t leftOver = LogFileSizeOf(database);
    sqlite3* db = nullptr;
    t_rebuild = rebuild.get();
    int rc = sqlite3_open_v2(database.c_str(), &db, flags, kCheckedFilesName);
    if (rc == SQLITE_OK) {
      // Closing may never copy the log: that would lock the database out to others while it copies.
      sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      rc = sqlite3_exec(db, "PRAGMA main.schema_version", nullptr, nullptr, nullptr);
    }
    t_rebuild = nullptr;
    if (rc == SQLITE_OK && rebuild->Is(&IndexRebuild::locked))
      NoteLeftOverLog(g_readBackLogs, database, leftOver, qv::Severity::Warning,
                      "has been read back on the plug-in's own thread");
    rebuild->Set(&IndexRebuild::done);
    // Closed before the callers' connections share the index, the index would go with it.
    rebuild->WaitForCallers();
    if (rc == SQLITE_OK && sqlite3_db_readonly(db, "main") == 0)
      Queue(database, db);
    else
      sqlite3_close_v2(db);
    rebuild->finished = true;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      const Job job = jobs_.front();
      jobs_.pop_front();
      copying_ = job.db;
      lock.unlock();
      int logFrames = -1, copiedFrames = -1;
      const int rc =
          sqlite3_wal_checkpoint_v2(job.db, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
      lock.lock();
      copying_ = nullptr;
      lock.unlock();
      if (rc == SQLITE_OK) NoteLogCopy(job.database, logFrames, copiedFrames);
      sqlite3_close_v2(job.db);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  sqlite3* copying_ = nullptr;
  bool stopping_ = false;
  std::thread thread_;
  std::vector<Rebuilder> rebuilders_;
};

// Made after the file layer it opens through, so it is gone before that is.
LogCopier g_logCopier;

// A database a statement attaches (about to be opened under `name`, with the
// open's `flags`) may have a log left over from before: its first read,
// inside the statement, would read the whole log back. Past
// kSqlMaxStepLogBytes our own thread is that first reader, waited for within
// the call's time; the statement's read then shares its index, or finds the
// database busy, the call's time being spent. False when the database is
// not to be opened: the thread could not start or begin (busy).
bool HandOverLeftOverLog(const char* name, int flags) {
  Connector* c = t_call;
  if (c == nullptr || name == nullptr) return true;
  // Called by SQLite: nothing may be thrown past here.
  try {
    if (LogFileSizeOf(name) <= qv::kSqlMaxStepLogBytes) return true;
    c->rebuilds.reserve(c->rebuilds.size() + 1);
    const int access = (flags & (SQLITE_OPEN_READONLY | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) |
                       SQLITE_OPEN_NOFOLLOW;
    const std::shared_ptr<IndexRebuild> rebuild = g_logCopier.Rebuild(name, access, c->deadline);
    if (rebuild == nullptr || !rebuild->Is(&IndexRebuild::begun)) {
      if (rebuild != nullptr) rebuild->Join();
      c->timedOut = Steady::now() >= c->deadline;
      return false;
    }
    c->rebuilds.push_back(rebuild);
    if (!rebuild->Is(&IndexRebuild::done)) c->timedOut = true;
    return true;
  } catch (...) {
    return false;
  }
}

// The connection reads the database once, so that it shares the index of
// the log the rebuild's thread holds (finding the database busy while the
// thread reads the log), and lets the thread close its own connection.
void ShareLateRebuild(Connector& c) {
  sqlite3_exec(c.db, "PRAGMA main.schema_version", nullptr, nullptr, nullptr);
  c.lateRebuild->Join();
  c.lateRebuild.reset();
}

// A rebuild Connect handed over that its thread had not begun by Connect's
// end: the connection's first read would rebuild the index itself, so a
// call waits, within its time, until the thread holds the rebuild. False
// when it has not by then.
bool LateRebuildBegun(Connector& c) {
  if (c.lateRebuild == nullptr) return true;
  if (!c.lateRebuild->WaitUntil(&IndexRebuild::begun, c.deadline)) {
    c.timedOut = true;
    return false;
  }
  ShareLateRebuild(c);
  return true;
}

// Closes the connector's database; a rebuild handed over is not waited for.
void CloseConnection(Connector& c) {
  if (c.lateRebuild != nullptr) c.lateRebuild->Join();
  c.lateRebuild.reset();
  CloseDatabase(c.db);
  c.db = nullptr;
}

// Stands in for SQLite's own copying of a log at a commit (wal_autocheckpoint),
// which would copy inside the statement whatever the log holds, and which no
// progress handler stops: it only notes which logs the call wrote to.
int OnLogWritten(void* context, sqlite3*, const char* schema, int) {
  static_cast<Connector*>(context)->logsWritten.insert(schema ? schema : "");
  return SQLITE_OK;
}

// A statement may give the copying back to SQLite (PRAGMA wal_autocheckpoint):
// taken back after every statement, before the next can commit.
void KeepLogCopyOutOfStatements(Connector& c) { sqlite3_wal_hook(c.db, &OnLogWritten, &c); }

// At a call's end, each log it wrote to whose file is past
// kSqlMaxCloseLogBytes (about where SQLite's own copying starts) is copied
// into its database: here while its file holds at most kSqlMaxStepLogBytes,
// a copy that short, else by the copier's thread.
void CopyWrittenLogs(Connector& c) {
  for (const std::string& schema : c.logsWritten) {
    const off_t size = LogFileSize(c.db, schema.c_str());
    if (size <= qv::kSqlMaxCloseLogBytes) continue;
    const std::string database = sqlite3_db_filename(c.db, schema.c_str());
    if (size > qv::kSqlMaxStepLogBytes) {
      g_logCopier.Add(database);
      continue;
    }
    int logFrames = -1, copiedFrames = -1;
    if (sqlite3_wal_checkpoint_v2(c.db, schema.c_str(), SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames) ==
        SQLITE_OK)
      NoteLogCopy(database, logFrames, copiedFrames);
  }
  c.logsWritten.clear();
}

// sqlite3_exec's work, one statement after the other, none given SQLite's
// own copying of the log. SQLITE_OK, or the failure with its message.
int RunStatements(Connector& c, const char* sql, std::string& message) {
  int rc = SQLITE_OK;
  while (rc == SQLITE_OK && *sql != '\0') {
    // The progress handler counts the steps of one statement, so statements
    // each shorter than its period never meet it: the time is looked at here too.
    if (Steady::now() >= c.deadline) {
      c.timedOut = true;
      rc = SQLITE_INTERRUPT;
      break;
    }
    sqlite3_stmt* stmt = nullptr;
    const char* rest = nullptr;
    rc = sqlite3_prepare_v2(c.db, sql, -1, &stmt, &rest);
    if (rc != SQLITE_OK) break;
    if (stmt == nullptr && (rest == nullptr || rest == sql)) break;
    sql = rest;
    if (stmt == nullptr) continue;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    rc = sqlite3_finalize(stmt);
    KeepLogCopyOutOfStatements(c);
  }
  if (rc != SQLITE_OK) message = sqlite3_errmsg(c.db);
  return rc;
}

// ExecSelect's work, once its time runs.
int Select(Connector& c, const char* statement, int maxRows, int skip, RowCallback onRow) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(c.db, statement, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    SetCallError(c, rc, nullptr);
    return -1;
  }
  if (stmt == nullptr) {
    c.lastError = "No statement";
    return -1;
  }
  int delivered = 0, seen = 0;
  rc = SQLITE_DONE;
  bool rowTooLong = false;
  std::string row;
  while ((maxRows <= 0 || delivered < maxRows) && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (seen++ < skip) continue;
    row.clear();
    const int columns = sqlite3_column_count(stmt);
    for (int i = 0; i < columns && rc == SQLITE_ROW; ++i) {
      if (i > 0) row.push_back(',');
      const bool isNull = sqlite3_column_type(stmt, i) == SQLITE_NULL;
      const char* data = isNull ? nullptr
                                : sqlite3_column_type(stmt, i) == SQLITE_BLOB
                                      ? static_cast<const char*>(sqlite3_column_blob(stmt, i))
                                      : reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      AppendItem(row, data ? data : "", isNull ? 0 : sqlite3_column_bytes(stmt, i), isNull);
      // Columns each within the bound can still make a row past it.
      if (row.size() > static_cast<std::size_t>(qv::kSqlMaxValueBytes)) {
        rowTooLong = true;
        rc = SQLITE_TOOBIG;
      }
    }
    if (rc != SQLITE_ROW) break;
    // The caller's time with a row is the call's time too: the thread waiting is the same.
    if (onRow) onRow(nullptr, row.data(), static_cast<int>(row.size()));
    ++delivered;
  }
  if ((maxRows <= 0 || delivered < maxRows) && rc != SQLITE_DONE) {
    SetCallError(c, rc, rowTooLong ? "row too long" : nullptr);
    sqlite3_finalize(stmt);
    return -1;
  }
  sqlite3_finalize(stmt);
  c.lastError.clear();
  return delivered;
}

}  // namespace

QV_EXPORT const char* qvFileVersion() { return "1.0"; }

QV_EXPORT int CreateConnector() {
  // Process-wide: one statement may not take the machine's memory.
  static const bool heapBounded = (sqlite3_hard_heap_limit64(qv::kSqlMaxHeapBytes), true);
  (void)heapBounded;
  const int handle = g_nextHandle++;
  g_connectors[handle] = Connector();
  return handle;
}

QV_EXPORT void FreeConnector(int handle) {
  Connector* c = Find(handle);
  if (!c) return;
  CloseConnection(*c);
  g_connectors.erase(handle);
}

QV_EXPORT void PrepareConnection() {
  g_drivers.clear();
  g_params.clear();
}

QV_EXPORT void AddDriver(const char* line) { g_drivers.emplace_back(line ? line : ""); }

QV_EXPORT void AddParam(const char* line) { g_params.emplace_back(line ? line : ""); }

// Driver "SQLite3" (or none); parameters Database=<path>, ReadOnly=1,
// BusyTimeout=<milliseconds>, FileAccessRestricted=1 (any such line holds).
// Answers 1 when connected, else 0.
QV_EXPORT int Connect(int handle) {
  Connector* c = Find(handle);
  if (!c) return 0;
  // Whatever comes of it, the connection before is over: a failed Connect
  // leaves no database in use, so no statement reaches the old one.
  if (c->db) CloseConnection(*c);
  c->lastError.clear();
  for (const std::string& driver : g_drivers) {
    if (!Trim(driver).empty() && !SameText(Trim(driver), "SQLite3")) {
      c->lastError = "Unknown driver: " + Trim(driver);
      return 0;
    }
  }
  std::string database;
  bool readOnly = false, restricted = false;
  int busyTimeout = 0;
  for (const std::string& param : g_params) {
    const std::size_t eq = param.find('=');
    const std::string name = Trim(param.substr(0, eq));
    const std::string value = eq == std::string::npos ? std::string() : Trim(param.substr(eq + 1));
    if (SameText(name, "Database")) {
      database = value;
    } else if (SameText(name, "ReadOnly")) {
      readOnly = value == "1";
    } else if (SameText(name, "BusyTimeout")) {
      busyTimeout = std::atoi(value.c_str());
    } else if (SameText(name, "FileAccessRestricted")) {
      restricted = restricted || value == "1";
    } else if (!name.empty()) {
      c->lastError = "Unknown parameter: " + name;
      return 0;
    }
  }
  if (database.empty()) {
    c->lastError = "No Database parameter";
    return 0;
  }
  const std::string path = DatabasePath(database);
  if (path != ":memory:" && NamesOtherThanARegularFile(path.c_str())) {
    c->lastError = "Database is not a regular file: " + database;
    return 0;
  }
  if (!g_checkedFiles.Use()) {
    c->lastError = "SQLite has no file layer";
    return 0;
  }
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOFOLLOW;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, kCheckedFilesName) != SQLITE_OK) {
    SetError(*c, db);
    sqlite3_close_v2(db);
    return 0;
  }
  c->db = db;
  // Nothing has read the database yet: a large log left without an index is
  // read back on our own thread. Not begun within the time, the first call
  // waits for it (LateRebuildBegun).
  if (path != ":memory:" && LogFileSize(db, "main") > qv::kSqlMaxStepLogBytes) {
    c->lateRebuild = g_logCopier.Rebuild(sqlite3_db_filename(db, "main"), flags & ~SQLITE_OPEN_CREATE,
                                         Steady::now() + std::chrono::milliseconds(qv::kSqlCallMs));
    if (c->lateRebuild != nullptr && c->lateRebuild->Is(&IndexRebuild::begun)) ShareLateRebuild(*c);
  }
  c->busyMs = std::max(busyTimeout, 0);
  c->restricted = restricted;
  EndCall(*c);
  ApplyBounds(*c);
  return 1;
}

QV_EXPORT void Disconnect(int handle) {
  Connector* c = Find(handle);
  if (!c || !c->db) return;
  CloseConnection(*c);
  c->lastError.clear();
}

// Runs one or more statements; answers the rows they changed, or -1.
QV_EXPORT int ExecSQL(int handle, const char* statement) {
  Connector* c = Find(handle);
  if (!c) return -1;
  if (!c->db) {
    c->lastError = "Not connected";
    return -1;
  }
  const long long before = sqlite3_total_changes64(c->db);
  std::string error;
  StartCall(*c);
  const int rc = LateRebuildBegun(*c) ? RunStatements(*c, statement ? statement : "", error) : SQLITE_BUSY;
  EndCall(*c);
  CopyWrittenLogs(*c);
  if (rc != SQLITE_OK) {
    SetCallError(*c, rc, error.c_str());
    return -1;
  }
  c->lastError.clear();
  const long long changed = sqlite3_total_changes64(c->db) - before;
  return changed > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(changed);
}

// Runs one query; skips `skip` rows, then hands at most `maxRows` rows (no
// limit when 0 or less) to the callback as comma texts. Answers the rows
// handed over, or -1.
QV_EXPORT int ExecSelect(int handle, const char* statement, int maxRows, int skip, RowCallback onRow) {
  Connector* c = Find(handle);
  if (!c) return -1;
  if (!c->db) {
    c->lastError = "Not connected";
    return -1;
  }
  StartCall(*c);
  int delivered = -1;
  if (LateRebuildBegun(*c))
    delivered = Select(*c, statement ? statement : "", maxRows, skip, onRow);
  else
    SetCallError(*c, SQLITE_BUSY, nullptr);
  KeepLogCopyOutOfStatements(*c);
  EndCall(*c);
  CopyWrittenLogs(*c);
  return delivered;
}

QV_EXPORT const char* GetLastError(int handle) {
  Connector* c = Find(handle);
  if (!c) {
    g_noConnector = "No connector " + std::to_string(handle);
    return g_noConnector.c_str();
  }
  return c->lastError.c_str();
}
