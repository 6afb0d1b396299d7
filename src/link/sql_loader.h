// The SQL connector plug-in loader. Action scripts talk to SQL databases
// through a plug-in library (qvDLLSQL.dll in the plug-ins folder) that is not
// part of the program; it is loaded once at start and its ten entry points
// are bound. The wrappers answer "DLLSQL not loaded" while it is missing.
// Service thread only; one select at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

class TStringList;

// Unloads a loaded plug-in, loads the library at path and binds its entry
// points; a library that cannot be loaded or lacks any of them is unloaded
// again. Answers whether the plug-in is loaded.
bool LoadSqlDll(const std::string& path);
// Frees a loaded plug-in; true when none is loaded afterwards.
bool UnloadSqlDll();
bool SqlDllLoaded();

// Whether the plug-in file `name` in `folder` may be loaded at all: it must be
// a regular file lying in the folder itself (also after following links), and
// neither the folder nor the file may be writable by anyone but their owner,
// who must be this process's user or root. Loading runs the library's code, so
// this is asked before anything opens it. False with the reason in `problem`;
// `path` receives the file's path either way. A caller that goes on to load
// the file uses TqvSqlPluginFile, so the file judged is the file loaded.
bool SqlPluginIsSafe(const std::string& folder, const std::string& name, std::string& path, std::string& problem);

// The plug-in file opened once and judged by SqlPluginIsSafe's rules on what
// was opened (the folder and the file by descriptor, the file never through a
// link). Its version is read and the library loaded through that same
// descriptor: a file put under the name after the judgement is never what runs.
class TqvSqlPluginFile {
 public:
  TqvSqlPluginFile() = default;
  ~TqvSqlPluginFile();
  TqvSqlPluginFile(const TqvSqlPluginFile&) = delete;
  TqvSqlPluginFile& operator=(const TqvSqlPluginFile&) = delete;

  // As SqlPluginIsSafe; the file stays open only when it may be loaded.
  bool Open(const std::string& folder, const std::string& name, std::string& problem);
  // The folder and name Open was given, joined.
  const std::string& Path() const { return path_; }
  // GetFileVersionText of the opened file; empty when none is open.
  std::string Version() const;
  // LoadSqlDll of the opened file, which counts as lying at Path(); false when none is open.
  bool Load();

 private:
  void Close();
  int fd_ = -1;
  std::string path_;
};

// Where the plug-in opens a Database= value: ":memory:" as it is; else "\"
// separates too, a drive prefix means the root, and a relative path lies
// beside the loaded plug-in (its folder as it was loaded).
std::string SqlDatabasePath(const std::string& value);
// Whether a message of the plug-in says one of its bounds was reached (time,
// size) or the restricted file access refused something.
bool SqlTimeLimitReached(const std::string& message);
bool SqlBoundReached(const std::string& message);

// The wrappers. `message` starts as "DLLSQL not loaded" and, once the plug-in
// has answered, holds its last message for the connector.
int SqlCreateConnector(std::string& message);
void SqlFreeConnector(int handle);
bool SqlConnect(int handle, const TStringList& drivers, const TStringList& params, std::string& message);
void SqlDisconnect(int handle);
int SqlExecSql(int handle, const std::string& statement, std::string& message);
// What one select may collect: rows past either bound are dropped and Cut is
// set (the plug-in's row limit may be none at all).
struct TqvSqlRowCap {
  std::size_t Lines = SIZE_MAX;
  std::size_t Bytes = SIZE_MAX;
  // The rows' bytes plus LineCost for each row at most (a caller's memory).
  std::size_t Cost = SIZE_MAX;
  std::size_t LineCost = 0;
  bool Cut = false;
  bool CostCut = false;  // Cut by Cost
};
// Empties `rows` first, then appends one line per result row as the plug-in
// delivers it, within the cap when one is given.
int SqlExecSelect(int handle, const std::string& statement, TStringList& rows, std::string& message,
                  int scriptValue, int maxRows, TqvSqlRowCap* cap = nullptr);

}  // namespace qv
