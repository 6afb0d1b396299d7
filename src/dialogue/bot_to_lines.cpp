// Position lists: lines of the bot's script that are positions, "To" and
// coordinates, optionally a ":" and a comment. The position-list chat actions
// step the bot through them with these three operations.
#include <string>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/location.h"
#include "core/text.h"
#include "script/action_script.h"

namespace qv {

namespace {

// The line's coordinates and comment when its first word is "To" (any case).
bool SplitToLine(const std::string& line, std::string& coordinates, std::string& comment) {
  const std::string text = TrimLeft(line);
  const size_t blank = text.find(' ');
  if (!SameText(text.substr(0, blank), "To")) return false;
  const std::string rest = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  const size_t colon = rest.find(':');
  coordinates = Trim(rest.substr(0, colon));
  comment = colon == std::string::npos ? std::string() : Trim(rest.substr(colon + 1));
  return true;
}

// The script's line at index when it is a To line.
bool ToLineAt(const TqvActionScript* script, int index, std::string& coordinates, std::string& comment) {
  if (script == nullptr || index < 0 || index >= script->Count()) return false;
  return SplitToLine(script->Lines()[index], coordinates, comment);
}

}  // namespace

bool TqvRoBot::MoveToToLine(int index) {
  std::string coordinates, comment;
  if (!ToLineAt(ActionScript.get(), index, coordinates, comment)) return false;
  TargetState->ParseCoords(coordinates);
  const TqvLocation& origin = ActionScript->Origin;
  TargetState->MoveByYaw(origin.GetNS(), origin.GetWE(), origin.GetAltitude(), 0);
  StateChangeNeeded = true;
  return true;
}

bool TqvRoBot::SetToLineComment(int index, const std::string& text, bool force) {
  std::string coordinates, comment;
  if (!ToLineAt(ActionScript.get(), index, coordinates, comment)) return false;
  if (!comment.empty() && !force) return false;
  const std::string& line = ActionScript->Lines()[index];
  const size_t colon = line.find(':');
  ActionScript->Lines().Put(index, Trim(line.substr(0, colon)) + " :" + text);
  return true;
}

std::string TqvRoBot::GetToLineComment(int index) const {
  std::string coordinates, comment;
  return ToLineAt(ActionScript.get(), index, coordinates, comment) ? comment : std::string();
}

}  // namespace qv
