// File and folder commands: the bot's folders as "$:" alias texts, path texts
// taken apart (without looking at the disk), folders made, files deleted and
// renamed, and tests whether files and folders exist. Every name that reaches
// the disk is resolved against the script's folder by the bot and passes its
// file-access test first; a refusal looks like any other failure (-1, a false
// condition, or nothing at all). None of these words reports an error.
#include "script/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/folder_walk.h"
#include "core/paths.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/script_commands.h"
#include "script/script_file_access.h"
#include "script/world_command_args.h"

namespace qv {

namespace {


// ---- path texts (the script's own form: "\" separates folders) ------------------------------------

// Trimmed, with "/" written as "\".
std::string BackslashForm(const std::string& text) { return ReplaceAll(Trim(text), "/", "\\"); }

// Where the file-name part starts: after the last "\" or ":".
std::size_t NamePartStart(const std::string& text) {
  const std::size_t at = text.find_last_of("\\:");
  return at == std::string::npos ? 0 : at + 1;
}

std::string ParentDirText(const std::string& text) {
  std::string path = BackslashForm(text);
  if (!path.empty() && path.back() == '\\') path.pop_back();
  const std::size_t at = path.rfind('\\');
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string FileDirText(const std::string& text) {
  const std::string path = BackslashForm(text);
  if (path.empty()) return path;
  std::string dir = Trim(path.substr(0, NamePartStart(path)));
  while (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir + "\\";
}

std::string FileBodyText(const std::string& text) {
  const std::string path = BackslashForm(text);
  const std::string name = path.substr(NamePartStart(path));
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  return dot == 0 ? name.substr(1) : name.substr(0, dot);
}

std::string FileNameText(const std::string& text) {
  const std::string path = Trim(text);
  return path.substr(NamePartStart(path));
}

std::string FileExtText(const std::string& text) {
  const std::string path = Trim(text);
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < NamePartStart(path)) return std::string();
  return path.substr(dot);
}

enum FileTextWord { kParentDir, kFileDir, kFileName, kFileBody, kFileExt };

// GetParentDir, ExtractFileDir, ExtractFileName, ExtractFileBody, ExtractFileExt.
TqvFlow PathText(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Field(rest);
  const std::string text = c.Script.GetTextArg(Field(rest));
  std::string result;
  switch (c.Def->Variant) {
    case kParentDir: result = ParentDirText(text); break;
    case kFileDir: result = FileDirText(text); break;
    case kFileName: result = FileNameText(text); break;
    case kFileBody: result = FileBodyText(text); break;
    default: result = FileExtText(text); break;
  }
  c.Script.SetAlphaVar(target, result);
  return TqvFlow::Next;
}

// ---- the bot's folders ---------------------------------------------------------------------------------

// The Get...Dir words that store an alias as it is.
const char* const kAliasTexts[] = {"$:chat\\",   "$:objects\\", "$:preferences\\", "$:world\\", "$:deejay\\",
                                   "$:survey\\", "$:customspeakers\\", "$:logs\\", "$:application\\"};
enum AliasWord { kChatAlias, kObjects, kPreferences, kWorld, kDeeJay, kSurvey, kCustomSpeakers, kLogs, kApplication };

TqvFlow GetAliasDir(TqvScriptCall& c) {
  c.Script.SetAlphaVar(c.FirstField(), kAliasTexts[c.Def->Variant]);
  return TqvFlow::Next;
}

enum FolderWord { kScriptDir, kDownloadsDir, kMyFile, kMyDir, kAttributesDir };

// The words whose folder is collapsed into its alias form.
TqvFlow GetFolder(TqvScriptCall& c) {
  const std::string& file = c.Script.FileName;
  std::string folder;
  switch (c.Def->Variant) {
    case kScriptDir: folder = c.Bot.ScriptBaseDir; break;
    case kDownloadsDir: folder = c.Bot.GetDownloadsDir(); break;
    case kMyFile: folder = file.empty() ? std::string() : NativePath(file); break;
    case kMyDir: folder = file.empty() ? std::string() : ExtractParentDir(file); break;
    default: folder = c.Bot.Facilities ? c.Bot.Facilities->AttributesPath() : std::string(); break;
  }
  c.Script.SetAlphaVar(c.FirstField(), folder.empty() ? folder : c.Bot.CollapseScriptPath(folder));
  return TqvFlow::Next;
}

// ---- the disk -----------------------------------------------------------------------------------------

// A path argument resolved against the script's folder; empty for an empty name.
std::string FilePathArg(TqvScriptCall& c, const std::string& field) {
  return ScriptFileArg(c, c.ScriptFolder(), field);
}

TqvFlow MakeFolders(TqvScriptCall& c) {
  const std::string path = FilePathArg(c, c.FirstField());
  if (path.empty()) return TqvFlow::Next;
  const std::string folder = NormalizeDirPath(path);
  if (!c.Bot.IsPathAllowed(folder)) return TqvFlow::Next;
  MakeMissingFoldersIfAllowed(c.Bot, folder);
  return TqvFlow::Next;
}

TqvFlow DeleteFileCommand(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string path = FilePathArg(c, Field(rest));
  bool ok = false;
  if (!path.empty() && c.Bot.IsPathAllowed(path)) {
    const std::string name = ExtractFileName(path);
    const TqvFolderHandle folder = OpenJudgedFolder(c.Bot, path, name);
    ok = folder.IsOpen() && folder.DeleteFile(name);
  }
  SetScriptResult(c, Field(rest), ok);
  return TqvFlow::Next;
}

// The new name keeps the old file's folder: only the name part of the text
// counts ("/" ends a folder here too, so no text can lead elsewhere), and a
// file of that name is never replaced. Both folders are opened and judged
// before anything moves, and the rename goes through their descriptors.
TqvFlow Rename(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string oldPath = FilePathArg(c, Field(rest));
  const std::string newText = Trim(c.Script.GetTextArg(Field(rest)));
  const std::size_t cut = newText.find_last_of("\\/:");
  const std::string name = Trim(cut == std::string::npos ? newText : newText.substr(cut + 1));
  bool ok = false;
  if (!oldPath.empty() && !name.empty() && name != "." && name != "..") {
    const std::string newPath = c.Bot.ResolveScriptPath(ExtractParentDir(oldPath), name);
    if (c.Bot.IsPathAllowed(oldPath) && c.Bot.IsPathAllowed(newPath)) {
      // A folder may be named with a trailing "/"; the entry is its last part.
      const bool asFolder = oldPath.back() == '/';
      const std::string oldName = ExtractFileName(asFolder ? oldPath.substr(0, oldPath.size() - 1) : oldPath);
      const std::string newName = ExtractFileName(newPath);
      const TqvFolderHandle from = OpenJudgedFolder(c.Bot, oldPath, oldName);
      const TqvFolderHandle to = from.IsOpen() ? OpenJudgedFolder(c.Bot, newPath, newName) : TqvFolderHandle();
      ok = to.IsOpen() && RenameFileAt(from.Fd(), asFolder ? oldName + "/" : oldName, to.Fd(), newName);
    }
  }
  SetScriptResult(c, Field(rest), ok);
  return TqvFlow::Next;
}

// Whether a path that has passed the access test names a file (anything but a
// folder), looked at through the descriptor of its folder judged again as
// opened. A link there is followed by descriptor too and judged where it
// leads now: a folder or link swapped after the test of the name then tells
// nothing of what lies outside.
bool AllowedFileExists(TqvScriptCall& c, const std::string& path) {
  const std::string name = ExtractFileName(path);
  const TqvFolderHandle folder = OpenJudgedFolder(c.Bot, path, name);
  struct stat st {};
  if (!folder.IsOpen() || ::fstatat(folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return !S_ISDIR(st.st_mode);
  const int target = ::openat(folder.Fd(), name.c_str(), O_PATH | O_CLOEXEC);
  if (target < 0) return false;
  bool found = ::fstat(target, &st) == 0 && !S_ISDIR(st.st_mode);
  if (found && c.Bot.IsFileAccessRestricted()) {
    const std::string opened = OpenedPath(target);
    found = !opened.empty() && c.Bot.IsPathAllowed(opened);
  }
  ::close(target);
  return found;
}

TqvFlow IfFileExists(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string path = FilePathArg(c, Field(rest));
  return c.IfResult(!path.empty() && c.Bot.IsPathAllowed(path) && AllowedFileExists(c, path), rest);
}

// The folder itself is opened and judged as opened, the links on the way
// followed by the open: it is the folder found, wherever it lies.
TqvFlow IfDirectoryExists(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string path = FilePathArg(c, Field(rest));
  const std::string folder = path.empty() ? path : NormalizeDirPath(path);
  bool found = false;
  if (!folder.empty() && c.Bot.IsPathAllowed(folder)) {
    if (OnScriptFileJudgedForTest) OnScriptFileJudgedForTest(folder);
    found = OpenAllowedFolder(c.Bot, folder).IsOpen();
  }
  return c.IfResult(found, rest);
}

}  // namespace

void RegisterFileCommands(TqvCommandTable& table) {
  table.Add("GetChatDir", GetAliasDir, 2901, kChatAlias);
  table.Add("GetObjectsDir", GetAliasDir, 2902, kObjects);
  table.Add("GetPreferencesDir", GetAliasDir, 2903, kPreferences);
  table.Add("GetWorldDir", GetAliasDir, 2904, kWorld);
  table.Add("GetDeeJayDir", GetAliasDir, 2905, kDeeJay);
  table.Add("GetSurveyDir", GetAliasDir, 2906, kSurvey);
  table.Add("GetScriptDir", GetFolder, 2907, kScriptDir);
  table.Add("GetUSBD", GetFolder, 2907, kScriptDir);
  table.Add("GetCustomSpeakersDir", GetAliasDir, 2908, kCustomSpeakers);
  table.Add("GetDownloadsDir", GetFolder, 2909, kDownloadsDir);
  table.Add("GetMyFile", GetFolder, 2910, kMyFile);
  table.Add("GetMyDir", GetFolder, 2911, kMyDir);
  table.Add("GetAttributesDir", GetFolder, 2912, kAttributesDir);
  table.Add("GetLogsDir", GetAliasDir, 2913, kLogs);
  table.Add("GetApplicationDir", GetAliasDir, 2914, kApplication);
  table.Add("GetParentDir", PathText, 2950, kParentDir);
  table.Add("ExtractFileDir", PathText, 2951, kFileDir);
  table.Add("ExtractFileName", PathText, 2952, kFileName);
  table.Add("ExtractFileBody", PathText, 2953, kFileBody);
  table.Add("ExtractFileExt", PathText, 2954, kFileExt);
  table.Add("ForceDirectories", MakeFolders, 2955);
  table.Add("DeleteFile", DeleteFileCommand, 2960);
  table.Add("RenameFile", Rename, 2961);
  table.Add("IfFileExists", IfFileExists, 2990);
  table.Add("IfDirectoryExists", IfDirectoryExists, 2991);
}

}  // namespace qv
