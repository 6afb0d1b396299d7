// What follows a login and a world entry. The full setup (settings files,
// reports, restricted areas, Global Mode) comes with the entry issue; this is
// the part the session needs to settle a bot in its world.
#include <cmath>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/geometry.h"
#include "core/location.h"
#include "script/action_script.h"

namespace qv {

void TqvRoBot::AfterLogin() { AfterLoginPending = false; }

void TqvRoBot::CompleteWorldEntry() {
  if (IsInWorld()) return;  // a later attribute change: re-read with the attributes issue
  EntryLevel = TargetState->GetLevel();
  SetInWorld(true);
  CurrentWorld = TargetState->World;
  SaveFallbackState();
  if (ActionScript) {
    ActionScript->EventResult = 0;
    PlayScript(6200);
  }
  if (ResumeTaskAfterEntry) SetReconnectFlags(false);
  ScheduleApply(true, 0, VrtNow() + 1.0 / 86400.0);
}

void TqvRoBot::OnUniverseAttributes(int session) {
  UpdateSession(session);
  if (!IsLoggedIn()) LoggedInUniverse = GetUniverseName();
}

void TqvRoBot::SaveWorldSettings() {}
void TqvRoBot::SaveUniverseSettings() {}
void TqvRoBot::LoadRestrictedRadius() { RestrictedRadius = 0; }

// Restricted areas are read with the entry setup; until then nothing is restricted.
bool TqvRoBot::KeepOutOfRestrictedArea(const TqvLocation&, TqvLocation&) { return false; }

void TqvRoBot::TurnTowardsTarget() {
  double dNS = TargetState->GetNSFloat() - LastSentState->GetNSFloat();
  double dWE = TargetState->GetWEFloat() - LastSentState->GetWEFloat();
  if (dNS == 0 && dWE == 0) return;
  // Yaw grows from north towards west.
  TargetState->SetYawFloat(NormalizeTenthsF(RadiansToTenthsF(std::atan2(dWE, dNS))));
}

}  // namespace qv
