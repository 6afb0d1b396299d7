/*
 * Puts a guard around a bot log so that a failing write ends in a callback, not an exception.
 * Switching files, adding lines and flushing pass through that guard, which shares one trouble
 * state between them.
 */
#include "bot/tec_log.h"

#include "core/dates.h"
#include "core/exceptions.h"

namespace qv {

TqvTecLog::TqvTecLog() {
  // Reads the identity texts when a header is written, so they may be set after construction.
  context_.DayHeader = [this](TStringList& lines, TDateTime time) {
    lines.Add(titleAndVersion_);
    lines.Add(notice_);
    lines.Add(email_);
    lines.Add("Date: " + DateToYmdText(time));
    lines.Add("Time: " + TimeToHmsText(time));
  };
  // The operator may name the program folder through a link of theirs.
  context_.FolderLink = TqvFolderLink::Followed;
}

void TqvTecLog::SetIdentity(const std::string& titleAndVersion, const std::string& notice, const std::string& email) {
  titleAndVersion_ = titleAndVersion;
  notice_ = notice;
  email_ = email;
}

void TqvTecLog::SetOn(bool on, const std::string& programFolder) {
  // Only off-to-on or on-to-off acts: a different folder while a file is set changes nothing.
  if (on && FileName().empty())
    SetFile(programFolder + "LogTec.txt");
  else if (!on && !FileName().empty())
    SetFile("");
}

void TqvTecLog::Written(const std::string& target, const std::function<bool()>& step) {
  bool wrote = false;
  try {
    wrote = step();
  } catch (const Exception&) {
    // The trouble state advances even when no callback is set.
    if (writeTrouble_.Begin(target) && OnFailure)
      OnFailure("cannot write the technical log " + target + ": " + log_.Problem());
    return;
  }
  if (wrote && writeTrouble_.End() && OnRecovered) OnRecovered("the technical log " + target + " is written again");
}

void TqvTecLog::SetFile(const std::string& name) {
  // A failure belongs to the file written before the switch.
  const std::string old = FileName();
  Written(old, [&] {
    log_.SetFile(name, context_);
    // Coming from no file counts as no write, so it cannot end a trouble episode.
    return !old.empty();
  });
}

void TqvTecLog::Line(const std::string& text) {
  if (FileName().empty()) return;
  // A line that only reached the buffer proves nothing about the file.
  Written(FileName(), [&] {
    log_.AddLine(text, VrtNow(), context_);
    return BufferedLines() == 0;  // a full buffer was written out
  });
}

void TqvTecLog::Flush() {
  if (FileName().empty()) return;
  Written(FileName(), [&] { return log_.Flush(context_); });
}

}  // namespace qv
