// The tick steps of building, terrain, property queries and music.
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "world/bot_survey.h"
#include "world/dee_jay.h"
#include "world/mason.h"
#include "world/query.h"
#include "world/terrainer.h"

namespace qv {

void TqvRoBot::StepBuilder() {
  if (!TickWork.Has(kTickMason)) return;
  if (Mason->TickIdle()) {
    TickWork.Clear(kTickMason);
    return;
  }
  if (CanRunBuildStep()) Mason->Tick();
}

void TqvRoBot::StepTerrain() {
  // TargetState's place, read from the bot's own line (targetPlace_).
  const double ns = targetPlace_.NS, we = targetPlace_.WE;
  if (!TickWork.Has(kTickTerrain) && ns == TickWork.terrainIdleNs && we == TickWork.terrainIdleWe) return;
  // Worlds before build 39 have no terrain. Asked after the idle test, which
  // reads only the bot's own line: the world's facts live elsewhere.
  if (GetBuildNumber() < 39) return;
  Terrainer->SetTrackedPosition(*TargetState);
  Terrainer->Tick();
  if (Terrainer->TickIdle()) {
    TickWork.Clear(kTickTerrain);
    TickWork.terrainIdleNs = ns;
    TickWork.terrainIdleWe = we;
  } else {
    TickWork.Set(kTickTerrain);
  }
}

void TqvRoBot::StepPropertyQuery() {
  if (!TickWork.Has(kTickQuery)) return;
  TqvQuery& query = *Survey->Query;
  query.Tick();
  if (query.TickIdle()) TickWork.Clear(kTickQuery);
}

void TqvRoBot::StepDeeJay() {
  // The DJ keeps the instance its tick was given, for placing objects outside
  // the tick: a new instance is handed over even while it is idle.
  if (!TickWork.Has(kTickDeeJay) && TickWork.deeJayInstance == SdkInstance) return;
  DeeJay->Tick(SdkInstance, GetUniverseName(), TargetState->World);
  TickWork.deeJayInstance = SdkInstance;
  if (DeeJay->Idle()) TickWork.Clear(kTickDeeJay);
}

}  // namespace qv
