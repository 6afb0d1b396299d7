// TqvLoginThrottle: what the link server remembers of wrong passwords, per
// address and login name. Three wrong passwords for one name from one address
// within ten minutes lock that address out of that name for a while that
// doubles from one minute up to an hour; other names and other addresses stay
// open, so a guesser never locks out the crew's own clients. The loopback
// network counts as one address: every local user can use all of it. The table is
// bounded: when it is full, the entry changed longest ago is dropped. Times
// are the Clock's steady milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

namespace qv {

class TqvLoginThrottle {
 public:
  static constexpr int kMaxFailures = 3;
  static constexpr std::int64_t kWindowMs = 10 * 60 * 1000;
  static constexpr std::int64_t kFirstLockMs = 60 * 1000;
  static constexpr std::int64_t kMaxLockMs = 60 * 60 * 1000;
  static constexpr std::size_t kMaxEntries = 4096;

  // Milliseconds left of the lock on this login name from this address; 0 when tries are open.
  std::int64_t LockedMs(const std::string& address, const std::string& login);
  // Counts a wrong password. Answers the length of the lock it started, or 0.
  std::int64_t Fail(const std::string& address, const std::string& login);
  // A login that succeeded: the name's count from that address starts over.
  void Succeed(const std::string& address, const std::string& login);
  std::size_t Size() const { return entries_.size(); }
  // Entries dropped for room while they still counted, since the last call; for the report.
  std::size_t TakeDropped() { return std::exchange(dropped_, 0); }

 private:
  struct Entry {
    std::int64_t failures[kMaxFailures] = {};  // times of the recent wrong passwords, oldest first
    int count = 0;
    std::int64_t lockedUntil = 0;
    std::int64_t nextLockMs = kFirstLockMs;
    std::int64_t changed = 0;
  };

  // Where tries come from: the address, or the whole loopback network for
  // any of its addresses.
  static std::string Source(const std::string& address);
  static std::string Key(const std::string& address, const std::string& login);
  // An entry with nothing left to remember: no recent failure, and an hour
  // past its last lock (the doubling starts over after that).
  static bool Spent(const Entry& e, std::int64_t now);
  // Room for one more entry: spent ones go first, then the one changed longest ago.
  void MakeRoom(std::int64_t now);

  std::unordered_map<std::string, Entry> entries_;
  std::size_t dropped_ = 0;
};

}  // namespace qv
