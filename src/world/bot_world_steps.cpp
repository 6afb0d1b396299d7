// The tick steps of building, terrain, property queries and music. Each is
// filled by its issue; until then the step does nothing.
#include "bot/robot.h"

namespace qv {

void TqvRoBot::StepBuilder() {}
void TqvRoBot::StepTerrain() {}
void TqvRoBot::StepPropertyQuery() {}
void TqvRoBot::StepDeeJay() {}

}  // namespace qv
