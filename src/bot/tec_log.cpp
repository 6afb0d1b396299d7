#include "bot/tec_log.h"

#include "bot/bot_log.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/report.h"

namespace qv {

void TqvTecLog::SetIdentity(const std::string& titleAndVersion, const std::string& notice, const std::string& email) {
  titleAndVersion_ = titleAndVersion;
  notice_ = notice;
  email_ = email;
}

void TqvTecLog::SetOn(bool on, const std::string& programFolder) {
  if (on && fileName_.empty())
    SetFile(programFolder + "LogTec.txt");
  else if (!on && !fileName_.empty())
    SetFile("");
}

void TqvTecLog::SetFile(const std::string& name) {
  if (name.empty()) {
    if (!fileName_.empty()) {
      lastDay_ = 0;
      Line("-------------");
      Line("TecLog ended.");
      Line("-------------");
      Flush();
      fileName_.clear();
    } else {
      Flush();
    }
    return;
  }
  if (!fileName_.empty()) {
    Flush();
    fileName_ = name;
    return;
  }
  lastDay_ = 0;
  Flush();
  fileName_ = name;
  Line("---------------");
  Line("TecLog started.");
  Line("---------------");
}

void TqvTecLog::Line(const std::string& text) {
  if (fileName_.empty()) return;
  TDateTime t = VrtNow();
  int year, month, day;
  DecodeDate(t, year, month, day);
  if (buffer_.Count() == 0) oldestLineMs_ = CurrentClock().TickMs();
  if (day != lastDay_) {
    lastDay_ = day;
    buffer_.Add(titleAndVersion_);
    buffer_.Add(notice_);
    buffer_.Add(email_);
    buffer_.Add("Date: " + DateToYmdText(t));
    buffer_.Add("Time: " + TimeToHmsText(t));
  }
  // Reports carry names from the universe: one report stays one line.
  buffer_.Add(OneLineText(text));
  if (buffer_.Count() > 100) Flush();
}

void TqvTecLog::Flush() {
  if (flushTarget_.empty()) flushTarget_ = fileName_;
  if (flushTarget_.empty()) return;
  std::string problem;
  bool ok = AppendFileBytes(flushTarget_, buffer_.Text(), 0600, &problem);
  if (!ok && writeTrouble_.Begin(flushTarget_) && OnFailure)
    OnFailure("cannot write the technical log " + flushTarget_ + ": " + problem);
  if (ok && writeTrouble_.End() && OnRecovered) OnRecovered("the technical log " + flushTarget_ + " is written again");
  buffer_.Clear();
  flushTarget_.clear();
}

bool TqvTecLog::FlushDue() const {
  return !fileName_.empty() && buffer_.Count() > 0 && CurrentClock().TickMs() - oldestLineMs_ >= kLogFlushAgeMs;
}

}  // namespace qv
