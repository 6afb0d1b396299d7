#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace qv {

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::atomic<unsigned> g_tempCounter{0};

}  // namespace

int OpenRegularFileForRead(const std::string& path, int* error, std::int64_t maxBytes, std::int64_t* size) {
  int fail = 0;
  int* err = error ? error : &fail;
  *err = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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
  // Regular files ignore the flag, but whoever gets the descriptor expects plain reads.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (size) *size = static_cast<std::int64_t>(st.st_size);
  return fd;
}

bool ReadFileBytes(const std::string& path, std::string& bytes, int* error, std::int64_t maxBytes) {
  int fail = 0;
  int* err = error ? error : &fail;
  std::int64_t size = 0;
  int fd = OpenRegularFileForRead(path, err, maxBytes, &size);
  if (fd < 0) return false;
  std::string out;
  if (size > 0) out.reserve(static_cast<size_t>(size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (maxBytes >= 0 && static_cast<std::int64_t>(out.size()) + n > maxBytes) {
      *err = EFBIG;
      ::close(fd);
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  bytes.swap(out);
  return true;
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

AtomicFileWriter::~AtomicFileWriter() { Abort(); }

bool AtomicFileWriter::Open(const std::string& linkOrPath, bool ownerOnly) {
  Abort();
  error_ = 0;
  ownerOnly_ = ownerOnly;
  // Replacing a link by a regular file would cut it from the file it shares.
  target_ = FollowSymlinks(linkOrPath);
  // A leftover of an earlier process may hold the name: try the next one.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = target_ + ".~" + std::to_string(::getpid()) + "_" + std::to_string(g_tempCounter++);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownerOnly_ ? 0600 : 0644);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error_ = errno;
    temp_.clear();
    return false;
  }
  return true;
}

bool AtomicFileWriter::Write(const char* data, size_t size) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0) return false;
  int fd = fd_;
  fd_ = -1;
  bool ok = ::close(fd) == 0;
  if (!ok) error_ = errno;
  if (ok) {
    // Keep the permissions of the file being replaced.
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) ::chmod(temp_.c_str(), st.st_mode & (ownerOnly_ ? 0700 : 07777));
    ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok) error_ = errno;
  }
  if (!ok) ::unlink(temp_.c_str());
  temp_.clear();
  return ok;
}

void AtomicFileWriter::Abort() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  temp_.clear();
}

bool AtomicWriteFile(const std::string& linkOrPath, const std::string& bytes) {
  AtomicFileWriter writer;
  return writer.Open(linkOrPath) && writer.Write(bytes.data(), bytes.size()) && writer.Commit();
}

bool AtomicWritePrivateFile(const std::string& linkOrPath, const std::string& bytes) {
  AtomicFileWriter writer;
  return writer.Open(linkOrPath, true) && writer.Write(bytes.data(), bytes.size()) && writer.Commit();
}

bool AppendFileBytes(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace qv
