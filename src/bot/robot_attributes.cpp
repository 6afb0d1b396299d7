// The world- and universe-attribute steps of the tick. They come with the
// attributes issue; until then they do nothing.
#include "bot/robot.h"

namespace qv {

void TqvRoBot::StepUniverseAttributes() {}
void TqvRoBot::StepWorldAttributes() {}
bool TqvRoBot::ReadWorldAttributes(bool) { return SelectInstance() == 0; }
bool TqvRoBot::ReadUniverseAttributes() { return SelectInstance() == 0; }

}  // namespace qv
