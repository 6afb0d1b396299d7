// The command families of the action-script language. Each family's source
// file registers its words with one function; ScriptCommandTable() calls them
// all once. A new family adds its function here and to the list in
// script_commands.cpp.
#pragma once

#include "script/script_exec.h"

namespace qv {

// Wait.
void RegisterExecutorCommands(TqvCommandTable& table);
// Jumps, subroutines, End, Run, variables by name, event and error queries.
void RegisterFlowCommands(TqvCommandTable& table);
// Clocks, calendar components, differences, texts and arithmetic of date-times.
void RegisterDateTimeCommands(TqvCommandTable& table);
// Timeouts and input requests.
void RegisterEventCommands(TqvCommandTable& table);
// If-commands on numbers, texts, locations, date-times, leap years and persons; Greeted.
void RegisterConditionCommands(TqvCommandTable& table);
// Places of bots and locations, turning, moving and averaging locations,
// citizen and address look-ups.
void RegisterLocationCommands(TqvCommandTable& table);
// Vectors and matrices.
void RegisterVectorCommands(TqvCommandTable& table);

// A word that names an event (On...Event) binds the slot to the block named
// by the first field; a missing block is reported and queued.
TqvFlow ScriptBindEvent(TqvScriptCall& call);

}  // namespace qv
