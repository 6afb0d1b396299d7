#include "link/db_com_in.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

#include "core/dir_list.h"
#include "core/folder_walk.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "link/link_messages.h"
#include "world/propdump.h"
#include "world/rwx.h"

namespace qv {

namespace {

// The folder as one spelling: links resolved, no trailing "/" but for the root.
std::string ComparableFolder(const std::string& folder) {
  std::string path = CanonicalizeExistingPath(NativePath(folder));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder is outer itself or lies somewhere below it.
bool IsSameOrInside(const std::string& inner, const std::string& outer) {
  if (inner == outer) return true;
  const std::string prefix = outer == "/" ? outer : outer + "/";
  return StartsStr(prefix, inner);
}

std::string QueueNameOf(int botNumber) { return "#" + IntToStr(static_cast<std::int64_t>(botNumber) + 1); }

// The refusal of an opened folder whose place the system cannot tell.
constexpr const char* kNotLocated = "cannot be told where it lies";

// The refusal for a folder given as ComparableFolder spells it.
std::string RefusalOfComparable(const std::string& target, const std::string& programFolder,
                                const std::vector<std::string>& otherFolders, const std::string& rootName) {
  if (target.empty() || target == "/") return "is a file-system root";
  if (!Trim(programFolder).empty()) {
    const std::string program = ComparableFolder(programFolder);
    if (program == target) return "is " + rootName;
    if (IsSameOrInside(program, target)) return "holds " + rootName;
  }
  for (const std::string& other : otherFolders) {
    if (Trim(other).empty()) continue;
    const std::string comparable = ComparableFolder(other);
    if (comparable == target) return "is also the folder " + other;
    if (IsSameOrInside(comparable, target)) return "holds the folder " + other;
    if (IsSameOrInside(target, comparable)) return "lies in the folder " + other;
  }
  return std::string();
}

}  // namespace

std::string CommandFolderRefusal(const std::string& folder, const std::string& programFolder,
                                 const std::vector<std::string>& otherFolders, const std::string& rootName) {
  return RefusalOfComparable(ComparableFolder(folder), programFolder, otherFolders, rootName);
}

std::string OpenedFolderRefusal(const TqvFolderHandle& folder, const std::string& programFolder,
                                const std::vector<std::string>& otherFolders, const std::string& rootName) {
  const std::string where = OpenedPath(folder.Fd());
  if (where.empty()) return kNotLocated;
  return RefusalOfComparable(where, programFolder, otherFolders, rootName);
}

namespace {

// FolderEmptyingRefusal for a folder given as ComparableFolder spells it.
std::string EmptyingRefusalOfComparable(const std::string& target, const std::string& programFolder,
                                        const std::vector<std::string>& otherFolders, const std::string& rootName) {
  const std::string refusal = RefusalOfComparable(target, programFolder, otherFolders, rootName);
  if (!refusal.empty() || Trim(programFolder).empty()) return refusal;
  if (!IsSameOrInside(target, ComparableFolder(programFolder))) return "lies outside " + rootName;
  return std::string();
}

}  // namespace

std::string FolderEmptyingRefusal(const std::string& folder, const std::string& programFolder,
                                  const std::vector<std::string>& otherFolders, const std::string& rootName) {
  return EmptyingRefusalOfComparable(ComparableFolder(folder), programFolder, otherFolders, rootName);
}

std::function<void(const std::string& folder)> OnServiceFolderJudgedForTest;

std::string EmptyServiceFolder(const std::string& label, const std::string& folder,
                               const std::string& programFolder, const std::vector<std::string>& otherFolders,
                               const std::string& rootName) {
  if (Trim(folder).empty() || !DirectoryExists(folder)) return std::string();
  // A mistyped folder must never cost the user other files. The folder is
  // judged where it lies once opened, and the same opened folder is emptied,
  // so a link put in its place after the judgement leads nowhere.
  const TqvFolderHandle top = TqvFolderHandle::Open(NativePath(folder));
  if (!top.IsOpen()) return label + " folder " + folder + " not emptied: " + std::strerror(errno);
  const std::string where = OpenedPath(top.Fd());
  const std::string refusal = where.empty() ? kNotLocated
                                            : EmptyingRefusalOfComparable(where, programFolder, otherFolders, rootName);
  if (!refusal.empty()) return label + " folder " + folder + " not emptied: it " + refusal;
  if (OnServiceFolderJudgedForTest) OnServiceFolderJudgedForTest(folder);
  int found = 0;
  int deleted = 0;
  const bool whole = WalkFiles(top, [&](const TqvFolderHandle& holder, const TqvWalkedFile& file) {
    ++found;
    if (holder.DeleteFile(file.Name, &file.Stat)) ++deleted;
  });
  std::string line = label + " folder " + folder + " emptied: " + IntToStr(deleted) + (deleted == 1 ? " file" : " files") +
                     " deleted";
  if (deleted < found) line += ", " + IntToStr(found - deleted) + " could not be deleted";
  if (!whole) line += "; the walk stopped at its limit, more files may be left";
  return line;
}

std::string ForceCommandFolder(const std::string& label, const std::string& folder) {
  if (Trim(folder).empty()) return std::string();
  const std::string path = NativePath(folder);
  if (!DirectoryExists(path)) {
    const std::string parent = ExtractParentDir(path);
    if (!parent.empty() && !ForceDirectories(parent)) return "cannot create the folder " + folder;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
      return "cannot create the folder " + folder + ": " + std::strerror(errno);
    return DirectoryExists(path) ? std::string() : "cannot create the folder " + folder;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return label + " folder " + folder + " may be written by others than its owner: whoever can write it steers the crew";
  return std::string();
}

namespace {

// A lease break signals the lease holder (SIGIO unless changed), whose default
// action would end the service; the break itself needs no answer here, since
// the lease is let go right after the file is read and deleted.
void IgnoreLeaseBreakSignal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGIO, SIG_IGN); });
}

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { ::close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

std::string ErrnoTextOrUnknown(int error) { return error != 0 ? std::string(std::strerror(error)) : "unknown error"; }

}  // namespace

