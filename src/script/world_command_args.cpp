#include "script/world_command_args.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "bot/robot.h"
#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "core/text_file.h"
#include "script/action_script.h"
#include "script/list_support.h"
#include "script/script_exec.h"
#include "script/script_file_access.h"
#include "world/rwx.h"
#include "world/rwx_collection.h"
#include "world/rwx_filter.h"

namespace qv {

std::string ScriptFileArg(TqvScriptCall& c, const std::string& folder, const std::string& field) {
  const std::string name = Trim(c.Script.GetTextArg(field));
  if (name.empty()) return std::string();
  return c.Bot.ResolveScriptPath(folder, name);
}

void SetScriptResult(TqvScriptCall& c, const std::string& word, bool ok) {
  c.Script.SetNumVarInt(word, ok ? 0 : -1);
}

bool RunScriptFileStep(TqvScriptCall& c, const std::string& folder, const std::string& field, const char* missed,
                       const std::function<bool(std::string& path)>& step) {
  std::string path;
  try {
    path = ScriptFileArg(c, folder, field);
    return step(path);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    std::vector<int>& said = c.Script.FileStepFaultsSaid;
    const int kind = c.Def != nullptr ? c.Def->Code : 0;
    if (std::find(said.begin(), said.end(), kind) == said.end()) {
      said.push_back(kind);
      const std::string line = c.Word + ": " + QuotedForReport(path.empty() ? field : path) + " " + missed + ": " +
                               ExceptionClassName(e) + " - " + OneLineText(e.what());
      c.Script.ReportFailure(line);
      // A fault of the service, not of the script's file: the operator hears of it too.
      c.Bot.JournalReport(Severity::Warning, line);
    }
    return false;
  }
}

namespace {

// The line for a file the asker could not read, naming the file and why.
std::string UnreadableText(const std::string& asker, const std::string& path, const std::string& problem) {
  return asker + ": " + QuotedForReport(path) + " " + problem + "; not read";
}

}  // namespace

int OpenJudgedFileForRead(TqvRoBot& bot, const std::string& path, int& error) {
  error = 0;
  if (path.empty() || !bot.IsPathAllowed(path)) return -1;
  std::string name;
  const TqvFolderHandle folder = OpenJudgedFileFolder(bot, path, name);
  // A folder missing or refused is no file to read, as a name refused by the test.
  if (!folder.IsOpen()) return -1;
  const int fd = folder.OpenFileForRead(name);
  // A missing file is the asker's answer, not a fault.
  if (fd < 0 && errno != ENOENT && errno != ENOTDIR) error = errno;
  return fd;
}

// The file is opened through its folder judged as opened, without waiting and
// regular files only: a folder of the path swapped for a link after the test
// of the name reads nothing outside.
bool ReadJudgedText(TqvRoBot& bot, const std::string& path, std::string& text, std::string& problem) {
  problem.clear();
  int error = 0;
  const int fd = OpenJudgedFileForRead(bot, path, error);
  if (fd < 0) {
    if (error != 0) problem = FileProblemText(error, kMaxScriptObjectFileBytes);
    return false;
  }
  const bool read = ReadTextDescriptor(fd, text, &problem, kMaxScriptObjectFileBytes, &error);
  ::close(fd);
  return read;
}

// The lines of such a file; a file of more lines than a read may take is
// refused before they are made.
bool ReadJudgedLines(TqvRoBot& bot, const std::string& path, TStringList& lines, std::string& problem) {
  std::string text;
  if (!ReadJudgedText(bot, path, text, problem)) return false;
  if (CountTextLines(text) > static_cast<std::size_t>(kMaxScriptFileLines)) {
    problem = "holds more than the " + IntToStr(kMaxScriptFileLines) + " lines allowed";
    return false;
  }
  lines.SetText(text);
  return true;
}

bool ReadBotFileText(TqvRoBot& bot, const std::string& asker, const std::string& path, std::string& text) {
  std::string problem;
  if (ReadJudgedText(bot, path, text, problem)) return true;
  if (!problem.empty()) bot.LogTechMessage(UnreadableText(asker, path, problem));
  return false;
}

bool ReadBotFileLines(TqvRoBot& bot, const std::string& asker, const std::string& path, TStringList& lines) {
  std::string problem;
  if (ReadJudgedLines(bot, path, lines, problem)) return true;
  if (!problem.empty()) bot.LogTechMessage(UnreadableText(asker, path, problem));
  return false;
}

bool ReadScriptFileText(TqvScriptCall& c, const std::string& path, std::string& text) {
  std::string problem;
  if (ReadJudgedText(c.Bot, path, text, problem)) return true;
  if (!problem.empty()) c.Script.ReportFailure(UnreadableText(c.Word, path, problem));
  return false;
}

bool ReadScriptFileLines(TqvScriptCall& c, const std::string& path, TStringList& lines) {
  std::string problem;
  if (ReadJudgedLines(c.Bot, path, lines, problem)) return true;
  if (!problem.empty()) c.Script.ReportFailure(UnreadableText(c.Word, path, problem));
  return false;
}

bool PrepareBotFileSave(TqvRoBot& bot, const std::string& path) {
  if (path.empty() || !bot.IsPathAllowed(path)) return false;
  MakeMissingFoldersIfAllowed(bot, ExtractParentDir(path));
  return true;
}

bool PrepareScriptSave(TqvScriptCall& c, const std::string& path) { return PrepareBotFileSave(c.Bot, path); }

TqvFolderHandle OpenBotFileForSave(TqvRoBot& bot, const std::string& path, std::string& name, int& error) {
  error = 0;
  if (!PrepareBotFileSave(bot, path)) return TqvFolderHandle();
  TqvFolderHandle folder = OpenJudgedFileFolder(bot, path, name);
  if (!folder.IsOpen()) error = errno != 0 ? errno : EACCES;
  return folder;
}

// Written beside the file and renamed over it, both through its folder judged
// as opened: a folder of the path swapped for a link after the test of the
// name writes nothing outside.
bool WriteBotFileText(TqvRoBot& bot, const std::string& path, const std::string& text, int& error) {
  std::string name;
  const TqvFolderHandle folder = OpenBotFileForSave(bot, path, name, error);
  if (!folder.IsOpen()) return false;
  if (AtomicWriteFileAt(folder.Fd(), name, text)) return true;
  error = errno != 0 ? errno : EIO;
  return false;
}

bool WriteBotFileLines(TqvRoBot& bot, const std::string& asker, const std::string& path, const TStringList& lines) {
  int error = 0;
  if (WriteBotFileText(bot, path, EncodeTextFile(lines.Text()), error)) return true;
  if (error != 0) bot.LogTechMessage(asker + ": cannot write " + QuotedForReport(path) + ": " + std::strerror(error));
  return false;
}

bool WriteScriptFileLines(TqvScriptCall& c, const std::string& path, const TStringList& lines) {
  int error = 0;
  if (WriteBotFileText(c.Bot, path, EncodeTextFile(lines.Text()), error)) return true;
  if (error != 0) c.Script.ReportFailure(c.Word + ": cannot write " + QuotedForReport(path));
  return false;
}

void NoteCollectionProblems(const std::string& what, const std::string& path, const TqvRWXCollection& collection,
                            const std::function<void(const std::string&)>& note) {
  collection.NoteProblems(what + " " + QuotedForReport(path) + ": ", note);
}

void NoteCollectionProblems(TqvScriptCall& c, const std::string& what, const std::string& path,
                            const TqvRWXCollection& collection) {
  NoteCollectionProblems(what, path, collection, [&c](const std::string& line) { c.Script.ReportFailure(line); });
}

void NoteCollectionProblems(TqvRoBot& bot, const std::string& what, const std::string& path,
                            const TqvRWXCollection& collection) {
  NoteCollectionProblems(what, path, collection, [&bot](const std::string& line) { bot.NoteTrouble(line); });
}

bool ReserveScriptObjects(TqvScriptCall& c, std::size_t count) {
  return ReserveScriptObjects(c.Script, count, c.Script.LineBeingRun());
}

bool ReserveScriptObjects(TqvActionScript& script, std::size_t count, int requestLine) {
  return script.ReserveMemory(count * kScriptObjectBytes, requestLine);
}

bool ReserveObjectsTaken(TqvScriptCall& c, const TqvRWXCollection& source, const TqvRWXCollection& target,
                         const TqvRWXFilter* filter) {
  // Only what the copy adds: a filter that keeps a few of a large set, or a
  // set copied again into one that holds it, must not be refused for its size.
  std::size_t taken = 0;
  for (int i = 0; i < source.Count(); ++i)
    if (const TqvRWX* object = source.ObjectAt(i);
        object != nullptr && !FilterRejects(filter, *object) && target.WouldTake(*object))
      ++taken;
  return ReserveScriptObjects(c, taken);
}

bool ReserveObjectsTaken(TqvScriptCall& c, const TStringList& source, const TqvRWXCollection& target) {
  std::size_t taken = 0;
  for (int i = 0; i < source.Count(); ++i)
    if (const auto* object = dynamic_cast<const TqvRWX*>(source.Objects(i));
        object != nullptr && target.WouldTake(*object))
      ++taken;
  return ReserveScriptObjects(c, taken);
}

void AppendObjects(TqvScriptCall& c, const TqvRWXCollection& source, TqvRWXCollection& target,
                   const TqvRWXFilter* filter) {
  if (!ReserveObjectsTaken(c, source, target, filter)) return;
  int count = 0;
  TqvRWXBounds bounds;
  source.CopyFilteredTo(target, filter, nullptr, true, count, bounds);
}

void PlaceLocationVar(TqvLocation& var, std::int32_t ns, std::int32_t we, std::int32_t altitude, std::int32_t yaw,
                      const std::string& world) {
  if (auto* object = dynamic_cast<TqvRWX*>(&var)) {
    object->SetNS(ns);
    object->SetWE(we);
    object->SetAltitude(altitude);
    object->SetYaw(yaw);
    object->SetWorld(world);
    return;
  }
  var.SetPositionYawWorld(ns, we, altitude, yaw, world);
}

}  // namespace qv
