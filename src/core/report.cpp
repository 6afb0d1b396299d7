/*
 * Sends report lines to a replaceable sink, or to standard error when none is set, and thins out
 * repeated ones. Journal is the way out; ReportLimiter and EpisodeReport only tell the caller
 * whether to write. The sink is shared under a mutex, while the other two hold no lock, so an
 * object used by several threads needs one outside.
 */
#include "core/report.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

#include "core/clock.h"

namespace qv {

namespace {

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

JournalSink& Sink() {
  static JournalSink sink;
  return sink;
}

}  // namespace

JournalSink SetJournalSink(JournalSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  return std::exchange(Sink(), std::move(sink));
}

std::string OneLineText(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 32 && u != '\t') || u == 127) c = ' ';
  }
  return out;
}

void Journal(Severity severity, const std::string& given) {
  // A name or a reply from a peer inside a report must not break the journal's line.
  const std::string text = OneLineText(given);
  // The sink is copied under the lock but called after it, so it may itself call Journal or
  // SetJournalSink without deadlock. A replaced sink can therefore still be running briefly.
  JournalSink sink;
  {
    std::lock_guard<std::mutex> lock(SinkMutex());
    sink = Sink();
  }
  if (sink) {
    sink(severity, text);
    return;
  }
  std::fprintf(stderr, "<%d>%s\n", static_cast<int>(severity), text.c_str());
}

bool ReportLimiter::Allow(std::string& text) {
  std::int64_t now = CurrentClock().TickMs();
  // With a burst of 2, five lines in one window give two written and three held back; the next
  // window's first line carries "(3 similar lines left out)".
  if (!started_ || now - windowStart_ >= windowMs_) {
    started_ = true;
    windowStart_ = now;
    inWindow_ = 0;
  }
  if (inWindow_ >= burst_) {
    ++heldBack_;
    return false;
  }
  ++inWindow_;
  if (heldBack_ > 0) {
    text += " (" + std::to_string(heldBack_) + (heldBack_ == 1 ? " similar line" : " similar lines") + " left out)";
    heldBack_ = 0;
  }
  return true;
}

bool EpisodeReport::Begin(const std::string& reason) {
  if (active_ && reason == reason_) {
    ++count_;
    return false;
  }
  // Another reason goes on counting the same episode: its end states them all.
  if (!active_) {
    said_.clear();
    count_ = 0;
  }
  active_ = true;
  reason_ = reason;
  ++count_;
  // A reason said earlier in the episode stays quiet when it returns, though it was counted.
  if (std::find(said_.begin(), said_.end(), reason) != said_.end()) return false;
  if (said_.size() == kKeptReasons) said_.erase(said_.begin());
  said_.push_back(reason);
  return true;
}

bool EpisodeReport::End() {
  if (!active_) return false;
  active_ = false;
  return true;
}

}  // namespace qv
