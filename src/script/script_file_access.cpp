/*
 * Opens folders for a script's file commands and, for a bot with restricted file access, tests the
 * path of the folder actually opened instead of the path text requested. Callers get the open
 * handle and work relative to it, so the folder tested is the folder used. A handle that is not
 * open means failure or refusal.
 */
#include "script/script_file_access.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "bot/robot.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "script/file_commands.h"

namespace qv {

std::function<void(const std::string&)> OnScriptFileJudgedForTest;

namespace {

// Joined to a folder, an empty name, "." or ".." would denote a folder other than an entry inside
// it.
bool IsEntryName(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

// The folder holding `name` of the path, opened and judged as opened.
TqvFolderHandle OpenFolderOf(TqvRoBot& bot, const std::string& path, const std::string& name) {
  if (!IsEntryName(name)) {
    errno = EINVAL;
    return TqvFolderHandle();
  }
  TqvFolderHandle folder = TqvFolderHandle::Open(ExtractParentDir(path));
  if (!folder.IsOpen()) return folder;
  if (OpenedFolderAllowed(bot, folder, name)) return folder;
  errno = EACCES;
  return TqvFolderHandle();
}

bool IsLinkAt(const TqvFolderHandle& folder, const std::string& name) {
  struct stat st {};
  return folder.Stat(name, st) && S_ISLNK(st.st_mode);
}

}  // namespace

// A restricted bot is refused when the opened path cannot be read back. An empty name tests the
// folder itself, with its trailing slash.
bool OpenedFolderAllowed(TqvRoBot& bot, const TqvFolderHandle& folder, const std::string& name) {
  if (!bot.IsFileAccessRestricted()) return true;
  const std::string opened = OpenedPath(folder.Fd());
  return !opened.empty() && bot.IsPathAllowed(WithTrailingSlash(opened) + name);
}

TqvFolderHandle OpenAllowedFolder(TqvRoBot& bot, const std::string& folder) {
  TqvFolderHandle at = TqvFolderHandle::Open(folder);
  return at.IsOpen() && OpenedFolderAllowed(bot, at, std::string()) ? std::move(at) : TqvFolderHandle();
}

// Climbs to the nearest existing folder, which must pass the test before anything is created. For
// /a/b/c with only /a present, missing collects c, b and is reversed to make b/c under /a.
// Failures return silently.
void MakeMissingFoldersIfAllowed(TqvRoBot& bot, const std::string& folder) {
  std::string top = ResolvePathCase(folder);
  if (DirectoryExists(top)) return;
  if (OnScriptFileJudgedForTest) OnScriptFileJudgedForTest(folder);
  std::vector<std::string> missing;
  while (!DirectoryExists(top)) {
    if (top.size() > 1 && top.back() == '/') top.pop_back();
    const std::string name = ExtractFileName(top);
    if (!IsEntryName(name) || missing.size() >= 256) return;
    missing.push_back(name);
    top = ExtractParentDir(top);
    if (top.empty()) return;
  }
  const TqvFolderHandle at = OpenAllowedFolder(bot, top);
  if (!at.IsOpen()) return;
  std::reverse(missing.begin(), missing.end());
  at.MakePath(JoinPathParts(missing, missing.size()));
}

TqvFolderHandle OpenJudgedFolder(TqvRoBot& bot, const std::string& path, const std::string& name) {
  if (OnScriptFileJudgedForTest) OnScriptFileJudgedForTest(path);
  return OpenFolderOf(bot, path, name);
}

// On success, name is the entry to use with the returned handle; for a link it becomes the
// target's file name, so callers must not reuse the one from path.
TqvFolderHandle OpenJudgedFileFolder(TqvRoBot& bot, const std::string& path, std::string& name) {
  name = ExtractFileName(path);
  TqvFolderHandle folder = OpenJudgedFolder(bot, path, name);
  if (!folder.IsOpen() || !IsLinkAt(folder, name)) return folder;
  // A link shared with another file is written through and read as the file
  // it leads to, once that file's folder has passed the test as opened.
  const std::string opened = OpenedPath(folder.Fd());
  if (opened.empty()) {
    errno = EACCES;
    return TqvFolderHandle();
  }
  const std::string target = FollowSymlinks(WithTrailingSlash(opened) + name);
  if (!bot.IsPathAllowed(target)) {
    errno = EACCES;
    return TqvFolderHandle();
  }
  name = ExtractFileName(target);
  folder = OpenFolderOf(bot, target, name);
  // Links are followed in one round only; a name that is still a link afterwards is refused.
  if (folder.IsOpen() && IsLinkAt(folder, name)) {
    errno = ELOOP;
    return TqvFolderHandle();
  }
  return folder;
}

}  // namespace qv
