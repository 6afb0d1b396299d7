/*
 * Counts wrong passwords and turns them into locks, in one table that LockedMs, Fail and Succeed
 * reach through the same Key. No timer clears the table: LockedMs and Fail drop a spent entry when
 * they meet it, and MakeRoom sweeps them all once the table is full.
 */
#include "link/login_throttle.h"

#include <algorithm>

#include "core/clock.h"
#include "core/text.h"

namespace qv {

std::string TqvLoginThrottle::Source(const std::string& address) {
  // Anyone on this machine can connect from any of 127.0.0.0/8, so three
  // tries from each of its sixteen million addresses would be no bound.
  if (address.compare(0, 4, "127.") == 0) return "127.0.0.0/8";
  return address;
}

std::string TqvLoginThrottle::Key(const std::string& address, const std::string& login) {
  // Account names compare ignoring A-Z case; an address holds no NUL.
  return Source(address) + '\0' + LowerCase(Trim(login));
}

bool TqvLoginThrottle::Spent(const Entry& e, std::int64_t now) {
  // Failures are stored oldest first, so the last one alone tells whether any is still recent.
  // During a lock the second difference is negative, which keeps the entry.
  const bool recentFailure = e.count > 0 && now - e.failures[e.count - 1] < kWindowMs;
  const bool lockRemembered = e.lockedUntil != 0 && now - e.lockedUntil < kMaxLockMs;
  return !recentFailure && !lockRemembered;
}

std::int64_t TqvLoginThrottle::LockedMs(const std::string& address, const std::string& login) {
  auto it = entries_.find(Key(address, login));
  if (it == entries_.end()) return 0;
  const std::int64_t now = CurrentClock().TickMs();
  if (Spent(it->second, now)) {
    entries_.erase(it);
    return 0;
  }
  return std::max<std::int64_t>(0, it->second.lockedUntil - now);
}

std::int64_t TqvLoginThrottle::Fail(const std::string& address, const std::string& login) {
  const std::int64_t now = CurrentClock().TickMs();
  const std::string key = Key(address, login);
  auto it = entries_.find(key);
  if (it != entries_.end() && Spent(it->second, now)) {
    entries_.erase(it);
    it = entries_.end();
  }
  if (it == entries_.end()) {
    if (entries_.size() >= kMaxEntries) MakeRoom(now);
    it = entries_.emplace(key, Entry()).first;
  }
  Entry& e = it->second;
  e.changed = now;
  // Only failures within the window count towards a lock.
  int kept = 0;
  // Failures at minutes 0, 4 and 9 lock; with the third at minute 11 the first has aged out, two
  // remain and no lock starts.
  for (int i = 0; i < e.count; ++i)
    if (now - e.failures[i] < kWindowMs) e.failures[kept++] = e.failures[i];
  e.count = kept;
  if (e.count == kMaxFailures) {
    std::copy(e.failures + 1, e.failures + kMaxFailures, e.failures);
    --e.count;
  }
  e.failures[e.count++] = now;
  if (e.count < kMaxFailures) return 0;
  const std::int64_t lock = e.nextLockMs;
  e.lockedUntil = now + lock;
  e.nextLockMs = std::min(lock * 2, kMaxLockMs);
  // The next lock needs three new failures, while nextLockMs stays: locks last 1, 2, 4, 8, 16, 32
  // and then 60 minutes, until the entry is spent or removed.
  e.count = 0;
  return lock;
}

void TqvLoginThrottle::Succeed(const std::string& address, const std::string& login) {
  // Removes the whole entry, so a running lock and the doubled length go with the count.
  entries_.erase(Key(address, login));
}

void TqvLoginThrottle::MakeRoom(std::int64_t now) {
  std::erase_if(entries_, [now](const auto& item) { return Spent(item.second, now); });
  // Only an entry that still counts is dropped below, so dropped_ leaves out the spent ones swept
  // above.
  if (entries_.size() < kMaxEntries) return;
  auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
    return a.second.changed < b.second.changed;
  });
  entries_.erase(oldest);
  ++dropped_;
}

}  // namespace qv
