// The session state machine: instance, login, world entry, visibility, and
// the handlers of their results. Filled by the session issue.
#include "bot/robot.h"

namespace qv {

void TqvRoBot::OnLoginResult(int, int session) { UpdateSession(session); }
void TqvRoBot::OnEnterResult(int, int session) { UpdateSession(session); }
void TqvRoBot::OnWorldDisconnect(int session, int) { UpdateSession(session); }
void TqvRoBot::OnWorldAttributes(int session) { UpdateSession(session); }
void TqvRoBot::OnUniverseAttributes(int session) { UpdateSession(session); }
void TqvRoBot::OnWorldInfo(int session, const std::string&, int, int, int) { UpdateSession(session); }
void TqvRoBot::OnWorldListResult(bool, int session) { UpdateSession(session); }
void TqvRoBot::UpdateSession(int) {}

}  // namespace qv
