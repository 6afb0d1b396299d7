#include "bot/bot_log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "core/dates.h"
#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/folder_walk.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/text.h"

namespace qv {

namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

// An open log file, closed when it goes out of scope. A failure throws and
// leaves its reason in `problem`.
class LogFile {
 public:
  // Appends to an existing file of the folder (locked against other writers)
  // or creates it. A FIFO or device under the log's name would hold the round
  // or take the chat, a link lead it elsewhere: only a regular file is written.
  // `path` names the file in messages.
  static LogFile OpenForAppend(const TqvFolderHandle& folder, const std::string& entry, const std::string& path,
                               std::string& problem) {
    int error = 0;
    int fd = OpenRegularFileAt(folder.Fd(), entry, O_WRONLY | O_CREAT | O_APPEND, &error);
    if (fd < 0) Fail<EFOpenError>("Cannot open file \"" + path + "\". ", error, problem);
    LogFile file(fd, path, problem);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) Fail<EFOpenError>("Cannot open file \"" + path + "\". ", errno, problem);
    return file;
  }
  static LogFile Create(const TqvFolderHandle& folder, const std::string& entry, const std::string& path,
                        std::string& problem) {
    int error = 0;
    int fd = OpenRegularFileAt(folder.Fd(), entry, O_WRONLY | O_CREAT | O_TRUNC, &error);
    if (fd < 0) Fail<EFCreateError>("Cannot create file \"" + path + "\". ", error, problem);
    return LogFile(fd, path, problem);
  }

  LogFile(LogFile&& other) noexcept : fd_(other.fd_), name_(std::move(other.name_)), problem_(other.problem_) {
    other.fd_ = -1;
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() { Close(); }

  void Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail<EInOutError>("Cannot write file \"" + name_ + "\". ", errno, *problem_);
      }
      done += static_cast<size_t>(n);
    }
  }
  std::int64_t Size() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) Fail<EInOutError>("Cannot read the size of \"" + name_ + "\". ", errno, *problem_);
    return static_cast<std::int64_t>(st.st_size);
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Throws `what` followed by the error's text, which `problem` keeps.
  template <class E>
  [[noreturn]] static void Fail(const std::string& what, int error, std::string& problem) {
    problem = ErrnoText(error);
    throw E(what + problem);
  }

 private:
  LogFile(int fd, std::string name, std::string& problem) : fd_(fd), name_(std::move(name)), problem_(&problem) {}
  int fd_;
  std::string name_;
  std::string* problem_;
};

// RolledLogFileName for the entry `name` of an open folder (AT_FDCWD: a path).
std::string RolledName(int folder, const std::string& name, TDateTime now) {
  std::string ext = ExtractFileExt(name);
  std::string base = name.substr(0, name.size() - ext.size());
  std::string stamped = Format("%s_%s", base, DateTimeToDigits12(now));
  std::string rolled = stamped + ext;
  // Two rollovers within one minute would otherwise share a name.
  struct stat st {};
  for (int n = 2; ::fstatat(folder, rolled.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0; ++n)
    rolled = stamped + "_" + IntToStr(n) + ext;
  return rolled;
}

std::string LinesText(const TStringList& lines) {
  std::string text;
  for (int i = 0; i < lines.Count(); ++i) text += lines[i] + "\r\n";
  return text;
}

bool AllDigits(const std::string& text, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i)
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Where a rolled file of the log stands among the others: its twelve-digit
// stamp, then the number a second roll in the same minute adds (none: 1).
// False for any name RolledLogFileName does not make from stem and ext.
bool RolledFileOrder(const std::string& name, const std::string& stem, const std::string& ext,
                     std::pair<std::string, long>& order) {
  const size_t fixed = stem.size() + 1 + ext.size();
  if (name.size() < fixed + 12 || name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '_' ||
      name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
    return false;
  const std::string middle = name.substr(stem.size() + 1, name.size() - fixed);
  if (!AllDigits(middle, 0, 12)) return false;
  order.first = middle.substr(0, 12);
  order.second = 1;
  if (middle.size() == 12) return true;
  const size_t digits = middle.size() - 13;
  if (middle[12] != '_' || digits == 0 || digits > 9 || middle[13] == '0' || !AllDigits(middle, 13, digits))
    return false;
  order.second = std::stol(middle.substr(13));
  return order.second >= 2;
}

}  // namespace

int PruneRolledLogs(const TqvFolderHandle& folder, const std::string& logName, int keep, const std::string& spare) {
  const std::string ext = ExtractFileExt(logName);
  const std::string stem = logName.substr(0, logName.size() - ext.size());
  // A descriptor of its own for the listing, which has its own position.
  int fd = folder.IsOpen() ? ::openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) return 0;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return 0;
  }
  struct Rolled {
    std::pair<std::string, long> order;
    std::string name;
    struct stat st;
  };
  // Only regular files count: a folder or link under such a name is not ours.
  std::vector<Rolled> rolled;
  while (const dirent* entry = ::readdir(dir)) {
    Rolled file{};
    if (RolledFileOrder(entry->d_name, stem, ext, file.order) && folder.Stat(entry->d_name, file.st) &&
        S_ISREG(file.st.st_mode)) {
      file.name = entry->d_name;
      rolled.push_back(std::move(file));
    }
  }
  ::closedir(dir);
  std::sort(rolled.begin(), rolled.end(), [](const Rolled& a, const Rolled& b) {
    return a.order != b.order ? a.order < b.order : a.name < b.name;
  });
  int deleted = 0;
  size_t left = rolled.size();
  for (size_t i = 0; i < rolled.size() && left > static_cast<size_t>(std::max(keep, 0)); ++i) {
    if (rolled[i].name == spare) continue;
    // Only while the name still holds the file listed.
    if (folder.DeleteFile(rolled[i].name, &rolled[i].st)) ++deleted;
    --left;  // one that stays counts as gone all the same: a newer file is never taken in its place
  }
  return deleted;
}

