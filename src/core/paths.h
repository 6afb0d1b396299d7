// Path texts and small file utilities on native Linux paths.
//
// Paths arriving from settings, scripts, chat, links and command files may be
// written the Windows way: "\" is a separator as well as "/", and a drive
// prefix "X:" (a letter and ":" at the start) stands for the root "/". The text
// helpers below accept that form and always give "/" separators back. Folder
// texts end with "/".
//
// The file utilities take native paths as they are; turn an incoming path into
// one with ResolveInputPath first.
#pragma once

#include <limits.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qv {

// ---- path texts -------------------------------------------------------------------

// The longest path the system opens (PATH_MAX less its final NUL): a longer
// text names no file, so whatever queues a path refuses it up front.
inline constexpr std::size_t kMaxPathLength = PATH_MAX - 1;
inline bool PathLengthFits(const std::string& path) { return path.size() <= kMaxPathLength; }

// Trimmed, "\" turned into "/", a leading drive prefix "X:" replaced by the root
// ("C:" and "C:\" give "/", "C:x" gives "/x").
std::string NativePath(const std::string& path);
// NativePath without the trimming, for names that come from the disk or go to
// it: a file or folder name may begin or end with a blank.
std::string NativePathAsGiven(const std::string& path);
// True for a path that starts at the root once written natively ("/x", "\x", "C:x").
bool IsAbsolutePath(const std::string& path);
// The folder name as it stands, with "/" added when it does not end with one.
std::string WithTrailingSlash(std::string folder);
// NativePath with a trailing "/" added when missing; an empty path gives "/".
std::string NormalizeDirPath(const std::string& path);
// The file name (after the last separator) without the text from its last ".";
// a name whose only "." is its first character gives the text after it.
std::string ExtractFileBody(const std::string& path);
// The folder above the path, ending with "/": one trailing separator is dropped
// first; "/x" gives "/"; empty when the path has no separator (also for "/").
std::string ExtractParentDir(const std::string& path);
// Resolves Path against BaseDir (normally the program folder):
//   an absolute Path (root, "\" or drive prefix) is returned as it is (natively);
//   a BaseDir of "/" counts as empty, otherwise one trailing "/" is dropped;
//   "../" climbs one folder per repetition, never above the root (a Path
//   shorter than 4 characters stops the climb and is appended as it is:
//   ("/a/b", "../") gives "/a/../");
//   "./x" gives BaseDir + "/x" ("./" alone gives BaseDir); anything else gives
//   BaseDir + "/" + Path.
std::string ResolveRelativePath(const std::string& baseDir, const std::string& path);
// A name (of a world, a universe) that names one entry inside the folder it is
// joined to: not empty, not ".", no "/", "\" or "..", no drive.
bool IsSafeNamePart(const std::string& name);

// The name after the last "/" or "\". These three do not trim.
std::string ExtractFileName(const std::string& path);
// The name's extension from its last "." on (with the "."); empty when none.
std::string ExtractFileExt(const std::string& path);
// The path with the name's extension replaced by ext (appended when there is none).
std::string ChangeFileExt(const std::string& path, const std::string& ext);

// "." and ".." removed lexically, repeated "/" collapsed; ".." at the root stays
// at the root, leading ".." of a relative path are kept. A trailing "/" is kept.
std::string CanonicalizePath(const std::string& path);
// CanonicalizePath, then symbolic links of the longest existing leading part
// resolved (the result is absolute); the parts that do not exist yet follow as
// written. For tests whether a path lies inside an allowed folder.
std::string CanonicalizeExistingPath(const std::string& path);
// The first count parts (all of them when there are fewer) joined by "/", after
// a leading "/" when absolute: {"a", "b"} gives "a/b", or "/a/b".
std::string JoinPathParts(const std::vector<std::string>& parts, std::size_t count, bool absolute = false);

// The existing file or folder meant by path: the path itself when it exists
// under its exact name; otherwise each component is looked up in its folder,
// the exact name first, else the first entry in byte order whose name is equal
// ignoring case (A..Z). From the first component that cannot be found on, the
// path keeps the spelling given (so new files are created under it).
std::string ResolvePathCase(const std::string& path);
// An incoming path made ready for use: ResolveRelativePath against baseDir,
// CanonicalizePath, then ResolvePathCase.
std::string ResolveInputPath(const std::string& baseDir, const std::string& path);

// ---- files and folders --------------------------------------------------------------

// An existing entry that is not a folder (links are followed).
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and every missing parent; an existing prefix is reused under
// its own spelling when it differs only in case. True when the folder exists afterwards.
bool ForceDirectories(const std::string& path);
// Removes a file (a symbolic link itself, never its target). Fails for folders and
// for read-only files (the owner may not write), as the platform's delete does.
bool DeleteFile(const std::string& path);
// Renames a file or folder; never replaces an existing target.
bool RenameFile(const std::string& oldPath, const std::string& newPath);
// The same, each name taken relative to an open folder's descriptor (or
// AT_FDCWD), so a folder swapped for a link after it was opened cannot
// redirect the rename.
bool RenameFileAt(int oldFolder, const std::string& oldName, int newFolder, const std::string& newName);

// ---- versions -------------------------------------------------------------------------

// The first two "."-separated parts read as integers (non-numbers count as 0),
// written "%d.%d": "2.7.1.0" gives "2.7".
std::string VersionMajorMinor(const std::string& version);
// The file version of a shared object: the text its exported function
// `const char* qvFileVersion()` returns. Empty when the file is missing, is not a
// loadable object or lacks the function. Loading runs the object's initialisers.
std::string GetFileVersionText(const std::string& file);

}  // namespace qv
