// Folders walked by descriptor. Whatever lies below a folder the service owns
// is opened relative to the descriptor of the folder holding it, one name at a
// time and never through a symbolic link, and deleted relative to that same
// descriptor. A subfolder swapped for a link while a walk runs then leads
// nowhere: the entry is skipped, and nothing outside the folder is read or
// deleted.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {

// An open folder. Move-only; the descriptor closes with the object.
class TqvFolderHandle {
 public:
  TqvFolderHandle() = default;
  ~TqvFolderHandle();
  TqvFolderHandle(TqvFolderHandle&& other) noexcept;
  TqvFolderHandle& operator=(TqvFolderHandle&& other) noexcept;
  TqvFolderHandle(const TqvFolderHandle&) = delete;
  TqvFolderHandle& operator=(const TqvFolderHandle&) = delete;

  // Opens the folder a setting or a caller names. Links in that path are the
  // operator's and are followed; the path must end at a folder. Closed on
  // failure, with errno set.
  static TqvFolderHandle Open(const std::string& path);

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // The subfolder of that one name ("a", never "a/b", "." or ".."), not
  // through a link. Closed on failure, with errno set (ELOOP or ENOTDIR for a
  // link, EINVAL for a name that is not one part).
  TqvFolderHandle OpenChild(const std::string& name) const;
  // The folder a relative path below this one leads to ("a/b"; "" is this
  // folder again), every part taken by OpenChild.
  TqvFolderHandle OpenPath(const std::string& relative) const;
  // The same, each missing part made first (0777 less the umask), so the
  // folders are made and entered only from this one's descriptor.
  TqvFolderHandle MakePath(const std::string& relative) const;
  // The entry's data, a link not followed; false when it cannot be read.
  bool Stat(const std::string& name, struct stat& st) const;
  // Opens a regular file of this folder for reading without waiting and never
  // through a link; -1 with errno set otherwise (ENODEV: not a regular file).
  int OpenFileForRead(const std::string& name) const;
  // Reads a text file of this folder as ReadTextFile reads one (regular files
  // only, an open that never waits, at most maxBytes, a negative one taking
  // any size), never through a link. False with `problem` set as it sets it.
  bool ReadText(const std::string& name, std::string& text, std::string* problem, std::int64_t maxBytes) const;
  // Deletes the entry of that name as DeleteFile does (a link itself, never a
  // folder; a file its owner may not write stays), and, with `expected`, only
  // while the name still holds that file unchanged (same device, inode, type
  // and change time: ESTALE otherwise). False with errno set.
  bool DeleteFile(const std::string& name, const struct stat* expected = nullptr) const;
  // Whether DeleteFile would delete the entry as it stands now; false with
  // errno set as DeleteFile would set it (ENOENT: there is none).
  bool MayDeleteFile(const std::string& name) const;
  // Deletes the subfolder of that name and the folders below it, each
  // entered by descriptor and never through a link, when they hold nothing
  // but folders; false with errno set otherwise (ENOTEMPTY when one holds a
  // file or a link, ELOOP or ENOTDIR when the name is no folder of its own,
  // E2BIG past the limits), nothing then being deleted. A folder goes only
  // while it is empty, so whatever arrives meanwhile stays.
  bool DeleteEmptyFolderTree(const std::string& name, int maxDepth = 32, std::size_t maxEntries = 100000) const;
  // The names in the folder but "." and "..", unsorted; false (errno set) when
  // it cannot be read. At most maxNames; `cut` is set when there were more.
  bool ReadNames(std::vector<std::string>& names, std::size_t maxNames, bool* cut = nullptr) const;

 private:
  explicit TqvFolderHandle(int fd) : fd_(fd) {}
  // OpenPath, or (make) MakePath.
  TqvFolderHandle EnterPath(const std::string& relative, bool make) const;
  int fd_ = -1;
};

// Where the file or folder an open descriptor stands for lies now, as the
// system names it (links resolved); empty when that cannot be told. Judging
// this, not the name it was opened by, leaves no moment in which a link put
// in the name's place could redirect what is done through the descriptor.
std::string OpenedPath(int fd);

// A regular file a walk found.
struct TqvWalkedFile {
  std::string Folder;  // below the walk's top: "" or "a/b"
  std::string Name;
  struct stat Stat {};  // as listed, the link not followed

  std::string Relative() const { return Folder.empty() ? Name : Folder + "/" + Name; }
};

// How far a walk goes: folders below the top, and entries looked at in all.
struct TqvWalkLimits {
  int MaxDepth = 32;
  std::size_t MaxEntries = 1000000;
};

