// TqvAddressHostRegister: the central's cache of reverse look-ups, the host
// names of IP addresses with the look-up's result code, in insertion order.
// Time stamps are on the local clock; the central's tick drops entries older
// than 2 hours, at most every 15 minutes, and the cache never holds more than
// kMaxAddresses entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "people/cache_bound.h"

namespace qv {

// The host names of one address (network byte order).
class TqvAddressHost {
 public:
  std::int32_t Address = 0;
  // Comma list of host names.
  std::string HostNames;
  TDateTime TimeStamp = 0;
  // 0 = success, otherwise the look-up's error.
  std::int32_t ResultCode = 0;
};

class TqvAddressHostRegister {
 public:
  // Far more addresses than two hours of look-ups bring in a busy universe.
  static constexpr int kMaxAddresses = 50000;

  TqvAddressHostRegister();
  ~TqvAddressHostRegister();
  TqvAddressHostRegister(const TqvAddressHostRegister&) = delete;
  TqvAddressHostRegister& operator=(const TqvAddressHostRegister&) = delete;

  // The first entry with that address; 0 and an empty text when there is none.
  void Find(std::int32_t address, std::int32_t& resultCode, std::string& hostNames) const;
  // Find for a dotted-quad text (a text that is none reads as address 0).
  void FindText(const std::string& dottedAddress, std::int32_t& resultCode, std::string& hostNames) const;
  // The first entry with that address takes the values and a new time stamp;
  // without one an entry is appended.
  void Store(std::int32_t address, const std::string& hostNames, std::int32_t resultCode);
  void StoreText(const std::string& dottedAddress, const std::string& hostNames, std::int32_t resultCode);
  // Nothing when the last purge was less than 15 minutes ago; otherwise frees
  // the entries older than the given hours.
  void Purge(double hours);
  void Clear();

  int Count() const { return static_cast<int>(entries_.size()); }
  // The first entry with that address; nullptr when none.
  const TqvAddressHost* FindEntry(std::int32_t address) const;
  TDateTime LastPurge() const { return lastPurge_; }

  // Drops the oldest entries when full and says so.
  TqvCacheBound Bound;

 private:
  // Frees the entries marked and files the rest in the index again.
  void Remove(const std::vector<bool>& gone);

  std::vector<std::unique_ptr<TqvAddressHost>> entries_;
  // Address -> its entry: every arrival and every look-up asks, and a walk
  // of the entries took as long as they are many.
  std::unordered_map<std::int32_t, TqvAddressHost*> index_;
  TDateTime lastPurge_;
};

}  // namespace qv
