// One clock for every time the system keeps: the program clock (UTC - 2 h),
// the local clock, ticks and time-outs. Tests install a ManualClock, so an hour
// of service life runs in milliseconds and replays identically.
#pragma once

#include <cstdint>
#include <mutex>

namespace qv {

// Date-times are days since 1899-12-30 00:00 (the integer part is the day,
// the fraction the time of day; see dates.h for days before the epoch).
using TDateTime = double;

class Clock {
 public:
  virtual ~Clock() = default;
  // The current UTC date-time.
  virtual TDateTime UtcNow() const = 0;
  // The current local date-time (the machine's zone, or the manual offset).
  virtual TDateTime LocalNow() const = 0;
  // Milliseconds on a steady count for intervals (ticks, time-outs).
  virtual std::int64_t TickMs() const = 0;
  // Block for the given time (the main loop's pause between rounds).
  virtual void SleepMs(std::int64_t ms) = 0;
  // True when time passes by itself (waits may block on real events).
  virtual bool IsRealtime() const = 0;
};

// The machine's clocks; local time honours TZ.
class SystemClock : public Clock {
 public:
  TDateTime UtcNow() const override;
  TDateTime LocalNow() const override;
  std::int64_t TickMs() const override;
  void SleepMs(std::int64_t ms) override;
  bool IsRealtime() const override { return true; }
};

// A clock that moves only when told: SleepMs and Advance move it forward.
class ManualClock : public Clock {
 public:
  // Starts at the given UTC date-time; local time is UTC plus the offset.
  explicit ManualClock(TDateTime utcStart, double localOffsetHours = 0.0);
  TDateTime UtcNow() const override;
  TDateTime LocalNow() const override;
  std::int64_t TickMs() const override;
  void SleepMs(std::int64_t ms) override;
  bool IsRealtime() const override { return false; }

  void AdvanceMs(std::int64_t ms);
  void AdvanceSeconds(double seconds);
  void SetUtc(TDateTime utc);
  void SetLocalOffsetHours(double hours);

 private:
  mutable std::mutex mutex_;
  std::int64_t utcMs_;  // milliseconds since 1899-12-30 00:00 UTC
  std::int64_t offsetMs_;
  std::int64_t tickMs_ = 0;
};

// The process-wide clock. Defaults to a SystemClock.
Clock& CurrentClock();
// Installs a clock (not owned) and returns the previous one; nullptr restores the system clock.
Clock* SetCurrentClock(Clock* clock);

// Installs a clock for a scope (tests).
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) : previous_(SetCurrentClock(&clock)) {}
  ~ScopedClock() { SetCurrentClock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace qv
