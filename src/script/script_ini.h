// TqvScriptIni: the INI file a script has opened (IniOpen). Keys are read and
// written one at a time with the profile-string rules of TIniFile, and every
// write is on disk at once: the whole file is replaced atomically (through a
// symbolic link, which stays). The parsed file is kept while the file on disk
// stays the same (device, inode, size and times), so a run of reads parses it
// once. A file that exists but cannot be read is never written over.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "core/folder_walk.h"
#include "core/ini_file.h"

namespace qv {

class TqvScriptIni {
 public:
  // Files larger than this are neither read nor written over.
  static constexpr std::int64_t kMaxBytes = std::int64_t{16} << 20;
  // Values are read up to this many characters.
  static constexpr std::size_t kMaxValue = 2047;

  // Nothing is read yet; the path is native and already allowed.
  explicit TqvScriptIni(std::string path);
  const std::string& Path() const { return path_; }

  // The file is reached as the entry `name` of its folder, opened and judged
  // by the caller (a closed handle: the folder is missing), and never through
  // a link: a folder swapped for a link since the path was judged then leads
  // nowhere outside.

  // Brings the document up to the file on disk: a missing file is an empty
  // document. False, with `problem` saying why, when the file exists but
  // cannot be read; the document is then empty and writes are refused.
  bool Refresh(const TqvFolderHandle& folder, const std::string& name, std::string& problem);
  // The value of the key, cut to kMaxValue characters; false when missing.
  // Call Refresh first.
  bool Read(const std::string& section, const std::string& key, std::string& value) const;
  // Refreshes, sets the value and replaces the file. False, with `problem`,
  // when the file could not be read or written, or would grow past kMaxBytes;
  // the file is then as it was.
  bool Write(const TqvFolderHandle& folder, const std::string& name, const std::string& section,
             const std::string& key, const std::string& value, std::string& problem);

 private:
  struct Stamp {
    bool exists = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const Stamp& other) const;
  };
  // The file's stamp now; false with errno kept when it cannot be asked.
  static bool StampNow(const TqvFolderHandle& folder, const std::string& name, Stamp& stamp, int& error);

  std::string path_;
  TIniFile document_;
  Stamp stamp_;
  bool current_ = false;  // the document is the file as stamped
};

}  // namespace qv