TqvCommandFileTake TakeCommandFile(const TqvFolderHandle& folder, const TqvWalkedFile& file, std::int64_t maxBytes,
                                   std::int64_t room, std::string& bytes, std::string& problem) {
  bytes.clear();
  problem.clear();
  const int fd = folder.OpenFileForRead(file.Name);
  if (fd < 0) {
    // Gone meanwhile, or a link in its place: it is not this one to take.
    if (errno == ENOENT || errno == ELOOP) return TqvCommandFileTake::Busy;
    if (errno == ENODEV || errno == EISDIR) {
      problem = "is not a plain file";
      return TqvCommandFileTake::Failed;
    }
    problem = "cannot be opened: " + ErrnoTextOrUnknown(errno);
    return TqvCommandFileTake::Failed;
  }
  FdCloser closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    problem = "cannot be opened: " + ErrnoTextOrUnknown(errno);
    return TqvCommandFileTake::Failed;
  }
  if (st.st_dev != file.Stat.st_dev || st.st_ino != file.Stat.st_ino) return TqvCommandFileTake::Busy;
  if (st.st_size > maxBytes) return TqvCommandFileTake::TooLarge;
  if (st.st_size > room) return TqvCommandFileTake::Later;
  // The kernel grants a write lease only while no other descriptor of the file
  // is open: a writer still at work keeps its file for a later tick. A file
  // system without leases, or a file of another owner, is read all the same.
  IgnoreLeaseBreakSignal();
  const bool leased = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  if (!leased && (errno == EAGAIN || errno == EBUSY)) return TqvCommandFileTake::Busy;
  auto release = [&] {
    if (leased) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  };
  char buffer[65536];
  while (static_cast<std::int64_t>(bytes.size()) <= maxBytes) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      problem = "cannot be read: " + ErrnoTextOrUnknown(errno);
      release();
      bytes.clear();
      return TqvCommandFileTake::Failed;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  if (static_cast<std::int64_t>(bytes.size()) > maxBytes) {
    release();
    bytes.clear();
    return TqvCommandFileTake::TooLarge;
  }
  // A command is carried out only once its file is gone, so it never runs
  // twice; another file put under the name meanwhile waits its turn.
  if (!folder.DeleteFile(file.Name, &st)) {
    const int error = errno;
    release();
    bytes.clear();
    if (error == ENOENT || error == ESTALE || error == EISDIR) return TqvCommandFileTake::Busy;
    problem = "cannot be deleted: " + ErrnoTextOrUnknown(error);
    return TqvCommandFileTake::Failed;
  }
  release();
  return TqvCommandFileTake::Taken;
}

