/*
 * Opens attachment files under a size limit and turns bytes into base64 and back. TMimeFileStream
 * and CheckAttachmentFile both go through OpenAttachmentFile, so a file is judged by the same rule
 * when it is checked and when it is read. EncodeStreamLine draws three bytes at a time from a
 * stream's Read, and AppendGroup makes the four characters both for it and for EncodeBase64Text.
 */
#include "net/mime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "core/text.h"

namespace qv {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet: "a" gives 26 and "0" gives 52. "=" gives -1 like any foreign
// character, which is how the decoder notices padding.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Three bytes (count 1..3) as four characters, "=" padded.
void AppendGroup(std::string& out, const unsigned char* b, int count) {
  // The bytes fill 24 bits from the top, missing ones as zero. "Ma" gives the values 19, 22 and 4,
  // written "TWE=".
  const unsigned v = (static_cast<unsigned>(b[0]) << 16) | (count > 1 ? static_cast<unsigned>(b[1]) << 8 : 0u) |
                     (count > 2 ? static_cast<unsigned>(b[2]) : 0u);
  out += kAlphabet[(v >> 18) & 63];
  out += kAlphabet[(v >> 12) & 63];
  out += count > 1 ? kAlphabet[(v >> 6) & 63] : '=';
  out += count > 2 ? kAlphabet[v & 63] : '=';
}

}  // namespace

TMimeFileStream::TMimeFileStream(const std::string& path, std::int64_t maxBytes, const TMimeFileOpener& opener)
    : path_(path), maxBytes_(maxBytes) {
  int error = 0;
  // On failure no descriptor is left open, so throwing from the constructor, which skips the
  // destructor, leaks nothing.
  fd_ = OpenAttachmentFile(path, maxBytes, size_, error, opener);
  if (fd_ < 0) throw EFOpenError("Cannot open file \"" + path + "\": " + ReadFailureText(error, maxBytes));
}

TMimeFileStream::~TMimeFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int TMimeFileStream::Read(char* buffer, int count) {
  int done = 0;
  // Loops until count is reached or the file ends, because a single read may bring less.
  // EncodeStreamLine relies on this: it takes fewer than 3 bytes for the end.
  while (done < count) {
    if (head_ == tail_) {
      if (buffer_.empty()) buffer_.resize(64 * 1024);
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EInOutError("Read error on attachment file \"" + path_ + "\": " + std::strerror(errno));
      if (n == 0) break;
      head_ = 0;
      tail_ = static_cast<std::size_t>(n);
    }
    const std::size_t take = std::min<std::size_t>(tail_ - head_, static_cast<std::size_t>(count - done));
    std::memcpy(buffer + done, buffer_.data() + head_, take);
    head_ += take;
    done += static_cast<int>(take);
  }
  read_ += done;
  // Counts what was really read, not the size at opening. With a limit of 100, the call that
  // brings byte 101 throws.
  if (maxBytes_ >= 0 && read_ > maxBytes_)
    throw EInOutError("Attachment file \"" + path_ + "\" " + ReadFailureText(EFBIG, maxBytes_));
  return done;
}

int OpenAttachmentFile(const std::string& path, std::int64_t maxBytes, std::int64_t& size, int& error,
                       const TMimeFileOpener& opener) {
  error = 0;
  if (!opener) return OpenRegularFileForRead(path, &error, maxBytes, &size);
  const int fd = opener(path, error);
  if (fd < 0) {
    // An opener that fails without naming an error still yields a reason for the caller's message.
    if (error == 0) error = EACCES;
    return -1;
  }
  struct stat st {};
  // Asks the open descriptor, not the path, so the file judged here is the very one that will be
  // read, even if the path is changed meanwhile.
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (S_ISDIR(st.st_mode))
    error = EISDIR;
  else if (!S_ISREG(st.st_mode))
    error = ENODEV;
  else if (maxBytes >= 0 && st.st_size > maxBytes)
    error = EFBIG;
  if (error != 0) {
    ::close(fd);
    return -1;
  }
  size = static_cast<std::int64_t>(st.st_size);
  return fd;
}

bool CheckAttachmentFile(const std::string& path, std::int64_t maxBytes, std::int64_t& size, std::string& why,
                         const TMimeFileOpener& opener) {
  int error = 0;
  // Opened only to be judged and closed at once. The file may change before it is sent, so the
  // stream applies the rule again.
  const int fd = OpenAttachmentFile(path, maxBytes, size, error, opener);
  if (fd < 0) {
    why = ReadFailureText(error, maxBytes);
    return false;
  }
  ::close(fd);
  why.clear();
  return true;
}

std::string ContentTypeForFile(const std::string& fileName) {
  // The folder part is cut off first, so a dot in a folder's name does not count. "photo.JPG"
  // gives "jpg" and so "image/jpeg".
  const std::string ext = LowerCase(CopyFrom(ExtractFileExt(ExtractFileName(fileName)), 2));
  if (ext == "htm" || ext == "html") return "text/html";
  if (ext == "gif") return "image/gif";
  if (ext == "bmp") return "image/bmp";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

std::string EncodeBase64Text(const std::string& text) {
  std::string out;
  // Each started group of three takes four characters: 4 bytes need 8.
  out.reserve((text.size() + 2) / 3 * 4);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size(); i += 3)
    AppendGroup(out, bytes + i, static_cast<int>(std::min<std::size_t>(3, text.size() - i)));
  return out;
}

std::string DecodeBase64Text(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    // Groups sit at fixed places, so a line break inside the text takes up a character's place and
    // is not skipped. Places past the end read as -1.
    for (int k = 0; k < 4; ++k) v[k] = i + k < text.size() ? Base64Value(text[i + k]) : -1;
    // Without its first two characters a group holds no byte at all.
    if (v[0] < 0 || v[1] < 0) continue;
    out += static_cast<char>((v[0] << 2) | (v[1] >> 4));
    // Ends this group only; later groups are still decoded. "TWE=" gives 19, 22, 4 and -1, thus 77
    // and 97, "Ma".
    if (v[2] < 0) continue;
    out += static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2));
    if (v[3] < 0) continue;
    out += static_cast<char>(((v[2] & 3) << 6) | v[3]);
  }
  return out;
}

std::string EncodeStreamLine(TMimeStream& stream, bool& more) {
  std::string line;
  more = false;
  while (static_cast<int>(line.size()) < kMimeLineLength) {
    unsigned char bytes[3];
    const int n = stream.Read(reinterpret_cast<char*>(bytes), 3);
    // A file of exactly 54 bytes gives a full line with more true, then an empty line with more
    // false, so a caller must expect an empty last line. With 55 bytes the second line holds 4
    // characters.
    more = n == 3;
    if (n > 0) AppendGroup(line, bytes, n);
    if (n < 3) break;
  }
  return line;
}

std::unique_ptr<TMimeFileStream> OpenAttachmentStream(const std::string& fileName, int /*shareMode*/,
                                                      std::int64_t maxBytes, const TMimeFileOpener& opener) {
  return std::make_unique<TMimeFileStream>(fileName, maxBytes, opener);
}

// Destroying a file stream closes its descriptor. The pointer is null afterwards, so a second call
// does nothing.
void CloseAttachmentStream(std::unique_ptr<TMimeStream>& stream) { stream.reset(); }

}  // namespace qv
