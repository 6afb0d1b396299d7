// Operator reports: one line at its journal level on standard error (the
// journal under systemd reads "<4>" as a warning, "<3>" as an error), plus the
// two ways of keeping a repeated fault to a few lines: a limiter for lines that
// come in floods and an episode for a condition that starts and ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {

enum class Severity : int { Error = 3, Warning = 4, Info = 6 };

// The journal side of every report. The default writes "<level>text" to
// standard error; the service host installs one that adds its name, tests one
// that collects. Returns the previous sink; nullptr restores the default.
using JournalSink = std::function<void(Severity, const std::string&)>;
JournalSink SetJournalSink(JournalSink sink);
void Journal(Severity severity, const std::string& text);

// Lets the first `burst` lines of one kind through in each window and counts
// the rest; the first line let through after some were held back carries a
// note of how many ("(12 similar lines left out)"). Time is the Clock's tick.
class ReportLimiter {
 public:
  ReportLimiter(int burst, std::int64_t windowMs) : burst_(burst), windowMs_(windowMs) {}
  // True when this line is to be written. `text` gets the note appended when
  // lines were held back before it.
  bool Allow(std::string& text);
  // Lines held back since the last one let through.
  std::int64_t HeldBack() const { return heldBack_; }

 private:
  int burst_;
  std::int64_t windowMs_;
  std::int64_t windowStart_ = 0;
  int inWindow_ = 0;
  bool started_ = false;
  std::int64_t heldBack_ = 0;
};

// The text with every control character but the tab made a blank: what a
// header value, a command argument, a reply shown in a report, a line of a
// log or of the journal may carry (no forged line, nothing to steer a terminal).
std::string OneLineText(const std::string& text);

// A name from outside (a login, a file's path) as a report line shows it: in
// double quotes, cut after maxBytes with "..." before the closing quote,
// control characters as "?", so no name makes a line of any length or
// breaks it in two.
inline constexpr std::size_t kReportedNameBytes = 256;
// The same without the quotes, for a line whose format shows a text bare
// (a settings value after its "key=").
// Inline: the SQL plug-in, a library of its own, shows names by this rule too.
inline std::string ShownForReport(const std::string& text, std::size_t maxBytes = kReportedNameBytes) {
  std::string shown = text.substr(0, maxBytes);
  for (char& ch : shown) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) ch = '?';
  }
  if (text.size() > maxBytes) shown += "...";
  return shown;
}
inline std::string QuotedForReport(const std::string& name, std::size_t maxBytes = kReportedNameBytes) {
  return "\"" + ShownForReport(name, maxBytes) + "\"";
}

// A condition that is reported when it starts or turns to a reason not yet
// said in it, and once when it ends, never once per repeat; repeats are
// counted. Reasons that take turns (A, B, A, B) are each said once.
class EpisodeReport {
 public:
  // True when this starts an episode or brings a reason not said since it
  // started (report it then).
  bool Begin(const std::string& reason);
  // True when an episode was running (report its end then, with Count()).
  bool End();
  bool Active() const { return active_; }
  // Begin calls of the current (or just ended) episode.
  std::int64_t Count() const { return count_; }
  const std::string& Reason() const { return reason_; }

 private:
  // Enough for the faults one condition takes turns between; past it the
  // oldest reason is forgotten, so the memory stays bounded.
  static constexpr std::size_t kKeptReasons = 8;

  bool active_ = false;
  std::int64_t count_ = 0;
  std::string reason_;
  std::vector<std::string> said_;  // reasons said in this episode, oldest first
};

}  // namespace qv