TqvKw88DBComIn::TqvKw88DBComIn() { AddBotQueue(-1); }

TqvKw88DBComIn::~TqvKw88DBComIn() = default;

void TqvKw88DBComIn::SetCrDelSubstitution(const std::string& text) { crDelSubstitution_ = Copy(text, 1, 2); }

std::string TqvKw88DBComIn::RefuseUnsafeFolder() {
  if (Trim(folder_).empty()) return std::string();
  const std::string refusal = CommandFolderRefusal(folder_, programFolder_, protectedFolders_);
  if (!refusal.empty()) folder_.clear();
  return refusal;
}

void TqvKw88DBComIn::EmptyFolder() {
  const std::string line = EmptyServiceFolder("Inbox", folder_, programFolder_, protectedFolders_);
  if (!line.empty() && OnLog) OnLog(line);
}

TqvKw88DBComIn::Queue* TqvKw88DBComIn::FindQueue(const std::string& queueName) {
  auto it = queueByName_.find(UpperCase(queueName));
  return it == queueByName_.end() ? nullptr : it->second;
}

const TqvKw88DBComIn::Queue* TqvKw88DBComIn::FindQueue(const std::string& queueName) const {
  auto it = queueByName_.find(UpperCase(queueName));
  return it == queueByName_.end() ? nullptr : it->second;
}

TqvKw88DBComIn::Queue* TqvKw88DBComIn::BotQueue(int botNumber) {
  if (botNumber < -1 || botNumber >= kMaxIndexedBot) return FindQueue(QueueNameOf(botNumber));
  // Only AddBotQueue makes queues, and it indexes every one in this range.
  const auto slot = static_cast<std::size_t>(botNumber + 1);
  return slot < botQueues_.size() ? botQueues_[slot] : nullptr;
}

void TqvKw88DBComIn::AddBotQueue(int botNumber) {
  const std::string name = QueueNameOf(botNumber);
  Queue* queue = FindQueue(name);
  if (queue == nullptr) {
    auto made = std::make_unique<Queue>();
    made->name = name;
    queue = made.get();
    queueByName_[UpperCase(name)] = queue;
    queues_.push_back(std::move(made));
  }
  // Bot numbers are the crew's slots: a few thousand at most.
  if (botNumber >= -1 && botNumber < kMaxIndexedBot) {
    const auto slot = static_cast<std::size_t>(botNumber + 1);
    if (botQueues_.size() <= slot) {
      botQueues_.resize(slot + 1, nullptr);
      botQueueHolds_.resize(slot + 1, 0);
    }
    botQueues_[slot] = queue;
    queue->botSlot = static_cast<int>(slot);
    botQueueHolds_[slot] = queue->lines.empty() ? 0 : 1;
  }
}

void TqvKw88DBComIn::SetBotName(int botNumber, const std::string& name) {
  for (BotName& entry : botNames_) {
    if (entry.numberPlusOne == botNumber + 1) {
      entry.name = name;
      return;
    }
  }
  botNames_.push_back(BotName{name, botNumber + 1});
}

void TqvKw88DBComIn::FindBotQueue(const std::string& name, std::string& queueName) const {
  queueName.clear();
  for (const BotName& entry : botNames_) {
    if (SameText(entry.name, name)) {
      queueName = "#" + IntToStr(entry.numberPlusOne);
      return;
    }
  }
}

