#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "core/folder_walk.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/slab_pool.h"
#include "core/text.h"
#include "core/text_file.h"

namespace qv {

namespace {

// The mode a replacement takes from the file it replaces: the same, or for a
// secret only its owner's part, so no write loosens it.
mode_t KeptMode(const struct stat& replaced, TqvFileAccess access) {
  return replaced.st_mode & (access == TqvFileAccess::Secret ? 0700 : 07777);
}

// From this size on a whole-file read asks for huge pages.
constexpr std::int64_t kHugeReadBytes = std::int64_t{4} << 20;

std::atomic<unsigned> g_tempCounter{0};

constexpr const char* kTempMark = ".~qv";
// Bytes of the target's own name a temporary name keeps: with the mark and
// three numbers it stays within a folder entry's 255.
constexpr std::size_t kTempKeptNameBytes = 200;

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks since
// boot. 0 when it cannot be read.
unsigned long long ProcessStartTicks(const std::string& pid, int* error = nullptr) {
  std::string text;
  int fail = 0;
  if (!ReadFileBytes("/proc/" + pid + "/stat", text, &fail, 4096)) {
    if (error != nullptr) *error = fail;
    return 0;
  }
  if (error != nullptr) *error = 0;
  // The command name in parentheses may hold blanks and ")": count from the last one.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  size_t at = close + 1;
  for (int field = 3; field <= 22; ++field) {
    while (at < text.size() && text[at] == ' ') ++at;
    const size_t end = text.find(' ', at);
    if (field == 22) {
      const std::string value = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      try {
        return std::stoull(value);
      } catch (const std::exception&) {
        return 0;
      }
    }
    if (end == std::string::npos) return 0;
    at = end;
  }
  return 0;
}

unsigned long long OwnStartTicks() {
  static const unsigned long long ticks = ProcessStartTicks("self");
  return ticks;
}

// A number as TempFileNameBeside writes it: digits only, at least one, at most
// maxDigits, no leading zero.
bool ReadNumber(const std::string& text, size_t& at, size_t maxDigits, unsigned long long& value) {
  const size_t from = at;
  value = 0;
  while (at < text.size() && at - from < maxDigits && text[at] >= '0' && text[at] <= '9')
    value = value * 10 + static_cast<unsigned>(text[at++] - '0');
  return at > from && !(text[from] == '0' && at - from > 1);
}

}  // namespace

int OpenRegularFileForRead(const std::string& path, int* error, std::int64_t maxBytes, std::int64_t* size) {
  return OpenRegularFile(path, O_RDONLY, error, maxBytes, size);
}

bool WriteAllBytes(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SyncFileData(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return true;
    // A file system that cannot sync says EINVAL: there is nothing to wait for.
    if (errno == EINVAL) return true;
    if (errno != EINTR) return false;
  }
}

int OpenRegularFile(const std::string& path, int flags, int* error, std::int64_t maxBytes, std::int64_t* size,
                    unsigned createMode) {
  return OpenRegularFileAt(AT_FDCWD, path, flags, error, maxBytes, size, createMode);
}

int OpenRegularFileAt(int folder, const std::string& name, int flags, int* error, std::int64_t maxBytes,
                      std::int64_t* size, unsigned createMode) {
  int fail = 0;
  int* err = error ? error : &fail;
  *err = 0;
  const int noFollow = folder == AT_FDCWD ? 0 : O_NOFOLLOW;
  int fd = ::openat(folder, name.c_str(),
                    (flags & (O_ACCMODE | O_CREAT | O_EXCL | O_APPEND | O_TRUNC)) | noFollow | O_CLOEXEC | O_NONBLOCK |
                        O_NOCTTY,
                    static_cast<mode_t>(createMode));
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    *err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    *err = ENODEV;
  } else if (maxBytes >= 0 && st.st_size > maxBytes) {
    *err = EFBIG;
  }
  if (*err != 0) {
    ::close(fd);
    return -1;
  }
  // Regular files ignore the flag, but whoever gets the descriptor expects plain reads and writes.
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  if (size) *size = static_cast<std::int64_t>(st.st_size);
  return fd;
}

bool ReadFileBytes(const std::string& path, std::string& bytes, int* error, std::int64_t maxBytes) {
  int fail = 0;
  int* err = error ? error : &fail;
  int fd = OpenRegularFileForRead(path, err, maxBytes);
  if (fd < 0) return false;
  const bool read = ReadDescriptorBytes(fd, bytes, err, maxBytes);
  ::close(fd);
  return read;
}

