/*
 * Turns one transcript entry into a line of text, its kind choosing the word and the parts shown;
 * the caller converts the result for the terminal.
 */
#include "platform/aw/sim_terminal_text.h"

#include "core/dates.h"

namespace sim {

std::string TranscriptLine(const std::string& world, const TranscriptEntry& e) {
  std::string line = "[" + qv::TimeToHmsText(e.time) + "] " + world + " ";
  const std::string target = e.target.empty() ? "*" : e.target;
  switch (e.kind) {
    case TranscriptKind::Enter: return line + "ENTER " + e.actor;
    case TranscriptKind::Leave: return line + "LEAVE " + e.actor;
    case TranscriptKind::Say:
    case TranscriptKind::Broadcast: return line + "SAY " + e.actor + ": " + e.text;
    case TranscriptKind::Whisper: return line + "WHISPER " + e.actor + " -> " + target + ": " + e.text;
    case TranscriptKind::Console: return line + "CONSOLE " + e.actor + " -> " + target + ": " + e.text;
    case TranscriptKind::Url: return line + "URL " + e.actor + " -> " + target + ": " + e.text;
    case TranscriptKind::Eject: return line + "EJECT " + e.actor + " -> " + target;
  }
  // Reached by a kind without a case above: the line then holds just the time and the world.
  return line;
}

}  // namespace sim
