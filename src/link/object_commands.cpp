// The command words on world objects and build jobs: single objects into the
// build queue, the look-ups of a requester's objects in the builder's lists,
// scans and trashes of the world into the project collection, builds and
// destroys of an object file, and the counting, export and clearing of the
// builder's lists.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "bot/robot.h"
#include "core/folder_walk.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/string_list.h"
#include "core/text.h"
#include "link/bot_tasks.h"
#include "link/command_channel.h"
#include "script/world_command_args.h"
#include "world/bot_survey.h"
#include "world/mason.h"
#include "world/rwx.h"
#include "world/rwx_collection.h"

namespace qv {

namespace {

// Cells are 16-bit numbers, so no world reaches further from its centre (in
// location units); a larger WorldBoundary would only plan zones of nothing.
constexpr std::int64_t kMaxScanBoundary = 32768LL * 1000;

bool RunSingleObject(TqvRoBot& bot, const TqvCommandLine& line, TqvRWXTandem* tandem) {
  const std::string& word = line.Word;
  const bool add = SameText(word, "Add"), remove = SameText(word, "Delete"), change = SameText(word, "Change");
  if (!add && !remove && !change) return false;
  if (tandem == nullptr || !tandem->First) return true;
  if (add) {
    bot.Mason->QueueAdd(*tandem->First);
  } else if (remove) {
    bot.Mason->QueueDelete(*tandem->First);
  } else if (tandem->Second) {
    // With the eminent-domain right the new object keeps the owner its record gives.
    if (bot.HasEminentDomainRight())
      bot.Mason->QueueChangeKeepOwner(*tandem->First, *tandem->Second);
    else
      bot.Mason->QueueChange(*tandem->First, *tandem->Second);
  }
  return true;
}

bool RunLookup(TqvRoBot& bot, const TqvCommandLine& line) {
  const bool find = SameText(line.Word, "ListFindID");
  if (!find && !SameText(line.Word, "ListDeleteID")) return false;
  std::string rest, id;
  SplitAtFirst(line.Args, ",", rest, id, 1);
  const TqvMasonRequestVisitor visitor = [&bot, find](int list, TqvRWX& object, bool& remove) {
    if (find)
      bot.ListFoundIDVisitor(list, object, remove);
    else
      bot.ListDeletedIDVisitor(list, object, remove);
  };
  if (bot.Mason->ForEachByRequest("DB", id, "", true, true, false, visitor) == 0)
    bot.WriteReport("", "", std::string(find ? "ListFoundID" : "ListDeletedID") + ",NA," + id + ",0,0");
  return true;
}

bool RunScan(TqvRoBot& bot, const TqvCommandLine& line) {
  const bool trash = SameText(line.Word, "Trash");
  if (!trash && !SameText(line.Word, "Scan")) return false;
  if (!line.IsDB) return true;
  std::int64_t boundary = std::llabs(static_cast<long long>(bot.WorldBoundary));
  if (boundary > kMaxScanBoundary) {
    bot.LogTechMessage(Format("WorldBoundary %d reaches beyond every world: the scan covers %d", bot.WorldBoundary,
                              kMaxScanBoundary));
    boundary = kMaxScanBoundary;
  }
  const auto b = static_cast<std::int32_t>(boundary);
  TqvRWXCollection& project = bot.ProjectCollection();
  project.Clear();
  if (trash) {
    // Trash deletes every object of every owner: who asked for it goes on record.
    bot.LogTechMessage("world trash ordered by " + line.Sender);
    bot.StopDestroy();
    bot.ClearBuildLists();
  }
  std::int64_t zones = 0;
  if (!bot.StartProjectBackup(-b, b, -b, b, &project, zones)) {
    ReportScanProgress(bot, trash ? "cant start scan for trashing" : "cant start scan");
    return true;
  }
  bot.SetTaskLine(line.Line);
  bot.SetScanRequester(line.Sender);
  if (trash) bot.SetTrashRequester(line.Sender);
  std::string reply, note;
  if (bot.IsSuspended()) {
    // Set directly: this scan has not run, so no frozen scan is reported for it twice.
    bot.Tasks->Scanning = false;
    reply = "FrozenScan";
    note = trash ? "started scan for trashing" : "frozen scan";
  } else {
    bot.Tasks->Scanning = true;
    reply = "BeginScan";
    note = trash ? "started scan for trashing" : "started scan";
  }
  bot.SetTrashAfterScan(trash);
  bot.Survey->BackupZoneCount = zones;
  bot.Survey->BackupZonesDone = 0;
  bot.WriteReport(note, line.Requester, reply);
  ReportScanProgress(bot, "scanning zone 1 of " + IntToStr(zones));
  return true;
}

bool RunBuildJob(TqvRoBot& bot, const TqvCommandLine& line, bool& stop) {
  const std::string& word = line.Word;
  const bool build = SameText(word, "Build") || SameText(word, "BuildClearFile");
  const bool destroy = SameText(word, "Destroy") || SameText(word, "DestroyClearFile");
  if (!build && !destroy) return false;
  if (!line.IsDB) return true;
  stop = true;
  const std::string name = Trim(line.Args);
  if (name.empty()) return true;
  const std::string path = bot.ResolveScriptPath(bot.GetSurveyDir(), name);
  // Read before the collection is emptied, so a file that cannot be read
  // costs nothing; through its folder judged as opened, as a script's
  // project files are, so a link swapped in after the test reads nothing outside.
  TStringList lines;
  if (!ReadBotFileLines(bot, word, path, lines)) return true;
  TqvRWXCollection& project = bot.ProjectCollection();
  project.Clear();
  project.LoadFromList(lines, 0, false);
  // Records left out and an origin not taken change what gets built: the operator hears of them.
  NoteCollectionProblems(bot, word, path, project);
  bot.ClearBuildLists();
  bool started;
  if (build) {
    bot.StopBuild();
    bot.SetBuildRequester(line.Sender);
    started = bot.StartBuild(0, 0, bot.HasEminentDomainRight());
  } else {
    bot.StopDestroy();
    bot.SetDestroyRequester(line.Sender);
    started = bot.StartDestroy(0, -1);
  }
  if (!started) {
    if (build)
      bot.WriteReport("can not start building", line.Requester, "BuildRejected");
    else
      bot.WriteReport("can not start destroying", line.Requester, "DestroyRejected");
    return true;
  }
  if (SameText(word, "BuildClearFile") || SameText(word, "DestroyClearFile")) {
    // Only a file of the survey folder is the job's to delete, reached from that folder by descriptor.
    if (!DeleteFileInside(bot.GetSurveyDir(), path))
      bot.LogTechMessage("the object file " + path + " is kept: it lies outside the survey folder or cannot be deleted");
  }
  if (build) {
    bot.WriteReport("started building", line.Requester, "StartBuild");
    bot.SetBuildRunning(true);
    bot.SetBuildDeadline(0);
  } else {
    bot.WriteReport("started destroying", line.Requester, "StartDestroy");
    bot.SetDestroyRunning(true);
    bot.SetDeleteDeadline(0);
  }
  return true;
}

struct ClearWord {
  const char* word;
  TqvMasonList list;
};

constexpr ClearWord kClearWords[] = {
    {"ClearListAS", mlAddSuccess},       {"ClearListAF", mlAddFailed},     {"ClearListAU", mlAddUnconfirmed},
    {"ClearListDS", mlDeleteSuccess},    {"ClearListDF", mlDeleteFailed},  {"ClearListDU", mlDeleteUnconfirmed},
    {"ClearListTD", mlToDo},
};

constexpr const char* kSendWords[] = {"SendListAS", "SendListAF", "SendListAU", "SendListDS",
                                      "SendListDF", "SendListDU", "SendListTD"};

bool RunBuilderLists(TqvRoBot& bot, const TqvCommandLine& line) {
  const std::string& word = line.Word;
  if (SameText(word, "CountLists")) {
    // Counted for every source (counting may forget the builder's previous world), reported for DB.
    TqvMason& mason = *bot.Mason;
    const std::string text = "CountLists," + IntToStr(mason.CountAddSuccess()) + "," +
                             IntToStr(mason.CountAddFailed()) + "," + IntToStr(mason.CountAddUnconfirmed()) + "," +
                             IntToStr(mason.CountDeleteSuccess()) + "," + IntToStr(mason.CountDeleteFailed()) + "," +
                             IntToStr(mason.CountDeleteUnconfirmed()) + "," + IntToStr(mason.CountToDo());
    if (line.IsDB) bot.WriteReport(text, line.Requester, text);
    return true;
  }
  for (const char* send : kSendWords) {
    if (!SameText(word, send)) continue;
    if (line.IsDB) bot.SendBuildList(word);
    return true;
  }
  if (SameText(word, "ClearLists")) {
    bot.ClearBuildLists();
    return true;
  }
  for (const ClearWord& clear : kClearWords) {
    if (!SameText(word, clear.word)) continue;
    if (bot.Mason) bot.Mason->Clear(clear.list);
    return true;
  }
  return false;
}

}  // namespace

bool RunObjectCommand(TqvRoBot& bot, const TqvCommandLine& line, TqvRWXTandem* tandem, bool& stop) {
  return RunSingleObject(bot, line, tandem) || RunLookup(bot, line) || RunScan(bot, line) ||
         RunBuildJob(bot, line, stop) || RunBuilderLists(bot, line);
}

}  // namespace qv
