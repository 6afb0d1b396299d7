#include "net/ftp_local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"

namespace qv {

bool TFtpLocalFile::OpenRead(int folder, const std::string& name, std::int64_t position) {
  Close(false);
  // A FIFO or device named for an upload would hold the transfer for ever.
  fd_ = OpenRegularFileAt(folder, name, O_RDONLY, &error_);
  if (fd_ < 0) return false;
  if (position > 0 && ::lseek(fd_, position, SEEK_SET) < 0) {
    error_ = errno;
    Close(false);
    return false;
  }
  mode_ = Reading;
  return true;
}

bool TFtpLocalFile::Create(int folder, const std::string& name) {
  Close(false);
  if (!(folder == AT_FDCWD ? atomic_.Open(name) : atomic_.OpenAt(folder, name))) {
    error_ = atomic_.Error();
    return false;
  }
  mode_ = Fresh;
  return true;
}

std::int64_t TFtpLocalFile::Measure(int folder, const std::string& name, TFtpFileIdentity& identity) {
  identity = TFtpFileIdentity();
  struct stat st {};
  const int follow = folder == AT_FDCWD ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(folder, name.c_str(), &st, follow) != 0 || !S_ISREG(st.st_mode)) return -1;
  identity.Known = true;
  identity.Device = st.st_dev;
  identity.Inode = st.st_ino;
  return st.st_size;
}

bool TFtpLocalFile::OpenWriteAt(int folder, const std::string& name, std::int64_t position,
                                const TFtpFileIdentity& expected) {
  Close(false);
  // The file was seen as a regular one of some size; one swapped for a FIFO
  // since must not hold the transfer's thread.
  fd_ = OpenRegularFileAt(folder, name, O_WRONLY, &error_);
  if (fd_ < 0) return false;
  if (expected.Known) {
    // The resume position is this file's size: written into another one (a
    // link put in its place since), the download would overwrite that file
    // from there and cut it at the download's end.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_dev != expected.Device || st.st_ino != expected.Inode) {
      error_ = ESTALE;
      Close(false);
      return false;
    }
  }
  if (::lseek(fd_, position, SEEK_SET) < 0) {
    error_ = errno;
    Close(false);
    return false;
  }
  mode_ = Resumed;
  return true;
}

int TFtpLocalFile::Read(char* buffer, int size) {
  if (fd_ < 0 || mode_ != Reading) {
    error_ = EBADF;
    return -1;
  }
  for (;;) {
    ssize_t n = ::read(fd_, buffer, static_cast<size_t>(size));
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) {
      error_ = errno;
      return -1;
    }
  }
}

bool TFtpLocalFile::Write(const char* data, int count) {
  if (count <= 0) return true;
  if (mode_ == Fresh) {
    if (atomic_.Write(data, static_cast<size_t>(count))) return true;
    error_ = atomic_.Error();
    return false;
  }
  if (fd_ < 0 || mode_ != Resumed) {
    error_ = EBADF;
    return false;
  }
  while (count > 0) {
    ssize_t n = ::write(fd_, data, static_cast<size_t>(count));
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    data += n;
    count -= static_cast<int>(n);
  }
  return true;
}

bool TFtpLocalFile::Close(bool keep) {
  bool ok = true;
  if (mode_ == Fresh) {
    if (keep) {
      ok = atomic_.Commit();
      if (!ok) error_ = atomic_.Error();
    } else {
      atomic_.Abort();
    }
  } else if (fd_ >= 0) {
    if (mode_ == Resumed && keep) {
      // Bytes of an older, longer file past the written end do not belong to the download.
      off_t end = ::lseek(fd_, 0, SEEK_CUR);
      if (end < 0 || ::ftruncate(fd_, end) != 0) {
        error_ = errno;
        ok = false;
      }
    }
    if (::close(fd_) != 0 && keep && mode_ != Reading) {
      error_ = errno;
      ok = false;
    }
    fd_ = -1;
  }
  mode_ = None;
  return ok;
}

}  // namespace qv
