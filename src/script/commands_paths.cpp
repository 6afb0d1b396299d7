// Path commands: the bot's waypoint graph, which outlives scripts, filled
// from path files, resolved, searched for the cheapest route between two
// points, and the route read point by point so the script can move the bot
// along it. No world request is made.
#include <cstdint>
#include <string>

#include "bot/robot.h"
#include "core/numbers.h"
#include "core/path_list.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/script_commands.h"
#include "script/world_command_args.h"
#include "world/rwx.h"

namespace qv {

namespace {

// Points one graph holds at most: each point is inserted in name order, so
// filling a graph far larger than any walk needs would take quadratic time.
constexpr int kMaxPathPoints = 20000;


TqvPathList& Paths(TqvScriptCall& c) { return *c.Bot.PathList; }

// The texts of the ways of moving, by TqvPathMoveKind.
std::string MoveKindText(TqvPathMoveKind kind) {
  static const char* const kTexts[] = {"walking", "running", "flying", "swimming", "falling", "jumping", "warping"};
  const auto index = static_cast<std::size_t>(kind);
  return index < std::size(kTexts) ? kTexts[index] : kTexts[0];
}

TqvFlow PathClear(TqvScriptCall& c) {
  Paths(c).Clear();
  return TqvFlow::Next;
}

// Points whose names are present already are refused, so loading one file
// twice leaves the graph as after the first load.
TqvFlow PathLoadFromFile(TqvScriptCall& c) {
  const std::string path = ScriptFileArg(c, c.ScriptFolder(), c.FirstField());
  TStringList lines;
  if (path.empty() || !ReadScriptFileLines(c, path, lines)) return TqvFlow::Next;
  TqvPathList& paths = Paths(c);
  for (int i = 0; i < lines.Count(); ++i) {
    if (paths.CountAll() >= kMaxPathPoints) {
      c.Script.ReportFailure(c.Word + ": " + QuotedForReport(path) + ": the waypoint graph holds " +
                             IntToStr(kMaxPathPoints) +
                             " points, the most it may - lines from " + IntToStr(i + 1) + " on not read");
      break;
    }
    paths.AddPointFromLine(lines[i]);
  }
  return TqvFlow::Next;
}

TqvFlow PathConsolidate(TqvScriptCall& c) {
  Paths(c).Consolidate();
  return TqvFlow::Next;
}

enum MarkCountWord { kAll, kMarks };

TqvFlow PathCount(TqvScriptCall& c) {
  const TqvPathList& paths = Paths(c);
  c.Script.SetNumVarInt(c.FirstField(), c.Def->Variant == kAll ? paths.CountAll() : paths.CountMarks());
  return TqvFlow::Next;
}

TqvFlow PathMakeMarks(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string start = c.Script.GetTextArg(Field(rest));
  const std::string target = c.Script.GetTextArg(Field(rest));
  Paths(c).MakeMarks(start, target);
  return TqvFlow::Next;
}

// N (from 1), the place, then optional name, way of moving, weight and
// terrain flag; a point outside the route clears name, way and weight.
TqvFlow PathGetMark(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string numberWord = Field(rest), placeWord = Field(rest);
  const std::string nameWord = Field(rest), kindWord = Field(rest), weightWord = Field(rest), flagWord = Field(rest);
  std::int64_t number = 0;
  TqvLocation* place = c.Script.GetLocationVar(placeWord);
  if (!c.Script.GetIntegerArg(numberWord, number) || !place) return TqvFlow::Next;
  const TqvPathList& paths = Paths(c);
  if (number < 1 || number > paths.CountMarks()) {
    c.Script.SetAlphaVar(nameWord, "");
    c.Script.SetAlphaVar(kindWord, "");
    c.Script.SetNumVarInt(weightWord, 0);
    return TqvFlow::Next;
  }
  std::uint8_t terrain = 0;
  double weight = 1.0;
  TqvPathMoveKind kind = TqvPathMoveKind::Walk;
  std::string name;
  TqvLocation mark;
  paths.GetMark(static_cast<int>(number - 1), &mark, terrain, weight, kind, name);
  // An object variable moved to the point loses its number, as every moved object does.
  if (dynamic_cast<TqvRWX*>(place) != nullptr)
    PlaceLocationVar(*place, mark.GetNS(), mark.GetWE(), mark.GetAltitude(), mark.GetYaw(), mark.World);
  else
    place->Assign(&mark);
  c.Script.SetAlphaVar(nameWord, name);
  c.Script.SetAlphaVar(kindWord, MoveKindText(kind));
  c.Script.SetNumVar(weightWord, weight);
  if (c.Script.IsNumVar(flagWord)) c.Script.SetNumVarInt(flagWord, terrain != 0 ? 1 : 0);
  else c.Script.SetAlphaVar(flagWord, terrain != 0 ? "ON" : "OFF");
  return TqvFlow::Next;
}

TqvFlow PathGetMarkNames(TqvScriptCall& c) {
  c.Script.SetAlphaVar(c.FirstField(), Paths(c).GetMarkNames());
  return TqvFlow::Next;
}

TqvFlow PathGetConnections(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Field(rest);
  c.Script.SetAlphaVar(target, Paths(c).GetConnections(c.Script.GetTextArg(Field(rest))));
  return TqvFlow::Next;
}

}  // namespace

void RegisterPathCommands(TqvCommandTable& table) {
  table.Add("PathClear", PathClear, 6700);
  table.Add("PathLoadFromFile", PathLoadFromFile, 6701);
  table.Add("PathConsolidate", PathConsolidate, 6702);
  table.Add("PathCountAll", PathCount, 6703, kAll);
  table.Add("PathCountMarks", PathCount, 6704, kMarks);
  table.Add("PathMakeMarks", PathMakeMarks, 6705);
  table.Add("PathGetMark", PathGetMark, 6706);
  table.Add("PathGetMarkNames", PathGetMarkNames, 6707);
  table.Add("PathGetConnections", PathGetConnections, 6708);
}

}  // namespace qv
