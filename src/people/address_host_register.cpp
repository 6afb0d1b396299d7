#include "people/address_host_register.h"

#include "core/dates.h"
#include "core/text.h"

namespace qv {

namespace {

constexpr double kPurgeEveryMinutes = 15.0;

TqvAddressHost* FirstWithAddress(const std::vector<std::unique_ptr<TqvAddressHost>>& entries,
                                 std::int32_t address) {
  for (const auto& e : entries)
    if (e->Address == address) return e.get();
  return nullptr;
}

}  // namespace

TqvAddressHostRegister::TqvAddressHostRegister() : lastPurge_(LocalNow()) {}

TqvAddressHostRegister::~TqvAddressHostRegister() = default;

const TqvAddressHost* TqvAddressHostRegister::FindEntry(std::int32_t address) const {
  return FirstWithAddress(entries_, address);
}

void TqvAddressHostRegister::Find(std::int32_t address, std::int32_t& resultCode, std::string& hostNames) const {
  const TqvAddressHost* e = FindEntry(address);
  resultCode = e == nullptr ? 0 : e->ResultCode;
  hostNames = e == nullptr ? std::string() : e->HostNames;
}

void TqvAddressHostRegister::FindText(const std::string& dottedAddress, std::int32_t& resultCode,
                                      std::string& hostNames) const {
  Find(DottedQuadToAddr(dottedAddress), resultCode, hostNames);
}

void TqvAddressHostRegister::Store(std::int32_t address, const std::string& hostNames, std::int32_t resultCode) {
  TqvAddressHost* e = FirstWithAddress(entries_, address);
  if (e == nullptr) {
    entries_.push_back(std::make_unique<TqvAddressHost>());
    e = entries_.back().get();
    e->Address = address;
  }
  e->HostNames = hostNames;
  e->ResultCode = resultCode;
  e->TimeStamp = LocalNow();
}

void TqvAddressHostRegister::StoreText(const std::string& dottedAddress, const std::string& hostNames,
                                       std::int32_t resultCode) {
  Store(DottedQuadToAddr(dottedAddress), hostNames, resultCode);
}

void TqvAddressHostRegister::Purge(double hours) {
  TDateTime now = LocalNow();
  if (now - lastPurge_ < kPurgeEveryMinutes / kMinutesPerDay) return;
  lastPurge_ = now;
  std::erase_if(entries_, [&](const auto& e) { return now - e->TimeStamp > hours / 24.0; });
}

void TqvAddressHostRegister::Clear() { entries_.clear(); }

}  // namespace qv
