// Whole-file reads and atomic writes on native paths.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Reads the whole file; false when it cannot be opened or read. `error`, when
// given, receives the errno of the failure, 0 on success. Only regular files
// are read, and the open never waits: a folder fails with EISDIR, a FIFO, a
// device or a socket with ENODEV, so a name from a script, a setting or a peer
// cannot block the caller or feed it without end. With maxBytes >= 0 a file
// holding more fails with EFBIG and nothing is kept.
bool ReadFileBytes(const std::string& path, std::string& bytes, int* error = nullptr, std::int64_t maxBytes = -1);
// The same for a file already open (by the opens below or a folder handle's
// OpenFileForRead), read from where it stands; the descriptor stays open.
bool ReadDescriptorBytes(int fd, std::string& bytes, int* error = nullptr, std::int64_t maxBytes = -1);
// Opens a file for reading by the same rules (non-blocking open, regular files
// only, at most maxBytes when maxBytes >= 0); the descriptor reads normally.
// -1 on failure with `error` set as above. `size` receives the file's size.
int OpenRegularFileForRead(const std::string& path, int* error = nullptr, std::int64_t maxBytes = -1,
                           std::int64_t* size = nullptr);
// The same for writing too: `flags` holds the access (O_RDONLY, O_WRONLY or
// O_RDWR) and any of O_CREAT (with createMode), O_EXCL, O_APPEND and O_TRUNC.
// A FIFO or device in the file's place is refused (ENODEV, or ENXIO for a FIFO
// nobody reads) instead of holding the caller or taking what is written. With
// O_CREAT | O_EXCL only a new file is taken: anything already under the name,
// a symbolic link included (not followed), fails with EEXIST.
int OpenRegularFile(const std::string& path, int flags, int* error = nullptr, std::int64_t maxBytes = -1,
                    std::int64_t* size = nullptr, unsigned createMode = 0600);
// The same for the entry `name` of an open folder, never through a link at
// the name (ELOOP); AT_FDCWD takes `name` as a path, as OpenRegularFile does.
int OpenRegularFileAt(int folder, const std::string& name, int flags, int* error = nullptr,
                      std::int64_t maxBytes = -1, std::int64_t* size = nullptr, unsigned createMode = 0600);
// Writes all the bytes to the descriptor, going on after short writes and
// interruptions; false with errno set on failure.
bool WriteAllBytes(int fd, const char* data, size_t size);
// Puts what was written to the file on the disk (fsync) before its temporary
// name moves onto the target: otherwise a crash soon after the rename can
// leave the target empty or partly written. A file system that cannot sync
// (EINVAL) counts as synced. False with errno set.
bool SyncFileData(int fd);
// Words for a failure of the two above, for report lines: "is a folder", "is
// not a regular file", "holds more than the N bytes allowed", or the system's text.
std::string ReadFailureText(int error, std::int64_t maxBytes = -1);
// A text file read a window at a time into one reused buffer, by the rules of
// ReadTextFile (core/text_file.h), for readers of files too large to copy
// whole. Offsets count from the start of the text (after a UTF-8 byte-order
// mark, which is dropped). A read error, a file that grows past maxBytes, a
// NUL byte or a UTF-16 or UTF-32 mark makes Failed() true and every later
// window empty: the caller then drops what it read and lets ReadTextFile word
// the failure.
class TextFileWindow {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
  // Takes the descriptor (from OpenRegularFileForRead) and closes it.
  TextFileWindow(int fd, std::int64_t maxBytes, std::size_t chunkBytes = kChunkBytes);
  ~TextFileWindow();
  TextFileWindow(const TextFileWindow&) = delete;
  TextFileWindow& operator=(const TextFileWindow&) = delete;

  // The text from offset on as far as the buffer holds it, read first when
  // the buffer holds none of it. Valid until the next call. Empty at the end
  // and after a failure.
  std::string_view At(std::size_t offset);
  // The same with at least one byte more than the buffer holds from offset,
  // unless the text ends there.
  std::string_view More(std::size_t offset);
  // The text ends at offset (or has failed).
  bool EndsAt(std::size_t offset) const { return failed_ || (end_ != kUnknown && offset >= end_); }
  bool Failed() const { return failed_; }

