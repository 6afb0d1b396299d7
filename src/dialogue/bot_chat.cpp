// The bot's chat-line processor. Until the conversation exists, a line is
// noted in the chat log and not answered.
#include "bot/robot.h"
#include "core/dates.h"

namespace qv {

void TqvRoBot::ProcessChatLine(int, int, int, const std::string& text, const std::string& speaker) {
  WriteLogLine(TimeToHmsText(VrtNow()) + "\t" + speaker + ":\t" + text, true, false, true);
}

}  // namespace qv
