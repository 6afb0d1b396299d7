// The SQL connector plug-in loader. Action scripts talk to SQL databases
// through a plug-in library (qvDLLSQL.dll in the plug-ins folder) that is not
// part of the program; it is loaded once at start and its ten entry points
// are bound. Service thread only.
#pragma once

#include <string>

namespace qv {

// Unloads a loaded plug-in, loads the library at path and binds its entry
// points; a library that cannot be loaded or lacks any of them is unloaded
// again. Answers whether the plug-in is loaded.
bool LoadSqlDll(const std::string& path);
// Frees a loaded plug-in; true when none is loaded afterwards.
bool UnloadSqlDll();
bool SqlDllLoaded();

}  // namespace qv
