// The tick steps of building, terrain, property queries and music. The
// terrain, query and music steps do nothing until their features exist.
#include "bot/robot.h"
#include "world/mason.h"

namespace qv {

void TqvRoBot::StepBuilder() {
  if (CanRunBuildStep()) Mason->Tick();
}

void TqvRoBot::StepTerrain() {}
void TqvRoBot::StepPropertyQuery() {}
void TqvRoBot::StepDeeJay() {}

}  // namespace qv