 private:
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  // Reads on from the text offset start_ + filled_ until the buffer is full or the file ends.
  void Fill();

  int fd_;
  std::int64_t maxBytes_;
  std::string buffer_;
  // Bytes of the file before the text (a UTF-8 mark).
  std::size_t skip_ = 0;
  // The buffer holds the text from start_, filled_ bytes of it.
  std::size_t start_ = 0;
  std::size_t filled_ = 0;
  // Where the text ends, once a read met the end.
  std::size_t end_ = kUnknown;
  // File bytes searched for NUL so far.
  std::uint64_t checked_ = 0;
  bool failed_ = false;
};

// Who may read a file the service creates. A file being replaced keeps its
// mode, never loosened: Shared and OwnerOnly keep it as it is, Secret keeps
// only its owner's permissions.
enum class TqvFileAccess {
  Shared,     // created 0644: files anyone on the machine may read
  OwnerOnly,  // created 0600: the settings file, logs, reply files (private talk)
  Secret,     // created 0600: account files (passwords)
};

// Writes a temporary file beside the target and renames it over the target, so
// a failed write leaves the old file as it was. A target that is a symbolic
// link is written through it: the file it leads to is replaced, the link stays.
// False with errno set on any failure; no temporary file stays.
bool AtomicWriteFile(const std::string& path, const std::string& bytes,
                     TqvFileAccess access = TqvFileAccess::Shared);
// A file written piece by piece into a temporary file beside its target and
// renamed over the target only by Commit, so a failed or unfinished write
// leaves the old file as it was. A target that is a symbolic link is written
// through it. An uncommitted temporary file is removed by Abort or on
// destruction; one a crash leaves behind carries TempFileNameBeside's name,
// which RemoveCrashLeftovers recognises at the next start. Error() holds the
// errno of the last failure.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // The temporary file has the access's mode from the moment it exists.
  bool Open(const std::string& path, TqvFileAccess access = TqvFileAccess::Shared);
  // The same for the entry `name` of an open folder: every step goes through
  // (a copy of) its descriptor, and the name is replaced as it stands, a link
  // there included (the caller decides about links first).
  bool OpenAt(int folder, const std::string& name, TqvFileAccess access = TqvFileAccess::Shared);
  bool Write(const char* data, size_t size);
  // Puts the temporary file on the disk (SyncFileData), closes it and gives
  // it the permissions of the file it replaces (see TqvFileAccess); false,
  // the temporary file removed, when it was not written or synced whole.
  // It waits under its temporary name for Commit or CommitTogether.
  bool Finish();
  // Finishes the temporary file when still open and renames it over the target.
  bool Commit();
  // Commits several files as one: every temporary file is finished first, and
  // a rename that fails puts back the files the earlier ones replaced (kept
  // meanwhile under a temporary name: a hard link, or on a file system
  // without hard links a synced copy; a file that cannot be kept fails the
  // commit). On failure none of the temporary files remains, `failed`
  // receives the index of the writer whose Error() tells why, and false is
  // returned.
  static bool CommitTogether(const std::vector<AtomicFileWriter*>& writers, size_t* failed = nullptr);
  // Commits, the regular file the target held becoming `previous` (an entry
  // of the same folder, replaced) in the same step: the old file is first
  // kept under a temporary name (a hard link, or on a file system without
  // hard links a synced copy), the new one renamed over the target, then the
  // kept one over `previous`; the target keeps its name until the new file
  // takes it. A failed step puts the target back and leaves `previous` as it
  // was, no temporary file left (should the put-back itself fail, the old
  // file stays under its temporary name rather than go). Anything but a
  // regular file under the target is replaced, not kept.
  // `beforeRename`, when given, runs just before the new file takes the name.
  bool CommitKeepingPrevious(const std::string& previous, const std::function<void()>& beforeRename = nullptr);
  void Abort();
  bool IsOpen() const { return fd_ >= 0; }
  // The temporary file's descriptor (read-write), for a writer that seeks;
  // it stays the writer's and closes at Finish. -1 when not open.
  int Fd() const { return fd_; }
  int Error() const { return error_; }

 private:
  // The rename of the finished temporary file over the target.
  bool Rename();
  bool Start(const std::string& target, TqvFileAccess access);
  void CloseFolder();

  // AT_FDCWD, or the folder OpenAt was given (target_ and temp_ are its entries).
  int folder_ = AT_FDCWD;
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
  TqvFileAccess access_ = TqvFileAccess::Shared;
};

