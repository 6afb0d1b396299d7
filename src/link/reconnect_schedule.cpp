/*
 * Decides when the next connection try may run. IsDue only compares the clock with nextTry_, and
 * Advance moves that time on and counts the try, so a due schedule stays due until Advance is
 * called. Spans are stored as parts of a day and turned back into seconds by the getters.
 */
#include "link/reconnect_schedule.h"

#include <algorithm>

#include "core/dates.h"
#include "core/numbers.h"

namespace qv {

namespace {


TDateTime SecondsToSpan(int seconds) { return seconds / kSecondsPerDay; }

// Rounds because a stored 10 may come back a hair below 10, and cutting it off would answer 9.
int SpanToSeconds(TDateTime span) { return Round32(span * kSecondsPerDay); }

}  // namespace

TqvSCReconnect::TqvSCReconnect()
    : delay_(SecondsToSpan(kDefaultDelaySeconds)),
      pause_(SecondsToSpan(kDefaultPauseSeconds)),
      firstDelay_(SecondsToSpan(kMinFirstDelaySeconds)),
      minFirstDelay_(SecondsToSpan(kMinFirstDelaySeconds)) {}

void TqvSCReconnect::SetDelay(int seconds) { delay_ = SecondsToSpan(std::max(0, seconds)); }

void TqvSCReconnect::SetPause(int seconds) { pause_ = SecondsToSpan(std::max(0, seconds)); }

void TqvSCReconnect::SetTriesPerCycle(int tries) { triesPerCycle_ = tries; }

void TqvSCReconnect::SetCycles(int cycles) { cycles_ = cycles; }

void TqvSCReconnect::SetMinFirstDelay(int seconds) {
  // Overwrites a first delay set earlier, so a longer one must be set after this call.
  minFirstDelay_ = SecondsToSpan(seconds);
  firstDelay_ = minFirstDelay_;
}

void TqvSCReconnect::SetFirstDelay(int seconds) { firstDelay_ = std::max(SecondsToSpan(seconds), minFirstDelay_); }

void TqvSCReconnect::SetArmed(bool armed) { armed_ = armed; }

void TqvSCReconnect::SetOn(bool on) {
  if (on_ && !on) armed_ = false;
  on_ = on;
}

void TqvSCReconnect::SetExtraTries(int tries) { extraTries_ = tries; }

void TqvSCReconnect::ResetCounters() {
  // With tries_ at 0 the next Advance uses the first delay again; nextTry_ itself is left alone.
  triesInCycle_ = 0;
  cyclesDone_ = 0;
  tries_ = 0;
  extraTries_ = 0;
}

bool TqvSCReconnect::IsDue() const {
  return ((armed_ && on_) || extraTries_ > 0) && VrtNow() > nextTry_;
}

void TqvSCReconnect::Advance() {
  const TDateTime now = VrtNow();
  if (triesInCycle_ < triesPerCycle_) {
    if (tries_ == 0) {
      nextTry_ = now + firstDelay_;
      // The longer first delay serves one reset only.
      firstDelay_ = minFirstDelay_;
    } else {
      nextTry_ = now + delay_;
    }
    ++triesInCycle_;
    ++tries_;
    extraTries_ = std::max(0, extraTries_ - 1);
  } else if (cycles_ < 0 || cycles_ > cyclesDone_) {
    // With 6 tries per cycle the seventh call lands here and waits the pause. tries_ is not reset,
    // so the next cycle opens with the normal delay. A cycle limit of 1 allows one pause, hence
    // two runs of tries.
    nextTry_ = now + pause_;
    triesInCycle_ = 0;
    ++cyclesDone_;
    ++tries_;
    extraTries_ = std::max(0, extraTries_ - 1);
  } else if (extraTries_ > 0) {
    --extraTries_;
    ++tries_;
    nextTry_ = now + delay_;
  } else {
    // Clears tries_ too, so a schedule armed again starts with its first delay.
    ResetCounters();
    armed_ = false;
  }
}

int TqvSCReconnect::GetDelay() const { return SpanToSeconds(delay_); }

int TqvSCReconnect::GetPause() const { return SpanToSeconds(pause_); }

int TqvSCReconnect::GetFirstDelay() const { return SpanToSeconds(firstDelay_); }

}  // namespace qv
