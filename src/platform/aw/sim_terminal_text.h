// The terminal's side of the simulated universe: its transcript lines, and
// the conversions between the system's Windows-1252 texts and the terminal's
// UTF-8, which happen only there.
#pragma once

#include <string>

#include "platform/aw/sim_platform.h"

namespace sim {

// "[hh:nn:ss] <world> SAY <name>: <text>" and the other forms, with the
// entry's UTC time; still Windows-1252. A broadcast is shown as SAY, a
// console message to everyone as sent to "*".
std::string TranscriptLine(const std::string& world, const TranscriptEntry& entry);

// Windows-1252 to UTF-8. Control characters and the five unassigned bytes
// become "?" (a tab a blank), so a text cannot steer the terminal or break a line.
std::string Cp1252ToUtf8(const std::string& text);
// UTF-8 to Windows-1252: characters the code page lacks and broken sequences
// become "?"; control characters are dropped.
std::string Utf8ToCp1252(const std::string& text);

}  // namespace sim
