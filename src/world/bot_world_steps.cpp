// The tick steps of building, terrain, property queries and music. The
// terrain and music steps do nothing until their features exist.
#include "bot/robot.h"
#include "world/bot_survey.h"
#include "world/mason.h"
#include "world/query.h"

namespace qv {

void TqvRoBot::StepBuilder() {
  if (CanRunBuildStep()) Mason->Tick();
}

void TqvRoBot::StepTerrain() {}
void TqvRoBot::StepPropertyQuery() { Survey->Query->Tick(); }
void TqvRoBot::StepDeeJay() {}

}  // namespace qv
