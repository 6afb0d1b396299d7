#include "link/cl_data.h"

#include "core/text.h"
#include "link/link_lines.h"

namespace qv {

void TqvCLData::SetRoles(const std::string& commaText) { roles_ = LinkCommaFields(commaText); }

std::string TqvCLData::RolesText() const { return LinkJoinComma(roles_); }

bool TqvCLData::HasRole(const std::string& role) const { return LinkListHas(roles_, role); }

const TqvCLData* TqvCLDataCollection::Find(const std::string& login) const {
  for (const auto& record : records_)
    if (SameText(record->Login(), login)) return record.get();
  return nullptr;
}

bool TqvCLDataCollection::Add(const std::string& login, const std::string& address, const std::string& roles,
                              const std::string& hostName) {
  if (Exists(login)) return false;
  auto record = std::make_unique<TqvCLData>();
  record->SetLogin(login);
  record->SetAddress(address);
  record->SetRoles(roles);
  record->SetHostName(hostName);
  records_.push_back(std::move(record));
  return true;
}

bool TqvCLDataCollection::Remove(const std::string& login) {
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if (SameText((*it)->Login(), login)) {
      records_.erase(it);
      break;
    }
  }
  return true;
}

bool TqvCLDataCollection::HasRole(const std::string& login, const std::string& role) const {
  const TqvCLData* record = Find(login);
  return record && record->HasRole(role);
}

void TqvCLDataCollection::List(TStringList& list) const {
  list.Clear();
  for (const auto& record : records_) {
    list.Add(record->Login() + "," + record->RolesText() + ":" + record->Address() + "," + record->HostName());
  }
}

}  // namespace qv
