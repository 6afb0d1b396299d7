/*
 * Keeps one record per login, whatever its letter case, within limits on record count and text
 * bytes. The records stand in a sequence, and an index maps each upper-cased login to its place
 * there, so adding and removing update both along with the byte total. An add over a limit is
 * refused and raises a flag that can be reported once until the collection is cleared.
 */
#include "link/cl_data.h"

#include <iterator>

#include "core/text.h"
#include "link/link_lines.h"

namespace qv {

void TqvCLData::SetRoles(const std::string& commaText) { roles_ = LinkCommaFields(commaText); }

std::string TqvCLData::RolesText() const { return LinkJoinComma(roles_); }

bool TqvCLData::HasRole(const std::string& role) const { return LinkListHas(roles_, role); }

// Add and Remove must get the same size for a record, or the running total drifts.
std::size_t TqvCLDataCollection::Bytes(const TqvCLData& record) {
  return record.Login().size() + record.Address().size() + record.HostName().size() + record.RolesText().size();
}

const TqvCLData* TqvCLDataCollection::Find(const std::string& login) const {
  const auto it = index_.find(UpperCase(login));
  return it == index_.end() ? nullptr : &*it->second;
}

bool TqvCLDataCollection::Add(const std::string& login, const std::string& address, const std::string& roles,
                              const std::string& hostName) {
  // A later announcement is the peer as it is now (its roles may have
  // changed): it replaces the kept one, as a leave and a new arrival would,
  // so a record the server has since corrected never stands.
  Remove(login);
  std::string key = UpperCase(login);
  TqvCLData record;
  record.SetLogin(login);
  record.SetAddress(address);
  record.SetRoles(roles);
  record.SetHostName(hostName);
  const std::size_t size = Bytes(record);
  // Tested once the old record is gone: a replacement at the count limit fits, but a refusal
  // leaves the login without a record.
  full_ = static_cast<int>(records_.size()) >= kMaxPeers || bytes_ + size > kMaxBytes;
  if (full_) return false;
  records_.push_back(std::move(record));
  index_.emplace(std::move(key), std::prev(records_.end()));
  bytes_ += size;
  return true;
}

bool TqvCLDataCollection::Remove(const std::string& login) {
  const auto it = index_.find(UpperCase(login));
  if (it != index_.end()) {
    // Reads the record, so it must precede the erase.
    bytes_ -= Bytes(*it->second);
    records_.erase(it->second);
    index_.erase(it);
    full_ = false;
  }
  return true;
}

void TqvCLDataCollection::Clear() {
  records_.clear();
  index_.clear();
  bytes_ = 0;
  full_ = false;
  fullTold_ = false;
}

// Remove lowers full_ but not fullTold_, so filling up again stays quiet until Clear.
bool TqvCLDataCollection::TakeFullNotice() {
  if (!full_ || fullTold_) return false;
  fullTold_ = true;
  return true;
}

bool TqvCLDataCollection::HasRole(const std::string& login, const std::string& role) const {
  const TqvCLData* record = Find(login);
  return record && record->HasRole(role);
}

// A peer announced again moves to the end.
void TqvCLDataCollection::List(TStringList& list) const {
  list.Clear();
  for (const TqvCLData& record : records_) {
    list.Add(record.Login() + "," + record.RolesText() + ":" + record.Address() + "," + record.HostName());
  }
}

}  // namespace qv
