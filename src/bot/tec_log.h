// The central's technical log "LogTec.txt": written by the same log a bot
// keeps (batches, at the latest once the oldest line has waited
// kLogFlushAgeMs, a header each day that gets a line, start and end lines
// when it is switched on and off, rolled over past its size limit), with the
// central's own header and its failures reported instead of thrown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bot/bot_log.h"
#include "core/report.h"

namespace qv {

class TqvTecLog {
 public:
  TqvTecLog();
  TqvTecLog(const TqvTecLog&) = delete;
  TqvTecLog& operator=(const TqvTecLog&) = delete;

  // The header's texts: "<title> <version>", then the notice and the e-mail address.
  void SetIdentity(const std::string& titleAndVersion, const std::string& notice, const std::string& email);
  // The size past which the file is rolled over (LogRolloverSize of the setting).
  void SetSizeLimit(std::int64_t bytes) { context_.SizeLimit = bytes; }
  std::int64_t SizeLimit() const { return context_.SizeLimit; }
  // On: the file programFolder + "LogTec.txt"; off: no file.
  void SetOn(bool on, const std::string& programFolder);
  // Switches files, writing the start or end lines.
  void SetFile(const std::string& name);
  // One line, its control characters but the tab blanked; dropped while no file is set.
  void Line(const std::string& text);
  // Appends the buffered lines to the file. A file that cannot be written
  // loses the buffered lines and is reported to the failure sink when that
  // starts or the file changes (and to the recovery sink once it is written
  // again); it never stops the caller (going offline must finish).
  void Flush();
  // True when the oldest buffered line has waited kLogFlushAgeMs or longer.
  bool FlushDue() const { return log_.FlushDue(); }

  const std::string& FileName() const { return log_.FileName(); }
  int BufferedLines() const { return log_.Buffer().Count(); }
  std::function<void(const std::string&)> OnFailure;
  std::function<void(const std::string&)> OnRecovered;

 private:
  // Runs a step that may write to `target` (true when it did) and reports
  // a failure, or the first write after failures.
  void Written(const std::string& target, const std::function<bool()>& step);

  TqvBotLog log_{"TecLog", 13, 15};
  TqvBotLogContext context_;
  EpisodeReport writeTrouble_;
  std::string titleAndVersion_;
  std::string notice_;
  std::string email_;
};

}  // namespace qv
