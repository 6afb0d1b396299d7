// The tick steps of building, terrain, property queries and music. Each
// step does nothing until its feature exists.
#include "bot/robot.h"

namespace qv {

void TqvRoBot::StepBuilder() {}
void TqvRoBot::StepTerrain() {}
void TqvRoBot::StepPropertyQuery() {}
void TqvRoBot::StepDeeJay() {}

}  // namespace qv
