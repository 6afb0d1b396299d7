/*
 * Translates between what the disk reports and what an archive record holds: separators, attribute
 * bits, time stamps and folder paths. The functions keep no shared state and can be called in any
 * order. The two stamp conversions work in the process's local time zone, so a stamp reads back as
 * the same moment only under the same zone rules.
 */
#include "zip/archiver_disk.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "core/dates.h"
#include "core/dir_list.h"
#include "core/paths.h"
#include "zip/zip_records.h"

namespace qv {

std::string BackslashName(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

std::string SlashName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::uint32_t DiskAttributes(const std::string& name, const struct stat& st) {
  // The same bits the folder listings give files and folders.
  std::uint32_t attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
  if ((st.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
  if (!name.empty() && name[0] == '.') attr |= faHidden;
  return attr;
}

std::uint32_t DosStampOfFile(const struct stat& st) {
  TqvSearchRec rec;
  // The cast comes before the multiplication, so the nanosecond count is worked out in 64 bits.
  rec.Time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return DateTimeToDosDateTime(rec.FileDateTime());
}

std::time_t FileTimeOfDosStamp(std::uint16_t date, std::uint16_t time) {
  int year, month, day, hour, minute, second, ms;
  DecodeDateTime(DosDateTimeToDateTime(date, time), year, month, day, hour, minute, second, ms);
  std::tm fields{};
  // std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // With -1 mktime works out itself whether daylight saving applied on that date; 0 would move
  // summer stamps by an hour.
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

std::string ExpandBaseDir(const std::string& baseDir) {
  std::string base = NativePathAsGiven(baseDir);
  if (base.empty() || base[0] != '/') {
    char cwd[PATH_MAX];
    const std::string current = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    base = base.empty() ? current : WithTrailingSlash(current) + base;
  }
  return WithTrailingSlash(CanonicalizePath(base));
}

}  // namespace qv
