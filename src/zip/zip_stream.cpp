/*
 * Moves the archive component's bytes through one stream interface, over a file descriptor or over
 * a string in memory. Both kinds keep their own position_, and the file stream passes it to pread
 * and pwrite, so the descriptor's own offset plays no part. A transfer loops until the count is
 * met or nothing more moves, and only then advances position_. Failed system calls become
 * exceptions naming the file, except a full medium, which shows as a short count.
 */
#include "zip/zip_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/exceptions.h"
#include "core/file_io.h"

namespace qv {

namespace {

std::string SystemText() { return std::strerror(errno); }

// The shared words for a failed open, begun as a sentence as the system's texts are.
std::string OpenFailureText(int error) {
  std::string text = ReadFailureText(error);
  // Only an ASCII lower-case first letter changes, so "no" becomes "No"; empty text passes
  // through.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

}  // namespace

// ---- TZAFileStream ----------------------------------------------------------------

TZAFileStream::TZAFileStream(const std::string& fileName, int mode) : fileName_(fileName) {
  // Archives, volumes, stubs and sources are regular files: a FIFO or a
  // device named in their place must neither block the open nor feed the
  // reader without end, nor fill up and hold the writer.
  int error = 0;
  // fmCreate is -1, so it must be tested before the mask below: -1 & 3 is 3, which would open an
  // existing file read-write and create nothing.
  if (mode == fmCreate) {
    fd_ = OpenRegularFile(fileName, O_RDWR | O_CREAT | O_TRUNC, &error, -1, nullptr, 0644);
    if (fd_ < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + OpenFailureText(error));
    return;
  }
  // The mask drops the sharing bits: fmOpenReadWrite | fmShareDenyWrite is 0x22, and 0x22 & 3
  // leaves 2, giving O_RDWR.
  fd_ = OpenRegularFile(fileName, (mode & 3) == fmOpenRead ? O_RDONLY : (mode & 3) == fmOpenWrite ? O_WRONLY : O_RDWR,
                        &error);
  if (fd_ < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + OpenFailureText(error));
}

// Position starts at 0 whatever offset the descriptor had.
TZAFileStream::TZAFileStream(int fd, const std::string& fileName) : fileName_(fileName), fd_(fd) {}

TZAFileStream::~TZAFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t TZAFileStream::Read(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < count) {
    // A short read is continued, not returned: with 100 asked and 60 read, the next turn asks for
    // 40 at position_ + 60.
    ssize_t got = ::pread(fd_, out + done, static_cast<size_t>(count - done), position_ + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EInOutError("Read error on \"" + fileName_ + "\". " + SystemText());
    }
    if (got == 0) break;
    done += got;
  }
  // Not reached when a read throws, so position_ then still marks where the call began.
  position_ += done;
  return done;
}

std::int64_t TZAFileStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  const char* in = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t put = ::pwrite(fd_, in + done, static_cast<size_t>(count - done), position_ + done);
    if (put < 0) {
      if (errno == EINTR) continue;
      // A full medium is a short write; the callers report it.
      if (errno == ENOSPC || errno == EFBIG) break;
      throw EInOutError("Write error on \"" + fileName_ + "\". " + SystemText());
    }
    if (put == 0) break;
    done += put;
  }
  position_ += done;
  return done;
}

void TZAFileStream::Seek(std::int64_t position) { position_ = std::max<std::int64_t>(0, position); }

std::int64_t TZAFileStream::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw EInOutError("Cannot read the size of \"" + fileName_ + "\". " + SystemText());
  return st.st_size;
}

void TZAFileStream::SetSize(std::int64_t size) {
  // A negative size makes ftruncate fail and so throws, where the memory stream takes it as 0.
  if (::ftruncate(fd_, size) != 0) throw EInOutError("Cannot set the size of \"" + fileName_ + "\". " + SystemText());
  position_ = std::min(position_, size);
}

void TZAFileStream::Flush() {
  if (!SyncFileData(fd_)) {
    throw EInOutError("Cannot flush \"" + fileName_ + "\". " + SystemText());
  }
}

// ---- TZAMemoryStream --------------------------------------------------------------

std::int64_t TZAMemoryStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t size = static_cast<std::int64_t>(bytes_.size());
  // Seek may have left position_ beyond the end; stopping here keeps size - position_ positive for
  // the copy.
  if (count <= 0 || position_ >= size) return 0;
  const std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TZAMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const std::int64_t end = position_ + count;
  // Writing 3 bytes at position 10 of a 4-byte stream grows it to 13, with bytes 4 to 9 zero. A
  // write inside the stream leaves the bytes after it alone.
  if (end > static_cast<std::int64_t>(bytes_.size())) bytes_.resize(static_cast<size_t>(end), '\0');
  std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

void TZAMemoryStream::Seek(std::int64_t position) { position_ = std::max<std::int64_t>(0, position); }

void TZAMemoryStream::SetSize(std::int64_t size) {
  bytes_.resize(static_cast<size_t>(std::max<std::int64_t>(0, size)), '\0');
  position_ = std::min(position_, static_cast<std::int64_t>(bytes_.size()));
}

}  // namespace qv
