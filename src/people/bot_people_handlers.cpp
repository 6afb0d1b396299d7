// The bot's handlers of people's arrivals, changes, departures, chat and
// identification answers. Until the people handling exists, a
// delivery records the bot's own session and goes no further.
#include "bot/bot_central.h"
#include "bot/robot.h"
#include "people/session_registers.h"

namespace qv {

void TqvRoBot::AvatarArrived(int, int ownSession, int, int, int, int, int, const std::string&, int, int, int, int,
                             int, int, int, int, bool) {
  UpdateSession(ownSession);
}

void TqvRoBot::AvatarChanged(int, int ownSession, int, const std::string&, int, int, int, int, int, int, int, int) {
  UpdateSession(ownSession);
}

void TqvRoBot::AvatarDeparted(int, int ownSession, int, const std::string&) { UpdateSession(ownSession); }

void TqvRoBot::ChatEvent(int, int ownSession, int, const std::string&, const std::string&, int) {
  UpdateSession(ownSession);
}

void TqvRoBot::CitizenAttributesResult(int, int, const std::string&, const std::string&, const std::string&) {
  if (Facilities) Facilities->TakePendingCitizenRequest();
}

void TqvRoBot::AddressResult(int, int, const std::string&, int) {}

}  // namespace qv