void TqvKw88DBComIn::GetBotCmd(int botNumber, TStringList& target) {
  if (botNumber >= -1 && botNumber < kMaxIndexedBot) {
    const auto slot = static_cast<std::size_t>(botNumber + 1);
    if (slot >= botQueueHolds_.size() || botQueueHolds_[slot] == 0) return;
  }
  Queue* queue = BotQueue(botNumber);
  if (queue == nullptr) return;
  try {
    while (!queue->lines.empty() && target.Count() < kMaxQueueLines) {
      QueuedLine& line = queue->lines.front();
      target.AddObject(line.text, line.object.get());
      // The target owns the object from here on.
      line.object.release();
      queue->lines.pop_front();
    }
  } catch (const std::exception&) {
    // What could not be moved stays queued for the next tick.
  }
  if (queue->lines.empty() && queue->botSlot >= 0) botQueueHolds_[static_cast<std::size_t>(queue->botSlot)] = 0;
}

std::vector<std::string> TqvKw88DBComIn::QueueLines(const std::string& queueName) const {
  std::vector<std::string> lines;
  if (const Queue* queue = FindQueue(queueName))
    for (const QueuedLine& line : queue->lines) lines.push_back(line.text);
  return lines;
}

bool TqvKw88DBComIn::Enqueue(Queue& queue, const std::string& line, std::unique_ptr<TObject> object, bool atFront) {
  if (static_cast<int>(queue.lines.size()) >= kMaxQueueLines) {
    if (queue.dropped++ == 0) ++queuesDropping_;
    return false;
  }
  if (atFront)
    queue.lines.push_front(QueuedLine{line, std::move(object)});
  else
    queue.lines.push_back(QueuedLine{line, std::move(object)});
  if (queue.botSlot >= 0) botQueueHolds_[static_cast<std::size_t>(queue.botSlot)] = 1;
  return true;
}

bool TqvKw88DBComIn::AppendToQueue(const std::string& queueName, const std::string& line, TObject* object) {
  std::unique_ptr<TObject> owned(object);
  Queue* queue = FindQueue(queueName);
  return queue != nullptr && Enqueue(*queue, line, std::move(owned));
}

void TqvKw88DBComIn::ReportError(const std::string& text) {
  if (OnError) OnError(text);
}

// ---- reading the folder --------------------------------------------------------------------------

