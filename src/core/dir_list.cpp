/*
 * Reads folders into lists of entries and picks files by age. TqvDirList keeps its entries in one
 * order, by name, and a running byte total: a stream opened by path or by descriptor is read in
 * AddFromStream, filtered by attribute bits, and merged into the list by AddEntries, while
 * AddEntry inserts single names in that same order. Pruning and oldest-first listing don't use
 * that class; they collect files through an open folder handle and sort them by modification time.
 * Touching a file sets that time from the program clock, so it moves the file in the age order.
 */
#include "core/dates.h"
#include "core/dir_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <vector>

#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"

namespace qv {

namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;
// Days from 1899-12-30 to 1970-01-01.

int SearchErrorCode(int err) {
  // Any errno other than these two, such as running out of descriptors, also comes out as access
  // denied.
  return (err == ENOENT || err == ENOTDIR) ? kSearchPathNotFound : kSearchAccessDenied;
}

int AttributesOf(const std::string& name, const struct stat& st) {
  int attr;
  if (S_ISDIR(st.st_mode)) {
    attr = faDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attr = faArchive;
  } else {
    // Links and special files: never listed as files or folders.
    return faSysFile;
  }
  // Bits add up: a regular file named ".x" that its owner may not write gets 32 + 1 + 2 = 35.
  if ((st.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
  if (!name.empty() && name[0] == '.') attr |= faHidden;
  return attr;
}

// Sorted by name ignoring case; names equal that way by their bytes.
int CompareEntryNames(const std::string& a, const std::string& b) {
  // The byte comparison breaks ties, so 0 means exactly the same name. The duplicate checks rely
  // on this to keep "A" and "a" apart.
  int c = CompareText(a, b);
  return c != 0 ? c : CompareStr(a, b);
}

const TqvSearchRec* RecordAt(const TqvDirList& list, int index) {
  if (index < 0 || index >= list.Count()) return nullptr;
  return list.Entries().ObjectAs<TqvSearchRec>(index);
}

std::int64_t TimeAt(const TqvDirList& list, int index) {
  const TqvSearchRec* rec = RecordAt(list, index);
  return rec ? rec->Time : 0;
}

// True when entry a is to be taken before entry b (earlier, or as early and larger).
bool IsOlder(const TqvDirList& list, int a, int b) {
  std::int64_t ta = TimeAt(list, a), tb = TimeAt(list, b);
  if (ta != tb) return ta < tb;
  return list.EntrySize(a) > list.EntrySize(b);
}

std::int64_t ModifiedNs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNsPerSecond + st.st_mtim.tv_nsec;
}

}  // namespace

TDateTime TqvSearchRec::FileDateTime() const {
  // Rounding down keeps the nanosecond part positive before 1970: a Time of -500000000 gives
  // second -1 plus 500000000 ns.
  std::time_t secs = static_cast<std::time_t>(FloorDiv(Time, kNsPerSecond));
  std::int64_t ns = Time - static_cast<std::int64_t>(secs) * kNsPerSecond;
  std::tm local{};
  localtime_r(&secs, &local);
  // tm_gmtoff is the zone's offset at that very moment, daylight saving included.
  double localSeconds = static_cast<double>(secs + local.tm_gmtoff) + static_cast<double>(ns) / kNsPerSecond;
  return localSeconds / kSecondsPerDay + kUnixEpochDays;
}

void TqvDirList::AddEntry(const std::string& fullName, std::unique_ptr<TqvSearchRec> rec) {
  // The binary search needs entries_ sorted by CompareEntryNames; lo ends at the first name
  // greater than fullName.
  int lo = 0, hi = Count();
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    int c = CompareEntryNames(entries_.Strings(mid), fullName);
    if (c == 0) return;  // already listed; rec is freed
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // The size is read first because release() leaves rec empty.
  std::int64_t size = rec ? rec->Size : 0;
  entries_.InsertObject(lo, fullName, rec.release());
  totalSize_ += size;
}

void TqvDirList::DeleteEntry(int index) {
  if (index < 0 || index >= Count()) return;
  // Must come before Delete, since the size is looked up in the record.
  totalSize_ -= EntrySize(index);
  entries_.Delete(index);
}

std::string TqvDirList::EntryName(int index) const {
  if (index < 0 || index >= Count()) return std::string();
  return entries_.Strings(index);
}

TDateTime TqvDirList::EntryDateTime(int index) const {
  const TqvSearchRec* rec = RecordAt(*this, index);
  return rec ? rec->FileDateTime() : 0.0;
}

std::int64_t TqvDirList::EntrySize(int index) const {
  const TqvSearchRec* rec = RecordAt(*this, index);
  return rec ? rec->Size : 0;
}

int TqvDirList::IndexOfOldest() const {
  int best = -1;
  // The list is ordered by name, so the oldest takes a full pass. IsOlder is strict, so a full tie
  // keeps the lower index.
  for (int i = 0; i < Count(); ++i)
    if (best < 0 || IsOlder(*this, i, best)) best = i;
  return best;
}

int TqvDirList::AddMatching(const std::string& folder, int mask) { return AddMatchingEx(folder, mask, 0); }

int TqvDirList::AddMatchingEx(const std::string& folder, int mask, int excluded) {
  if (Trim(folder).empty()) return -1;
  std::string dir = NormalizeDirPath(folder);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return SearchErrorCode(errno);
  return AddFromStream(d, dir, mask, excluded);
}

int TqvDirList::AddMatchingAt(int folder, const std::string& shownFolder, int mask) {
  if (Trim(shownFolder).empty()) return -1;
  // A descriptor of its own, so the listing has its own position.
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SearchErrorCode(errno);
  DIR* d = ::fdopendir(fd);
  if (!d) {
    // Saved because close may overwrite errno. The descriptor is closed here only because
    // fdopendir failed; otherwise it belongs to the stream and goes with closedir.
    const int error = errno;
    ::close(fd);
    return SearchErrorCode(error);
  }
  return AddFromStream(d, NormalizeDirPath(shownFolder), mask, 0);
}

void TqvDirList::AddEntries(std::vector<TqvDirList::Found> found) {
  // Stable, so of two records with the same name the one read first comes first and is kept.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return CompareEntryNames(a.first, b.first) < 0; });
  // The entries listed already, taken out in order (from the front, which
  // costs nothing) and merged with the new ones: one sorted insert per entry
  // would move the rest of the list each time.
  std::vector<std::pair<std::string, std::unique_ptr<TObject>>> listed;
  listed.reserve(static_cast<std::size_t>(Count()));
  // Emptying the list leaves totalSize_ alone. It still counts these entries, so putting them back
  // below adds nothing to it.
  while (Count() > 0) {
    std::string name = entries_.Strings(0);
    listed.emplace_back(std::move(name), std::unique_ptr<TObject>(entries_.Extract(0)));
  }
  // Listed a (10 bytes) and c (5) merged with found b (3) and c (7) give a, b, c; the old c stays
  // and the total goes from 15 to 18.
  std::size_t i = 0, j = 0;
  while (i < listed.size() || j < found.size()) {
    // A side that has run out forces the choice: 1 takes the found entry, -1 the listed one.
    const int c = i == listed.size()   ? 1
                  : j == found.size()  ? -1
                                       : CompareEntryNames(listed[i].first, found[j].first);
    if (c <= 0) {
      if (c == 0) ++j;  // already listed: the new record is freed
      entries_.AddObject(listed[i].first, listed[i].second.release());
      ++i;
    } else {
      // A name the folder gave twice is listed once.
      if (Count() == 0 || entries_.Strings(Count() - 1) != found[j].first) {
        totalSize_ += found[j].second ? found[j].second->Size : 0;
        entries_.AddObject(found[j].first, found[j].second.release());
      }
      ++j;
    }
  }
}

int TqvDirList::AddFromStream(DIR* d, const std::string& dir, int mask, int excluded) {
  int fd = ::dirfd(d);
  int result = kSearchNoMoreFiles;
  std::vector<Found> found;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart. Entries read before an error are still added.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) result = SearchErrorCode(errno);
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // An entry removed while we read the folder is simply not listed.
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    int attr = AttributesOf(name, st);
    // With the mask of AddFiles (35), a hidden folder (16 + 2 = 18) shares bit 2 and would pass;
    // the excluded bit 16 stops it.
    if ((attr & mask) == 0 || (attr & excluded) != 0) continue;
    auto rec = std::make_unique<TqvSearchRec>();
    rec->Time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNsPerSecond + st.st_mtim.tv_nsec;
    // A folder's st_size is the space of its own entry table, so it is left out of the byte total.
    rec->Size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
    rec->Attr = attr;
    rec->Name = name;
    rec->FindData = st;
    found.emplace_back(dir + name, std::move(rec));
  }
  ::closedir(d);
  AddEntries(std::move(found));
  return result;
}

