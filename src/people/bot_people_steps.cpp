// The tick step of the universe's user list. The chat output step is in
// people/bot_chat_output.cpp, the ejection steps in people/bot_ejections.cpp,
// the motion steps in people/bot_motion.cpp and the chases in people/bot_chases.cpp.
#include "bot/robot.h"

namespace qv {

void TqvRoBot::StepUserList() {}

}  // namespace qv
