// The bot's rights and capabilities in its world. Filled by the rights issue.
#include "bot/robot.h"

namespace qv {

bool TqvRoBot::IsCaretaker() const { return CaretakerHere(); }

}  // namespace qv