int TqvDirList::AddFiles(const std::string& folder) {
  // Hidden and read-only folders share bits with the mask; they are not files.
  return AddMatchingEx(folder, faReadOnly | faHidden | faArchive, faDirectory);
}

int TqvDirList::AddSubfolders(const std::string& folder) { return AddMatching(folder, faDirectory); }

void TqvDirList::AddFilesRecursiveTo(const std::string& folder, TqvDirList& target) {
  target.AddFiles(folder);
  TqvDirList subfolders;
  subfolders.AddSubfolders(folder);
  // Each level's streams are closed before going deeper, so depth doesn't use up descriptors.
  for (int i = 0; i < subfolders.Count(); ++i) AddFilesRecursiveTo(subfolders.EntryName(i), target);
}

void SortOldestFirst(std::vector<TqvWalkedFile>& files) {
  std::stable_sort(files.begin(), files.end(), [](const TqvWalkedFile& a, const TqvWalkedFile& b) {
    // The same order as IsOlder, taken from the raw entry data; a change to one needs the other to
    // follow.
    const std::int64_t ta = ModifiedNs(a.Stat), tb = ModifiedNs(b.Stat);
    if (ta != tb) return ta < tb;
    return a.Stat.st_size > b.Stat.st_size;
  });
}

void PruneFolderToSize(const std::string& folder, std::int64_t maxBytes) {
  if (Trim(folder).empty()) return;
  PruneFolderToSize(TqvFolderHandle::Open(NativePath(folder)), maxBytes);
}

