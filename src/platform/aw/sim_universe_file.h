// The universe file of a program folder (sim/universe.ini): universes,
// citizens and worlds in INI form, loaded through sim::Driver.
//
//   [Universe Demo]            Host=, Port=, any universe attribute by name
//   [Citizen 1001]             Name=, PrivilegePassword=, Enabled=, Expired=,
//   [Citizen Demo/1001]          BotLimit=, Url=
//   [World Park]               Caretakers=, any world attribute by name
//   [World Demo/Park]            (EnterRight=, SpeakRight=, Title=, ...)
//
// A citizen or world without "<universe>/" belongs to the first universe of
// the file. Lines starting with ";" or "#" are comments.
#pragma once

#include <string>
#include <vector>

#include "platform/aw/sim_driver.h"

namespace sim {

// Loads what it can and returns a line "<file>(<line>): <message>" for each
// part it could not read; `fileName` names the file in those lines.
std::vector<std::string> LoadUniverseText(Driver& driver, const std::string& fileName,
                                          const std::string& text);
// The same for a file; a file that cannot be read gives one line "<path>: ...".
std::vector<std::string> LoadUniverseFile(Driver& driver, const std::string& path);

}  // namespace sim
