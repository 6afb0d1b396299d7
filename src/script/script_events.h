// Script event ids and names: 85 ids, 89 names (four ids have an alias that
// binds the same slot). Names compare ignoring case.
#pragma once

#include <string>

namespace qv {

inline constexpr int kScriptEventSlots = 85;

inline constexpr int kEventOnError = 1;
inline constexpr int kEventOnLabelNotFound = 2;
inline constexpr int kEventOnChat = 100;
inline constexpr int kEventOnObjectCreate = 1000;
inline constexpr int kEventOnJoinComplete = 5200;
inline constexpr int kEventOnInput = 7000;
inline constexpr int kEventOnTimeout = 9100;

// The slot (0 .. kScriptEventSlots - 1) of an event id or name; -1 when none.
int ScriptEventSlotById(int id);
int ScriptEventSlotByName(const std::string& name);
// The id of a slot; 0 for a slot outside the table.
int ScriptEventIdOfSlot(int slot);
// The first name of a slot's id; empty outside the table.
std::string ScriptEventNameOfSlot(int slot);
// The number of names (ids and aliases).
int ScriptEventNameCount();

}  // namespace qv
