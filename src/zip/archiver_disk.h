// What the archiver's disk work shares: names in the handlers' form, the
// attributes of disk files as the archive records them, DOS time stamps of
// disk files, and the folder that BaseDir means.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace qv {

// "/" separators made "\" (the form handlers see) and back.
std::string BackslashName(std::string name);
std::string SlashName(std::string name);

// The attributes of a disk entry as the archive records them: folders hex 10,
// regular files hex 20 (archive), plus read-only when the owner may not write
// and hidden for names beginning with ".". name is the entry's own name.
std::uint32_t DiskAttributes(const std::string& name, const struct stat& st);

// A file's modification time as a DOS stamp (date high, time low) in local time.
std::uint32_t DosStampOfFile(const struct stat& st);
// The local time a DOS stamp stands for, as a file time.
std::time_t FileTimeOfDosStamp(std::uint16_t date, std::uint16_t time);

// BaseDir as a full folder ending in "/": the process's current folder when
// empty, relative names against it. The current folder is only read; no
// blank of a folder's name is lost.
std::string ExpandBaseDir(const std::string& baseDir);

}  // namespace qv
