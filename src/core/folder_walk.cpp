/*
 * Opens, lists, reads and deletes files below a given folder through directory descriptors, so
 * that each step names one entry of a folder already held open. A path is resolved and compared
 * with its base once, and the part below the base is then entered name by name, with links
 * refused. Walks go down the same way, recording each file's status, which a later deletion
 * compares with what the name holds by then. Failures are mostly told through errno, so its value
 * is saved wherever cleanup or a further call could change it. Data of an older layout go to a
 * temporary file first and take their name last.
 */
#include "core/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/file_io.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/text.h"
#include "core/text_file.h"

namespace qv {

namespace {

// Keeps the calls below to a single entry of the folder held open: a slash or ".." in the name
// would let the system leave that folder.
bool IsOnePart(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Ignoring case first, then by bytes, as folder listings sort.
bool NameBefore(const std::string& a, const std::string& b) {
  const int c = CompareText(a, b);
  // "a.txt" and "A.txt" tie in the first comparison and are told apart here, so the order does not
  // depend on how the system listed them.
  return c != 0 ? c < 0 : CompareStr(a, b) < 0;
}

// The same file as before, not another one that took over its inode number
// meanwhile: a new file, a link or a change of its status also changes its
// type or its change time.
bool IsSameFile(const struct stat& now, const struct stat& before) {
  // Size is not compared: writing to the file moves its change time too, so a file changed in
  // place no longer counts as the same.
  return now.st_dev == before.st_dev && now.st_ino == before.st_ino &&
         (now.st_mode & S_IFMT) == (before.st_mode & S_IFMT) && now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

// The part of `path` below `base` ("" when they are the same), both already
// resolved as they are on disk; false with errno EXDEV when it lies outside.
bool PartBelow(std::string base, std::string path, std::string& relative) {
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Cleared before any test, so a failure leaves no part of an earlier result behind.
  relative.clear();
  if (path == base) return true;
  // The closing slash keeps "/srv/ab" from passing as a folder below "/srv/a"; the root already
  // ends in one.
  const std::string prefix = base == "/" ? base : base + "/";
  if (!StartsStr(prefix, path)) {
    errno = EXDEV;
    return false;
  }
  // With base "/srv/a" and path "/srv/a/b/c" the prefix has 7 characters, which leaves "b/c".
  relative = path.substr(prefix.size());
  return true;
}

// Whether the folder holds folders only, all the way down, within the limits.
bool HoldsFoldersOnly(const TqvFolderHandle& folder, int depth, int maxDepth, std::size_t& seen,
                      std::size_t maxEntries) {
  std::vector<std::string> names;
  bool cut = false;
  if (!folder.ReadNames(names, maxEntries, &cut)) return false;
  // One count runs through the whole recursion: with maxEntries 10, a folder of 6 names and one of
  // 5 below it make 11 and end the check with E2BIG.
  seen += names.size();
  // A folder at the deepest level allowed may exist but must be empty, since its entries would lie
  // one level too deep.
  if (cut || seen > maxEntries || (!names.empty() && depth >= maxDepth)) {
    errno = E2BIG;
    return false;
  }
  for (const std::string& name : names) {
    struct stat st {};
    if (!folder.Stat(name, st)) return false;
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTEMPTY;
      return false;
    }
    const TqvFolderHandle child = folder.OpenChild(name);
    if (!child.IsOpen() || !HoldsFoldersOnly(child, depth + 1, maxDepth, seen, maxEntries)) return false;
  }
  return true;
}

// Removes the folders below this one, deepest first; rmdir takes only an
// empty folder, and never a link.
bool RemoveEmptyFolders(const TqvFolderHandle& folder, int depth, int maxDepth, std::size_t maxEntries) {
  std::vector<std::string> names;
  if (!folder.ReadNames(names, maxEntries)) return false;
  for (const std::string& name : names) {
    // A file or link that arrived after the check fails to open as a folder, which stops the
    // removal and leaves it in place.
    const TqvFolderHandle child = folder.OpenChild(name);
    if (!child.IsOpen() || depth >= maxDepth || !RemoveEmptyFolders(child, depth + 1, maxDepth, maxEntries))
      return false;
    // The child has been emptied by the call above. Anything put into it since makes this fail
    // with ENOTEMPTY, so the newcomer stays.
    if (::unlinkat(folder.Fd(), name.c_str(), AT_REMOVEDIR) != 0) return false;
  }
  return true;
}

// Shared by all levels of one walk. It refers to the caller's visitor and limits, which must
// outlive the walk; once set, `cut` stays set.
struct WalkState {
  const TqvWalkVisitor& visit;
  const TqvWalkLimits& limits;
  std::size_t seen = 0;
  bool cut = false;
};

void WalkFolder(const TqvFolderHandle& folder, const std::string& relative, int depth, WalkState& state) {
  std::vector<std::string> names;
  bool cut = false;
  // What is left of the budget for the whole walk: with MaxEntries 5 and 3 seen, a folder of three
  // names yields two and sets the cut. The test keeps the unsigned subtraction from wrapping.
  const std::size_t room = state.limits.MaxEntries > state.seen ? state.limits.MaxEntries - state.seen : 0;
  // A folder that cannot be read is passed over without setting the cut, which stands for limits
  // only.
  if (!folder.ReadNames(names, room, &cut)) return;
  if (cut) state.cut = true;
  state.seen += names.size();
  // Sorting comes after the limit was applied, so which names survive a cut depends on the
  // system's listing order.
  std::sort(names.begin(), names.end(), NameBefore);
  // Subfolders wait until the folder's own files are visited. Only their names are kept, so the
  // walk holds one descriptor per level, not one per subfolder.
  std::vector<std::string> subfolders;
  for (const std::string& name : names) {
    TqvWalkedFile file;
    // An entry gone meanwhile is simply not there.
    if (!folder.Stat(name, file.Stat)) continue;
    // Links, pipes, sockets and devices match neither branch: they are not visited, though they
    // have counted towards the limit.
    if (S_ISDIR(file.Stat.st_mode)) {
      subfolders.push_back(name);
    } else if (S_ISREG(file.Stat.st_mode)) {
      file.Folder = relative;
      file.Name = name;
      state.visit(folder, file);
    }
  }
  for (const std::string& name : subfolders) {
    // The top has depth 0, so a MaxDepth of 0 visits the top's own files only. The remaining
    // subfolders lie at the same depth, so the loop can end here.
    if (depth >= state.limits.MaxDepth) {
      state.cut = true;
      break;
    }
    // A folder swapped for a link since it was listed is not entered.
    TqvFolderHandle child = folder.OpenChild(name);
    if (!child.IsOpen()) continue;
    WalkFolder(child, relative.empty() ? name : relative + "/" + name, depth + 1, state);
  }
}

}  // namespace

std::string OpenedPath(int fd) {
  if (fd < 0) return std::string();
  char buffer[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  // readlink cuts a long target without saying so, hence a full buffer counts as failure. Pipes
  // and sockets have targets such as "pipe:[123]", which the test for a leading slash turns away.
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer) || buffer[0] != '/') return std::string();
  return std::string(buffer, static_cast<std::size_t>(n));
}

TqvFolderHandle::~TqvFolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

// The source gives up its descriptor, so only one of the two objects closes it.
TqvFolderHandle::TqvFolderHandle(TqvFolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TqvFolderHandle& TqvFolderHandle::operator=(TqvFolderHandle&& other) noexcept {
  // Without this test, moving a handle onto itself would close the descriptor and then lose it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

TqvFolderHandle TqvFolderHandle::Open(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return TqvFolderHandle();
  }
  return TqvFolderHandle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TqvFolderHandle TqvFolderHandle::OpenChild(const std::string& name) const {
  if (fd_ < 0) {
    errno = EBADF;
    return TqvFolderHandle();
  }
  if (!IsOnePart(name)) {
    errno = EINVAL;
    return TqvFolderHandle();
  }
  // O_NOFOLLOW guards only the last part of a path, which suffices because the name was just held
  // to one part. O_DIRECTORY turns away anything that is not a folder.
  return TqvFolderHandle(::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

TqvFolderHandle TqvFolderHandle::OpenPath(const std::string& relative) const { return EnterPath(relative, false); }

TqvFolderHandle TqvFolderHandle::MakePath(const std::string& relative) const { return EnterPath(relative, true); }

TqvFolderHandle TqvFolderHandle::EnterPath(const std::string& relative, bool make) const {
  if (fd_ < 0) {
    errno = EBADF;
    return TqvFolderHandle();
  }
  // Starts from a new descriptor for this same folder, so the result can be closed without
  // touching this handle, and an empty path simply returns it.
  TqvFolderHandle current(::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::size_t from = 0;
  while (current.IsOpen() && from < relative.size()) {
    std::size_t slash = relative.find('/', from);
    if (slash == std::string::npos) slash = relative.size();
    const std::string part = relative.substr(from, slash - from);
    from = slash + 1;
    // Doubled and trailing slashes are skipped: "a//b/" enters "a" and then "b".
    if (part.empty()) continue;
    // An existing entry is no failure here, whatever its kind; OpenChild decides whether it can be
    // entered. "." and ".." are not made, and OpenChild then refuses them with EINVAL.
    if (make && IsOnePart(part) && ::mkdirat(current.fd_, part.c_str(), 0777) != 0 && errno != EEXIST)
      return TqvFolderHandle();
    // The child is opened through the old descriptor before the assignment closes that one, so at
    // most two are open at a time.
    current = current.OpenChild(part);
  }
  return current;
}

bool TqvFolderHandle::Stat(const std::string& name, struct stat& st) const {
  // The first two tests fail without setting errno, so callers that report errno have to set it
  // for those cases themselves.
  return fd_ >= 0 && IsOnePart(name) && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int TqvFolderHandle::OpenFileForRead(const std::string& name) const {
  if (fd_ < 0 || !IsOnePart(name)) {
    errno = fd_ < 0 ? EBADF : EINVAL;
    return -1;
  }
  // Without O_NONBLOCK, opening a pipe would wait for a writer. O_NOCTTY keeps a terminal from
  // becoming the controlling one of the process.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // The kind is read from the open descriptor, not from the name, so a swap after the open cannot
  // change the answer.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool TqvFolderHandle::DeleteEmptyFolderTree(const std::string& name, int maxDepth, std::size_t maxEntries) const {
  const TqvFolderHandle child = OpenChild(name);
  if (!child.IsOpen()) return false;
  std::size_t seen = 0;
  // Two passes: the first only looks, so a file found anywhere in the tree stops the call before a
  // folder is removed. For x/a/b the second pass removes b, then a, and x goes last, below.
  if (!HoldsFoldersOnly(child, 1, maxDepth, seen, maxEntries) ||
      !RemoveEmptyFolders(child, 1, maxDepth, maxEntries))
    return false;
  return ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
}

bool TqvFolderHandle::ReadText(const std::string& name, std::string& text, std::string* problem,
                               std::int64_t maxBytes) const {
  const int fd = OpenFileForRead(name);
  if (fd < 0) {
    if (problem) *problem = FileProblemText(errno, maxBytes);
    return false;
  }
  const bool read = ReadTextDescriptor(fd, text, problem, maxBytes);
  ::close(fd);
  return read;
}

namespace {

// Why DeleteFile leaves an entry of that kind, or 0.
int DeleteRefusal(const struct stat& st) {
  // The system asks for write permission on the folder, not on the file, when an entry is deleted,
  // so a read-only file has to be refused here. Links are exempt, their own mode saying nothing
  // about protection.
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // The read-only attribute protects a file from deletion.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return EACCES;
  return 0;
}

}  // namespace

bool TqvFolderHandle::DeleteFile(const std::string& name, const struct stat* expected) const {
  struct stat st {};
  if (!Stat(name, st)) {
    if (fd_ < 0 || !IsOnePart(name)) errno = fd_ < 0 ? EBADF : EINVAL;
    return false;
  }
  // Tested before the comparison, so a folder that took the file's place is reported as EISDIR and
  // not as ESTALE.
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (expected != nullptr && !IsSameFile(st, *expected)) {
    errno = ESTALE;
    return false;
  }
  if (const int refusal = DeleteRefusal(st)) {
    errno = refusal;
    return false;
  }
  // Removes the name itself, so for a link the target stays.
  return ::unlinkat(fd_, name.c_str(), 0) == 0;
}

bool TqvFolderHandle::MayDeleteFile(const std::string& name) const {
  struct stat st {};
  if (!Stat(name, st)) {
    if (fd_ < 0 || !IsOnePart(name)) errno = fd_ < 0 ? EBADF : EINVAL;
    return false;
  }
  if (const int refusal = DeleteRefusal(st)) {
    errno = refusal;
    return false;
  }
  return true;
}

// Appends to `names` without clearing it, and maxNames counts what is already there, so callers
// pass an empty vector.
bool TqvFolderHandle::ReadNames(std::vector<std::string>& names, std::size_t maxNames, bool* cut) const {
  if (cut != nullptr) *cut = false;
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // A descriptor of its own, so the listing has its own position. Read
  // without a directory stream, whose buffer would be a large allocation at
  // each listing: the command folder is listed every round.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Aligned because the records are read in place as dirent64.
  alignas(struct dirent64) char buffer[8192];
  bool ok = true;
  for (bool more = true; more;) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    // Zero is the end of the listing, a negative value an error; names gathered before an error
    // stay in the vector although the result is false.
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      // Records differ in length. Stepping on before the tests below lets `continue` move to the
      // next one.
      at += entry->d_reclen;
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Tested only when a further name is at hand, so a folder with exactly maxNames names is not
      // reported as cut.
      if (names.size() >= maxNames) {
        if (cut != nullptr) *cut = true;
        more = false;
        break;
      }
      names.push_back(name);
    }
  }
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

bool WalkFiles(const TqvFolderHandle& top, const TqvWalkVisitor& visit, const TqvWalkLimits& limits) {
  WalkState state{visit, limits};
  WalkFolder(top, std::string(), 0, state);
  return !state.cut;
}

bool ListFilesByHandle(const TqvFolderHandle& top, std::vector<TqvWalkedFile>& files, const TqvWalkLimits& limits) {
  const bool whole =
      WalkFiles(top, [&files](const TqvFolderHandle&, const TqvWalkedFile& file) { files.push_back(file); }, limits);
  // The walk takes a folder's files before its subfolders, so "z.txt" comes ahead of "a/b.txt";
  // sorting by relative name puts "a/b.txt" first.
  std::stable_sort(files.begin(), files.end(),
                   [](const TqvWalkedFile& a, const TqvWalkedFile& b) { return NameBefore(a.Relative(), b.Relative()); });
  return whole;
}

TqvFolderHandle OpenWalkedFolder(const TqvFolderHandle& top, const TqvWalkedFile& file) {
  return top.OpenPath(file.Folder);
}

bool DeleteWalkedFile(const TqvFolderHandle& top, const TqvWalkedFile& file) {
  const TqvFolderHandle folder = OpenWalkedFolder(top, file);
  // The status taken at listing goes along, so a file changed or replaced since then stays, with
  // ESTALE.
  return folder.IsOpen() && folder.DeleteFile(file.Name, &file.Stat);
}

TqvFolderHandle OpenFileFolder(const std::string& path, std::string& name, std::string& problem, TqvFolderLink link) {
  name = ExtractFileName(path);
  const std::string given = path.substr(0, path.size() - name.size());
  std::string folder = given.empty() ? "." : CanonicalizePath(given);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::size_t slash = folder.rfind('/');
  const std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
  TqvFolderHandle opened;
  // The root, "." and ".." hold no link of their own.
  if (link == TqvFolderLink::Followed || last.empty() || last == "." || last == "..") {
    opened = TqvFolderHandle::Open(folder);
  } else {
    // The slash is kept so that "/logs" is opened from "/"; for "/srv/logs" this opens "/srv/" and
    // then enters "logs" from it.
    const TqvFolderHandle above = TqvFolderHandle::Open(slash == std::string::npos ? "." : folder.substr(0, slash + 1));
    opened = above.OpenChild(last);
    const int error = errno;
    struct stat st {};
    // The failed open may report a link as ENOTDIR, just like a plain file, so the entry is looked
    // at again to give the clearer reason. The first error is saved because this look can change
    // errno.
    if (!opened.IsOpen() && above.Stat(last, st) && S_ISLNK(st.st_mode)) {
      problem = "Its folder is a symbolic link, which a log does not follow.";
      errno = ELOOP;
      return opened;
    }
    errno = error;
  }
  if (!opened.IsOpen()) problem = std::strerror(errno);
  return opened;
}

TqvFolderHandle OpenFolderInside(const std::string& folder, const std::string& path, std::string& name) {
  name.clear();
  if (Trim(folder).empty() || Trim(path).empty()) {
    errno = ENOENT;
    return TqvFolderHandle();
  }
  // Both as they are on disk now; the parts between are then taken by
  // descriptor, so a link put in their place later is not followed.
  const std::string base = CanonicalizeExistingPath(NativePath(folder));
  const std::string native = NativePath(path);
  const std::string entry = ExtractFileName(native);
  std::string relative;
  // Only the parent is resolved, not the entry, so a link as the last part stands for itself. For
  // folder "/srv/data" and path "/srv/data/a/b.txt" the relative part is "a" and the entry
  // "b.txt"; if "a" already links elsewhere, the parent resolves outside and EXDEV follows.
  if (!PartBelow(base, CanonicalizeExistingPath(ExtractParentDir(native)), relative)) return TqvFolderHandle();
  if (!IsOnePart(entry)) {
    errno = EINVAL;
    return TqvFolderHandle();
  }
  const TqvFolderHandle top = TqvFolderHandle::Open(base);
  if (!top.IsOpen()) return TqvFolderHandle();
  TqvFolderHandle holder = top.OpenPath(relative);
  if (holder.IsOpen()) name = entry;
  return holder;
}

TqvFolderHandle MakeFolderInside(const std::string& folder, const std::string& path) {
  if (Trim(folder).empty() || Trim(path).empty()) {
    errno = ENOENT;
    return TqvFolderHandle();
  }
  const std::string top = NativePath(folder);
  // Made before it is resolved, since the comparison below works with the folder as it is on disk.
  if (!DirectoryExists(top)) ForceDirectories(top);
  // Both as they are on disk now; the parts below are then made and entered
  // by descriptor, so a link put in their place is never followed.
  const std::string base = CanonicalizeExistingPath(top);
  std::string relative;
  if (!PartBelow(base, CanonicalizeExistingPath(ResolvePathCase(NativePath(path))), relative))
    return TqvFolderHandle();
  const TqvFolderHandle opened = TqvFolderHandle::Open(base);
  return opened.IsOpen() ? opened.MakePath(relative) : TqvFolderHandle();
}

std::string MakeFolderInsideFailure(const std::string& folder, const std::string& path) {
  if (MakeFolderInside(folder, path).IsOpen()) return std::string();
  // Saved before the message is built, as the string work could change errno. EXDEV gets words of
  // its own, because the system's text for it speaks of devices.
  const int error = errno;
  return "Cannot make folder " + QuotedForReport(path) + ": " +
         (error == EXDEV ? "it lies outside " + folder : std::string(std::strerror(error)));
}

bool DeleteFileInside(const std::string& folder, const std::string& path) {
  std::string name;
  const TqvFolderHandle holder = OpenFolderInside(folder, path, name);
  // No expected status is given, so whatever file or link holds the name now is deleted, unless it
  // is read-only.
  return holder.IsOpen() && holder.DeleteFile(name);
}

TqvFolderHandle OpenOlderFile(const std::string& root, const std::string& path, std::string& name,
                              struct stat& st, std::string& outside) {
  outside.clear();
  if (path.empty()) return TqvFolderHandle();
  TqvFolderHandle folder = OpenFolderInside(root, path, name);
  if (!folder.IsOpen()) {
    // Said only when there is an older file to miss.
    if (errno == EXDEV && FileExists(path))
      outside = "did not look for the older " + path + ": its folder lies outside " + root;
    return TqvFolderHandle();
  }
  // A link passes this test, with `st` describing the link and not its target. `name` can be
  // filled even when the result is closed, so callers must go by the handle.
  if (!folder.Stat(name, st) || S_ISDIR(st.st_mode)) return TqvFolderHandle();
  return folder;
}

bool MakeRoomForOlderData(const TqvFolderHandle& folder, const std::string& name) {
  if (!folder.IsOpen() || !IsOnePart(name)) {
    errno = folder.IsOpen() ? EINVAL : EBADF;
    return false;
  }
  struct stat st {};
  if (!folder.Stat(name, st)) return errno == ENOENT;
  if (!S_ISREG(st.st_mode) || st.st_size != 0) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
    return false;
  }
  // Passing the status found above makes the deletion fail if data were written in between. ENOENT
  // means the entry went by itself, which leaves the name just as free.
  if (folder.DeleteFile(name, &st) || errno == ENOENT) return true;
  // Changed since it was found empty: newer data arrived.
  if (errno == ESTALE) errno = EEXIST;
  return false;
}

bool WriteOlderData(const TqvFolderHandle& folder, const std::string& name, const std::string& bytes) {
  if (!MakeRoomForOlderData(folder, name)) return false;
  std::string temp;
  // Made in the same folder, so the later rename stays within one file system.
  const int fd = CreateTempFileBeside(name, temp, 0644, folder.Fd());
  if (fd < 0) return false;
  // The data reach the disk before the file gets its name, so a crash does not leave the name on a
  // half-written file.
  bool ok = WriteAllBytes(fd, bytes.data(), bytes.size()) && SyncFileData(fd);
  int error = ok ? 0 : errno;
  // Closing can report a write error that came late; an earlier error is kept in preference.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // A file that took the name since room was made causes the rename to fail; the temporary file is
  // then removed and the other one stays.
  if (ok && RenameFileAt(folder.Fd(), temp, folder.Fd(), name)) return true;
  if (ok) error = errno;
  ::unlinkat(folder.Fd(), temp.c_str(), 0);
  // Set last, since removing the temporary file can change errno.
  errno = error;
  return false;
}

}  // namespace qv
