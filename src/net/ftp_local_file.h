// The local side of one FTP transfer. A fresh download goes into a temporary
// file beside its target and replaces the target only when the transfer has
// succeeded, so a failed download never costs the file that was there; a
// resumed download writes into the existing file from the resume position;
// an upload reads. Paths are native; symbolic links are followed. Given the
// descriptor of an open folder instead, the file is that folder's entry of
// the name, never reached through a link: a folder of the path swapped for a
// link after it was opened and judged cannot redirect the transfer.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "core/file_io.h"

namespace qv {

// Which file a name led to when it was looked at (device and inode).
struct TFtpFileIdentity {
  bool Known = false;
  dev_t Device = 0;
  ino_t Inode = 0;
};

class TFtpLocalFile {
 public:
  // The size of the regular file the name leads to now (-1 when none), with
  // its identity, for a resume that writes into it later.
  static std::int64_t Measure(const std::string& path, TFtpFileIdentity& identity) {
    return Measure(AT_FDCWD, path, identity);
  }
  static std::int64_t Measure(int folder, const std::string& name, TFtpFileIdentity& identity);

  TFtpLocalFile() = default;
  ~TFtpLocalFile() { Close(false); }
  TFtpLocalFile(const TFtpLocalFile&) = delete;
  TFtpLocalFile& operator=(const TFtpLocalFile&) = delete;

  // Each false on failure, with Error() holding the errno.
  // `folder` AT_FDCWD: `name` is a path.
  bool OpenRead(const std::string& path, std::int64_t position) { return OpenRead(AT_FDCWD, path, position); }
  bool OpenRead(int folder, const std::string& name, std::int64_t position);
  bool Create(const std::string& path) { return Create(AT_FDCWD, path); }
  bool Create(int folder, const std::string& name);
  // With a known identity, a file that is no longer the one measured (a
  // link or another file put in its place since) is refused with ESTALE.
  bool OpenWriteAt(const std::string& path, std::int64_t position,
                   const TFtpFileIdentity& expected = TFtpFileIdentity()) {
    return OpenWriteAt(AT_FDCWD, path, position, expected);
  }
  bool OpenWriteAt(int folder, const std::string& name, std::int64_t position,
                   const TFtpFileIdentity& expected = TFtpFileIdentity());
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
