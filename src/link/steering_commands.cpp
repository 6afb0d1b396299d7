// The command words that steer the bot itself (avatar actions, logs, identity
// and login, script, TCP link, relays between bots, downloads).
#include "link/command_channel.h"

namespace qv {

// None of these words is carried out yet: their lines are consumed unrun.
bool RunSteeringCommand(TqvRoBot&, const TqvCommandLine&, TObject*, bool&) { return false; }

}  // namespace qv
