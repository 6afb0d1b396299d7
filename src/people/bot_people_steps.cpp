// The tick steps of people, chat output, ejections, chases and motion. Each
// step does nothing until its feature exists.
#include "bot/robot.h"

namespace qv {

void TqvRoBot::ScanAvatars(double) {}
void TqvRoBot::StepUserList() {}
void TqvRoBot::StepOutputQueues(std::int32_t) {}
void TqvRoBot::StepEjections() {}
void TqvRoBot::StepEjectLookup() {}
void TqvRoBot::StepEjectsClicksTeleports() {}
void TqvRoBot::StepBotChase() {}
void TqvRoBot::StepProgramChase() {}
void TqvRoBot::StepBrowserChase() {}
void TqvRoBot::StepGestureSequence() {}
void TqvRoBot::StepWander() {}
void TqvRoBot::StepFollow() {}
void TqvRoBot::StepBlimp() {}
void TqvRoBot::StepWalk() {}
// Travel between worlds and universes comes with the chases; until then it is refused.
bool TqvRoBot::TravelTo(const std::string&, const TqvLocation*) { return false; }

}  // namespace qv
