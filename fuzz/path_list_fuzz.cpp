// Waypoint path files: every line is offered as a point, then the route
// between the first and the last point is searched. A route found starts and
// ends where asked, and each step follows a link of its point.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/path_list.h"
#include "core/string_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::TStringList lines;
  lines.SetText(std::string(reinterpret_cast<const char*>(data), size));
  qv::TqvPathList paths;
  int messages = 0;
  paths.SetOnMessage([&messages](qv::TqvPathList*, const std::string&) { ++messages; });
  for (int i = 0; i < lines.Count(); ++i) paths.AddPointFromLine(lines[i]);
  if (paths.CountAll() == 0) return 0;
  const std::string start = paths.Points[0];
  const std::string goal = paths.Points[paths.CountAll() - 1];
  if (paths.MakeMarks(start, goal)) {
    if (paths.CountMarks() == 0 || paths.Route.front() != paths.FindPoint(start) ||
        paths.Route.back() != paths.FindPoint(goal))
      std::abort();
    for (std::size_t i = 1; i < paths.Route.size(); ++i) {
      qv::TqvPathPoint* from = paths.Route[i - 1];
      bool linked = false;
      for (int k = 0; k < from->ConnectionCount(); ++k)
        if (from->GetConnection(k)->Target == paths.Route[i]) linked = true;
      if (!linked || from->Next != paths.Route[i]) std::abort();
    }
  } else if (paths.CountMarks() != 0) {
    std::abort();
  }
  qv::TqvLocation place;
  std::uint8_t terrain = 0;
  double weight = 0;
  qv::TqvPathMoveKind kind{};
  std::string name;
  for (int i = 0; i < paths.CountMarks(); ++i) paths.GetMark(i, &place, terrain, weight, kind, name);
  paths.GetConnections(start);
  paths.MakeMarks(goal, start);
  return 0;
}
