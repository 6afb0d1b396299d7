// Project, filter and result-set commands. The bot's project is the object set
// it builds or destroys, its result set a scratch set for selections, and the
// survey collection the live copy of the objects around the bot; the script's
// filter selects objects for the words that end in "Filter". These commands
// load, save and move the sets, copy between them (always appending, never
// twice under one key), hand the project to the build queue, and read bounds.
//
// File names are resolved against the script's own folder and must pass the
// bot's file-access test; an optional "%" result gets 0 or -1.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bot/robot.h"
#include "core/dates.h"
#include "core/geometry.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/date_time_value.h"
#include "script/list_support.h"
#include "script/script_commands.h"
#include "script/script_values.h"
#include "script/world_command_args.h"
#include "world/bot_survey.h"
#include "world/mason.h"
#include "world/query.h"
#include "world/rwx_collection.h"
#include "world/rwx_filter.h"

namespace qv {

namespace {

// The world the bot is in; empty outside one.
std::string BotWorld(const TqvRoBot& bot) { return bot.IsInWorld() ? bot.CurrentWorld : std::string(); }

TqvRWXCollection& Project(TqvScriptCall& c) { return c.Bot.ProjectCollection(); }
TqvRWXCollection& Results(TqvScriptCall& c) { return c.Bot.ResultSet(); }

// ---- counts and bounds ---------------------------------------------------------------------------------------------

// ProjectCount, ResCount.
TqvFlow CountObjects(TqvScriptCall& c) {
  const TqvRWXCollection& set = c.Def->Variant == 0 ? Project(c) : Results(c);
  c.Script.SetNumVarInt(c.FirstWord(), set.Count());
  return TqvFlow::Next;
}

// ProjectBounds, ResBounds: metres into up to six "%" variables and the count
// into the seventh, or the two corners into location variables and the count
// into the third.
TqvFlow Bounds(TqvScriptCall& c) {
  const TqvRWXCollection& set = c.Def->Variant == 0 ? Project(c) : Results(c);
  std::string rest = c.Args;
  std::string words[7];
  for (std::string& w : words) w = Word(rest);
  TqvRWXBounds b;
  set.GetBounds(b);
  if (c.Script.IsNumVar(words[0])) {
    const std::int32_t values[6] = {b.HighNS, b.LowNS, b.HighWE, b.LowWE, b.HighAltitude, b.LowAltitude};
    for (int i = 0; i < 6; ++i) c.Script.SetNumVar(words[i], values[i] / 100.0);
    c.Script.SetNumVarInt(words[6], set.Count());
    return TqvFlow::Next;
  }
  TqvLocation* high = c.Script.GetLocationVar(words[0]);
  TqvLocation* low = c.Script.GetLocationVar(words[1]);
  if (!high || !low) return TqvFlow::Next;
  const std::string world = BotWorld(c.Bot);
  PlaceLocationVar(*high, b.HighNS, b.HighWE, b.HighAltitude, 1800, world);
  PlaceLocationVar(*low, b.LowNS, b.LowWE, b.LowAltitude, 0, world);
  c.Script.SetNumVarInt(words[2], set.Count());
  return TqvFlow::Next;
}

TqvFlow ProjectClear(TqvScriptCall& c) {
  Project(c).Clear();
  return TqvFlow::Next;
}

TqvFlow ResClear(TqvScriptCall& c) {
  Results(c).Clear();
  return TqvFlow::Next;
}

// ---- files ----------------------------------------------------------------------------------------------------------

// ProjectLoad (variant 0: the project is emptied first, even when the file
// cannot be read), ProjectMerge (1: appended).
TqvFlow ProjectLoad(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string field = Field(rest);
  const std::string result = Word(rest);
  const bool merge = c.Def->Variant == 1;
  TqvRWXCollection& project = Project(c);
  if (!merge) project.Clear();
  const bool ok = RunScriptFileStep(c, kScriptOwnFolder, field, "not read", [&](const std::string& path) {
    TqvObjectRecords records;
    {
      TStringList lines;
      if (!ReadScriptFileLines(c, path, lines)) return false;
      records = ReadObjectRecords(lines, 0);
    }
    // Read once; the budget is asked for what the project would take of it
    // before the project grows.
    if (!ReserveScriptObjects(c, project.CountTaken(records))) return false;
    project.LoadRecords(std::move(records), merge);
    NoteCollectionProblems(c, c.Word, path, project);
    return true;
  });
  SetScriptResult(c, result, ok);
  return TqvFlow::Yield;
}

// An object list of the set under the title; true when it was written.
bool SaveObjectList(TqvScriptCall& c, TqvRWXCollection& set, const std::string& field, const char* title) {
  return RunScriptFileStep(c, kScriptOwnFolder, field, "not written", [&](const std::string& path) {
    if (!PrepareScriptSave(c, path)) return false;
    TStringList lines;
    set.WriteObjectList(lines, title);
    NoteCollectionProblems(c, c.Word, path, set);
    return WriteScriptFileLines(c, path, lines);
  });
}

// ProjectSave, ResSave.
TqvFlow SaveProjectList(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string field = Field(rest);
  const bool project = c.Def->Variant == 0;
  const bool ok =
      SaveObjectList(c, project ? Project(c) : Results(c), field, project ? "Bot Script Project" : "Bot Script Filter Result");
  SetScriptResult(c, Word(rest), ok);
  return TqvFlow::Yield;
}

// ProjectSavePropDump, ResSavePropDump: form 1 in a world of build 28 or
// later, else form 0; true when an object was written.
TqvFlow SavePropDump(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string field = Field(rest);
  const TqvRWXCollection& set = c.Def->Variant == 0 ? Project(c) : Results(c);
  const bool ok = RunScriptFileStep(c, kScriptOwnFolder, field, "not written", [&](const std::string& path) {
    const TqvPropdumpFormat form = c.Bot.IsInWorld() && c.Bot.GetBuildNumber() >= 28 ? 1 : 0;
    // Written through the folder judged as opened, so a folder swapped for a
    // link after the test of the name writes nothing outside.
    std::string name;
    int error = 0;
    const TqvFolderHandle folder = OpenBotFileForSave(c.Bot, path, name, error);
    const bool written = folder.IsOpen() && set.SavePropdumpFileAt(folder.Fd(), name, form, 0, "", &error);
    if (error != 0)
      c.Script.ReportFailure(c.Word + ": cannot write " + QuotedForReport(path) + ": " + std::strerror(error));
    return written;
  });
  SetScriptResult(c, Word(rest), ok);
  return TqvFlow::Yield;
}

// ---- copies between the sets ----------------------------------------------------------------------------------------

// ProjectFromSurvey (variant 0), ProjectFromSurveyFilter (1): the survey's
// zone around its centre, appended as the other copies are.
TqvFlow ProjectFromSurvey(TqvScriptCall& c) {
  TqvQuery& query = *c.Bot.Survey->Query;
  TqvRWXCollection& project = Project(c);
  project.SetWorldAndCentre(BotWorld(c.Bot), query.GetCentreNS(), query.GetCentreWE());
  project.Title = "ActionScript Survey";
  // The zone is gathered aside first, so the budget is asked for what the
  // project would take of it before the project grows.
  TqvRWXCollection zone;
  if (c.Def->Variant == 1)
    query.CopyZoneFilteredTo(query.GetCentreNS(), query.GetCentreWE(), &c.Script.Filter(), &zone);
  else
    query.CopyZoneTo(query.GetCentreNS(), query.GetCentreWE(), &zone);
  AppendObjects(c, zone, project, nullptr);
  return TqvFlow::Next;
}

enum ProjectCopyWord {
  kProjectFromRes, kProjectFromResFilter, kResFromSurvey, kResFromSurveyFilter, kResFromProjectFilter
};

TqvFlow CopySet(TqvScriptCall& c) {
  const TqvRWXFilter* filter = &c.Script.Filter();
  switch (c.Def->Variant) {
    case kProjectFromRes: AppendObjects(c, Results(c), Project(c), nullptr); break;
    case kProjectFromResFilter: AppendObjects(c, Results(c), Project(c), filter); break;
    case kResFromSurvey: AppendObjects(c, c.Bot.SurveyCollection(), Results(c), nullptr); break;
    case kResFromSurveyFilter: AppendObjects(c, c.Bot.SurveyCollection(), Results(c), filter); break;
    default: AppendObjects(c, Project(c), Results(c), filter); break;
  }
  return TqvFlow::Next;
}

// The rectangle between the corners, queried zone by zone into the project.
TqvFlow ProjectBackup(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvLocation first, second;
  if (!c.Script.ResolveLocation(Field(rest), first) || !c.Script.ResolveLocation(Field(rest), second))
    return TqvFlow::Next;
  const std::string zones = Word(rest);
  if (!c.Script.IsNumVar(zones)) return TqvFlow::Next;
  TqvQuery& query = *c.Bot.Survey->Query;
  TqvRWXCollection& project = Project(c);
  project.SetWorldAndCentre(BotWorld(c.Bot), query.GetCentreNS(), query.GetCentreWE());
  project.Title = "ActionScript Backup";
  // The zones arrive long after this line: each asks the budget of the bot's
  // script as it is then, and a refused zone ends the backup, naming this line.
  TqvRoBot& bot = c.Bot;
  const int line = c.Script.LineBeingRun();
  const auto room = [&bot, line](std::size_t objects) {
    return !bot.ActionScript || ReserveScriptObjects(*bot.ActionScript, objects, line);
  };
  std::int64_t count = 0;
  if (c.Bot.StartProjectBackup(first.GetNS(), second.GetNS(), first.GetWE(), second.GetWE(), &project, count, room))
    c.Script.SetNumVarInt(zones, count);
  return TqvFlow::Next;
}

TqvFlow ProjectAdd(TqvScriptCall& c) {
  std::string rest = c.Args;
  const TqvASRWX* object = c.Script.FindRWXVar(Word(rest));
  if (!object) return TqvFlow::Next;
  const bool room = ReserveScriptObjects(c, 1);
  if (room && Project(c).AddCopy(object)) Project(c).AddToSectorStats(*object);
  SetScriptResult(c, Word(rest), room);
  return TqvFlow::Yield;
}

TqvFlow ProjectDelete(TqvScriptCall& c) {
  std::string rest = c.Args;
  const TqvASRWX* object = c.Script.FindRWXVar(Word(rest));
  if (!object) return TqvFlow::Next;
  SetScriptResult(c, Word(rest), Project(c).Remove(object));
  return TqvFlow::Yield;
}

// ---- building and destroying ------------------------------------------------------------------------------------------

TqvFlow ProjectSetTempo(TqvScriptCall& c) {
  double n;
  if (!c.Script.GetNumberArg(c.FirstWord(), n)) return TqvFlow::Next;
  // Clamping first keeps huge values in range; the bounds are whole numbers,
  // so the result is the same as rounding first.
  c.Bot.SetBuildRate(static_cast<std::int32_t>(Round(std::clamp(n, 1.0, 25.0))));
  return TqvFlow::Next;
}

enum JobWord { kBuild, kBuildED, kDestroy, kDestroyED };

// ProjectBuild, ProjectBuildED, ProjectDestroy, ProjectDestroyED: the project
// goes to the build queue; OnProjectCompleteEvent tells when the world has
// answered.
TqvFlow ProjectJob(TqvScriptCall& c) {
  const std::string result = c.FirstWord();
  TqvRoBot& bot = c.Bot;
  const int word = c.Def->Variant;
  if (word == kDestroyED && !bot.HasEminentDomainRight()) {
    SetScriptResult(c, result, false);
    return TqvFlow::Yield;
  }
  // A refused start must not empty the lists of the run in progress.
  if (bot.Mason->IsBusy() || bot.IsScriptBuildRunning() || bot.IsScriptDestroyRunning()) {
    SetScriptResult(c, result, false);
    return TqvFlow::Yield;
  }
  bot.ClearBuildLists();
  bool started;
  if (word == kBuild || word == kBuildED) {
    started = bot.StartBuild(0, 0, word == kBuildED);
    if (started) bot.SetScriptBuildRunning(true);
  } else {
    started = bot.StartDestroy(0, word == kDestroyED ? -1 : bot.GetOwnerCitizen());
    if (started) bot.SetScriptDestroyRunning(true);
  }
  SetScriptResult(c, result, started);
  return TqvFlow::Yield;
}

enum MoveWord { kMidBot, kMidCen, kMidTop, kMid, kMove };

// The five moves: the project is turned by the target's yaw about its middle
// (or by the yaw difference about its origin) and shifted onto the target.
// Sums and differences are taken in 64 bits and held at the ends of the
// 32-bit range, since a loaded file may hold any coordinates.
TqvFlow ProjectMove(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvLocation target;
  const bool resolved = c.Script.ResolveLocation(Field(rest), target);
  // No success value is defined: the result is -1 whatever happens.
  SetScriptResult(c, Word(rest), false);
  TqvRWXCollection& project = Project(c);
  if (!resolved || project.Count() == 0) return TqvFlow::Yield;
  int word = c.Def->Variant;
  if (word == kMove && !project.OriginSet) word = kMidBot;
  TqvRWXTransf& t = project.Transform;
  t.Reset();
  t.RotationOn = true;
  t.NSOn = t.WEOn = true;
  const std::int64_t ns = target.GetNS(), we = target.GetWE(), altitude = target.GetAltitude();
  if (word == kMove) {
    const TqvLocation& origin = project.Origin;
    t.SetRotation(ClampToInt32(static_cast<std::int64_t>(target.GetYaw()) - origin.GetYaw()));
    t.PivotNS = origin.GetNS();
    t.PivotWE = origin.GetWE();
    t.NSOffset = ClampToInt32(ns - origin.GetNS());
    t.WEOffset = ClampToInt32(we - origin.GetWE());
    t.AltitudeOn = true;
    t.AltitudeOffset = ClampToInt32(altitude - origin.GetAltitude());
  } else {
    TqvRWXBounds b;
    project.GetBounds(b);
    t.SetRotation(target.GetYaw());
    // Halves truncated toward zero, as integer division does.
    t.PivotNS = ClampToInt32((static_cast<std::int64_t>(b.HighNS) + b.LowNS) / 2);
    t.PivotWE = ClampToInt32((static_cast<std::int64_t>(b.HighWE) + b.LowWE) / 2);
    t.NSOffset = ClampToInt32(ns - t.PivotNS);
    t.WEOffset = ClampToInt32(we - t.PivotWE);
    t.AltitudeOn = word != kMid;
    if (word == kMidBot) t.AltitudeOffset = ClampToInt32(altitude - b.LowAltitude);
    if (word == kMidCen)
      t.AltitudeOffset = ClampToInt32(altitude - (static_cast<std::int64_t>(b.HighAltitude) + b.LowAltitude) / 2);
    if (word == kMidTop) t.AltitudeOffset = ClampToInt32(altitude - b.HighAltitude);
  }
  int count = 0;
  TqvRWXBounds moved;
  project.FilterInPlace(nullptr, &t, count, moved);
  return TqvFlow::Yield;
}

// ---- the filter (each switches its criterion on) -------------------------------------------------------------------------

TqvFlow FilterClear(TqvScriptCall& c) {
  c.Script.Filter().Reset();
  return TqvFlow::Next;
}

// The filter keeps what these two add until it is cleared, so a loop adding
// to it is held to the script's memory budget (a refusal changes nothing).
TqvFlow FilterModel(TqvScriptCall& c) {
  const std::vector<std::string> patterns = TqvRWXFilter::ModelPatterns(c.Script.GetTextArg(c.FirstField()));
  if (!c.Script.ReserveMemory(patterns.size() * kScriptItemBytes + LinesBytes(patterns))) return TqvFlow::Next;
  TqvRWXFilter& f = c.Script.Filter();
  f.AddModels(patterns);
  f.ModelTest = true;
  return TqvFlow::Next;
}

TqvFlow FilterCitizen(TqvScriptCall& c) {
  std::int64_t n;
  if (!c.Script.GetIntegerArg(c.FirstWord(), n) || n < INT32_MIN || n > INT32_MAX) return TqvFlow::Next;
  if (!c.Script.ReserveMemory(kScriptItemBytes)) return TqvFlow::Next;
  TqvRWXFilter& f = c.Script.Filter();
  f.AddCitizen(static_cast<std::int32_t>(n));
  f.CitizenTest = true;
  return TqvFlow::Next;
}

// FilterDescription (variant 0), FilterAction (1).
TqvFlow FilterText(TqvScriptCall& c) {
  TqvRWXFilter& f = c.Script.Filter();
  const std::string text = c.Script.GetTextArg(c.FirstField());
  if (c.Def->Variant == 0) {
    f.DescriptionText = text;
    f.DescriptionTest = true;
  } else {
    f.ActionText = text;
    f.ActionTest = true;
  }
  return TqvFlow::Next;
}

// FilterNorthWestHigh (variant 0), FilterSouthEastLow (1): a location variable
// sets all three bounds, coordinate text those it names.
TqvFlow FilterCorner(TqvScriptCall& c) {
  const std::string field = c.FirstField();
  const TqvLocation* var = c.Script.GetLocationVar(field);
  const std::string text = var ? var->FormatPosition() : c.Script.GetTextArg(field);
  TqvRWXFilter& f = c.Script.Filter();
  if (c.Def->Variant == 0) {
    f.SetHighCorner(text);
    f.HighCorner = true;
  } else {
    f.SetLowCorner(text);
    f.LowCorner = true;
  }
  return TqvFlow::Next;
}

// FilterEarlyDate (variant 0), FilterLateDate (1): a date-time variable, an
// object's timestamp, or text.
TqvFlow FilterDate(TqvScriptCall& c) {
  const std::string field = c.FirstField();
  std::string text;
  if (const TqvDateTime* time = c.Script.FindDateTimeVar(field))
    text = FormatDateTimeYmdHms(time->Value);
  else if (const TqvASRWX* object = c.Script.FindRWXVar(field))
    text = FormatDateTimeYmdHms(UnixTimeToVrt(object->GetTimestamp()));
  else
    text = c.Script.GetTextArg(field);
  if (text.empty()) return TqvFlow::Next;
  TqvRWXFilter& f = c.Script.Filter();
  if (c.Def->Variant == 0) {
    f.SetEarlyDate(text);
    f.EarlyDateOn = true;
  } else {
    f.SetLateDate(text);
    f.LateDateOn = true;
  }
  return TqvFlow::Next;
}

// ---- the result set ---------------------------------------------------------------------------------------------------

TqvFlow IfGetResObjectItem(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvASRWX* object = c.Script.FindRWXVar(Word(rest));
  std::int64_t n = 0;
  const bool read = c.Script.GetIntegerArg(Word(rest), n);
  const TqvRWXCollection& set = Results(c);
  const bool held = object && read && n >= 1 && n <= set.Count();
  if (held) object->Assign(set.GetObject(static_cast<int>(n - 1)));
  return c.IfResult(held, rest);
}

}  // namespace

void RegisterProjectCommands(TqvCommandTable& table) {
  table.Add("ProjectCount", CountObjects, 1200, 0);
  table.Add("ProjectBounds", Bounds, 1201, 0);
  table.Add("ProjectClear", ProjectClear, 1202);
  table.Add("ProjectLoad", ProjectLoad, 1203, 0);
  table.Add("ProjectMerge", ProjectLoad, 1204, 1);
  table.Add("ProjectSave", SaveProjectList, 1205, 0);
  table.Add("ProjectSavePropDump", SavePropDump, 1206, 0);
  table.Add("ProjectFromSurvey", ProjectFromSurvey, 1207, 0);
  table.Add("ProjectFromSurveyFilter", ProjectFromSurvey, 1208, 1);
  table.Add("ProjectBackup", ProjectBackup, 1209);
  table.Add("ProjectFromRes", CopySet, 1210, kProjectFromRes);
  table.Add("ProjectFromResFilter", CopySet, 1211, kProjectFromResFilter);
  table.Add("ProjectAdd", ProjectAdd, 1212);
  table.Add("ProjectDelete", ProjectDelete, 1213);
  table.Add("ProjectSetTempo", ProjectSetTempo, 1214);
  table.Add("ProjectBuild", ProjectJob, 1220, kBuild);
  table.Add("ProjectBuildED", ProjectJob, 1221, kBuildED);
  table.Add("ProjectDestroy", ProjectJob, 1222, kDestroy);
  table.Add("ProjectDestroyED", ProjectJob, 1223, kDestroyED);
  table.Add("ProjectMoveMidBot", ProjectMove, 1240, kMidBot);
  table.Add("ProjectMoveMidCen", ProjectMove, 1241, kMidCen);
  table.Add("ProjectMoveMidTop", ProjectMove, 1242, kMidTop);
  table.Add("ProjectMoveMid", ProjectMove, 1243, kMid);
  table.Add("ProjectMove", ProjectMove, 1244, kMove);
  table.Add("FilterClear", FilterClear, 1300);
  table.Add("FilterModel", FilterModel, 1301);
  table.Add("FilterCitizen", FilterCitizen, 1302);
  table.Add("FilterDescription", FilterText, 1303, 0);
  table.Add("FilterAction", FilterText, 1304, 1);
  table.Add("FilterNorthWestHigh", FilterCorner, 1305, 0);
  table.Add("FilterSouthEastLow", FilterCorner, 1306, 1);
  table.Add("FilterEarlyDate", FilterDate, 1307, 0);
  table.Add("FilterLateDate", FilterDate, 1308, 1);
  table.Add("ResCount", CountObjects, 1350, 1);
  table.Add("ResBounds", Bounds, 1351, 1);
  table.Add("ResClear", ResClear, 1352);
  table.Add("ResFromSurvey", CopySet, 1353, kResFromSurvey);
  table.Add("ResFromSurveyFilter", CopySet, 1353, kResFromSurveyFilter);
  table.Add("IfGetResObjectItem", IfGetResObjectItem, 1354);
  table.Add("ResSave", SaveProjectList, 1355, 1);
  table.Add("ResSavePropDump", SavePropDump, 1356, 1);
  table.Add("ResFromProjectFilter", CopySet, 1356, kResFromProjectFilter);
}

}  // namespace qv
