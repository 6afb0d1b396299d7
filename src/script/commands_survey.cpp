// Surveys, cells, ground heights and terrain dumps by script: start and stop
// the bot's survey around a place, scan one cell, read the ground under a
// place from the terrain pages the bot keeps, and dump the whole world's
// terrain into a file. The work runs over the following ticks; the script
// hears of it through its events (query begun and complete, cell contents,
// dump complete).
#include <cerrno>
#include <cstdint>
#include <string>

#include "bot/robot.h"
#include "core/dates.h"
#include "core/location.h"
#include "core/paths.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/script_commands.h"
#include "script/script_file_access.h"
#include "script/world_command_args.h"
#include "world/bot_survey.h"
#include "world/query.h"
#include "world/rwx_collection.h"
#include "world/terrainer.h"

namespace qv {

namespace {


enum QueryWord { kQueryAt, kQuery3x3At };

// QueryAt (5 x 5 sectors where the world's build allows), Query3x3At.
TqvFlow QueryAt(TqvScriptCall& c) {
  TqvLocation place;
  if (!c.Script.ResolveLocation(Trim(c.Args), place)) return TqvFlow::EndCall;
  TqvRoBot& bot = c.Bot;
  const std::int32_t ns = place.GetNS(), we = place.GetWE();
  bot.Survey->QueryPoint = TqvFlatPoint(ns, we);
  TqvRWXCollection& survey = bot.SurveyCollection();
  survey.Clear();
  survey.SetWorldAndCentre(bot.CurrentWorld, ns, we);
  survey.Title = "Object Survey";
  bot.Survey->Query->SetAutoQuery(false);
  if (!bot.StartDirectQuery(ns, we, c.Def->Variant == kQuery3x3At)) {
    const std::string text = "Cannot query";
    bot.RaiseMessage(text, bot.BotName, 14);
    bot.WriteLogLine(TimeToHmsText(VrtNow()) + " .ActionScript: \t" + text, true, true, true);
  }
  return TqvFlow::Yield;
}

TqvFlow QueryStop(TqvScriptCall& c) {
  TqvQuery& query = *c.Bot.Survey->Query;
  query.StopQuery();
  query.SetAutoQuery(false);
  c.Bot.SurveyCollection().Clear();
  return TqvFlow::Next;
}

// Only an "@" variable: the survey's centre, altitude and yaw 0, and its world.
TqvFlow GetQueryLocation(TqvScriptCall& c) {
  TqvLocation* place = c.Script.GetLocationVarStrict(c.FirstWord());
  if (!place) return TqvFlow::Next;
  const TqvQuery& query = *c.Bot.Survey->Query;
  place->SetPositionYawWorld(query.GetCentreNS(), query.GetCentreWE(), 0, 0, query.GetWorld());
  return TqvFlow::Next;
}

TqvFlow QueryUseCache(TqvScriptCall& c) {
  bool on = false;
  if (ParseBoolWord(c.Script.GetTextArg(c.FirstField()), "on", "off", on)) c.Bot.Survey->Query->UseCache = on;
  return TqvFlow::Next;
}

// A scan that cannot start ends the run, as a bad place does.
TqvFlow GetCellAt(TqvScriptCall& c) {
  TqvRoBot& bot = c.Bot;
  TqvLocation place;
  if (!bot.IsInWorld() || bot.IsSuspended() || bot.GetBuildNumber() < 28 ||
      !c.Script.ResolveLocation(Trim(c.Args), place))
    return TqvFlow::EndCall;
  if (!bot.Survey->Query->StartCellScan(bot.SdkInstance, place.GetCellNS(), place.GetCellWE()))
    return TqvFlow::EndCall;
  return TqvFlow::Yield;
}

enum HeightWord { kGround, kLanding };

// IfGetTerAlt (the ground), IfGetTerAvAlt (where an avatar lands): metres
// into the "%" variable; the test holds when every height used was cached.
TqvFlow IfGetTerrainHeight(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string numberWord = Field(rest);
  const TqvLocation* place = c.Script.GetLocationVar(Field(rest));
  if (!c.Script.IsNumVar(numberWord) || !place) return c.IfResult(false, rest);
  TqvRoBot& bot = c.Bot;
  bool known = false;
  double height = 0;
  if (c.Def->Variant == kGround) {
    double middle = 0;
    height = bot.Terrainer->GroundHeightAt(place->GetNSFloat(), place->GetWEFloat(), middle, known,
                                           bot.GetTerrainOffset());
  } else {
    height = bot.Terrainer->LandingHeight(*place, bot.GetTerrainOffsetInt(), known);
  }
  c.Script.SetNumVar(numberWord, height / 100);
  return c.IfResult(known, rest);
}

TqvFlow IfHasTerrain(TqvScriptCall& c) { return c.IfResult(c.Bot.IsTerrainEnabled(), c.Args); }

// A dump of the whole world's terrain into the file; 0 into the optional
// result when it started, -1 otherwise. A path the script may not use makes
// no folder either.
TqvFlow ElevDump(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string fileField = Field(rest), resultWord = Field(rest);
  TqvRoBot& bot = c.Bot;
  bool started = false;
  if (bot.IsInWorld() && bot.GetBuildNumber() >= 39 && !bot.Terrainer->IsBusy()) {
    const std::string path = ScriptFileArg(c, kScriptOwnFolder, fileField);
    if (!path.empty() && bot.IsPathAllowed(path)) {
      // The dump reports a folder it cannot write to.
      MakeMissingFoldersIfAllowed(bot, ExtractParentDir(path));
      // The dump's files are moved, deleted and made only through the folder
      // as judged; a link at its name is written through, as any file a script saves.
      std::string entry;
      const TqvFolderHandle folder = OpenJudgedFileFolder(bot, path, entry);
      const int folderError = folder.IsOpen() ? 0 : errno;
      started = bot.Terrainer->StartDump(folder, folderError, bot.SdkInstance, 0, ExtractFileExt(path),
                                         ChangeFileExt(path, ""), bot.CurrentWorld, bot.LoggedInUniverse, 0, 0, 0,
                                         entry);
    }
  }
  SetScriptResult(c, resultWord, started);
  return TqvFlow::Next;
}

// The file of the last dump-complete or download-complete event.
TqvFlow GetFilename(TqvScriptCall& c) {
  c.Script.SetAlphaVar(c.FirstField(), c.Script.EventFileName);
  return TqvFlow::Next;
}

}  // namespace

void RegisterSurveyCommands(TqvCommandTable& table) {
  table.Add("QueryAt", QueryAt, 3500, kQueryAt);
  table.Add("Query3x3At", QueryAt, 3500, kQuery3x3At);
  table.Add("QueryStop", QueryStop, 3501);
  table.Add("GetQueryLocation", GetQueryLocation, 3502);
  table.Add("QueryUseCache", QueryUseCache, 3503);
  table.Add("GetCellAt", GetCellAt, 3504);
  table.Add("IfGetTerAlt", IfGetTerrainHeight, 3505, kGround);
  table.Add("IfGetTerAvAlt", IfGetTerrainHeight, 3506, kLanding);
  table.Add("IfHasTerrain", IfHasTerrain, 3507);
  table.Add("ElevDump", ElevDump, 3508);
  table.Add("GetFilename", GetFilename, 3509);
}

}  // namespace qv
