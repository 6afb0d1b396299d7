// TqvBotLog: one of a bot's three text logs (chat, technical, full). Lines are
// collected in memory and appended to the file in blocks, and at the latest once
// the oldest of them has waited kLogFlushAgeMs; every day that gets a line starts
// with a day header; a file grown past the size limit is renamed aside and a new
// one started under the log's own name, and only the newest kKeptRolledLogs of
// those renamed files are kept. A log is on while it has a file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/clock.h"
#include "core/folder_walk.h"
#include "core/string_list.h"

namespace qv {

class TqvFolderHandle;

// The smallest size limit a log rolls over at, whatever the settings say.
inline constexpr std::int64_t kMinLogSize = 1048576;
// The size limit a MaxLogSize setting gives a log.
inline std::int64_t LogRolloverSize(std::int64_t setting) { return setting < kMinLogSize ? kMinLogSize : setting; }
// The longest a line waits in memory before its log is written out (clock ticks):
// what a crash can cost.
inline constexpr std::int64_t kLogFlushAgeMs = 5000;
// The most line bytes a log holds in memory: a block of long lines (a
// script's text may hold a mebibyte) is written out once it holds this
// much, so a file passes its size limit by at most this and one line.
inline constexpr std::size_t kLogFlushBytes = static_cast<std::size_t>(kMinLogSize);
// Rolled files kept of each log; a roll deletes the older ones, so a flood of
// lines costs a bounded amount of disk.
inline constexpr int kKeptRolledLogs = 20;

// What a log needs from its owner while it writes: the size limit (taken as
// given: LogRolloverSize makes one of a setting), the writer of the day header
// (appends its lines to the list, for that time) and whether the log's folder
// may be reached through a link (the program folder may, a bot's log folder not).
struct TqvBotLogContext {
  std::int64_t SizeLimit = kMinLogSize;
  std::function<void(TStringList&, TDateTime)> DayHeader;
  TqvFolderLink FolderLink = TqvFolderLink::Refused;
};

class TqvBotLog {
 public:
  // title names the log in its notices ("<title> started." / "<title> ended.");
  // the dash lines around them have the given lengths.
  TqvBotLog(const std::string& title, int endedDashes, int startedDashes);
  TqvBotLog(const TqvBotLog&) = delete;
  TqvBotLog& operator=(const TqvBotLog&) = delete;

  bool IsOn() const { return !fileName_.empty(); }
  const std::string& FileName() const { return fileName_; }
  const TStringList& Buffer() const { return buffer_; }
  // Day of the month of the last line; 0 forces a day header before the next.
  std::int32_t LastDay() const { return lastDay_; }
  // True when the oldest buffered line has waited kLogFlushAgeMs or longer.
  bool FlushDue() const;
  // The clock tick from which FlushDue holds; the largest tick while nothing waits.
  std::int64_t FlushDueMs() const;
  // Where the owner keeps its earliest due tick: a first buffered line lowers it,
  // so the owner's idle tick looks at no log.
  void SetDueWatch(std::int64_t* earliestDueMs) { dueWatch_ = earliestDueMs; }

  // One line (dropped while the log is off), its control characters but the
  // tab blanked: a day header first when the day of the month of now differs
  // from the last line's; a flush past 100 lines or kLogFlushBytes.
  void AddLine(const std::string& text, TDateTime now, const TqvBotLogContext& context);

  // Writes the buffer to the file (false, and nothing else, while the log is
  // off) and rolls the file over when it grew past the limit. The buffer is
  // cleared and the file closed even when this throws (EInOutError family).
  bool Flush(const TqvBotLogContext& context);
  // Why the last flush that threw failed, in the system's words ("Is a
  // directory"), for an owner that reports the file and the reason itself.
  const std::string& Problem() const { return problem_; }

  // Switches the file: on writes the "started" notice into the new file, off the
  // "ended" notice into the old one, another file only flushes. The old buffer
  // is flushed first. When that flush fails the switch still happens and the
  // failure is thrown afterwards, so a broken file never pins the log.
  void SetFile(const std::string& name, const TqvBotLogContext& context);

 private:
  void AddNotice(const std::string& text, int dashes, TDateTime now, const TqvBotLogContext& context);

  std::string title_;
  int endedDashes_;
  int startedDashes_;
  std::string fileName_;
  TStringList buffer_;
  std::size_t bufferBytes_ = 0;  // of the lines added since the last flush
  std::int32_t lastDay_ = 0;
  std::int64_t oldestLineMs_ = 0;  // clock tick of the first line in the buffer
  std::int64_t* dueWatch_ = nullptr;
  std::string problem_;
};

// The name a full log file is moved to: base + "_" + yyyymmddhhnn + extension,
// where the base is the path before the file name's last "." (the whole path
// without an extension). When that name is taken, "_2", "_3" ... follow the
// digits, so an earlier rolled log is never replaced.
std::string RolledLogFileName(const std::string& fileName, TDateTime now);

// Deletes the oldest files rolled from the log `logName` of the open folder
// (names as RolledLogFileName makes them, regular files only, each while its
// name still holds the file listed) until `keep` remain; `spare`, a name in
// that folder, is never deleted. Returns how many went.
int PruneRolledLogs(const TqvFolderHandle& folder, const std::string& logName, int keep, const std::string& spare);

}  // namespace qv
