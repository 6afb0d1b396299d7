/*
 * Turns path texts in either separator style into "/" paths, resolves them against folders and the
 * names really on disk, and does a few file operations. ResolveInputPath chains the steps: join to
 * the base, fold "." and "..", then match letter case. CanonicalizeExistingPath follows links
 * through the system instead. Nothing is kept between calls, but DeleteFile and RenameFileAt leave
 * the reason for a failure in errno.
 */
#include "core/paths.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool EntryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Splits at "/" dropping empty parts.
std::vector<std::string> SplitParts(const std::string& path) {
  // "/a//b/" gives a and b, so a caller that cares about the leading or trailing "/" has to note
  // it separately.
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    if (next > pos) parts.push_back(path.substr(pos, next - pos));
    pos = next + 1;
  }
  return parts;
}

// The entry of folder dir whose name equals name ignoring case; among several the
// first in byte order. Empty when there is none or the folder cannot be read.
std::string FindNameNoCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::string();
  std::string best;
  while (struct dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    // The order of readdir is not fixed; taking the smallest name makes the choice repeatable, so
    // "README" wins over "Readme".
    if (SameText(entry, name) && (best.empty() || CompareStr(entry, best) < 0)) best = entry;
  }
  ::closedir(d);
  return best;
}

// Separator position of the file name part (after the last "/" or "\").
size_t NameStart(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

// ---- path texts -------------------------------------------------------------------

std::string NativePath(const std::string& path) { return NativePathAsGiven(Trim(path)); }

std::string NativePathAsGiven(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.size() >= 2 && IsAsciiLetter(p[0]) && p[1] == ':') {
    // "C:\data" becomes "/data", while "C:x" and "C:" become "/x" and "/": whatever follows a
    // drive letter is absolute.
    p.erase(0, 2);
    if (p.empty() || p[0] != '/') p.insert(0, 1, '/');
  }
  return p;
}

bool IsAbsolutePath(const std::string& path) {
  std::string p = NativePath(path);
  return !p.empty() && p[0] == '/';
}

std::string NormalizeDirPath(const std::string& path) {
  std::string p = NativePath(path);
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

std::string ExtractFileBody(const std::string& path) {
  std::string p = NativePath(path);
  std::string name = p.substr(NameStart(p));
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  if (dot == 0) return name.substr(1);
  return name.substr(0, dot);
}

// The result keeps its trailing "/": "/a/b/" and "/a/b" both give "/a/", and "/a" gives "/". Text
// with no separator left, the root included, gives an empty string.
std::string ExtractParentDir(const std::string& path) {
  std::string p = NativePath(path);
  if (!p.empty() && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return std::string();
  // The root has no text before its separator.
  if (slash == 0) return "/";
  return p.substr(0, slash + 1);
}

std::string ResolveRelativePath(const std::string& baseDir, const std::string& path) {
  std::string base = NativePath(baseDir);
  std::string p = NativePath(path);
  if (!p.empty() && p[0] == '/') return p;
  // An empty base stands for the root, as "/" does.
  const bool absolute = base.empty() || base[0] == '/';
  // The joins below add their own separator; without this a base of "/" and the path "x" would
  // give "//x".
  if (base == "/") {
    base.clear();
  } else if (!base.empty() && base.back() == '/') {
    base.pop_back();
  }
  if (StartsStr("../", p)) {
    while (StartsStr("../", p)) {
      // With base "/a/b" and path "../../c" the base becomes "/a/", then "/", and the result is
      // "/c".
      base = ExtractParentDir(base);
      // ".." at the root stays there: the path must not turn relative to the working folder.
      if (base.empty() && absolute) base = "/";
      if (p.size() < 4) break;
      p.erase(0, 3);
    }
    return base + p;
  }
  if (p == "./") return base;
  if (StartsStr("./", p)) return base + p.substr(1);
  return base + "/" + p;
}

bool IsSafeNamePart(const std::string& name) {
  // ".." is refused anywhere, so "a..b" fails too. The last test catches a drive letter without a
  // separator: NativePath turns "c:x" into "/x".
  return !name.empty() && name != "." && Pos("/", name) == 0 && Pos("\\", name) == 0 && Pos("..", name) == 0 &&
         !IsAbsolutePath(name);
}

std::string ExtractFileName(const std::string& path) { return path.substr(NameStart(path)); }

// The result includes the dot. A dot in a folder name is ignored, so "a.d/file" has no extension;
// for ".profile" the whole name is the extension.
std::string ExtractFileExt(const std::string& path) {
  size_t start = NameStart(path);
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) return std::string();
  return path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  size_t start = NameStart(path);
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) return path + ext;
  return path.substr(0, dot) + ext;
}

