// The terminal's side of the simulated universe: its transcript lines, and
// the conversions between the system's Windows-1252 texts and the terminal's
// UTF-8 (the core's), which happen only there.
#pragma once

#include <string>

#include "core/text.h"
#include "platform/aw/sim_platform.h"

namespace sim {

// "[hh:nn:ss] <world> SAY <name>: <text>" and the other forms, with the
// entry's UTC time; still Windows-1252. A broadcast is shown as SAY, a
// console message to everyone as sent to "*".
std::string TranscriptLine(const std::string& world, const TranscriptEntry& entry);

// The code-page conversions of the terminal are the core's.
using qv::Cp1252ToUtf8;
using qv::Utf8ToCp1252;

}  // namespace sim