bool ReadDescriptorBytes(int fd, std::string& bytes, int* error, std::int64_t maxBytes) {
  int fail = 0;
  int* err = error ? error : &fail;
  *err = 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *err = errno;
    return false;
  }
  const std::int64_t size = static_cast<std::int64_t>(st.st_size);
  if (maxBytes >= 0 && size > maxBytes) {
    *err = EFBIG;
    return false;
  }
  std::string out;
  if (size > 0) {
    out.reserve(static_cast<size_t>(size));
    // A large file's copy lands in fresh memory: huge pages cost a fault per
    // 2 MiB instead of one per 4 KiB.
    if (size >= kHugeReadBytes) AdviseHugePages(out.data(), out.capacity());
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (maxBytes >= 0 && static_cast<std::int64_t>(out.size()) + n > maxBytes) {
      *err = EFBIG;
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  bytes.swap(out);
  return true;
}

TextFileWindow::TextFileWindow(int fd, std::int64_t maxBytes, std::size_t chunkBytes)
    : fd_(fd), maxBytes_(maxBytes), buffer_(std::max<std::size_t>(chunkBytes, 1), '\0') {
  // The marks are judged as a whole-file read judges them, on the first bytes.
  std::string head(4, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd_, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = n < 0;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  if (!failed_ && !DecodeTextFile(head)) failed_ = true;
  skip_ = got - head.size();
  checked_ = skip_;
  if (!failed_) Fill();
}

TextFileWindow::~TextFileWindow() {
  if (fd_ >= 0) ::close(fd_);
}

std::string_view TextFileWindow::At(std::size_t offset) {
  if (failed_) return std::string_view();
  if (offset >= start_ && offset < start_ + filled_)
    return std::string_view(buffer_.data() + (offset - start_), start_ + filled_ - offset);
  return More(offset);
}

std::string_view TextFileWindow::More(std::size_t offset) {
  if (failed_) return std::string_view();
  std::size_t keep = 0;
  if (offset >= start_ && offset <= start_ + filled_) {
    keep = start_ + filled_ - offset;
    if (keep > 0 && offset > start_) std::memmove(buffer_.data(), buffer_.data() + (offset - start_), keep);
  }
  // A line longer than the buffer: the buffer grows to hold it.
  if (keep == buffer_.size() && !EndsAt(offset + keep)) buffer_.resize(buffer_.size() * 2);
  start_ = offset;
  filled_ = keep;
  Fill();
  if (failed_) return std::string_view();
  return std::string_view(buffer_.data(), filled_);
}

void TextFileWindow::Fill() {
  while (filled_ < buffer_.size() && !EndsAt(start_ + filled_)) {
    const std::uint64_t at = skip_ + start_ + filled_;
    const ssize_t n = ::pread(fd_, buffer_.data() + filled_, buffer_.size() - filled_, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return;
    }
    if (n == 0) {
      end_ = start_ + filled_;
      return;
    }
    const std::uint64_t stop = at + static_cast<std::uint64_t>(n);
    // The file may grow while it is read.
    if (maxBytes_ >= 0 && stop > static_cast<std::uint64_t>(maxBytes_)) {
      failed_ = true;
      return;
    }
    if (stop > checked_) {
      const std::uint64_t from = std::max(at, checked_);
      if (std::memchr(buffer_.data() + filled_ + (from - at), '\0', static_cast<std::size_t>(stop - from)) != nullptr) {
        failed_ = true;
        return;
      }
      checked_ = stop;
    }
    filled_ += static_cast<std::size_t>(n);
  }
}

std::string ReadFailureText(int error, std::int64_t maxBytes) {
  switch (error) {
    case EISDIR:
      return "is a folder";
    case ENODEV:
      return "is not a regular file";
    case EFBIG:
      return maxBytes >= 0 ? "holds more than the " + std::to_string(maxBytes) + " bytes allowed"
                           : "is too large";
    default:
      return std::strerror(error);
  }
}

std::string FollowSymlinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) break;
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/') {
      size_t slash = current.rfind('/');
      if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
    }
    current = target;
  }
  return current;
}

AtomicFileWriter::~AtomicFileWriter() {
  Abort();
  CloseFolder();
}

bool AtomicFileWriter::Open(const std::string& linkOrPath, TqvFileAccess access) {
  Abort();
  CloseFolder();
  // Replacing a link by a regular file would cut it from the file it shares.
  return Start(FollowSymlinks(linkOrPath), access);
}

bool AtomicFileWriter::OpenAt(int folder, const std::string& name, TqvFileAccess access) {
  Abort();
  CloseFolder();
  // A copy of the descriptor: the caller's may close before the commit.
  folder_ = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (folder_ < 0) {
    error_ = errno;
    folder_ = AT_FDCWD;
    return false;
  }
  return Start(name, access);
}

