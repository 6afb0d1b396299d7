// Attribute names of the universe file: EnterRight for AW_WORLD_ENTER_RIGHT,
// WelcomeMessage for AW_UNIVERSE_WELCOME_MESSAGE, and so on.
#pragma once

#include <string>

namespace sim {

// The number of a stored world attribute by name (ignoring case); 0 when none.
int WorldAttrByName(const std::string& name);
// The number of a universe attribute other than the clock by name; 0 when none.
int UniverseAttrByName(const std::string& name);

}  // namespace sim
