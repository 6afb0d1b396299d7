// MIME helpers of the mail client: the content type of a file by its
// extension, base64 of texts (the authentication exchanges) and the base64
// lines of an attachment file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// A byte source for attachment lines.
class TMimeStream {
 public:
  virtual ~TMimeStream() = default;
  // Up to count bytes; fewer only at the end.
  virtual int Read(char* buffer, int count) = 0;
};

// The attachments of one mail hold at most this many bytes in all: a mail
// is read and sent while the crew waits its turns.
inline constexpr std::int64_t kMaxMailAttachmentBytes = std::int64_t{64} << 20;

// Opens an attachment file for reading in the caller's own way (through a
// folder judged as opened, say): the descriptor, or -1 with `error` set.
using TMimeFileOpener = std::function<int(const std::string& path, int& error)>;

// A regular file opened for reading without waiting (EFOpenError naming the
// file and the reason when it cannot be, is no regular file or holds more
// than maxBytes >= 0). A file that grows past maxBytes while it is read
// raises EInOutError, so nothing brings more than that.
class TMimeFileStream : public TMimeStream {
 public:
  // With an opener the file is opened by it instead of by its path.
  explicit TMimeFileStream(const std::string& path, std::int64_t maxBytes = -1,
                           const TMimeFileOpener& opener = nullptr);
  ~TMimeFileStream() override;
  TMimeFileStream(const TMimeFileStream&) = delete;
  TMimeFileStream& operator=(const TMimeFileStream&) = delete;
  int Read(char* buffer, int count) override;
  // The file's size when it was opened.
  std::int64_t Size() const { return size_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::int64_t size_ = 0;
  std::int64_t maxBytes_ = -1;
  std::int64_t read_ = 0;
  // Lines take three bytes at a time: the file is read in larger pieces.
  std::vector<char> buffer_;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

// Whether a file may be attached, by the rule TMimeFileStream opens it by
// (without waiting, regular files only, at most maxBytes when >= 0): true
// with its size, or false with the reason ("is not a regular file", ...).
bool CheckAttachmentFile(const std::string& path, std::int64_t maxBytes, std::int64_t& size, std::string& why,
                         const TMimeFileOpener& opener = nullptr);
// The file opened by those rules (by the opener when given): the descriptor
// with its size, or -1 with `error` set.
int OpenAttachmentFile(const std::string& path, std::int64_t maxBytes, std::int64_t& size, int& error,
                       const TMimeFileOpener& opener = nullptr);

// Attachment lines hold at most this many characters (54 bytes of the file).
inline constexpr int kMimeLineLength = 72;

// "text/html", "image/gif", "image/bmp", "image/jpeg", "text/plain" or
// "application/octet-stream", by the extension after the name's last ".".
std::string ContentTypeForFile(const std::string& fileName);
// One line of base64, "=" padded.
std::string EncodeBase64Text(const std::string& text);
// Four characters at a time; "=" or a character outside the alphabet ends a
// group's data, and a short last group reads as padded.
std::string DecodeBase64Text(const std::string& text);
// The next attachment line: 3-byte reads until 72 characters or a short read
// (padded). More is true exactly when the last read gave 3 bytes.
std::string EncodeStreamLine(TMimeStream& stream, bool& more);

// The share mode is the platform's; files are read-only here whatever it says.
std::unique_ptr<TMimeFileStream> OpenAttachmentStream(const std::string& fileName, int shareMode,
                                                      std::int64_t maxBytes = -1,
                                                      const TMimeFileOpener& opener = nullptr);
void CloseAttachmentStream(std::unique_ptr<TMimeStream>& stream);

}  // namespace qv
