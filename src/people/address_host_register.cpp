/*
 * Answers host name look-ups by address from a hash index, while a vector owns the entries and
 * keeps their order. Both must change together: Store adds to the two, and Remove, the shared way
 * out for Purge and for a full cache, compacts the vector and rebuilds the index. The text
 * variants only convert the address first.
 */
#include "people/address_host_register.h"

#include <cstddef>
#include <utility>

#include "core/dates.h"
#include "core/text.h"

namespace qv {

namespace {

constexpr double kPurgeEveryMinutes = 15.0;

}  // namespace

TqvAddressHostRegister::TqvAddressHostRegister()
    : Bound("The cache of host names by IP address", "addresses", kMaxAddresses), lastPurge_(LocalNow()) {}

TqvAddressHostRegister::~TqvAddressHostRegister() = default;

const TqvAddressHost* TqvAddressHostRegister::FindEntry(std::int32_t address) const {
  const auto it = index_.find(address);
  return it == index_.end() ? nullptr : it->second;
}

void TqvAddressHostRegister::Find(std::int32_t address, std::int32_t& resultCode, std::string& hostNames) const {
  const TqvAddressHost* e = FindEntry(address);
  // Code 0 also stands for a stored success, so only FindEntry tells a missing address from a
  // successful look-up.
  resultCode = e == nullptr ? 0 : e->ResultCode;
  hostNames = e == nullptr ? std::string() : e->HostNames;
}

void TqvAddressHostRegister::FindText(const std::string& dottedAddress, std::int32_t& resultCode,
                                      std::string& hostNames) const {
  Find(DottedQuadToAddr(dottedAddress), resultCode, hostNames);
}

void TqvAddressHostRegister::Store(std::int32_t address, const std::string& hostNames, std::int32_t resultCode) {
  const auto it = index_.find(address);
  TqvAddressHost* e = it == index_.end() ? nullptr : it->second;
  if (e == nullptr) {
    // Room is made only for a new address and before it is appended, so the marks match the
    // entries and the newcomer cannot be dropped.
    if (static_cast<int>(entries_.size()) >= Bound.MaxEntries())
      Remove(Bound.DropOldest(static_cast<int>(entries_.size()),
                              [this](int i) { return entries_[static_cast<std::size_t>(i)]->TimeStamp; }));
    entries_.push_back(std::make_unique<TqvAddressHost>());
    e = entries_.back().get();
    e->Address = address;
    index_.emplace(address, e);
  }
  e->HostNames = hostNames;
  e->ResultCode = resultCode;
  // A refreshed entry keeps its place in the vector, so order there says nothing about age and
  // Purge has to test every entry.
  e->TimeStamp = LocalNow();
}

void TqvAddressHostRegister::StoreText(const std::string& dottedAddress, const std::string& hostNames,
                                       std::int32_t resultCode) {
  Store(DottedQuadToAddr(dottedAddress), hostNames, resultCode);
}

void TqvAddressHostRegister::Purge(double hours) {
  TDateTime now = LocalNow();
  // Times count in days: 15 minutes are about 0.0104. The constructor sets lastPurge_, so a new
  // register waits that long too.
  if (now - lastPurge_ < kPurgeEveryMinutes / kMinutesPerDay) return;
  lastPurge_ = now;
  std::vector<bool> gone(entries_.size());
  bool any = false;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (now - entries_[i]->TimeStamp > hours / 24.0) {
      gone[i] = true;
      any = true;
    }
  if (any) Remove(gone);
  Bound.Purged();
}

void TqvAddressHostRegister::Remove(const std::vector<bool>& gone) {
  // The kept entries move up in their order.
  std::size_t kept = 0;
  // With the second of three marked, the third moves to slot 1 and the resize to 2 cuts the
  // emptied tail.
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (!gone[i]) entries_[kept++] = std::move(entries_[i]);
  entries_.resize(kept);
  index_.clear();
  for (const auto& e : entries_) index_.emplace(e->Address, e.get());
}

void TqvAddressHostRegister::Clear() {
  entries_.clear();
  index_.clear();
}

}  // namespace qv
