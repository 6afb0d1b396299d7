// The local side of one FTP transfer. A fresh download goes into a temporary
// file beside its target and replaces the target only when the transfer has
// succeeded, so a failed download never costs the file that was there; a
// resumed download writes into the existing file from the resume position;
// an upload reads. Paths are native; symbolic links are followed.
#pragma once

#include <cstdint>
#include <string>

#include "core/file_io.h"

namespace qv {

class TFtpLocalFile {
 public:
  TFtpLocalFile() = default;
  ~TFtpLocalFile() { Close(false); }
  TFtpLocalFile(const TFtpLocalFile&) = delete;
  TFtpLocalFile& operator=(const TFtpLocalFile&) = delete;

  // Each false on failure, with Error() holding the errno.
  bool OpenRead(const std::string& path, std::int64_t position);
  bool Create(const std::string& path);
  bool OpenWriteAt(const std::string& path, std::int64_t position);
  // Bytes read (0 at the end), or -1.
  int Read(char* buffer, int size);
  bool Write(const char* data, int count);
  // Ends the transfer's use of the file. keep: a download's file takes its
  // place (a resumed one ends where the written bytes end); otherwise a fresh
  // download leaves the target as it was. False when keeping failed.
  bool Close(bool keep);
  bool IsOpen() const { return fd_ >= 0 || atomic_.IsOpen(); }
  int Error() const { return error_; }

 private:
  enum Mode { None, Reading, Fresh, Resumed };
  Mode mode_ = None;
  int fd_ = -1;
  AtomicFileWriter atomic_;
  int error_ = 0;
};

}  // namespace qv
