// MIME helpers of the mail client: the content type of a file by its
// extension, base64 of texts (the authentication exchanges) and the base64
// lines of an attachment file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace qv {

// A byte source for attachment lines.
class TMimeStream {
 public:
  virtual ~TMimeStream() = default;
  // Up to count bytes; fewer only at the end.
  virtual int Read(char* buffer, int count) = 0;
};

// A file opened for reading (EFOpenError when it cannot be).
class TMimeFileStream : public TMimeStream {
 public:
  explicit TMimeFileStream(const std::string& path);
  ~TMimeFileStream() override;
  TMimeFileStream(const TMimeFileStream&) = delete;
  TMimeFileStream& operator=(const TMimeFileStream&) = delete;
  int Read(char* buffer, int count) override;

 private:
  std::FILE* file_ = nullptr;
};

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
std::unique_ptr<TMimeStream> OpenAttachmentStream(const std::string& fileName, int shareMode);
void CloseAttachmentStream(std::unique_ptr<TMimeStream>& stream);

}  // namespace qv