void PruneFolderToSize(const TqvFolderHandle& top, std::int64_t maxBytes) {
  if (!top.IsOpen()) return;
  std::vector<TqvWalkedFile> files;
  ListFilesByHandle(top, files);
  std::int64_t total = 0;
  for (const TqvWalkedFile& file : files) total += static_cast<std::int64_t>(file.Stat.st_size);
  SortOldestFirst(files);
  for (const TqvWalkedFile& file : files) {
    // Sizes 40, 30 and 50, oldest first, with a limit of 70: the total goes 120, 80, 50, so two
    // files go. A total equal to the limit is left alone, and a negative limit never stops the
    // loop.
    if (total <= maxBytes) break;
    DeleteWalkedFile(top, file);  // a file that stays is dropped from the count all the same
    total -= static_cast<std::int64_t>(file.Stat.st_size);
  }
}

void ListFilesOldestFirst(const std::string& folder, TStringList& list) {
  if (Trim(folder).empty()) return;
  const std::string dir = NormalizeDirPath(folder);
  const TqvFolderHandle top = TqvFolderHandle::Open(dir);
  if (!top.IsOpen()) return;
  std::vector<TqvWalkedFile> files;
  ListFilesByHandle(top, files);
  SortOldestFirst(files);
  for (const TqvWalkedFile& file : files) list.Add(dir + file.Relative());
}

bool TouchFile(const std::string& file) { return TouchFileAt(AT_FDCWD, file); }

bool TouchFileAt(int folder, const std::string& name) {
  // O_NOFOLLOW makes the open fail when the name itself is a link. Without it, a path that is a
  // link touches its target.
  const int noFollow = folder == AT_FDCWD ? 0 : O_NOFOLLOW;
  // Without O_CREAT a missing file is not created, and O_NONBLOCK keeps a pipe with no reader from
  // blocking the open.
  int fd = ::openat(folder, name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | noFollow);
  if (fd < 0) return false;
  // The clock's local time, turned into a file time through the machine's zone.
  TDateTime local = CurrentClock().LocalNow();
  std::int64_t localMs = std::llround((local - kUnixEpochDays) * kSecondsPerDay * 1000.0);
  std::time_t localSecs = static_cast<std::time_t>(FloorDiv(localMs, 1000));
  std::tm fields{};
  // gmtime_r only splits the local seconds into calendar fields, with no zone shift; mktime then
  // reads those fields as local time. In a zone two hours ahead of UTC, 12:00 becomes 10:00 UTC.
  gmtime_r(&localSecs, &fields);
  // gmtime_r sets this to 0, which would mean standard time and put summer times off; -1 lets
  // mktime decide.
  fields.tm_isdst = -1;
  std::time_t utc = std::mktime(&fields);
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = utc;
  // The milliseconds left over, 0 to 999, as nanoseconds: 234 gives 234000000.
  times[1].tv_nsec = static_cast<long>(localMs - static_cast<std::int64_t>(localSecs) * 1000) * 1000000L;
  bool ok = ::futimens(fd, times) == 0;
  ::close(fd);
  return ok;
}

}  // namespace qv