bool AtomicFileWriter::Start(const std::string& target, TqvFileAccess access) {
  error_ = 0;
  access_ = access;
  target_ = target;
  fd_ = CreateTempFileBeside(target_, temp_, access_ == TqvFileAccess::Shared ? 0644 : 0600, folder_);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  return true;
}

void AtomicFileWriter::CloseFolder() {
  if (folder_ != AT_FDCWD) ::close(folder_);
  folder_ = AT_FDCWD;
}

bool AtomicFileWriter::Write(const char* data, size_t size) {
  if (fd_ < 0) return false;
  if (WriteAllBytes(fd_, data, size)) return true;
  error_ = errno;
  return false;
}

bool AtomicFileWriter::Finish() {
  if (fd_ < 0) return !temp_.empty();
  const int fd = fd_;
  fd_ = -1;
  // A failed sync may have lost written pages: the target must not be replaced by them.
  int error = SyncFileData(fd) ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    error_ = error;
    Abort();
    return false;
  }
  struct stat st {};
  // In a folder by descriptor the name is replaced as it stands: a link there gives no mode.
  const int follow = folder_ == AT_FDCWD ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(folder_, target_.c_str(), &st, follow) == 0 && (follow == 0 || S_ISREG(st.st_mode)))
    ::fchmodat(folder_, temp_.c_str(), KeptMode(st, access_), 0);
  return true;
}

bool AtomicFileWriter::Rename() {
  if (::renameat(folder_, temp_.c_str(), folder_, target_.c_str()) != 0) {
    error_ = errno;
    Abort();
    return false;
  }
  temp_.clear();
  return true;
}

bool AtomicFileWriter::Commit() { return Finish() && Rename(); }

// Copies the regular file `source` (found as `found` by a stat not following
// links) to a new temporary file beside it, with its mode and times, synced.
// The source keeps its name throughout. False with errno set and no copy left;
// ESTALE when the name no longer holds that file.
static bool CopyBeside(int folder, const std::string& source, const struct stat& found, std::string& copy) {
  copy.clear();
  int error = 0;
  const int in = OpenRegularFileAt(folder, source, O_RDONLY, &error);
  if (in < 0) {
    errno = error;
    return false;
  }
  struct stat st {};
  if (::fstat(in, &st) != 0)
    error = errno;
  else if (st.st_dev != found.st_dev || st.st_ino != found.st_ino)
    error = ESTALE;
  if (error != 0) {
    ::close(in);
    errno = error;
    return false;
  }
  std::string name;
  const int out = CreateTempFileBeside(source, name, 0600, folder);
  bool ok = out >= 0;
  error = ok ? 0 : errno;
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      if (!ok) error = errno;
      break;
    }
    if (!WriteAllBytes(out, buf, static_cast<size_t>(n))) {
      ok = false;
      error = errno;
    }
  }
  ::close(in);
  if (ok) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    if (::fchmod(out, st.st_mode & 07777) != 0 || !SyncFileData(out)) {
      ok = false;
      error = errno;
    }
  }
  if (out >= 0 && ::close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    if (!name.empty()) ::unlinkat(folder, name.c_str(), 0);
    errno = error;
    return false;
  }
  copy = std::move(name);
  return true;
}

// A second name beside target for the regular file it holds, so that a rename
// over target can be undone: a hard link, or on a file system that makes none
// a synced copy, the target keeping its name either way. True with `kept`
// empty when target holds no regular file; false (errno set, nothing left)
// when neither could be made.
static bool KeepBeside(int folder, const std::string& target, std::string& kept) {
  kept.clear();
  struct stat st {};
  if (::fstatat(folder, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return true;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TempFileNameBeside(target);
    if (::linkat(folder, target.c_str(), folder, name.c_str(), 0) != 0) {
      if (errno == EEXIST) continue;
      // No hard links here, or none more for this file.
      if (errno == EPERM || errno == EXDEV || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK)
        return CopyBeside(folder, target, st, kept);
      return false;
    }
    // What the name held by the time of the link: only a regular file is kept.
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      kept = std::move(name);
    } else {
      ::unlinkat(folder, name.c_str(), 0);
    }
    return true;
  }
  errno = EEXIST;
  return false;
}