namespace {

// The same file, not written, resized, renamed over or changed in its rights
// since it was listed before.
bool SameListing(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The same folder with the same rights: files coming and going in it do not count.
bool SameFolderRights(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_uid == b.st_uid &&
         a.st_gid == b.st_gid;
}

// The folder holding a listed file as it is now (st_ino 0 when it cannot be told).
struct stat HolderNow(const TqvFolderHandle& top, const TqvWalkedFile& file) {
  struct stat st {};
  const char* name = file.Folder.empty() ? "." : file.Folder.c_str();
  if (::fstatat(top.Fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) st = {};
  return st;
}

}  // namespace

void TqvKw88DBComIn::ReadFolder() {
  if (Trim(folder_).empty()) return;
  const std::string folder = NormalizeDirPath(folder_);
  const TqvFolderHandle top = TqvFolderHandle::Open(folder);
  if (!top.IsOpen()) {
    // Said once for as long as it lasts, not at every tick.
    if (!folderMissing_)
      ReportError("Db2Bot folder " + folder_ + " cannot be opened: " + ErrnoTextOrUnknown(errno) +
                  "; no command files are read until it is back");
    folderMissing_ = true;
    return;
  }
  if (OnFolderOpened) OnFolderOpened();
  const bool wasMissing = std::exchange(folderMissing_, false);
  if (!FolderStillFit(top, wasMissing)) return;
  std::vector<TqvWalkedFile> files;
  const bool whole = ListFilesByHandle(top, files, TqvWalkLimits{kMaxFolderDepth, kMaxListedEntries});
  if (!whole && !listingCut_)
    ReportError(Format("Db2Bot folder %s holds more than %d entries or %d folder levels: the files beyond wait",
                       folder, static_cast<int>(kMaxListedEntries), kMaxFolderDepth));
  listingCut_ = !whole;
  SortOldestFirst(files);
  // The settings file may lie in the folder (or be linked into it): it is never a command file.
  struct stat settings {};
  const bool haveSettings = !settingsFile_.empty() && ::stat(settingsFile_.c_str(), &settings) == 0;
  if (OnFilesListed) OnFilesListed();
  std::int64_t room = kMaxBytesPerTick;
  int taken = 0;
  std::map<std::string, TroubledFile> troubles;
  lineSources_.assign(static_cast<size_t>(Count()), LineSource{-1, 0});
  sourceFiles_.clear();
  for (size_t i = 0; i < files.size() && taken < kMaxFilesPerTick; ++i) {
    const TqvWalkedFile& file = files[i];
    const std::string path = folder + file.Relative();
    if (haveSettings && file.Stat.st_dev == settings.st_dev && file.Stat.st_ino == settings.st_ino) {
      troubles[path] = TroubledFile{"is the settings file: never read as a command file", file.Stat};
      continue;
    }
    // A file left behind does not change by itself: opening it every tick
    // costs thousands of calls when the folder holds thousands of them.
    const auto known = troubledFiles_.find(path);
    if (known != troubledFiles_.end() && SameListing(known->second.listed, file.Stat) &&
        (known->second.folder.st_ino == 0 || SameFolderRights(known->second.folder, HolderNow(top, file)))) {
      troubles[path] = known->second;
      continue;
    }
    if (OnFileOpening) OnFileOpening(path);
    // A folder on the way that is no longer a folder of its own (a link put in
    // its place) leads nowhere: its files are skipped.
    const TqvFolderHandle holder = OpenWalkedFolder(top, file);
    if (!holder.IsOpen()) continue;
    std::string bytes, problem;
    const TqvCommandFileTake take = TakeCommandFile(holder, file, kMaxFileBytes, room, bytes, problem);
    if (take == TqvCommandFileTake::Later) break;  // it comes first next tick: the order stays
    if (take == TqvCommandFileTake::TooLarge)
      troubles[path] = TroubledFile{
          "is larger than " + IntToStr(kMaxFileBytes) + " bytes: left in the folder, not carried out", file.Stat};
    if (take == TqvCommandFileTake::Failed)
      troubles[path] = TroubledFile{problem + "; left in the folder, not carried out", file.Stat, HolderNow(top, file)};
    if (take != TqvCommandFileTake::Taken) continue;
    ++taken;
    room -= static_cast<std::int64_t>(bytes.size());
    TStringList scratch;
    scratch.SetText(bytes);
    if (scratch.Empty()) continue;
    const int source = static_cast<int>(sourceFiles_.size());
    sourceFiles_.push_back(path);
    AddStrings(scratch);
    for (int line = 1; line <= scratch.Count(); ++line) lineSources_.push_back(LineSource{source, line});
    // Each file's commands for a bot end with a Break: one file's batch per tick.
    Add("EOF");
    lineSources_.push_back(LineSource{-1, 0});
  }
  ReportFileTroubles(std::move(troubles));
  ParseLines();
}

bool TqvKw88DBComIn::FolderStillFit(const TqvFolderHandle& top, bool wasMissing) {
  struct stat st {};
  if (::fstat(top.Fd(), &st) != 0) return false;
  const FolderId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
  if (id == unfitFolder_) return false;
  if (!(id == fitFolder_)) {
    // Judged where the folder opened lies, not where its name leads at some
    // other moment: the folder judged is the one read.
    const std::string refusal = OpenedFolderRefusal(top, programFolder_, protectedFolders_);
    if (OnFolderJudged) OnFolderJudged();
    if (!refusal.empty()) {
      unfitFolder_ = id;
      ReportError("Db2Bot folder " + folder_ + " was replaced and now " + refusal +
                  ": no command files are read from it");
      return false;
    }
    fitFolder_ = id;
  }
  if (unfitFolder_.set || wasMissing) ReportError("Db2Bot folder " + folder_ + " is read again");
  unfitFolder_ = FolderId{};
  return true;
}

void TqvKw88DBComIn::ReportFileTroubles(std::map<std::string, TroubledFile> troubles) {
  for (const auto& [path, trouble] : troubles) {
    auto known = troubledFiles_.find(path);
    if (known == troubledFiles_.end() || known->second.problem != trouble.problem)
      ReportError("Db2Bot file " + path + " " + trouble.problem);
  }
  troubledFiles_ = std::move(troubles);
}

// ---- sorting the lines into the queues -------------------------------------------------------------

namespace {

// The command word of an "O" (object) or "B" (bot) line's letter; "?" for
// another letter, which the interpreter ignores.
std::string LetterWord(const std::string& kind, const std::string& letter) {
  struct Letter {
    const char* letter;
    const char* word;
  };
  static const Letter kObject[] = {{"A", "Add"}, {"D", "Delete"}, {"C", "Change"}, {"T", "Trash"}, {"S", "Scan"}};
  static const Letter kBot[] = {{"S", "Say"},    {"W", "Whisper"}, {"M", "Warp"},
                                {"A", "Avatar"}, {"G", "Gesture"}, {"U", "URL"}};
  if (SameText(kind, "O")) {
    for (const Letter& l : kObject)
      if (SameText(letter, l.letter)) return l.word;
  } else {
    for (const Letter& l : kBot)
      if (SameText(letter, l.letter)) return l.word;
  }
  return "?";
}

// The line as an error line may show it: every field its command takes as a
// password masked, whether the line starts with its command word or with a
// target the inbox does not know.
std::string MaskInboxLine(const std::string& line) {
  const std::string masked = MaskCommandSecrets(line);
  if (masked != line) return masked;
  const size_t comma = line.find(',');
  if (comma == std::string::npos) return line;
  return line.substr(0, comma + 1) + MaskCommandSecrets(line.substr(comma + 1));
}

// The control words that go to the front of every queue.
const char* const kFrontWords[] = {"NotifyOn", "NotifyOff", "Enter", "Exit", "Void"};

}  // namespace

void TqvKw88DBComIn::ParseLines() {
  // A file of garbage must not flood the log: a few lines say where, one how many more.
  constexpr int kMaxErrorLines = 20;
  int errors = 0;
  const int count = Count();
  int i = 0;
  while (i < count) {
    const int index = i++;
    const std::string line = Trim(Strings(index));
    if (line.empty()) continue;
    std::string rest, first, target, requester;
    SplitAtFirst(line, ",", rest, first, 1);
    SplitAtFirst(first, "_", requester, target, 1);
    Queue* queue = FindQueue(target);
    if (queue == nullptr) {
      std::string queueName;
      FindBotQueue(target, queueName);
      if (!queueName.empty()) queue = FindQueue(queueName);
    }
    if (queue == nullptr) {
      if (!RunControlWord(target, rest, requester) && ++errors <= kMaxErrorLines) {
        std::string where = IntToStr(index + 1);
        if (index < static_cast<int>(lineSources_.size()) && lineSources_[index].file >= 0) {
          const LineSource& source = lineSources_[index];
          where = IntToStr(source.line) + " of " + sourceFiles_[static_cast<size_t>(source.file)];
        }
        ReportError("Db2Bot input error in line " + where + ": " +
                    MaskInboxLine(Strings(index)).substr(0, kMaxShownLineBytes));
      }
      continue;
    }
    try {
      i = QueueCommand(*queue, requester, rest, index);
    } catch (const std::exception&) {
      // The line is skipped.
    }
  }
  Clear();
  lineSources_.clear();
  sourceFiles_.clear();
  if (errors > kMaxErrorLines) ReportError(Format("Db2Bot input errors in %d more lines", errors - kMaxErrorLines));
  ReportDrops();
}

bool TqvKw88DBComIn::RunControlWord(const std::string& target, const std::string& rest,
                                    const std::string& requester) {
  std::string word = target;
  if (StartsStr("/", word)) word.erase(0, 1);
  if (SameText(word, "EOF")) {
    for (const auto& queue : queues_) {
      if (queue->lines.empty() || SameText(queue->lines.back().text, "DB_, Break")) continue;
      Enqueue(*queue, "DB_, Break", nullptr);
    }
    return true;
  }
  for (const char* front : kFrontWords) {
    if (!SameText(word, front)) continue;
    for (const auto& queue : queues_) Enqueue(*queue, std::string("DB_, ") + front, nullptr, true);
    return true;
  }
  if (SameText(word, "ConfirmCloseOn")) {
    confirmClose_ = true;
  } else if (SameText(word, "ConfirmCloseOff")) {
    confirmClose_ = false;
  } else if (SameText(word, "Terminate")) {
    terminate_ = true;
  } else if (SameText(word, "ServerConnect")) {
    serverConnectRequest_ = true;
    serverPort_ = std::max(0, StrToIntDef(Trim(rest), 0));
    controlName_ = requester;
  } else if (SameText(word, "ServerDisconnect")) {
    serverDisconnectRequest_ = true;
    controlName_ = requester;
  } else {
    return false;
  }
  return true;
}

int TqvKw88DBComIn::QueueCommand(Queue& queue, const std::string& requester, const std::string& rest, int index) {
  const std::string prefix = "DB_" + requester + ", ";
  std::string afterKind, kind, word, args, queued;
  SplitAtFirst(rest, ",", afterKind, kind, 1);
  if (SameText(kind, "O") || SameText(kind, "B")) {
    std::string letter;
    SplitAtFirst(afterKind, ",", args, letter, 1);
    word = LetterWord(kind, letter);
    queued = word + "," + args;
  } else {
    word = kind;
    args = afterKind;
    queued = rest;
  }

  const bool lastLine = index == Count() - 1;
  const bool add = SameText(word, "Add");
  const bool change = SameText(word, "Change");
  if (add || (!lastLine && (change || SameText(word, "Delete")))) {
    std::string more, id, numberText;
    SplitAtFirst(args, ",", more, id, 1);
    SplitAtFirst(more, ",", more, numberText, 1);
    const int recordLine = index + 1;
    int next = recordLine;
    const std::string record = ReadPropdumpRecord(*this, next, 0);
    auto object = std::make_unique<TqvRWX>();
    // A record that cannot be read costs the one line where it should have started.
    if (record.empty() || !object->ParsePropdumpRecord(record, 0)) return recordLine + 1;
    object->SetWorld("");
    const std::string token = Trim(crDelSubstitution_);
    if (token.size() == 2) {
      object->SetDescription(ReplaceAll(object->GetDescription(), token, "\r\n"));
      object->SetAction(ReplaceAll(object->GetAction(), token, "\r\n"));
    }
    const std::int32_t number = StrToIntDef(numberText, 0);
    auto tandem = std::make_unique<TqvRWXTandem>();
    if (change) {
      tandem->First = object->Clone();
      tandem->First->SetNumber(number);
      tandem->Second = std::move(object);
    } else {
      object->SetNumber(number);
      tandem->First = std::move(object);
    }
    for (TqvRWX* part : {tandem->First.get(), tandem->Second.get()}) {
      if (part == nullptr) continue;
      part->SetRequestSource("DB");
      part->SetRequestId(id);
      part->SetRequestInfo(requester);
    }
    Enqueue(queue, prefix + word, std::move(tandem));
    return next;
  }
  if (SameText(word, "Reset"))
    Enqueue(queue, "Reset", nullptr);
  else
    Enqueue(queue, prefix + queued, nullptr);
  return index + 1;
}

void TqvKw88DBComIn::ReportDrops() {
  // Counted as they start dropping: a pass over a thousand idle queues is a thousand cold lines.
  if (queuesDropping_ == 0) return;
  for (const auto& queue : queues_) {
    if (queue->dropped == 0) continue;
    // Nobody reads the queue "#0": it is only kept from growing.
    if (queue->name != "#0")
      ReportError(Format("Db2Bot queue %s holds %d lines: %d more dropped", queue->name, kMaxQueueLines,
                         queue->dropped));
    queue->dropped = 0;
  }
  queuesDropping_ = 0;
}

bool TqvKw88DBComIn::TakeServerConnect() {
  const bool request = serverConnectRequest_;
  serverConnectRequest_ = false;
  return request;
}

bool TqvKw88DBComIn::TakeServerDisconnect() {
  const bool request = serverDisconnectRequest_;
  serverDisconnectRequest_ = false;
  return request;
}

}  // namespace qv
