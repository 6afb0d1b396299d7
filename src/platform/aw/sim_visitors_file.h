// The visitors file of a program folder (sim/visitors.txt): timed lines that
// make visitors arrive, move, speak and leave, one happening a line:
//
//   +2   arrive  Visitor tourist Park 0.5n 1.2w 0a 180
//   +3   say     Visitor Hello everyone!
//   +6   whisper Visitor Guide Are you the guide here?
//   +8   move    Visitor 1n 1.5w 0a 90
//   +40  leave   Visitor
//
// The time is in seconds after the start (a fraction may follow). A visitor
// arrives as a tourist or as the citizen of that name; the world is "Park"
// (the first universe that has it) or "Demo/Park". Names with blanks are
// written in double quotes. Lines starting with "#" or ";" are comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/aw/sim_platform.h"

namespace sim {

enum class VisitorAction { Arrive, Move, Say, Whisper, Leave };

struct VisitorLine {
  int line = 0;             // in the file
  std::int64_t atMs = 0;    // after the start
  VisitorAction action = VisitorAction::Say;
  std::string visitor;      // the name without the marks of its kind
  // arrive
  bool tourist = true;
  int citizen = 0;
  std::string universe;
  std::string world;
  // arrive and move (platform units; yaw in tenths of a degree)
  int x = 0, y = 0, z = 0, yaw = 0;
  // whisper: the one whispered to, by name with or without its marks
  std::string target;
  // say and whisper
  std::string text;
};

// Reads the lines against the universes of `platform` (for worlds and
// citizens) and returns them in time order (lines of one time in file order).
// Each line it could not read is left out and reported as "<file>(<line>): <message>".
std::vector<std::string> LoadVisitorsText(const Platform& platform, const std::string& fileName,
                                          const std::string& text, std::vector<VisitorLine>& lines);
// The same for a file; a file that cannot be read gives one line "<path>: ...".
std::vector<std::string> LoadVisitorsFile(const Platform& platform, const std::string& path,
                                          std::vector<VisitorLine>& lines);

}  // namespace sim
