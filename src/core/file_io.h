// Whole-file reads and atomic writes on native paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// Reads the whole file; false when it cannot be opened or read. `error`, when
// given, receives the errno of the failure, 0 on success. Only regular files
// are read, and the open never waits: a folder fails with EISDIR, a FIFO, a
// device or a socket with ENODEV, so a name from a script, a setting or a peer
// cannot block the caller or feed it without end. With maxBytes >= 0 a file
// holding more fails with EFBIG and nothing is kept.
bool ReadFileBytes(const std::string& path, std::string& bytes, int* error = nullptr, std::int64_t maxBytes = -1);
// Opens a file for reading by the same rules (non-blocking open, regular files
// only, at most maxBytes when maxBytes >= 0); the descriptor reads normally.
// -1 on failure with `error` set as above. `size` receives the file's size.
int OpenRegularFileForRead(const std::string& path, int* error = nullptr, std::int64_t maxBytes = -1,
                           std::int64_t* size = nullptr);
// Words for a failure of the two above, for report lines: "is a folder", "is
// not a regular file", "holds more than the N bytes allowed", or the system's text.
std::string ReadFailureText(int error, std::int64_t maxBytes = -1);
// Writes a temporary file beside the target and renames it over the target, so
// a failed write leaves the old file as it was. A target that is a symbolic
// link is written through it: the file it leads to is replaced, the link stays.
// False on any failure.
bool AtomicWriteFile(const std::string& path, const std::string& bytes);
// A file written piece by piece into a temporary file beside its target and
// renamed over the target only by Commit, so a failed or unfinished write
// leaves the old file as it was. A target that is a symbolic link is written
// through it. An uncommitted temporary file is removed by Abort or on
// destruction. Error() holds the errno of the last failure.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // With ownerOnly the file is readable and writable by its owner only from the
  // moment it exists (for files holding secrets).
  bool Open(const std::string& path, bool ownerOnly = false);
  bool Write(const char* data, size_t size);
  // Closes the temporary file, gives it the permissions of the file it
  // replaces and renames it over the target.
  bool Commit();
  void Abort();
  bool IsOpen() const { return fd_ >= 0; }
  int Error() const { return error_; }

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
  bool ownerOnly_ = false;
};

// As AtomicWriteFile for a file holding secrets: the new file is readable and
// writable by its owner only from the moment it exists (a file being replaced
// keeps its owner's permissions and loses any for group and others).
bool AtomicWritePrivateFile(const std::string& path, const std::string& bytes);

// Appends to the file, creating it when missing. False on failure.
bool AppendFileBytes(const std::string& path, const std::string& bytes);
// The file a path finally names: symbolic links followed one by one (relative
// targets against the link's folder), also to a target that does not exist yet.
// The path itself when it is no link; after 40 links the last one reached.
std::string FollowSymlinks(const std::string& path);

}  // namespace qv
