// Adding disk files by masks (which files, under which stored names) and
// searching the entries of the open archive.
#include <fcntl.h>
#include <sys/stat.h>

#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/dir_list.h"
#include "core/paths.h"
#include "core/text.h"
#include "zip/archiver_disk.h"
#include "zip/zip_archiver.h"
#include "zip/zip_dir_manager.h"
#include "zip/zip_errors.h"
#include "zip/zip_masks.h"

namespace qv {

namespace {

// A mask without "*" or "?" can name one exact file, which SearchMask and SearchOpened try before
// they list a folder.
bool HasWildcards(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Masks name disk files, so their blanks are part of the names: no trimming.
bool IsAbsoluteMask(const std::string& mask) {
  const std::string native = NativePathAsGiven(mask);
  return !native.empty() && native[0] == '/';
}

// The folder part of a path, up to and including its last separator.
std::string FolderPart(const std::string& path, char separator) {
  // For "/a/b/c.txt" this gives "/a/b/" and NamePart gives "c.txt", so the two joined are the path
  // again. Without a separator the folder is empty and the name is the whole path.
  const std::size_t at = path.rfind(separator);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// A path that ends in the separator has an empty name; the disk searches take that as nothing to
// look for.
std::string NamePart(const std::string& path, char separator) {
  const std::size_t at = path.rfind(separator);
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string WithoutTrailingSlash(std::string name) {
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

// A listing pattern as folder searches take it: "*" and "*.*" take every name.
bool ListPatternMatches(const std::string& name, const std::string& pattern) {
  // Decided before MaskMatches, so a name without a dot, such as README, is taken by "*.*" as
  // well.
  if (pattern == "*" || pattern == "*.*") return true;
  return MaskMatches(name, pattern);
}

// Entry names against masks: the first "*.*" stands for "*", so names
// without a dot match it too.
bool EntryNameMatches(const std::string& name, std::string mask) {
  // "docs\*.*" becomes "docs\*". The mask comes in by value because it is changed here.
  const std::size_t at = mask.find("*.*");
  if (at != std::string::npos) mask.replace(at, 3, "*");
  return MatchWildcard(name, mask, true);
}

}  // namespace

// One AddByMasks run over the disk: it lists folders (never entering links
// to folders), decides which files and folders become entries, and makes or
// refills them. Paths are native; BaseDir is resolved explicitly, never by
// changing the process's current folder.
class TZADiskSearch {
 public:
  // The archive's own file is remembered by device and inode, not by name, so Take recognises it
  // under another path or hard link too.
  explicit TZADiskSearch(TZABaseArchiver& archiver)
      : a_(archiver), base_(ExpandBaseDir(archiver.BaseDir())), dir_(archiver.dirManager_->Directory()) {
    // When two entries differ only in case, emplace keeps the first, so a matching disk file
    // refills that one.
    for (int i = 0; i < dir_.Count(); ++i) byName_.emplace(UpperCase(dir_.Items(i).FileName), i);
    struct stat st {};
    // With the archive's folder held open, the file is looked up through that descriptor and a
    // link in its place is not followed.
    if (archiver.openedArchiveFolder_ >= 0) {
      if (::fstatat(archiver.openedArchiveFolder_, archiver.openedArchiveEntry_.c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
          0) {
        archive_ = {st.st_dev, st.st_ino};
        hasArchive_ = true;
      }
    } else if (!archiver.InMemory() && ::stat(ResolvePathCase(archiver.FileName()).c_str(), &st) == 0) {
      archive_ = {st.st_dev, st.st_ino};
      hasArchive_ = true;
    }
  }

  void SearchAll() {
    // Masks run in list order and share byName_. A file matched by two masks meets its own new
    // entry the second time, and OverwriteMode then decides whether it is refilled.
    const TStringList& masks = a_.FileMasks();
    for (int i = 0; i < masks.Count(); ++i) {
      // Trim serves the blank test alone; the mask is passed on with its blanks.
      if (Trim(masks.Strings(i)).empty()) continue;
      SearchMask(base_, masks.Strings(i), a_.Options().Recurse);
    }
  }

 private:
  struct TFound {
    std::string Path;  // full, no trailing separator
    bool Folder = false;
    struct stat St {};
    std::uint32_t Attr = 0;
  };

  std::uint32_t SearchAttr() const { return a_.Options().SearchAttr; }

  // A mask against folder d (a disk name, taken as it is): absolute masks
  // stand as they are, others below d.
  std::string Resolve(const std::string& folder, const std::string& mask) const {
    if (IsAbsoluteMask(mask)) return CanonicalizePath(NativePathAsGiven(mask));
    return CanonicalizePath(WithTrailingSlash(folder) + SlashName(mask));
  }

  // The files and real folders of a folder in name order; a link counts as
  // the file it leads to, a link to a folder and anything else not at all.
  void List(const std::string& folder, std::vector<TFound>& files, std::vector<TFound>& folders) const {
    TqvDirList listing;
    // Attributes are not filtered here, since SearchMask judges files and folders by different
    // rules.
    listing.AddMatching(folder, faAnyFile);
    for (int i = 0; i < listing.Count(); ++i) {
      const TqvSearchRec* rec = listing.Entries().ObjectAs<TqvSearchRec>(i);
      if (rec == nullptr) continue;
      TFound found;
      found.Path = listing.EntryName(i);
      found.St = rec->FindData;
      // A dangling link fails the stat and drops out. For a link that stays, St becomes the
      // target's, so Take also notices a link that leads to the archive itself.
      if (S_ISLNK(found.St.st_mode)) {
        struct stat target {};
        if (::stat(found.Path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) continue;
        found.St = target;
      }
      if (S_ISDIR(found.St.st_mode)) {
        found.Folder = true;
      } else if (!S_ISREG(found.St.st_mode)) {
        continue;
      }
      found.Attr = DiskAttributes(rec->Name, found.St);
      (found.Folder ? folders : files).push_back(std::move(found));
    }
  }

  // A link in the opened folder is never packed: what it leads to may lie
  // outside every folder the caller judged.
  void LeaveOutLink(const std::string& path) {
    // All such links are counted but just the first path is kept; AddByMasks resets both before a
    // run.
    if (a_.linksLeftOut_++ == 0) a_.firstLinkLeftOut_ = path;
  }

  // The mask against the folder the caller opened: its own entries, each
  // taken as it is, never through a link and never by the folder's name.
  void SearchOpened(const std::string& mask) {
    // The resolved path supplies the names to match and to show. The reading itself goes through
    // the descriptor openedSource_.
    const std::string resolved = Resolve(base_, mask);
    const std::string maskFolder = FolderPart(resolved, '/');
    const std::string pattern = NamePart(resolved, '/');
    if (pattern.empty() || maskFolder.empty()) return;
    const int folder = a_.openedSource_;
    // A literal name is tried first and skips the attribute filter below, so a file named outright
    // is taken whatever SearchAttr says. If it isn't there as a regular file, the mask goes on as
    // a listing pattern.
    if (IsAbsoluteMask(mask) && !HasWildcards(resolved)) {
      TFound found;
      found.Path = resolved;
      if (::fstatat(folder, pattern.c_str(), &found.St, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(found.St.st_mode)) {
          LeaveOutLink(resolved);
          return;
        }
        if (S_ISREG(found.St.st_mode)) {
          found.Attr = DiskAttributes(pattern, found.St);
          Take(found);
          return;
        }
      }
    }
    TqvDirList listing;
    listing.AddMatchingAt(folder, maskFolder, faAnyFile);
    // A file passes if it shares at least one bit with SearchAttr. The folder bit is taken out
    // first, so a SearchAttr of faDirectory alone lets no file through.
    const std::uint32_t fileAttr = SearchAttr() & ~static_cast<std::uint32_t>(faDirectory);
    for (int i = 0; i < listing.Count(); ++i) {
      const TqvSearchRec* rec = listing.Entries().ObjectAs<TqvSearchRec>(i);
      if (rec == nullptr || !ListPatternMatches(rec->Name, pattern)) continue;
      TFound found;
      found.Path = listing.EntryName(i);
      found.St = rec->FindData;
      // This stands after the pattern test, so links the mask doesn't match are not counted as
      // left out.
      if (S_ISLNK(found.St.st_mode)) {
        LeaveOutLink(found.Path);
        continue;
      }
      // Subfolders end here too: a search of the opened folder does not go down.
      if (!S_ISREG(found.St.st_mode)) continue;
      found.Attr = DiskAttributes(rec->Name, found.St);
      if ((found.Attr & fileAttr) == 0) continue;
      Take(found);
    }
  }

  // Takes the matching files of one folder, then calls itself for the subfolders. With an opened
  // source folder, SearchOpened does all the work and folder and recurse play no part.
  void SearchMask(const std::string& folder, const std::string& mask, bool recurse) {
    if (a_.openedSource_ >= 0) {
      SearchOpened(mask);
      return;
    }
    const std::string resolved = Resolve(folder, mask);
    const std::string maskFolder = FolderPart(resolved, '/');
    const std::string pattern = NamePart(resolved, '/');
    if (pattern.empty()) return;
    // As in SearchOpened, a file named outright skips the attribute filter. Here stat follows
    // links, so a link to a regular file is taken as that file.
    if (IsAbsoluteMask(mask) && !HasWildcards(resolved)) {
      TFound found;
      found.Path = resolved;
      if (::stat(resolved.c_str(), &found.St) == 0 && S_ISREG(found.St.st_mode)) {
        found.Attr = DiskAttributes(pattern, found.St);
        Take(found);
        return;
      }
    }
    struct stat self {};
    // A mask whose folder is missing matches nothing and raises no error.
    if (::stat(maskFolder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return;
    // A folder on the way down is never entered again (bind mounts can loop).
    const std::pair<dev_t, ino_t> id{self.st_dev, self.st_ino};
    // The set holds just the folders between the starting folder and this one. Meeting one of them
    // again means a loop, and the search turns back.
    if (!onPath_.insert(id).second) return;
    std::vector<TFound> files, folders;
    List(maskFolder, files, folders);
    const std::uint32_t fileAttr = SearchAttr() & ~static_cast<std::uint32_t>(faDirectory);
    for (const TFound& found : files) {
      if (!ListPatternMatches(NamePart(found.Path, '/'), pattern)) continue;
      if ((found.Attr & fileAttr) == 0) continue;
      Take(found);
    }
    // Folders become entries when SearchAttr has faDirectory. Without it, recursion still goes
    // through them for the files below.
    const bool foldersWanted = (SearchAttr() & faDirectory) != 0;
    if (foldersWanted || recurse) {
      const std::string given = SlashName(mask);
      const bool maskHasFolder = given.find('/') != std::string::npos;
      for (const TFound& found : folders) {
        // Asked here as well as in Take, because plain recursion doesn't call Take for the folder;
        // without this it would enter excluded folders.
        if (Excluded(found.Path, true)) continue;
        if (foldersWanted &&
            (MaskMatches(found.Path, resolved) || MaskMatches(found.Path + ".", resolved))) {
          // A folder taken by the mask brings its whole content, even when Recurse is off. If Take
          // refuses the folder, nothing below it is searched in this step.
          if (Take(found)) SearchMask(found.Path, "*.*", true);
        } else if (recurse) {
          if (!maskHasFolder) {
            SearchMask(found.Path, mask, recurse);
          } else if (HasWildcards(pattern)) {
            SearchMask(found.Path, pattern, recurse);
          }
        }
      }
    }
    // Removed on the way out, so a later mask can search the same folder again.
    onPath_.erase(id);
  }

  // Takes a found file or folder as an entry unless it is left out.
  bool Take(const TFound& found) {
    // Tested before the masks and the handler, so neither can bring the archive into itself.
    if (hasArchive_ && found.St.st_dev == archive_.first && found.St.st_ino == archive_.second) return false;
    if (Excluded(found.Path, found.Folder)) return false;
    const std::string diskName = found.Folder ? found.Path + "/" : found.Path;
    bool confirm = true;
    a_.DoConfirmProcessFile(diskName, TZAProcessOperation::poAdd, confirm);
    if (!confirm) return false;
    MakeEntry(found, diskName);
    // True even when MakeEntry kept an existing entry as it was, so SearchMask still goes on into
    // a taken folder.
    return true;
  }

  bool Excluded(const std::string& path, bool folder) const {
    const TStringList& masks = a_.ExclusionMasks();
    for (int i = 0; i < masks.Count(); ++i) {
      if (MaskMatchesPath(path, masks.Strings(i), folder)) return true;
    }
    return false;
  }

  // Exclusion and no-compression masks against a disk name.
  bool MaskMatchesPath(const std::string& path, const std::string& maskText, bool folder) const {
    // This mask covers everything, files and folders in any place.
    if (maskText == "*.*") return true;
    std::string candidate = path;
    std::string mask = SlashName(maskText);
    // For a folder the mask "build" becomes "build/". Now that it has a slash, it is compared with
    // the path below BaseDir, where the folder reads "build/" as well.
    if (folder) {
      candidate += "/";
      if (!mask.empty() && mask.back() != '*' && mask.back() != '/') mask += "/";
    }
    if (!IsAbsoluteMask(mask)) {
      if (mask.find('/') == std::string::npos) return MaskMatches(NamePart(candidate, '/'), mask);
      const std::string relative = StartsStr(base_, candidate) ? candidate.substr(base_.size()) : candidate;
      return MaskMatches(relative, mask);
    }
    mask = NativePathAsGiven(mask);
    const std::string maskFolder = FolderPart(mask, '/');
    if (SameText(maskFolder, FolderPart(candidate, '/'))) return MaskMatches(candidate, mask);
    return NamePart(mask, '/') == "*.*" && StartsText(maskFolder, candidate);
  }

  // With BaseDir "/data/", the file "/data/src/a.c" is stored as "a.c" without path, "src/a.c"
  // relative and "data/src/a.c" in full. Folders get a closing slash.
  std::string StoredName(const std::string& path, bool folder) const {
    std::string full = WithoutTrailingSlash(path);
    std::string stored;
    switch (a_.Options().StorePath) {
      case TZAStorePathMode::spNoPath: stored = NamePart(full, '/'); break;
      case TZAStorePathMode::spRelativePath:
        // Outside BaseDir the relative form would climb: the full name is kept.
        stored = StartsStr(base_, full + "/") && full.size() >= base_.size() ? full.substr(base_.size()) : full;
        break;
      case TZAStorePathMode::spFullPath:
      case TZAStorePathMode::spFullPathWithDrive: stored = full; break;
    }
    while (!stored.empty() && stored[0] == '/') stored.erase(0, 1);
    if (stored.empty()) return stored;
    return folder ? stored + "/" : stored;
  }

  void MakeEntry(const TFound& found, const std::string& diskName) {
    std::string stored = StoredName(found.Path, found.Folder);
    if (stored.empty()) return;
    std::uint32_t attr = found.Attr;
    std::string comment;
    // The handler sees the name with backslashes and may change name, attributes and comment. If
    // it empties the name, no entry is made.
    std::string handlerName = BackslashName(stored);
    a_.DoStoreFile(handlerName, attr, comment);
    stored = SlashName(handlerName);
    if (stored.empty()) return;
    const std::uint32_t stamp = DosStampOfFile(found.St);
    // The key is built after the handler ran, so a renamed file is matched against the entries by
    // its final name.
    const std::string key = UpperCase(stored);
    auto it = byName_.find(key);
    int index;
    if (it != byName_.end()) {
      index = it->second;
      TDirItem& entry = dir_.Items(index);
      // The DOS date fills the high half and the time the low half, so a plain integer comparison
      // orders them: 2 January 2024 10:00 is 0x58225000, midnight that night 0x58230000. Equal
      // stamps keep the old entry under both omIfNewer and omIfOlder.
      const std::uint32_t entryStamp = (static_cast<std::uint32_t>(entry.Header.Date) << 16) | entry.Header.Time;
      // Starts as false, so a prompt that leaves it untouched keeps the existing entry.
      bool replace = false;
      switch (a_.Options().OverwriteMode) {
        case TZAOverwriteMode::omPrompt: a_.DoConfirmOverwrite(diskName, stored, replace); break;
        case TZAOverwriteMode::omAlways: replace = true; break;
        case TZAOverwriteMode::omNever: replace = false; break;
        case TZAOverwriteMode::omIfNewer: replace = stamp > entryStamp; break;
        case TZAOverwriteMode::omIfOlder: replace = stamp < entryStamp; break;
      }
      if (!replace) return;
      a_.FillEntryFromFile(entry, diskName, found.Folder, attr, stamp);
      entry.Operation = TZAProcessOperation::poUpdate;
    } else {
      TDirItem entry;
      a_.FillEntryFromFile(entry, diskName, found.Folder, attr, stamp);
      entry.Operation = TZAProcessOperation::poAdd;
      index = dir_.Add(entry);
      // Recorded at once, so a later mask that finds the same name refills this entry instead of
      // adding a second one.
      byName_.emplace(key, index);
    }
    // Fetched again by index: a new entry was filled in a local object, and the changes below must
    // reach the one in the directory.
    TDirItem& entry = dir_.Items(index);
    entry.FileName = stored;
    entry.Header.ExternalAttributes = attr;
    // A refilled entry loses its old comment here and takes the handler's, which may be empty.
    entry.Comment = comment;
    if (!found.Folder && NotCompressed(found.Path)) {
      // Must come after FillEntryFromFile, which sets mode and method from the archiver's own
      // settings and would undo this.
      entry.CompressionMode = 0;
      const int method = a_.compressionMethod_;
      entry.Header.Method = (method == kZipMethodStored || method == kZipMethodDeflated) ? kZipMethodStored : 255;
    }
  }

  bool NotCompressed(const std::string& path) const {
    const TStringList& masks = a_.NoCompressionMasks();
    for (int i = 0; i < masks.Count(); ++i) {
      // Uses the same mask rules as exclusion, so "*.*" switches compression off for all files.
      if (MaskMatchesPath(path, masks.Strings(i), false)) return true;
    }
    return false;
  }

  TZABaseArchiver& a_;
  // StoredName and MaskMatchesPath cut exactly its length off a path, so it has to end in a slash
  // for the rest to start with a name.
  std::string base_;
  TZADirArray& dir_;
  // Stored names ignoring case (A..Z), as FindByName compares them.
  std::unordered_map<std::string, int> byName_;
  std::set<std::pair<dev_t, ino_t>> onPath_;
  // Device and inode of the archive file, meaningful only while hasArchive_ is true.
  std::pair<dev_t, ino_t> archive_{};
  bool hasArchive_ = false;
};

// ---- adding ---------------------------------------------------------------------------------

void TZABaseArchiver::AddByMasks() {
  // Both checks stand before BeginUpdate, so when they throw there is no update to abort.
  CheckOpen();
  CheckSpannedChange();
  linksLeftOut_ = 0;
  firstLinkLeftOut_.clear();
  // Outside the try block: if starting the update fails, AbortUpdate is not called.
  BeginUpdate();
  try {
    {
      // The lock covers the disk search alone. It is released on both ways out, before EndUpdate
      // or AbortUpdate runs.
      EnterArchiverLock();
      try {
        TZADiskSearch search(*this);
        search.SearchAll();
      } catch (...) {
        LeaveArchiverLock();
        throw;
      }
      LeaveArchiverLock();
    }
    // Inside the try block, so a failure while finishing the update also aborts it.
    EndUpdate();
  } catch (...) {
    AbortUpdate();
    throw;
  }
}

// Describes a disk file in an entry without reading the file: SrcFileName records where its bytes
// are, and the sizes start at zero. FileName, Comment and Operation are the callers' to set, for
// new and refilled entries alike.
void TZABaseArchiver::FillEntryFromFile(TDirItem& entry, const std::string& diskName, bool folder,
                                        std::uint32_t attributes, std::uint32_t dosStamp) {
  entry.Modified = true;
  entry.Password = password_;
  entry.SrcFileName = diskName;
  entry.CompressionMode = folder ? 0 : compressionMode_;
  // The whole header is replaced, so nothing that described the entry's former data stays behind.
  entry.Header = TZipCentralHeader();
  entry.Header.Signature = isZip_ ? kZipCentralHeaderSignature : kZFCentralHeaderSignature;
  // Folders are always stored, and so are files when the archiver's method is negative.
  entry.Header.Method = folder || compressionMethod_ < 0 ? kZipMethodStored : static_cast<std::uint16_t>(compressionMethod_);
  entry.Header.VersionMadeBy = entry.Header.VersionNeeded = ZipEntryVersion(false, options_.OEMFileNames);
  // A file is flagged as encrypted exactly when a password is set; a folder never is.
  entry.Header.Flags = folder ? kZipFlagFolder : (password_.empty() ? 0 : kZipFlagEncrypted);
  // The reverse of the packing used for comparing: 0x58225000 splits into date 0x5822 and time
  // 0x5000.
  entry.Header.Date = static_cast<std::uint16_t>(dosStamp >> 16);
  entry.Header.Time = static_cast<std::uint16_t>(dosStamp & 0xFFFF);
  entry.Header.Crc = folder ? 0 : 0xFFFFFFFF;
  entry.Header.ExternalAttributes = attributes;
  entry.ExtraFields.clear();
  entry.HasZip64 = false;
  entry.SetUncompressedSize(0);
  entry.SetCompressedSize(0);
  entry.SetLocalHeaderOffset(0);
  entry.DiskNumberStart32 = 0;
}

// ---- searching the archive -------------------------------------------------------------

bool TZABaseArchiver::FindFirstEntry(const std::string& mask, TZAArchiveItem& item, int attributes) {
  CheckOpen();
  std::string m = mask;
  // "C:docs\a.txt" is searched as "docs\a.txt", unless stored names are meant to carry a drive.
  if (options_.StorePath != TZAStorePathMode::spFullPathWithDrive && m.size() >= 2 && m[1] == ':') m.erase(0, 2);
  m = SlashName(m);
  constexpr std::size_t kMaxSearchMask = 259;
  // A longer mask is cut without an error and then matches by its first 259 bytes.
  if (m.size() > kMaxSearchMask) m.resize(kMaxSearchMask);
  // A fresh state drops whatever an earlier search left in item; FindNextEntry depends on the
  // values set here.
  item.SearchState = TInternalSearchRec();
  item.SearchState.Mask = m;
  item.SearchState.HasWildcards = HasWildcards(m);
  item.SearchState.Attributes = attributes;
  return ScanEntries(0, item);
}

bool TZABaseArchiver::FindNextEntry(TZAArchiveItem& item) {
  CheckOpen();
  // Needs the item FindFirstEntry filled. A scan that finds nothing leaves Index on the last hit,
  // so asking again after the end searches the same tail and fails again.
  return ScanEntries(item.SearchState.Index + 1, item);
}

void TZABaseArchiver::SelectMatching() {
  CheckOpen();
  TZADirArray& dir = dirManager_->Directory();
  dir.ClearSelection();
  TZAArchiveItem item;
  // The archiver's own masks are used and Mask stays empty. Without Recurse, therefore, only
  // entries outside any folder can be selected.
  item.SearchState.UseArchiverMasks = true;
  item.SearchState.Attributes = options_.SearchAttr;
  for (int from = 0; ScanEntries(from, item); from = item.SearchState.Index + 1) {
    dir.Items(item.SearchState.Index).Selected = true;
  }
}

void TZABaseArchiver::SelectEntry(int index) {
  CheckOpen();
  TZADirArray& dir = dirManager_->Directory();
  // Checked before the selection is cleared, so a bad index leaves the earlier selection in place.
  if (index < 0 || index >= dir.Count()) throw EZFException(zeExtractIndex, this);
  dir.ClearSelection();
  dir.Items(index).Selected = true;
}

// Finds the first match at or after from and copies its details to item. The position is kept in
// item alone, so several searches can run side by side. With no match, item is left as it was.
bool TZABaseArchiver::ScanEntries(int from, TZAArchiveItem& item) {
  const TZADirArray& dir = dirManager_->Directory();
  TInternalSearchRec& state = item.SearchState;
  const std::string maskFolder = FolderPart(BackslashName(state.Mask), '\\');
  std::vector<std::string> include, exclude;
  if (state.UseArchiverMasks) {
    for (int i = 0; i < fileMasks_.Count(); ++i) include.push_back(BackslashName(fileMasks_.Strings(i)));
    for (int i = 0; i < exclusionMasks_.Count(); ++i) exclude.push_back(BackslashName(exclusionMasks_.Strings(i)));
  }
  // Each mask is tried on two forms of the name, as a folder entry may be meant with or without
  // its closing separator.
  auto anyMatches = [](const std::vector<std::string>& masks, const std::string& a, const std::string& b) {
    for (const std::string& m : masks) {
      if (EntryNameMatches(a, m) || EntryNameMatches(b, m)) return true;
    }
    return false;
  };
  for (int i = std::max(from, 0); i < dir.Count(); ++i) {
    const TDirItem& entry = dir.Items(i);
    const std::string name = WithoutTrailingSlash(entry.FileName);
    const std::string backslashed = BackslashName(name);
    // Without Recurse the folder must equal the mask's exactly, case included: "docs\*.txt" looks
    // at entries directly in "docs\".
    if (!options_.Recurse && FolderPart(backslashed, '\\') != maskFolder) continue;
    bool named;
    if (state.UseArchiverMasks) {
      const std::string whole = BackslashName(entry.FileName);
      // Exclusion wins over inclusion, and an empty list of file masks selects nothing.
      named = anyMatches(include, whole, backslashed) && !anyMatches(exclude, whole, backslashed);
    } else {
      // The bare name is tried too, so "*.txt" as well as "docs/a.txt" finds the entry
      // "docs/a.txt".
      named = EntryNameMatches(name, state.Mask) || EntryNameMatches(NamePart(name, '/'), state.Mask);
    }
    if (!named) continue;
    // The folder bit is added for the test alone; item receives the attributes as stored.
    const std::uint32_t attr = entry.Header.ExternalAttributes | (EntryIsFolder(entry) ? faDirectory : 0);
    constexpr std::uint32_t kTested = faHidden | faSysFile | faVolumeID | faDirectory;
    // An entry with one of the tested bits passes only if the search asks for that bit, so a
    // hidden folder needs both faHidden and faDirectory. Other bits, such as read-only, keep
    // nothing out.
    if ((attr & kTested & ~static_cast<std::uint32_t>(state.Attributes)) != 0) continue;

    state.Index = i;
    item.EntryName = NamePart(name, '/');
    item.EntryPath = FolderPart(backslashed, '\\');
    item.PackedSize = entry.CompressedSize();
    item.UnpackedSize = entry.UncompressedSize();
    // Handled apart to avoid dividing by zero.
    if (item.UnpackedSize == 0) {
      item.PackRatio = 100;
    } else {
      // The ratio is the share saved: 25 bytes packed from 100 give 75. Data that grew from 100 to
      // 112 would give -12 and is shown as 0.
      item.PackRatio = (1.0 - static_cast<double>(item.PackedSize) / static_cast<double>(item.UnpackedSize)) * 100;
      if (item.PackRatio < 0) item.PackRatio = 0;
    }
    item.IsEncrypted = entry.IsEncrypted();
    item.DosDate = entry.Header.Date;
    item.DosTime = entry.Header.Time;
    item.Crc = entry.Header.Crc;
    item.Attributes = entry.Header.ExternalAttributes;
    item.EntryComment = entry.Comment;
    return true;
  }
  return false;
}

}  // namespace qv
