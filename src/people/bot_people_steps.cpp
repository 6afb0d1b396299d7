// The tick steps of people, ejections, chases and motion. Each step does
// nothing until its feature exists (the chat output step is in
// people/bot_chat_output.cpp).
#include "bot/robot.h"

namespace qv {

void TqvRoBot::ScanAvatars(double) {}
void TqvRoBot::StepUserList() {}
void TqvRoBot::StepEjections() {}
void TqvRoBot::StepEjectLookup() {}
// The queued ejections and teleports join here, around the clicks, with their feature.
void TqvRoBot::StepEjectsClicksTeleports() {
  SendClicks();
  SendUrls();
}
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
