/*
 * Loads a database plug-in as a shared library and wraps its C functions in calls taking C++
 * strings and lists. TqvSqlPluginFile::Open judges folder and file and keeps the descriptor, from
 * which Load then binds every entry point into g_plugin. After that a caller creates a connector,
 * connects it, runs statements and frees it, each call copying out the plug-in's last message. The
 * plug-in, its path, the live connectors and the select in progress are globals used without
 * locks, so there is one plug-in at a time and calls must not overlap.
 */
#include "link/sql_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>

#include "core/folder_walk.h"
#include "core/paths.h"
#include "core/string_list.h"
#include "core/text.h"
#include "platform/sqlplugin/sql_limits.h"

namespace qv {

namespace {

constexpr const char* kNotLoaded = "DLLSQL not loaded";

// The plug-in's entry points: plain C functions, texts zero-terminated bytes.
extern "C" {
// Called once per result row of ExecSelect with the row's bytes; the context is not used.
typedef void (*TqvSqlRowCallback)(void* context, const char* row, int count);
typedef int (*TCreateConnector)();
typedef void (*TFreeConnector)(int handle);
typedef void (*TPrepareConnection)();
typedef void (*TAddDriver)(const char* line);
typedef void (*TAddParam)(const char* line);
typedef int (*TConnect)(int handle);
typedef void (*TDisconnect)(int handle);
typedef int (*TExecSQL)(int handle, const char* statement);
typedef int (*TExecSelect)(int handle, const char* statement, int maxRows, int scriptValue,
                           TqvSqlRowCallback onRow);
typedef const char* (*TGetLastError)(int handle);
}

// Either empty or complete: LoadSqlLibrary stores it only when every function was found. A
// non-null handle therefore means that all pointers can be called, and the wrappers test nothing
// else.
struct SqlPlugin {
  void* handle = nullptr;
  TCreateConnector CreateConnector = nullptr;
  TFreeConnector FreeConnector = nullptr;
  TPrepareConnection PrepareConnection = nullptr;
  TAddDriver AddDriver = nullptr;
  TAddParam AddParam = nullptr;
  TConnect Connect = nullptr;
  TDisconnect Disconnect = nullptr;
  TExecSQL ExecSQL = nullptr;
  TExecSelect ExecSelect = nullptr;
  TGetLastError GetLastError = nullptr;
};

SqlPlugin g_plugin;
std::string g_pluginPath;
// Connectors the plug-in handed out and nobody freed yet: freed before the
// plug-in is unloaded, so its connections do not outlive it.
std::set<int> g_liveConnectors;
// The result list of the select in progress, its cap and the bytes collected.
TStringList* g_selectRows = nullptr;
TqvSqlRowCap* g_selectCap = nullptr;
std::size_t g_selectBytes = 0;
std::size_t g_selectCost = 0;

// Binds one entry point; false when the library lacks it.
template <class Fn>
bool Bind(void* handle, const char* name, Fn& target) {
  target = reinterpret_cast<Fn>(::dlsym(handle, name));
  return target != nullptr;
}

// Needs a loaded plug-in. The text is copied at once, so the result does not depend on the
// plug-in's buffer; null becomes an empty message.
std::string LastMessage(int handle) {
  const char* text = g_plugin.GetLastError(handle);
  return text ? std::string(text) : std::string();
}

// The callback returns nothing and so cannot stop the select; rows past the cap are simply
// dropped. A null row or a count of 0 or less becomes an empty line, which still counts as a line
// and costs LineCost.
void SqlRowArrived(void*, const char* row, int count) {
  if (g_selectRows == nullptr) return;
  const std::size_t size = row != nullptr && count > 0 ? static_cast<std::size_t>(count) : 0;
  if (g_selectCap != nullptr) {
    // Once Cut is set no later row is taken, however small, so the list is an unbroken beginning
    // of the result. With Bytes 100 and 90 collected, a row of 10 fits and one of 11 cuts. The
    // subtraction cannot wrap, because the collected bytes never exceed the cap.
    if (g_selectCap->Cut || static_cast<std::size_t>(g_selectRows->Count()) >= g_selectCap->Lines ||
        size > g_selectCap->Bytes - g_selectBytes) {
      g_selectCap->Cut = true;
      return;
    }
    const std::size_t cost = size + g_selectCap->LineCost;
    // The first test catches a sum that wrapped around. CostCut tells the caller that the cost
    // ended the list, not the lines or bytes.
    if (cost < size || cost > g_selectCap->Cost - g_selectCost) {
      g_selectCap->Cut = g_selectCap->CostCut = true;
      return;
    }
    g_selectBytes += size;
    g_selectCost += cost;
  }
  g_selectRows->Add(size > 0 ? std::string(row, size) : std::string());
}

// Writable by group or others, or owned by someone else than us or root.
bool OthersMayWrite(const struct stat& st) {
  // Mode 0775 is refused for its group bit; 0755 owned by root passes.
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != 0 && st.st_uid != ::geteuid());
}

// Empty when the path cannot be resolved, for instance because it does not exist.
std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The name by which the loader opens what a descriptor holds.
std::string DescriptorName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// LoadSqlDll of the library the loader finds under `loadName`, known to the
// program as lying at `path`.
bool LoadSqlLibrary(const std::string& loadName, const std::string& path) {
  // The old plug-in goes first, so a failed load leaves none loaded.
  UnloadSqlDll();
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // plug-in's symbols from libraries loaded afterwards.
  void* handle = ::dlopen(loadName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  // Bound in a local copy, so a library lacking one function never reaches g_plugin.
  SqlPlugin plugin;
  plugin.handle = handle;
  const bool complete = Bind(handle, "CreateConnector", plugin.CreateConnector) &&
                        Bind(handle, "FreeConnector", plugin.FreeConnector) &&
                        Bind(handle, "PrepareConnection", plugin.PrepareConnection) &&
                        Bind(handle, "AddDriver", plugin.AddDriver) && Bind(handle, "AddParam", plugin.AddParam) &&
                        Bind(handle, "Connect", plugin.Connect) && Bind(handle, "Disconnect", plugin.Disconnect) &&
                        Bind(handle, "ExecSQL", plugin.ExecSQL) && Bind(handle, "ExecSelect", plugin.ExecSelect) &&
                        Bind(handle, "GetLastError", plugin.GetLastError);
  if (!complete) {
    ::dlclose(handle);
    return false;
  }
  g_plugin = plugin;
  // The path is kept, not the descriptor's name, because SqlDatabasePath derives a folder from it.
  g_pluginPath = path;
  return true;
}

}  // namespace

// A name without a slash is searched for along the loader's library path.
bool LoadSqlDll(const std::string& path) { return LoadSqlLibrary(path, path); }

// Returns true also when nothing was loaded.
bool UnloadSqlDll() {
  if (g_plugin.handle != nullptr) {
    // Calls the plug-in directly: SqlFreeConnector would erase from the set while this loop walks
    // it.
    for (int handle : g_liveConnectors) g_plugin.FreeConnector(handle);
    g_liveConnectors.clear();
    ::dlclose(g_plugin.handle);
    g_plugin = SqlPlugin();
    g_pluginPath.clear();
  }
  return true;
}

bool SqlDllLoaded() { return g_plugin.handle != nullptr; }

// The descriptor is closed on return, so the answer holds for this moment only. To load exactly
// what was judged, keep a TqvSqlPluginFile and call its Load. The path is filled in even when the
// check fails.
bool SqlPluginIsSafe(const std::string& folder, const std::string& name, std::string& path, std::string& problem) {
  TqvSqlPluginFile file;
  const bool safe = file.Open(folder, name, problem);
  path = file.Path();
  return safe;
}

TqvSqlPluginFile::~TqvSqlPluginFile() { Close(); }

// May be called repeatedly. Afterwards Version is empty and Load fails until the next Open; a
// library already loaded stays mapped.
void TqvSqlPluginFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TqvSqlPluginFile::Open(const std::string& folder, const std::string& name, std::string& problem) {
  Close();
  const std::string dir = NormalizeDirPath(folder);
  path_ = dir + name;
  problem.clear();
  const std::string realDir = RealPath(folder);
  const std::string realFile = RealPath(path_);
  if (realDir.empty() || realFile.empty()) {
    problem = "not found";
    return false;
  }
  // Only a file of the plug-ins folder itself: a link may not lead elsewhere.
  const std::string inFolder = realDir + (realDir == "/" ? "" : "/");
  // With the folder /opt/plugins, a link to /usr/lib/x.so resolves outside and fails, and so does
  // the name sub/x.so. A link to another file of the same folder passes, and that target is what
  // gets opened. For the root folder no second slash is added.
  if (realFile != inFolder + ExtractFileName(realFile)) {
    problem = "lies outside the plug-ins folder " + dir;
    return false;
  }
  // From here on the names are not trusted again: what is judged is what
  // was opened, and it is loaded from that descriptor.
  const TqvFolderHandle opened = TqvFolderHandle::Open(realDir);
  const int fd = opened.IsOpen() ? opened.OpenFileForRead(ExtractFileName(realFile)) : -1;
  struct stat folderStat {}, fileStat {};
  if (fd < 0 || ::fstat(opened.Fd(), &folderStat) != 0 || ::fstat(fd, &fileStat) != 0 ||
      !S_ISREG(fileStat.st_mode)) {
    if (fd >= 0) ::close(fd);
    problem = "is no regular file";
    return false;
  }
  // The folder counts as much as the file, since whoever may write it can put another file under
  // the same name.
  if (OthersMayWrite(folderStat)) {
    problem = "others may write the plug-ins folder " + realDir;
  } else if (OthersMayWrite(fileStat)) {
    problem = "others may write the file";
  }
  if (!problem.empty()) {
    ::close(fd);
    return false;
  }
  // Stored only after every check, so a held descriptor means that the file passed.
  fd_ = fd;
  return true;
}

// Read through the descriptor, so the version belongs to the very file that Load opens.
std::string TqvSqlPluginFile::Version() const {
  return fd_ >= 0 ? GetFileVersionText(DescriptorName(fd_)) : std::string();
}

bool TqvSqlPluginFile::Load() { return fd_ >= 0 && LoadSqlLibrary(DescriptorName(fd_), path_); }

// A relative path is resolved from the loaded plug-in's path, not from the working directory, so
// the plug-in should be loaded first. The in-memory name is returned without its blanks and never
// treated as a path.
std::string SqlDatabasePath(const std::string& value) {
  if (Trim(value) == ":memory:") return ":memory:";
  const std::string path = NativePath(value);
  if (IsAbsolutePath(path)) return path;
  return ExtractParentDir(NativePath(g_pluginPath)) + path;
}

bool SqlTimeLimitReached(const std::string& message) { return StartsStr(kSqlTimeLimitText, message); }

// Only the beginning of the message is compared, so details may follow the fixed text.
bool SqlBoundReached(const std::string& message) {
  return SqlTimeLimitReached(message) || StartsStr(kSqlSizeLimitText, message) ||
         StartsStr(kSqlFileAccessText, message);
}

int SqlCreateConnector(std::string& message) {
  message = kNotLoaded;
  if (!SqlDllLoaded()) return -1;
  const int handle = g_plugin.CreateConnector();
  // Only a positive result is a connector; it is remembered so that unloading can free it.
  if (handle > 0) {
    g_liveConnectors.insert(handle);
    message = LastMessage(handle);
  }
  return handle;
}

void SqlFreeConnector(int handle) {
  if (!SqlDllLoaded()) return;
  // Forgotten first, so that UnloadSqlDll does not free it a second time.
  g_liveConnectors.erase(handle);
  g_plugin.FreeConnector(handle);
}

bool SqlConnect(int handle, const TStringList& drivers, const TStringList& params, std::string& message) {
  if (!SqlDllLoaded()) {
    message = kNotLoaded;
    return false;
  }
  // The driver and parameter lines carry no handle, so only the order of calls ties them to this
  // connection: prepare, add the lines, connect. Nothing else may come between.
  g_plugin.PrepareConnection();
  for (int i = 0; i < drivers.Count(); ++i) g_plugin.AddDriver(drivers[i].c_str());
  for (int i = 0; i < params.Count(); ++i) g_plugin.AddParam(params[i].c_str());
  const int connected = g_plugin.Connect(handle);
  message = LastMessage(handle);
  return connected != 0;
}

void SqlDisconnect(int handle) {
  if (SqlDllLoaded()) g_plugin.Disconnect(handle);
}

int SqlExecSql(int handle, const std::string& statement, std::string& message) {
  if (!SqlDllLoaded()) {
    message = kNotLoaded;
    return -1;
  }
  // The statement is passed as a C string and ends at its first zero byte.
  const int result = g_plugin.ExecSQL(handle, statement.c_str());
  message = LastMessage(handle);
  return result;
}

// The rows are cleared even when no plug-in is loaded. The result is the plug-in's own and does
// not show a cut, so a caller giving a cap must look at Cut to know whether rows are missing.
// Without a cap every delivered row is kept.
int SqlExecSelect(int handle, const std::string& statement, TStringList& rows, std::string& message,
                  int scriptValue, int maxRows, TqvSqlRowCap* cap) {
  rows.Clear();
  if (cap != nullptr) cap->Cut = cap->CostCut = false;
  if (!SqlDllLoaded()) {
    message = kNotLoaded;
    return -1;
  }
  // Clears the pointers on every way out, because the list and the cap belong to the caller. It
  // sets them to null and restores nothing, so selects cannot be nested.
  struct SelectSlot {
    SelectSlot(TStringList& list, TqvSqlRowCap* cap) {
      g_selectRows = &list;
      g_selectCap = cap;
      g_selectBytes = 0;
      g_selectCost = 0;
    }
    ~SelectSlot() {
      g_selectRows = nullptr;
      g_selectCap = nullptr;
    }
  } slot(rows, cap);
  const int result = g_plugin.ExecSelect(handle, statement.c_str(), maxRows, scriptValue, &SqlRowArrived);
  message = LastMessage(handle);
  return result;
}

}  // namespace qv
