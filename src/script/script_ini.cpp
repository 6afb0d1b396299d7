#include "script/script_ini.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/file_io.h"
#include "core/numbers.h"
#include "core/text_file.h"

namespace qv {

namespace {

std::string GenericErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

bool TqvScriptIni::Stamp::operator==(const Stamp& other) const {
  return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
         SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

TqvScriptIni::TqvScriptIni(std::string path) : path_(std::move(path)) { document_.SetPath(path_); }

bool TqvScriptIni::StampNow(const TqvFolderHandle& folder, const std::string& name, Stamp& stamp, int& error) {
  stamp = Stamp();
  error = 0;
  // A missing folder holds no file: the document is empty.
  if (!folder.IsOpen()) return true;
  struct stat st {};
  if (!folder.Stat(name, st)) {
    error = errno;
    // A missing file reads as empty; anything else is a file we cannot use.
    return error == ENOENT || error == ENOTDIR;
  }
  stamp.exists = true;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.modified = st.st_mtim;
  stamp.changed = st.st_ctim;
  // A link put at the name since it was judged is not followed.
  if (!S_ISREG(st.st_mode)) {
    error = EISDIR;
    return false;
  }
  return true;
}

bool TqvScriptIni::Refresh(const TqvFolderHandle& folder, const std::string& name, std::string& problem) {
  problem.clear();
  Stamp now;
  int error = 0;
  const bool usable = StampNow(folder, name, now, error);
  if (current_ && usable && now == stamp_) return true;
  current_ = false;
  document_ = TIniFile();
  document_.SetPath(path_);
  if (!usable) {
    problem = error == EISDIR ? "is no plain file" : GenericErrorText(error);
    return false;
  }
  if (now.exists) {
    if (now.size > kMaxBytes) {
      problem = "has " + IntToStr(now.size) + " bytes, more than the " + IntToStr(kMaxBytes) + " a script may use";
      return false;
    }
    std::string bytes;
    const int fd = folder.OpenFileForRead(name);
    if (fd < 0) error = errno;
    const bool read = fd >= 0 && ReadDescriptorBytes(fd, bytes, &error, kMaxBytes);
    if (fd >= 0) ::close(fd);
    if (!read) {
      problem = error == EFBIG ? "grew past the " + IntToStr(kMaxBytes) + " bytes a script may use"
                : error == ENODEV || error == ELOOP || error == EISDIR ? "is no plain file"
                                                                       : GenericErrorText(error);
      return false;
    }
    // Checked as text, but the document keeps a UTF-8 mark to write it back.
    std::string text = bytes;
    if (!DecodeTextFile(text, &problem)) return false;
    document_.SetText(bytes);
  }
  stamp_ = now;
  current_ = true;
  return true;
}

bool TqvScriptIni::Read(const std::string& section, const std::string& key, std::string& value) const {
  if (!document_.ValueExists(section, key)) return false;
  value = document_.ReadString(section, key, "");
  if (value.size() > kMaxValue) value.resize(kMaxValue);
  return true;
}

bool TqvScriptIni::Write(const TqvFolderHandle& folder, const std::string& name, const std::string& section,
                         const std::string& key, const std::string& value, std::string& problem) {
  if (!Refresh(folder, name, problem)) return false;
  document_.WriteString(section, key, value);
  const std::string text = document_.Text();
  // A file past the bound would no longer be read, nor written again.
  if (static_cast<std::int64_t>(text.size()) > kMaxBytes) {
    current_ = false;  // the document holds a change the file lacks
    problem = "would grow past the " + IntToStr(kMaxBytes) + " bytes a script may use";
    return false;
  }
  if (!folder.IsOpen() || !AtomicWriteFileAt(folder.Fd(), name, text)) {
    // A closed handle is a missing folder.
    const int error = folder.IsOpen() ? errno : ENOENT;
    current_ = false;  // the document holds a change the file lacks
    problem = "cannot be written: " + WriteFailureText(path_, error);
    return false;
  }
  int error = 0;
  current_ = StampNow(folder, name, stamp_, error) && stamp_.exists;
  return true;
}

}  // namespace qv
