// What a link client learned from its server about the other bots and
// masters logged in there: one record per peer login, in arrival order. A
// bot keeps one collection; it is emptied whenever the connection is lost.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/string_list.h"

namespace qv {

class TqvCLData {
 public:
  void SetLogin(const std::string& login) { login_ = login; }
  void SetAddress(const std::string& address) { address_ = address; }
  void SetHostName(const std::string& hostName) { hostName_ = hostName; }
  // The roles from a comma text (fields trimmed, empty ones dropped).
  void SetRoles(const std::string& commaText);
  const std::string& Login() const { return login_; }
  const std::string& Address() const { return address_; }
  const std::string& HostName() const { return hostName_; }
  std::string RolesText() const;
  bool HasRole(const std::string& role) const;

 private:
  std::string login_;
  std::string address_;
  std::string hostName_;
  std::vector<std::string> roles_;
};

// Logins compare case-insensitively everywhere.
class TqvCLDataCollection {
 public:
  // Appends a record unless the login is known (the known one stays as it
  // was); answers whether it added one.
  bool Add(const std::string& login, const std::string& address, const std::string& roles,
           const std::string& hostName);
  // Removes the record of that login, if any; always true.
  bool Remove(const std::string& login);
  void Clear() { records_.clear(); }
  bool Exists(const std::string& login) const { return Find(login) != nullptr; }
  // False when there is no record of that login.
  bool HasRole(const std::string& login, const std::string& role) const;
  // One line per record: "login,role,role:address,host" (the comma after
  // the login also without roles).
  void List(TStringList& list) const;
  int Count() const { return static_cast<int>(records_.size()); }
  const TqvCLData* Find(const std::string& login) const;

 private:
  std::vector<std::unique_ptr<TqvCLData>> records_;
};

}  // namespace qv
