// Variable names of the action-script language: the name rule and the kind a
// name's sigil (or "/" prefix) selects.
#pragma once

#include <string>
#include <vector>

namespace qv {

// The eleven kinds of script variables.
enum class TqvVarKind {
  Num,          // "%"  a real
  Alpha,        // "$"  a text
  Packer,       // "^"  the name of another variable
  Location,     // "@"  a location
  DateTime,     // "!"  a date-time
  Avatar,       // "&"  an avatar record
  RWX,          // "~"  a world-object record
  TimeList,     // "/t_"
  PointerList,  // "/s_"
  Vec,          // "/v_"
  Mat,          // "/m_"
};

// The name rule: trimmed and lower-cased, at least 2 characters; a sigil of
// "@%$!&~^" then a letter a..z, or one of the prefixes "/t_", "/s_", "/v_",
// "/m_" then (optionally) a letter; every later character a letter, digit or "_".
bool IsValidScriptVarName(const std::string& name);

// The kind of a valid name (as IsValidScriptVarName accepts it); false otherwise.
bool ScriptVarKindOf(const std::string& name, TqvVarKind& kind);

// Trimmed and lower-cased: the key a name is stored and looked up under.
std::string ScriptVarKey(const std::string& name);
// ScriptVarKindOf for a text that is already a key (no trimming, no folding).
bool ScriptVarKindOfKey(const std::string& key, TqvVarKind& kind);

// The comma-separated parts of a list of variables (Var, NewVar, KillVar),
// each trimmed; an empty part ends the list.
std::vector<std::string> SplitScriptVarList(const std::string& list);

// The kinds whose objects are locations ("@", "&", "~").
inline bool IsLocationKind(TqvVarKind kind) {
  return kind == TqvVarKind::Location || kind == TqvVarKind::Avatar || kind == TqvVarKind::RWX;
}

}  // namespace qv
