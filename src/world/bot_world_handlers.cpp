// The bot's terrain bridge: the SDK's terrain events and callbacks go to the
// terrainer while the bot is in a world; one arriving outside a world resets
// it. The end of a dump reaches the script as OnElevDumpCompleteEvent.
#include "bot/robot.h"
#include "core/terrain_nodes.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "world/terrainer.h"

namespace qv {

void TqvRoBot::StartWorldTerrain() {
  Terrainer->SetInstance(SdkInstance);
  Terrainer->SetUniverseName(LoggedInUniverse);
  Terrainer->SetWorldName(CurrentWorld);
  Terrainer->SetTerrainTimestamp(LastTerrainTimestamp);
  Terrainer->SetPageFolder(GetWorldTerrainDir());
  Terrainer->SetPageRoot(GetTerrainPath());
  Terrainer->SetWorldHasTerrain(IsTerrainEnabled());
  Terrainer->SetTracking(true);
}

void TqvRoBot::OnTerrainBegin(int, int session, int, int) {
  UpdateSession(session);
  if (IsInWorld())
    Terrainer->OnTerrainBegin();
  else
    Terrainer->Reset();
}

void TqvRoBot::OnTerrainData(int instance, int session, int pageX, int pageZ, int nodeX, int nodeZ, int nodeSize,
                             int heightCount, int textureCount, const std::string& heights,
                             const std::string& textures) {
  UpdateSession(session);
  NodeTexturesFromData(textures.data(), static_cast<unsigned>(textures.size()), nodeSize, textureCount,
                       Terrainer->NodeTextures);
  NodeHeightsFromData(heights.data(), static_cast<unsigned>(heights.size()), nodeSize, heightCount,
                      Terrainer->NodeHeights);
  if (IsInWorld())
    Terrainer->OnTerrainData(instance, pageZ, pageX, nodeX, nodeZ, nodeSize, heightCount, textureCount,
                             Terrainer->NodeHeights, Terrainer->NodeTextures);
  else
    Terrainer->Reset();
}

void TqvRoBot::OnTerrainEnd(int, int session, int, int, int sequence, bool complete) {
  UpdateSession(session);
  if (IsInWorld())
    Terrainer->OnTerrainEnd(complete, sequence);
  else
    Terrainer->Reset();
}

void TqvRoBot::OnTerrainChanged(int, int session, int pageX, int pageZ) {
  UpdateSession(session);
  Terrainer->NoteTerrainChanged(SdkInstance, pageZ, false, pageX);
}

void TqvRoBot::OnTerrainNextResult(int rc, int, int session, int, int, int, int, int) {
  UpdateSession(session);
  if (!IsInWorld()) {
    Terrainer->Reset();
    return;
  }
  const int result = Terrainer->OnTerrainNextResult(rc);
  if (result != 0 || !Terrainer->IsAwaiting()) OnElevDumpEnded(result);
}

void TqvRoBot::OnElevDumpEnded(int result) {
  if (!ActionScript) return;
  ActionScript->EventResult = result;
  ActionScript->EventText = CollapseScriptPath(Terrainer->DumpFileName());
  ActionScript->EventFileName = ActionScript->EventText;
  PlayScript(kEventOnElevDumpComplete);
}

// Nothing in the system starts a terrain delete-all or a node upload; their
// answers are only noted as the bot's session.
void TqvRoBot::OnTerrainDeleteAllResult(int, int, int session) { UpdateSession(session); }

void TqvRoBot::OnTerrainLoadNodeResult(int, int, int session, int, int, int, int, int) { UpdateSession(session); }

}  // namespace qv
