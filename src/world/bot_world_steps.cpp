// The tick steps of building, terrain, property queries and music. The
// property-query step does nothing until the survey exists.
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "world/dee_jay.h"
#include "world/mason.h"
#include "world/terrainer.h"

namespace qv {

void TqvRoBot::StepBuilder() {
  if (CanRunBuildStep()) Mason->Tick();
}

void TqvRoBot::StepTerrain() {
  Terrainer->SetTrackedPosition(*TargetState);
  Terrainer->Tick();
}

void TqvRoBot::StepPropertyQuery() {}

void TqvRoBot::StepDeeJay() { DeeJay->Tick(SdkInstance, GetUniverseName(), TargetState->World); }

}  // namespace qv