bool AtomicFileWriter::CommitKeepingPrevious(const std::string& previous, const std::function<void()>& beforeRename) {
  if (temp_.empty() && error_ == 0) error_ = EBADF;
  if (!Finish()) return false;
  std::string kept;
  if (!KeepBeside(folder_, target_, kept)) {
    error_ = errno;
    Abort();
    return false;
  }
  if (beforeRename) beforeRename();
  if (!Rename()) {
    if (!kept.empty()) ::unlinkat(folder_, kept.c_str(), 0);
    return false;
  }
  if (kept.empty() || ::renameat(folder_, kept.c_str(), folder_, previous.c_str()) == 0) return true;
  error_ = errno;
  // The previous file goes back under the target's name; should even that
  // fail, it stays under its temporary name rather than being lost.
  ::renameat(folder_, kept.c_str(), folder_, target_.c_str());
  return false;
}

bool AtomicFileWriter::CommitTogether(const std::vector<AtomicFileWriter*>& writers, size_t* failed) {
  auto fail = [&](size_t index) {
    if (failed != nullptr) *failed = index;
    for (AtomicFileWriter* writer : writers) writer->Abort();
    return false;
  };
  for (size_t i = 0; i < writers.size(); ++i) {
    if (writers[i]->temp_.empty() && writers[i]->error_ == 0) writers[i]->error_ = EBADF;
    if (!writers[i]->Finish()) return fail(i);
  }
  // What each rename replaces, kept until all are done.
  std::vector<std::string> kept(writers.size());
  std::vector<bool> existed(writers.size(), false);
  auto dropKept = [&]() {
    for (size_t j = 0; j < kept.size(); ++j)
      if (!kept[j].empty()) ::unlinkat(writers[j]->folder_, kept[j].c_str(), 0);
  };
  for (size_t i = 0; i < writers.size(); ++i) {
    AtomicFileWriter& writer = *writers[i];
    struct stat st {};
    existed[i] = ::fstatat(writer.folder_, writer.target_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // A file that could not be kept could not be put back: none is replaced then.
    if (existed[i] && !KeepBeside(writer.folder_, writer.target_, kept[i]))
      writer.error_ = errno;
    else if (writer.Rename())
      continue;
    // Back to the files as they were, newest first.
    for (size_t j = i; j-- > 0;) {
      const std::string& target = writers[j]->target_;
      const int folder = writers[j]->folder_;
      if (!kept[j].empty()) {
        if (::renameat(folder, kept[j].c_str(), folder, target.c_str()) == 0) kept[j].clear();
      } else if (!existed[j]) {
        ::unlinkat(folder, target.c_str(), 0);
      }
    }
    dropKept();
    return fail(i);
  }
  dropKept();
  return true;
}

void AtomicFileWriter::Abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlinkat(folder_, temp_.c_str(), 0);
  temp_.clear();
}

// A whole write by a writer `open` starts; errno is the writer's error on
// failure, set after the writer has cleaned up, which may change errno.
static bool WriteWholeAtomically(const std::function<bool(AtomicFileWriter&)>& open, const std::string& bytes) {
  bool ok = false;
  int error = 0;
  {
    AtomicFileWriter writer;
    ok = open(writer) && writer.Write(bytes.data(), bytes.size()) && writer.Commit();
    error = writer.Error();
  }
  if (!ok) errno = error != 0 ? error : EIO;
  return ok;
}

bool AtomicWriteFile(const std::string& linkOrPath, const std::string& bytes, TqvFileAccess access) {
  return WriteWholeAtomically([&](AtomicFileWriter& writer) { return writer.Open(linkOrPath, access); }, bytes);
}

bool AtomicWriteFileAt(int folder, const std::string& name, const std::string& bytes, TqvFileAccess access) {
  return WriteWholeAtomically([&](AtomicFileWriter& writer) { return writer.OpenAt(folder, name, access); }, bytes);
}

std::string WriteFailureText(const std::string& path, int error) {
  std::string text = std::strerror(error != 0 ? error : EIO);
  const std::string target = FollowSymlinks(path);
  // The target is whatever the link holds: cut and on one line, as report lines show names.
  if (target != path) text += " (a link to " + ShownForReport(target) + ")";
  return text;
}

bool AtomicWritePrivateFile(const std::string& linkOrPath, const std::string& bytes) {
  return AtomicWriteFile(linkOrPath, bytes, TqvFileAccess::Secret);
}

int OpenFileForAppend(const std::string& path, unsigned createMode, std::string* problem) {
  std::string name, why;
  const TqvFolderHandle folder = OpenFileFolder(path, name, why, TqvFolderLink::Followed);
  int fd = -1;
  if (folder.IsOpen()) {
    int error = 0;
    fd = OpenRegularFileAt(folder.Fd(), name, O_WRONLY | O_CREAT | O_APPEND, &error, -1, nullptr, createMode);
    if (fd < 0) why = std::strerror(error);
    errno = error;
  }
  if (fd < 0 && problem != nullptr) *problem = why;
  return fd;
}

