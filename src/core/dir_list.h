// Folder listings whose entries can be taken oldest first, and the folder
// operations built on them: pruning a folder to a size, listing queued files in
// the order they arrived, and touching a file's date.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/folder_walk.h"
#include "core/string_list.h"

namespace qv {

// Entry attributes as the platform reports them. On Linux: folders have
// faDirectory, regular files faArchive, faReadOnly when the owner may not
// write, faHidden for names starting with "."; symbolic links, sockets, pipes
// and devices have faSysFile only, so file and folder listings skip them.
constexpr int faReadOnly = 1;
constexpr int faHidden = 2;
constexpr int faSysFile = 4;
constexpr int faVolumeID = 8;
constexpr int faDirectory = 16;
constexpr int faArchive = 32;
constexpr int faAnyFile = 63;

// Results of a folder search.
constexpr int kSearchNoMoreFiles = 18;   // the search went through the whole folder
constexpr int kSearchPathNotFound = 3;   // the folder does not exist (or is not a folder)
constexpr int kSearchAccessDenied = 5;   // the folder cannot be read

// A copy of one folder entry as the search saw it (links not followed).
class TqvSearchRec : public TObject {
 public:
  std::int64_t Time = 0;  // modification time, nanoseconds since 1970-01-01 UTC
  std::int64_t Size = 0;  // 0 for folders
  int Attr = 0;
  std::string Name;
  struct stat FindData {};  // the raw entry data

  // The modification time as a local date-time (the machine's zone).
  TDateTime FileDateTime() const;
};

// A listing of folder entries by full name, sorted ignoring case. Names that
// differ only in case are both kept (Linux allows them side by side); a name
// added again exactly is ignored.
class TqvDirList {
 public:
  TqvDirList() = default;
  TqvDirList(const TqvDirList&) = delete;
  TqvDirList& operator=(const TqvDirList&) = delete;

  int Count() const { return entries_.Count(); }
  std::int64_t TotalSize() const { return totalSize_; }
  const TqvOList& Entries() const { return entries_; }

  // Adds the full name with its record; a repeated name frees the record.
  void AddEntry(const std::string& fullName, std::unique_ptr<TqvSearchRec> rec);
  // An index outside the list does nothing.
  void DeleteEntry(int index);
  // Empty, 0 and 0 outside the list.
  std::string EntryName(int index) const;
  TDateTime EntryDateTime(int index) const;
  std::int64_t EntrySize(int index) const;
  // -1 when empty; else the earliest time, among equal times the larger size,
  // among equal times and sizes the first in the list.
  int IndexOfOldest() const;

  // Adds folder + name for every entry of the folder (but "." and "..") whose
  // attributes share a bit with mask. Returns kSearchNoMoreFiles after a
  // complete search, kSearchPathNotFound or kSearchAccessDenied when the folder
  // cannot be opened, -1 when the folder name is blank.
  int AddMatching(const std::string& folder, int mask);
  // The same for a folder already open (its descriptor stays the caller's):
  // the entries are listed through it, never by a name, and shownFolder
  // stands before their names.
  int AddMatchingAt(int folder, const std::string& shownFolder, int mask);
  // Files: mask faReadOnly | faHidden | faArchive, folders excluded.
  int AddFiles(const std::string& folder);
  int AddSubfolders(const std::string& folder);
  // Adds the folder's files to target, then recurses into its subfolders in
  // name order. Links to folders are never entered.
  static void AddFilesRecursiveTo(const std::string& folder, TqvDirList& target);
  void AddFilesRecursive(const std::string& folder) { AddFilesRecursiveTo(folder, *this); }

 private:
  // AddMatching, leaving out entries with any of the excluded attributes.
  int AddMatchingEx(const std::string& folder, int mask, int excluded);
  // Adds the entries the open stream lists (dir + name) and closes it.
  int AddFromStream(DIR* d, const std::string& dir, int mask, int excluded);
  using Found = std::pair<std::string, std::unique_ptr<TqvSearchRec>>;
  // AddEntry for many at once, in time growing with n log n.
  void AddEntries(std::vector<Found> found);

  TqvOList entries_;
  std::int64_t totalSize_ = 0;
};

// Puts the files in the order they are to be taken: the earliest modification
// time first, among equal times the larger, among equal sizes as listed.
void SortOldestFirst(std::vector<TqvWalkedFile>& files);
// Deletes the oldest files under folder (recursive, by descriptor, never
// through a link) while their total size exceeds maxBytes. A file that cannot
// be deleted is dropped from the count.
void PruneFolderToSize(const std::string& folder, std::int64_t maxBytes);
// The same in a folder already open.
void PruneFolderToSize(const TqvFolderHandle& top, std::int64_t maxBytes);
// Appends the full names of all files under folder (recursive, never through
// a link), oldest first.
void ListFilesOldestFirst(const std::string& folder, TStringList& list);
// Sets an existing, writable file's modification time to the current local
// time of CurrentClock(). False when the file is missing or not writable.
bool TouchFile(const std::string& file);
// The same for the entry `name` of an open folder, never through a link at
// the name; AT_FDCWD takes `name` as a path, as TouchFile does.
bool TouchFileAt(int folder, const std::string& name);

}  // namespace qv
