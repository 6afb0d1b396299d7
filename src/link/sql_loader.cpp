#include "link/sql_loader.h"

#include <dlfcn.h>

namespace qv {

namespace {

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

// Binds one entry point; false when the library lacks it.
template <class Fn>
bool Bind(void* handle, const char* name, Fn& target) {
  target = reinterpret_cast<Fn>(::dlsym(handle, name));
  return target != nullptr;
}

}  // namespace

bool LoadSqlDll(const std::string& path) {
  UnloadSqlDll();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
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
  return true;
}

bool UnloadSqlDll() {
  if (g_plugin.handle != nullptr) {
    ::dlclose(g_plugin.handle);
    g_plugin = SqlPlugin();
  }
  return true;
}

bool SqlDllLoaded() { return g_plugin.handle != nullptr; }

}  // namespace qv
