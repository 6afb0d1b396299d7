// Build lists and cells: count, clear, save and reuse the seven lists of the
// bot's build queue (what the world confirmed, refused or has not answered
// yet, and what waits to be sent), and read the objects of the last scanned
// cell. Copies into the project or the result set append and never take an
// object twice under one key.
#include <cstdint>
#include <string>

#include "bot/robot.h"
#include "core/string_list.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/script_commands.h"
#include "script/script_values.h"
#include "script/world_command_args.h"
#include "world/bot_survey.h"
#include "world/mason.h"
#include "world/query.h"
#include "world/rwx_collection.h"

namespace qv {

namespace {

// The lists in the order CountLists reports them, with their suffixes and the
// titles their files are written under.
struct ListInfo {
  TqvMasonList list;
  const char* suffix;
  const char* title;
};

constexpr ListInfo kLists[] = {
    {mlAddSuccess, "AS", "AddSuccess List"},
    {mlAddFailed, "AF", "AddFailed List"},
    {mlAddUnconfirmed, "AU", "AddUnconfirmed List"},
    {mlDeleteSuccess, "DS", "DeleteSuccess List"},
    {mlDeleteFailed, "DF", "DeleteFailed List"},
    {mlDeleteUnconfirmed, "DU", "DeleteUnconfirmed List"},
    {mlToDo, "TD", "ToDo List (queued to send)"},
};
constexpr int kListCount = static_cast<int>(sizeof(kLists) / sizeof(kLists[0]));

TqvFlow CountLists(TqvScriptCall& c) {
  std::string rest = c.Args;
  for (const ListInfo& info : kLists) c.Script.SetNumVarInt(Word(rest), c.Bot.Mason->Count(info.list));
  return TqvFlow::Next;
}

TqvFlow ClearLists(TqvScriptCall& c) {
  c.Bot.ClearBuildLists();
  return TqvFlow::Next;
}

// The unconfirmed lists stay, so the world's later answers are still booked.
TqvFlow ClearConfirmedLists(TqvScriptCall& c) {
  TqvMason& mason = *c.Bot.Mason;
  mason.ClearAddSuccess();
  mason.ClearAddFailed();
  mason.ClearDeleteSuccess();
  mason.ClearDeleteFailed();
  return TqvFlow::Next;
}

// ClearListAS .. ClearListTD; the variant is the index into kLists.
TqvFlow ClearList(TqvScriptCall& c) {
  c.Bot.Mason->Clear(kLists[c.Def->Variant].list);
  return TqvFlow::Next;
}

// SaveListAS .. SaveListTD: an object list under the list's title and the queue's world.
TqvFlow SaveBuildList(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string field = Field(rest);
  const ListInfo& info = kLists[c.Def->Variant];
  const bool ok = RunScriptFileStep(c, kScriptOwnFolder, field, "not written", [&](const std::string& path) {
    TStringList lines;
    c.Bot.Mason->WriteList(info.list, lines, info.title);
    return WriteScriptFileLines(c, path, lines);
  });
  SetScriptResult(c, Word(rest), ok);
  return TqvFlow::Next;
}

// ProjectFromListAS .. ProjectFromListTD: nothing is copied when the
// script's memory budget has no room for every object the project would take.
TqvFlow ProjectFromList(TqvScriptCall& c) {
  const TqvMasonList list = kLists[c.Def->Variant].list;
  TqvRWXCollection& project = c.Bot.ProjectCollection();
  if (ReserveObjectsTaken(c, c.Bot.Mason->List(list), project)) c.Bot.Mason->CopyTo(list, &project);
  return TqvFlow::Next;
}

// ---- the cell contents -----------------------------------------------------------------------------------------

TqvFlow CellCount(TqvScriptCall& c) {
  c.Script.SetNumVarInt(c.FirstWord(), c.Bot.CellContents().Count());
  return TqvFlow::Next;
}

enum CellCopy { kResFromCell, kResFromCellFilter, kProjectFromCell, kProjectFromCellFilter };

TqvFlow CopyCell(TqvScriptCall& c) {
  const int word = c.Def->Variant;
  TqvRWXCollection& target = word == kResFromCell || word == kResFromCellFilter ? c.Bot.ResultSet()
                                                                                : c.Bot.ProjectCollection();
  const bool filtered = word == kResFromCellFilter || word == kProjectFromCellFilter;
  AppendObjects(c, c.Bot.CellContents(), target, filtered ? &c.Script.Filter() : nullptr);
  return TqvFlow::Next;
}

// Only an "@" variable: the scanned cell's corner, altitude and yaw 0, no world.
TqvFlow GetCellLocation(TqvScriptCall& c) {
  TqvLocation* place = c.Script.GetLocationVarStrict(c.FirstWord());
  if (!place) return TqvFlow::Next;
  const TqvQuery& query = *c.Bot.Survey->Query;
  place->SetPositionYawWorld(query.GetScanStartCellNS() * 1000, query.GetScanStartCellWE() * 1000, 0, 0, "");
  return TqvFlow::Next;
}

TqvFlow IfGetCellObjectItem(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvASRWX* object = c.Script.FindRWXVar(Word(rest));
  std::int64_t n = 0;
  const bool read = c.Script.GetIntegerArg(Word(rest), n);
  const TqvRWXCollection& cell = c.Bot.CellContents();
  const bool held = object && read && n >= 1 && n <= cell.Count();
  if (held) object->Assign(cell.GetObject(static_cast<int>(n - 1)));
  return c.IfResult(held, rest);
}

TqvFlow CellSave(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string field = Field(rest);
  const bool ok = RunScriptFileStep(c, kScriptOwnFolder, field, "not written", [&](const std::string& path) {
    if (!PrepareScriptSave(c, path)) return false;
    TStringList lines;
    c.Bot.CellContents().WriteObjectList(lines, "Bot Script Cell Contents");
    NoteCollectionProblems(c, c.Word, path, c.Bot.CellContents());
    return WriteScriptFileLines(c, path, lines);
  });
  SetScriptResult(c, Word(rest), ok);
  return TqvFlow::Yield;
}

}  // namespace

void RegisterBuildListCommands(TqvCommandTable& table) {
  table.Add("CountLists", CountLists, 1400);
  table.Add("ClearLists", ClearLists, 1401);
  table.Add("ClearConfirmedLists", ClearConfirmedLists, 1402);
  for (int i = 0; i < kListCount; ++i) {
    const std::string suffix = kLists[i].suffix;
    table.Add("ClearList" + suffix, ClearList, 1403, i);
    table.Add("SaveList" + suffix, SaveBuildList, 1404, i);
    table.Add("ProjectFromList" + suffix, ProjectFromList, 1405, i);
  }
  table.Add("CellCount", CellCount, 1500);
  table.Add("ResFromCell", CopyCell, 1501, kResFromCell);
  table.Add("ResFromCellFilter", CopyCell, 1501, kResFromCellFilter);
  table.Add("GetCellLocation", GetCellLocation, 1502);
  table.Add("IfGetCellObjectItem", IfGetCellObjectItem, 1503);
  table.Add("ProjectFromCell", CopyCell, 1504, kProjectFromCell);
  table.Add("ProjectFromCellFilter", CopyCell, 1504, kProjectFromCellFilter);
  table.Add("CellSave", CellSave, 1505);
}

}  // namespace qv