// Works on the text alone: "/a/./b/../c/" becomes "/a/c/". The part before ".." is dropped by
// name, whether or not it exists or is a link.
std::string CanonicalizePath(const std::string& path) {
  if (path.empty()) return path;
  bool absolute = path[0] == '/';
  bool trailing = path.back() == '/';
  std::vector<std::string> parts;
  for (const std::string& part : SplitParts(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A kept ".." is not cancelled by the next one, so "../../a" stays as it is, while "/../a"
      // becomes "/a" because nothing lies above the root.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return absolute ? "/" : (trailing ? "./" : ".");
  std::string out = JoinPathParts(parts, parts.size(), absolute);
  if (trailing) out += '/';
  return out;
}

std::string JoinPathParts(const std::vector<std::string>& parts, std::size_t count, bool absolute) {
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

namespace {

// Links followed through dangling links before giving up, as the system does.
constexpr int kMaxDanglingLinks = 40;

// Declared early because it and ThroughDanglingLink call each other. Each round uses up one of
// linksLeft, which ends a circle of links.
std::string CanonicalizeExistingPathFollowing(const std::string& path, int linksLeft);

// When the first part after the existing folder `out` is a link to nothing (yet),
// the path that link leads to with the remaining parts; empty otherwise. A file
// made under the name is made where the link points, so that is where it lies.
std::string ThroughDanglingLink(const std::string& out, const std::vector<std::string>& parts, size_t n,
                                bool trailing, int linksLeft) {
  if (n >= parts.size() || linksLeft <= 0) return std::string();
  std::string link = out;
  if (link.back() != '/') link += '/';
  link += parts[n];
  struct stat st {};
  if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::string();
  // Some file systems report a link size of 0, hence the spare 256 bytes. readlink cuts a long
  // target without an error, so a completely filled buffer is treated as cut off.
  std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
  const ssize_t got = ::readlink(link.c_str(), target.data(), target.size());
  if (got <= 0 || static_cast<size_t>(got) >= target.size()) return std::string();
  target.resize(static_cast<size_t>(got));
  // A relative target counts from the folder that holds the link: "new/x" found in "/data" leads
  // to "/data/new/x".
  std::string next = target[0] == '/' ? target : out + (out.back() == '/' ? "" : "/") + target;
  for (size_t i = n + 1; i < parts.size(); ++i) next += "/" + parts[i];
  if (trailing) next += '/';
  return CanonicalizeExistingPathFollowing(next, linksLeft - 1);
}

std::string CanonicalizeExistingPathFollowing(const std::string& path, int linksLeft) {
  std::string canonical = CanonicalizePath(path);
  if (canonical.empty()) return canonical;
  bool absolute = canonical[0] == '/';
  bool trailing = canonical.size() > 1 && canonical.back() == '/';
  std::vector<std::string> parts = SplitParts(canonical);
  // Tries the longest prefix first, from all parts down to none. If "/a/b/new" does not exist and
  // "/a/b" links to "/c", the second try gives "/c" and the result is "/c/new".
  for (size_t n = parts.size() + 1; n-- > 0;) {
    std::string prefix = JoinPathParts(parts, n, absolute);
    // No parts of a relative path means the working folder, so the result is absolute even then.
    if (prefix.empty()) prefix = ".";
    char* real = ::realpath(prefix.c_str(), nullptr);
    if (!real) continue;
    std::string out = real;
    std::free(real);
    std::string linked = ThroughDanglingLink(out, parts, n, trailing, linksLeft);
    if (!linked.empty()) return linked;
    for (size_t i = n; i < parts.size(); ++i) {
      if (out.back() != '/') out += '/';
      out += parts[i];
    }
    if (trailing && out.back() != '/') out += '/';
    return out;
  }
  return canonical;
}

}  // namespace

std::string CanonicalizeExistingPath(const std::string& path) {
  return CanonicalizeExistingPathFollowing(path, kMaxDanglingLinks);
}

// Rebuilds the path from names on disk: "/Data/X.TXT" becomes "/data/x.txt" if those are the
// entries. An exact spelling wins over one that differs in case, and a part once chosen is not
// revisited.
std::string ResolvePathCase(const std::string& path) {
  if (path.empty() || EntryExists(path)) return path;
  std::string result = path[0] == '/' ? "/" : "";
  size_t pos = result.size();
  for (;;) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string part = path.substr(pos, next - pos);
    if (!part.empty() && part != "." && part != "..") {
      if (EntryExists(result + part)) {
        result += part;
      } else {
        std::string found = FindNameNoCase(result.empty() ? "." : result, part);
        // Nothing matches: the rest is new and keeps its spelling.
        if (found.empty()) return result + path.substr(pos);
        result += found;
      }
    } else {
      result += part;
    }
    if (next >= path.size()) break;
    result += '/';
    pos = next + 1;
  }
  return result;
}

std::string ResolveInputPath(const std::string& baseDir, const std::string& path) {
  // ".." is folded before the disk is searched, so in "old/../x" the folder old need not exist.
  return ResolvePathCase(CanonicalizePath(ResolveRelativePath(baseDir, path)));
}

// ---- files and folders --------------------------------------------------------------

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a file counts and one that leads nowhere does not, unlike in
  // EntryExists.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  if (Trim(path).empty()) return false;
  std::string p = ResolvePathCase(path);
  for (size_t i = 1; i <= p.size(); ++i) {
    // Acts at each "/" and at the end: "/a/b" makes "/a", then "/a/b". Starting at 1 skips a
    // leading separator.
    if (i < p.size() && p[i] != '/') continue;
    std::string prefix = p.substr(0, i);
    if (DirectoryExists(prefix)) continue;
    // EEXIST may mean that another process made the folder after the check above; if a file has
    // the name, a later step returns false.
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return DirectoryExists(p);
}

// Removes a link itself, never its target. Unlinking needs write permission on the folder, not on
// the file, so the owner's write bit is tested by hand, and errno is set where no system call has
// failed.
bool DeleteFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // The read-only attribute protects a file from deletion.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    errno = EACCES;
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& oldPath, const std::string& newPath) {
  return RenameFileAt(AT_FDCWD, oldPath, AT_FDCWD, newPath);
}

bool RenameFileAt(int oldFolder, const std::string& oldName, int newFolder, const std::string& newName) {
  const char* const from = oldName.c_str();
  const char* const to = newName.c_str();
  if (::renameat2(oldFolder, from, newFolder, to, RENAME_NOREPLACE) == 0) return true;
  // Only these two codes lead to the fallback; any other, such as EEXIST for a taken name, is
  // final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace flag: a hard link refuses an existing
  // target atomically; folders and link-less file systems check first.
  struct stat st {};
  if (::fstatat(oldFolder, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    // linkat fails if the new name exists, so nothing is overwritten; for a moment the file has
    // both names.
    if (::linkat(oldFolder, from, newFolder, to, 0) == 0) {
      ::unlinkat(oldFolder, from, 0);
      return true;
    }
    if (errno == EEXIST) return false;
  }
  if (::fstatat(newFolder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(oldFolder, from, newFolder, to) == 0;
}

// ---- versions -------------------------------------------------------------------------

std::string VersionMajorMinor(const std::string& version) {
  // "3.07.2" gives "3.7", "4" gives "4.0" and "x.2" gives "0.2": a part that is no number counts
  // as 0.
  size_t first = version.find('.');
  std::string major = version.substr(0, first);
  std::string minor;
  if (first != std::string::npos) {
    size_t second = version.find('.', first + 1);
    minor = version.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  }
  return Format("%d.%d", StrToIntDef(major, 0), StrToIntDef(minor, 0));
}

std::string GetFileVersionText(const std::string& file) {
  if (!FileExists(file)) return std::string();
  // A name without "/" would make the loader search the library path.
  std::string p = file.find('/') == std::string::npos ? "./" + file : file;
  void* handle = ::dlopen(p.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return std::string();
  using VersionFn = const char* (*)();
  std::string version;
  if (auto fn = reinterpret_cast<VersionFn>(::dlsym(handle, "qvFileVersion"))) {
    // Copied before dlclose, because the text may lie in the library's own memory, which can be
    // unmapped then.
    if (const char* text = fn()) version = text;
  }
  ::dlclose(handle);
  return version;
}

// Unlike NormalizeDirPath it neither trims nor converts separators; an empty folder gives "/" in
// both.
std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace qv