// AtomicWriteFile for the entry `name` of an open folder, every step through
// the folder's descriptor: the temporary file is made in that folder, takes
// the permissions of the file it replaces and is renamed over the name there.
// The name is replaced as it stands, a link there included (the caller
// decides about links first). False with errno set; no temporary file stays.
bool AtomicWriteFileAt(int folder, const std::string& name, const std::string& bytes,
                       TqvFileAccess access = TqvFileAccess::Shared);

// Why a write of `path` failed, for report lines: the system's text for
// `error` and, when path is a symbolic link, the file it leads to, which is
// what the write wanted: "No such file or directory (a link to /mnt/x.ini)",
// that path shown as ShownForReport shows a name (cut, control characters as "?").
std::string WriteFailureText(const std::string& path, int error);

// As AtomicWriteFile with TqvFileAccess::Secret, for files holding passwords.
bool AtomicWritePrivateFile(const std::string& path, const std::string& bytes);

// Opens the file `path` names for appending, as every log is appended to: in
// its folder opened by OpenFileFolder (core/folder_walk.h), which the path
// names and a link there may lead to (the operator's choice), then never
// through a link at its name (ELOOP), only a regular file (as
// OpenRegularFile), a missing one created with createMode (an existing file
// keeps its mode). A link planted at the name thus leads nothing outside to be
// written. -1 with errno set and `problem`, when given, saying why.
int OpenFileForAppend(const std::string& path, unsigned createMode, std::string* problem = nullptr);
// Appends to the file opened by OpenFileForAppend. False on failure, with
// errno set and `problem`, when given, saying why.
bool AppendFileBytes(const std::string& path, const std::string& bytes, unsigned createMode = 0644,
                     std::string* problem = nullptr);
// The file a path finally names: symbolic links followed one by one (relative
// targets against the link's folder), also to a target that does not exist yet.
// The path itself when it is no link; after 40 links the last one reached.
std::string FollowSymlinks(const std::string& path);

// ---- temporary files and what a crash leaves of them ---------------------------------------

// A new name for a temporary file beside target, unique in this process:
// "<target>.~qv<pid>-<start>-<n>" (of a long name, its first 200 bytes),
// where start is the process's start time
// (clock ticks since boot, from /proc), so a later process that gets the same
// pid is told apart. Every temporary file the service makes beside a file it
// writes takes its name from here.
std::string TempFileNameBeside(const std::string& target);
// Creates a temporary file beside target, named by TempFileNameBeside: a new
// file only (O_EXCL, no link followed), with createMode, opened for reading
// and writing; a name a leftover holds is passed over. target is taken
// relative to the folder descriptor when one is given. The descriptor, or -1
// with errno set (tempName then empty). Every temporary file is made here.
int CreateTempFileBeside(const std::string& target, std::string& tempName, unsigned createMode = 0600,
                         int folder = AT_FDCWD);
// Whether a file name is one TempFileNameBeside gives, and of which process.
bool ParseTempFileName(const std::string& name, long& pid, unsigned long long& start);
// Whether the process that made a temporary file has ended: no process has
// that pid, or the one that has it started at another time. False when it
// cannot be told (no /proc): the file is then kept.
bool IsTempFileOwnerGone(long pid, unsigned long long start);
// Removes the temporary files a crashed run left in and below the folders
// (walked by descriptor, never through a link): regular files named by
// TempFileNameBeside, owned by this user, whose process has ended. Returns one
// line per folder where files went or the walk stopped at its limit.
std::vector<std::string> RemoveCrashLeftovers(const std::vector<std::string>& folders);

}  // namespace qv
