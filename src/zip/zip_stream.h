// Byte streams of the archive component: an archive, a volume, a source or
// target file, a temporary file or a block of memory, all seen the same way.
// Read and Write answer how many bytes they moved; a failing system call
// throws EInOutError.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

class TZAStream {
 public:
  virtual ~TZAStream() = default;
  TZAStream() = default;
  TZAStream(const TZAStream&) = delete;
  TZAStream& operator=(const TZAStream&) = delete;

  // Up to count bytes; fewer only at the end of the stream.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Bytes written; fewer than count when the medium is full.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Position() const = 0;
  // Moves to an absolute position (beyond the end is allowed).
  virtual void Seek(std::int64_t position) = 0;
  virtual std::int64_t Size() const = 0;
  // Cuts (or extends) the stream; the position is kept unless beyond the new end.
  virtual void SetSize(std::int64_t size) = 0;
  virtual void Flush() {}

  // Reads exactly count bytes or answers false (position then undefined).
  bool ReadExact(void* buffer, std::int64_t count) { return Read(buffer, count) == count; }
  bool WriteAll(const void* buffer, std::int64_t count) { return Write(buffer, count) == count; }
  bool WriteText(const std::string& bytes) {
    return WriteAll(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
};

// Open modes of files: the access in the low two bits; the sharing bits are
// kept for the callers' sake (Linux has no mandatory sharing).
constexpr int fmCreate = -1;
constexpr int fmOpenRead = 0x0000;
constexpr int fmOpenWrite = 0x0001;
constexpr int fmOpenReadWrite = 0x0002;
constexpr int fmShareCompat = 0x0000;
constexpr int fmShareExclusive = 0x0010;
constexpr int fmShareDenyWrite = 0x0020;
constexpr int fmShareDenyRead = 0x0030;
constexpr int fmShareDenyNone = 0x0040;

class TZAFileStream : public TZAStream {
 public:
  // fmCreate creates the file, replacing one of that name; other modes open an
  // existing file. Throws EFCreateError / EFOpenError naming the file.
  TZAFileStream(const std::string& fileName, int mode);
  // Takes over an open file descriptor (closed with the stream).
  TZAFileStream(int fd, const std::string& fileName);
  ~TZAFileStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Position() const override { return position_; }
  void Seek(std::int64_t position) override;
  std::int64_t Size() const override;
  void SetSize(std::int64_t size) override;
  // Writes the file's data through to the disk.
  void Flush() override;

  const std::string& FileName() const { return fileName_; }
  // The name messages use, after the file was renamed.
  void SetFileName(const std::string& fileName) { fileName_ = fileName; }
  int Handle() const { return fd_; }

 private:
  std::string fileName_;
  int fd_ = -1;
  std::int64_t position_ = 0;
};

class TZAMemoryStream : public TZAStream {
 public:
  TZAMemoryStream() = default;
  explicit TZAMemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Position() const override { return position_; }
  void Seek(std::int64_t position) override;
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  void SetSize(std::int64_t size) override;

  const std::string& Bytes() const { return bytes_; }
  std::string& Bytes() { return bytes_; }

 private:
  std::string bytes_;
  std::int64_t position_ = 0;
};

}  // namespace qv
