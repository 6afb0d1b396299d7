// The central's technical log "LogTec.txt": lines collected in memory and
// appended to the file in batches, at the latest once the oldest has waited
// kLogFlushAgeMs, each day that gets a line starting with a header, start and
// end lines when it is switched on and off.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/report.h"
#include "core/string_list.h"

namespace qv {

class TqvTecLog {
 public:
  // The header's texts: "<title> <version>", then the notice and the e-mail address.
  void SetIdentity(const std::string& titleAndVersion, const std::string& notice, const std::string& email);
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
  bool FlushDue() const;

  const std::string& FileName() const { return fileName_; }
  int BufferedLines() const { return buffer_.Count(); }
  std::function<void(const std::string&)> OnFailure;
  std::function<void(const std::string&)> OnRecovered;

 private:
  TStringList buffer_;
  std::string fileName_;
  std::string flushTarget_;
  int lastDay_ = 0;
  std::int64_t oldestLineMs_ = 0;  // clock tick of the first line in the buffer
  EpisodeReport writeTrouble_;
  std::string titleAndVersion_;
  std::string notice_;
  std::string email_;
};

}  // namespace qv
