// The bot's terrain handlers. Until the terrain handling exists, a delivery
// records the bot's own session and goes no further.
#include "bot/robot.h"

namespace qv {

void TqvRoBot::OnTerrainBegin(int, int session, int, int) { UpdateSession(session); }

void TqvRoBot::OnTerrainData(int, int session, int, int, int, int, int, int, int, const std::string&,
                             const std::string&) {
  UpdateSession(session);
}

void TqvRoBot::OnTerrainEnd(int, int session, int, int, int, bool) { UpdateSession(session); }

void TqvRoBot::OnTerrainChanged(int, int session, int, int) { UpdateSession(session); }

void TqvRoBot::OnTerrainNextResult(int, int, int session, int, int, int, int, int) { UpdateSession(session); }

void TqvRoBot::OnTerrainDeleteAllResult(int, int, int session) { UpdateSession(session); }

void TqvRoBot::OnTerrainLoadNodeResult(int, int, int session, int, int, int, int, int) { UpdateSession(session); }

}  // namespace qv