bool AppendFileBytes(const std::string& path, const std::string& bytes, unsigned createMode, std::string* problem) {
  const int fd = OpenFileForAppend(path, createMode, problem);
  if (fd < 0) return false;
  bool ok = WriteAllBytes(fd, bytes.data(), bytes.size());
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    if (problem != nullptr) *problem = std::strerror(error);
    errno = error;
  }
  return ok;
}

// ---- temporary files --------------------------------------------------------------------------

std::string TempFileNameBeside(const std::string& target) {
  // A long name gives up its end, so the mark and numbers still fit in a
  // folder entry and the file can be saved at all.
  const std::size_t slash = target.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string kept = target.substr(0, nameStart + kTempKeptNameBytes);
  return kept + kTempMark + std::to_string(::getpid()) + "-" + std::to_string(OwnStartTicks()) + "-" +
         std::to_string(g_tempCounter++);
}

int CreateTempFileBeside(const std::string& target, std::string& tempName, unsigned createMode, int folder) {
  int fd = -1;
  // A leftover of an earlier process may hold the name: the next one is tried.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tempName = TempFileNameBeside(target);
    fd = ::openat(folder, tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(createMode));
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    tempName.clear();
    errno = error;
  }
  return fd;
}

bool ParseTempFileName(const std::string& name, long& pid, unsigned long long& start) {
  const size_t mark = name.rfind(kTempMark);
  // The name of the file it stood for comes first.
  if (mark == std::string::npos || mark == 0) return false;
  size_t at = mark + std::strlen(kTempMark);
  unsigned long long number = 0, counter = 0;
  if (!ReadNumber(name, at, 10, number) || number == 0 || number > 0x7FFFFFFF) return false;
  if (at >= name.size() || name[at++] != '-' || !ReadNumber(name, at, 19, start)) return false;
  if (at >= name.size() || name[at++] != '-' || !ReadNumber(name, at, 10, counter)) return false;
  if (at != name.size()) return false;
  pid = static_cast<long>(number);
  return true;
}

bool IsTempFileOwnerGone(long pid, unsigned long long start) {
  // Without /proc nothing can be told: keep the file.
  if (OwnStartTicks() == 0) return false;
  if (pid == static_cast<long>(::getpid())) return start != OwnStartTicks();
  int error = 0;
  const unsigned long long started = ProcessStartTicks(std::to_string(pid), &error);
  if (started == 0) return error == ENOENT;
  return started != start;
}

std::vector<std::string> RemoveCrashLeftovers(const std::vector<std::string>& folders) {
  // Outer folders first, so a folder inside one already walked is not walked again.
  std::vector<std::pair<std::string, std::string>> order;
  for (const std::string& folder : folders) {
    if (Trim(folder).empty()) continue;
    std::string canonical = CanonicalizeExistingPath(NativePath(folder));
    while (canonical.size() > 1 && canonical.back() == '/') canonical.pop_back();
    order.emplace_back(canonical, folder);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
  std::vector<std::string> lines;
  std::vector<std::string> walked;
  const uid_t self = ::geteuid();
  for (const auto& [canonical, folder] : order) {
    bool covered = false;
    for (const std::string& outer : walked)
      covered = covered || canonical == outer || StartsStr(outer == "/" ? outer : outer + "/", canonical);
    if (covered) continue;
    const TqvFolderHandle top = TqvFolderHandle::Open(canonical);
    if (!top.IsOpen()) continue;
    walked.push_back(canonical);
    int removed = 0;
    const bool whole = WalkFiles(
        top,
        [&](const TqvFolderHandle& holder, const TqvWalkedFile& file) {
          long pid = 0;
          unsigned long long start = 0;
          if (!ParseTempFileName(file.Name, pid, start) || file.Stat.st_uid != self) return;
          if (!IsTempFileOwnerGone(pid, start)) return;
          if (holder.DeleteFile(file.Name, &file.Stat)) ++removed;
        },
        TqvWalkLimits{16, 200000});
    if (removed > 0)
      lines.push_back("removed " + std::to_string(removed) + (removed == 1 ? " temporary file" : " temporary files") +
                      " left by an ended run in and below " + folder);
    if (!whole)
      lines.push_back("the search for temporary files left by an ended run stopped at its limit in " + folder);
  }
  return lines;
}

}  // namespace qv
