// The bot's side of the mailer: each result word of a mail the bot queued.
#include "bot/robot.h"

namespace qv {

// The script's mail events come with the e-mail commands; until then a
// result word changes nothing on the bot.
void TqvRoBot::RaiseMailEvent(const std::string& /*tag*/, const std::string& /*word*/,
                              const std::string& /*mailId*/) {}

}  // namespace qv
