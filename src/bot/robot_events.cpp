// The bot's handlers of clicks, URLs, teleports, console messages, ejection
// answers, the user list and DNS answers. Until those features exist, a delivery records
// the bot's own session and goes no further.
#include "bot/robot.h"

namespace qv {

void TqvRoBot::OnAvatarClick(int, int session, int, int, const std::string&, const std::string&) {
  UpdateSession(session);
}

void TqvRoBot::OnObjectClick(int, int session, int, int, int, int, const std::string&, TqvRWX*) {
  UpdateSession(session);
}

void TqvRoBot::OnObjectSelect(int, int session, int, int, int, int, const std::string&) { UpdateSession(session); }

void TqvRoBot::OnUrl(int, int session, int, const std::string&, const std::string&, const std::string&,
                     const std::string&, bool) {
  UpdateSession(session);
}

void TqvRoBot::OnTeleport(int, int session, int, int, int, int, const std::string&, bool) { UpdateSession(session); }

void TqvRoBot::OnConsoleMessage(int, int session, int, int, int, bool, bool, const std::string&) {
  UpdateSession(session);
}

void TqvRoBot::OnEjectionEntry(int, int, int session, int, int, int, int, const std::string&) {
  UpdateSession(session);
}

void TqvRoBot::OnEjectResult(int, int, int session, int, int) { UpdateSession(session); }

void TqvRoBot::OnUserListResult(int, bool) {}

void TqvRoBot::OnDnsLookupDone(int, const std::string&, const std::string&, const TStringList&, int) {}

void TqvRoBot::OnReverseLookup(const std::string&, const std::string&, int) {}

}  // namespace qv