std::string RolledLogFileName(const std::string& fileName, TDateTime now) {
  return RolledName(AT_FDCWD, fileName, now);
}

TqvBotLog::TqvBotLog(const std::string& title, int endedDashes, int startedDashes)
    : title_(title), endedDashes_(endedDashes), startedDashes_(startedDashes) {}

void TqvBotLog::AddLine(const std::string& text, TDateTime now, const TqvBotLogContext& context) {
  if (fileName_.empty()) return;
  if (buffer_.Count() == 0) {
    oldestLineMs_ = CurrentClock().TickMs();
    if (dueWatch_) *dueWatch_ = std::min(*dueWatch_, oldestLineMs_ + kLogFlushAgeMs);
  }
  int year, month, day;
  DecodeDate(now, year, month, day);
  if (day != lastDay_) {
    lastDay_ = day;
    if (context.DayHeader) context.DayHeader(buffer_, now);
  }
  // Names and chat from peers end up here: a line break in them must not
  // forge a line of its own, nor an escape steer the reader's terminal.
  buffer_.Add(OneLineText(text));
  bufferBytes_ += text.size();
  if (buffer_.Count() > 100 || bufferBytes_ > kLogFlushBytes) Flush(context);
}

bool TqvBotLog::FlushDue() const {
  return !fileName_.empty() && buffer_.Count() > 0 && CurrentClock().TickMs() - oldestLineMs_ >= kLogFlushAgeMs;
}

std::int64_t TqvBotLog::FlushDueMs() const {
  if (fileName_.empty() || buffer_.Count() == 0) return std::numeric_limits<std::int64_t>::max();
  return oldestLineMs_ + kLogFlushAgeMs;
}

bool TqvBotLog::Flush(const TqvBotLogContext& context) {
  if (fileName_.empty()) return false;
  // Taken out first: the block is gone whether or not the write succeeds.
  std::string text = LinesText(buffer_);
  buffer_.Clear();
  bufferBytes_ = 0;

  // The whole flush, roll included, works in the folder opened here, so a
  // folder or link swapped in meanwhile leads nothing elsewhere.
  std::string entry;
  problem_.clear();
  const TqvFolderHandle folder = OpenFileFolder(fileName_, entry, problem_, context.FolderLink);
  if (!folder.IsOpen()) throw EFOpenError("Cannot open file \"" + fileName_ + "\". " + problem_);
  const std::string folderPath = fileName_.substr(0, fileName_.size() - entry.size());
  LogFile file = LogFile::OpenForAppend(folder, entry, fileName_, problem_);
  file.Write(text);
  if (file.Size() <= context.SizeLimit) return true;

  file.Write("\r\nEnd of file, new file started.\r\n");
  file.Close();
  TDateTime now = VrtNow();
  const std::string rolled = RolledName(folder.Fd(), entry, now);
  if (!RenameFileAt(folder.Fd(), entry, folder.Fd(), rolled)) {
    problem_ = "cannot rename it to " + rolled + ": " + ErrnoText(errno);
    throw EInOutError("Cannot rename \"" + fileName_ + "\" to \"" + folderPath + rolled + "\".");
  }

  TStringList start;
  start.Add("Continues from file: " + rolled);
  if (context.DayHeader) context.DayHeader(start, now);
  start.Add("----------");
  start.Add("");
  LogFile fresh = LogFile::Create(folder, entry, fileName_, problem_);
  fresh.Write(LinesText(start));
  PruneRolledLogs(folder, entry, kKeptRolledLogs, rolled);
  return true;
}

void TqvBotLog::AddNotice(const std::string& text, int dashes, TDateTime now, const TqvBotLogContext& context) {
  std::string line = StringOfChar('-', dashes);
  AddLine(line, now, context);
  AddLine(text, now, context);
  AddLine(line, now, context);
}

void TqvBotLog::SetFile(const std::string& name, const TqvBotLogContext& context) {
  TDateTime now = VrtNow();
  std::exception_ptr failure;
  // Runs a step that writes the old file; its failure is thrown only after the switch.
  auto guarded = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const Exception&) {
      failure = std::current_exception();
    }
  };
  if (name.empty() && !fileName_.empty()) {
    lastDay_ = 0;
    guarded([&] {
      AddNotice(title_ + " ended.", endedDashes_, now, context);
      Flush(context);
    });
    fileName_.clear();
  } else if (!name.empty() && fileName_.empty()) {
    lastDay_ = 0;
    guarded([&] { Flush(context); });
    fileName_ = name;
    AddNotice(title_ + " started.", startedDashes_, now, context);
  } else {
    guarded([&] { Flush(context); });
    fileName_ = name;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace qv
