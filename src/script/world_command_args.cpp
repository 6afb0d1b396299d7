#include "script/world_command_args.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "bot/robot.h"
#include "core/file_io.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/string_list.h"
#include "core/text.h"
#include "core/text_file.h"
#include "script/action_script.h"
#include "script/script_exec.h"
#include "script/script_file_access.h"
#include "world/rwx.h"
#include "world/rwx_collection.h"

namespace qv {

std::string ScriptFileArg(TqvScriptCall& c, const std::string& folder, const std::string& field) {
  const std::string name = Trim(c.Script.GetTextArg(field));
  if (name.empty()) return std::string();
  return c.Bot.ResolveScriptPath(folder, name);
}

void SetScriptResult(TqvScriptCall& c, const std::string& word, bool ok) {
  c.Script.SetNumVarInt(word, ok ? 0 : -1);
}

namespace {

// The line for a file the asker could not read, naming the file and why.
std::string UnreadableText(const std::string& asker, const std::string& path, const std::string& problem) {
  return asker + ": " + path + " " + problem + "; not read";
}

// Whether the bot may read the file; `problem` says why not when that is a fault.
bool MayReadFile(TqvRoBot& bot, const std::string& path, std::string& problem) {
  if (path.empty() || !bot.IsPathAllowed(path)) return false;
  // Opened as every named file is read: without waiting, regular files only, within the cap.
  int error = 0;
  const int fd = OpenRegularFileForRead(path, &error, kMaxScriptObjectFileBytes);
  if (fd < 0) {
    // A missing file is the asker's answer, not a fault.
    if (error != ENOENT && error != ENOTDIR) problem = FileProblemText(error, kMaxScriptObjectFileBytes);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

bool BotMayReadFile(TqvRoBot& bot, const std::string& asker, const std::string& path) {
  std::string problem;
  if (MayReadFile(bot, path, problem)) return true;
  if (!problem.empty()) bot.LogTechMessage(UnreadableText(asker, path, problem));
  return false;
}

bool ScriptMayRead(TqvScriptCall& c, const std::string& path) {
  std::string problem;
  if (MayReadFile(c.Bot, path, problem)) return true;
  if (!problem.empty()) c.Script.ReportFailure(UnreadableText(c.Word, path, problem));
  return false;
}

// The file is opened through its folder judged as opened, without waiting and
// regular files only: a folder of the path swapped for a link after the test
// of the name reads nothing outside.
bool ReadScriptFileLines(TqvScriptCall& c, const std::string& path, TStringList& lines) {
  if (path.empty() || !c.Bot.IsPathAllowed(path)) return false;
  std::string name;
  const TqvFolderHandle folder = OpenJudgedFileFolder(c.Bot, path, name);
  // A folder missing or refused is no file to read, as a name refused by the test.
  if (!folder.IsOpen()) return false;
  const int fd = folder.OpenFileForRead(name);
  int error = fd < 0 ? errno : 0;
  std::string text, problem;
  const bool read = fd >= 0 && ReadTextDescriptor(fd, text, &problem, kMaxScriptObjectFileBytes, &error);
  if (fd >= 0) ::close(fd);
  if (!read) {
    if (fd < 0) problem = FileProblemText(error, kMaxScriptObjectFileBytes);
    if (error != ENOENT && error != ENOTDIR) c.Script.ReportFailure(UnreadableText(c.Word, path, problem));
    return false;
  }
  lines.SetText(text);
  return true;
}

bool PrepareBotFileSave(TqvRoBot& bot, const std::string& path) {
  if (path.empty() || !bot.IsPathAllowed(path)) return false;
  MakeFoldersInside(bot, ExtractParentDir(path));
  return true;
}

bool PrepareScriptSave(TqvScriptCall& c, const std::string& path) { return PrepareBotFileSave(c.Bot, path); }

// Written beside the file and renamed over it, both through its folder judged
// as opened: a folder of the path swapped for a link after the test of the
// name writes nothing outside.
bool WriteScriptFileLines(TqvScriptCall& c, const std::string& path, const TStringList& lines) {
  if (!PrepareScriptSave(c, path)) return false;
  std::string name;
  const TqvFolderHandle folder = OpenJudgedFileFolder(c.Bot, path, name);
  if (folder.IsOpen() && AtomicWriteFileAt(folder.Fd(), name, EncodeTextFile(lines.Text()))) return true;
  c.Script.ReportFailure(c.Word + ": cannot write " + path);
  return false;
}

void NoteCollectionProblems(TqvScriptCall& c, const std::string& what, const std::string& path,
                            const TqvRWXCollection& collection) {
  collection.NoteProblems(what + " " + path + ": ", [&c](const std::string& line) { c.Script.ReportFailure(line); });
}

void AppendObjects(const TqvRWXCollection& source, TqvRWXCollection& target, const TqvRWXFilter* filter) {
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
