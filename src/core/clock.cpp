/*
 * Supplies the time either from the machine or from a clock moved by hand, and keeps the pointer
 * that decides which of them CurrentClock returns. Date-times and ticks are separate counts: the
 * first can be set back, the second serves to measure intervals. ManualClock guards its counts
 * with a mutex, and the installed pointer is atomic, so threads may read while another one
 * advances or replaces the clock.
 */
#include "core/clock.h"
#include "core/dates.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

namespace qv {

namespace {

// Days from 1899-12-30 to 1970-01-01.

TDateTime UnixMsToDateTime(std::int64_t unixMs) {
  return static_cast<double>(unixMs) / kMsPerDay + kUnixEpochDays;
}

std::int64_t RealtimeUnixMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

SystemClock& DefaultClock() {
  static SystemClock clock;
  return clock;
}

// Null stands for the default clock. The pointer is not owned, so an installed clock must outlive
// its use.
std::atomic<Clock*> g_current{nullptr};

}  // namespace

TDateTime SystemClock::UtcNow() const { return UnixMsToDateTime(RealtimeUnixMs()); }

TDateTime SystemClock::LocalNow() const {
  std::int64_t ms = RealtimeUnixMs();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  // The zone offset is in seconds and includes daylight saving: at UTC+2 it adds 7200 * 1000 ms.
  return UnixMsToDateTime(ms + static_cast<std::int64_t>(local.tm_gmtoff) * 1000);
}

std::int64_t SystemClock::TickMs() const {
  using namespace std::chrono;
  // The steady clock is unaffected when the system time is changed.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::SleepMs(std::int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ManualClock::ManualClock(TDateTime utcStart, double localOffsetHours)
    : utcMs_(std::llround(utcStart * kMsPerDay)),
      offsetMs_(std::llround(localOffsetHours * 3600000.0)) {}

TDateTime ManualClock::UtcNow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<double>(utcMs_) / kMsPerDay;
}

TDateTime ManualClock::LocalNow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<double>(utcMs_ + offsetMs_) / kMsPerDay;
}

std::int64_t ManualClock::TickMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tickMs_;
}

// Returns at once; the pause only moves the counts.
void ManualClock::SleepMs(std::int64_t ms) { AdvanceMs(ms); }

void ManualClock::AdvanceMs(std::int64_t ms) {
  // Zero and negative steps are ignored, so ticks cannot fall.
  if (ms <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  utcMs_ += ms;
  tickMs_ += ms;
}

void ManualClock::AdvanceSeconds(double seconds) { AdvanceMs(std::llround(seconds * 1000.0)); }

void ManualClock::SetUtc(TDateTime utc) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::int64_t next = std::llround(utc * kMsPerDay);
  // Setting UTC 5000 ms ahead also adds 5000 ticks; setting it back changes the date-time alone.
  if (next > utcMs_) tickMs_ += next - utcMs_;  // ticks never run backwards
  utcMs_ = next;
}

void ManualClock::SetLocalOffsetHours(double hours) {
  std::lock_guard<std::mutex> lock(mutex_);
  offsetMs_ = std::llround(hours * 3600000.0);
}

Clock& CurrentClock() {
  Clock* c = g_current.load(std::memory_order_acquire);
  return c ? *c : DefaultClock();
}

Clock* SetCurrentClock(Clock* clock) {
  Clock* previous = g_current.exchange(clock, std::memory_order_acq_rel);
  // Never null, so the result can be handed back later to restore the earlier clock.
  return previous ? previous : &DefaultClock();
}

}  // namespace qv