// Visits every regular file in and below the top folder: a folder's files in
// name order (ignoring case), then its subfolders the same way, each entered
// by descriptor and never through a link. `visit` gets the open folder that
// holds the file. False when a limit cut the walk short.
using TqvWalkVisitor = std::function<void(const TqvFolderHandle& folder, const TqvWalkedFile& file)>;
bool WalkFiles(const TqvFolderHandle& top, const TqvWalkVisitor& visit, const TqvWalkLimits& limits = {});

// The regular files in and below the top folder, sorted by their relative
// names ignoring case (as a folder listing sorts them). False when cut short.
bool ListFilesByHandle(const TqvFolderHandle& top, std::vector<TqvWalkedFile>& files,
                       const TqvWalkLimits& limits = {});
// The folder holding a listed file, opened again from the top part by part;
// closed (errno set) when a part is no longer a folder of its own.
TqvFolderHandle OpenWalkedFolder(const TqvFolderHandle& top, const TqvWalkedFile& file);
// Deletes a listed file while its name still holds it, its folder reached from
// the top by descriptor. False with errno set.
bool DeleteWalkedFile(const TqvFolderHandle& top, const TqvWalkedFile& file);

// Whether the folder holding a file may be reached through a link in its own
// place: a folder the service makes for itself (a bot's log folder) may not,
// one the operator names (the program folder) may.
enum class TqvFolderLink { Refused, Followed };

// The folder holding the file `path` names, for working on that file by
// descriptor: the folders above it are the operator's and are followed; the
// folder itself, unless `link` is Followed, is never taken through a link, so
// one put in its place leads nothing written, renamed or deleted there
// elsewhere. `name` receives the file's name in it. Closed on failure, with
// errno set (ELOOP: the folder is a link) and `problem` saying why.
TqvFolderHandle OpenFileFolder(const std::string& path, std::string& name, std::string& problem,
                               TqvFolderLink link = TqvFolderLink::Refused);

// The folder holding the entry `path` names, when that folder lies inside
// `folder` (both resolved as they are on disk now), reached from `folder` by
// descriptor, one part at a time and never through a link; `name` receives
// the entry's name in it. Closed with errno set otherwise: EXDEV when the
// path lies outside, EINVAL when it names no entry. Whatever is then done to
// `name` must not follow a link either.
TqvFolderHandle OpenFolderInside(const std::string& folder, const std::string& path, std::string& name);

// The folder `path` names when it lies inside `folder` (both resolved as they
// are on disk now), reached from `folder` by descriptor and never through a
// link, its missing parts made on the way (an existing one spelt in another
// case is taken, as ForceDirectories takes it). A missing `folder` is made
// as its own path names it, that path being the operator's. Closed with
// errno set otherwise: EXDEV when the path lies outside.
TqvFolderHandle MakeFolderInside(const std::string& folder, const std::string& path);

// MakeFolderInside, saying why it failed: empty when the folder is there,
// otherwise "Cannot make folder "path": " and why (EXDEV: it lies outside).
std::string MakeFolderInsideFailure(const std::string& folder, const std::string& path);

// Deletes the file `path` names when it lies inside `folder` (both resolved as
// they are on disk now), reaching it from the folder by descriptor and never
// through a link. False with errno set: EXDEV when the path lies outside.
bool DeleteFileInside(const std::string& folder, const std::string& path);

// The folder of a file of an older layout at `path`, opened inside `root` by
// descriptor, with the file's name and state in it; closed when there is
// nothing to move (no path, no such file, a folder). A folder lying outside
// `root` with the file there leaves `outside` set to the line that says so.
TqvFolderHandle OpenOlderFile(const std::string& root, const std::string& path, std::string& name,
                              struct stat& st, std::string& outside);

// Older data never overwrite newer. Whether the entry `name` of the folder
// may take the data of an older file layout: true when it is missing, or an
// empty regular file, which is deleted here while it is still the one found
// empty; false with errno EEXIST otherwise (newer data, or no regular file;
// EISDIR for a folder), or with errno set when it cannot be looked at or
// deleted.
bool MakeRoomForOlderData(const TqvFolderHandle& folder, const std::string& name);
// Writes the data of an older layout as the entry `name` of the folder when
// MakeRoomForOlderData allows it: into a temporary file beside it (0644),
// put on the disk (SyncFileData), which then takes the name without ever
// replacing a file, so newer data arriving meanwhile stay. False with errno set (EEXIST: newer data are
// there); no temporary file stays.
bool WriteOlderData(const TqvFolderHandle& folder, const std::string& name, const std::string& bytes);

}  // namespace qv
