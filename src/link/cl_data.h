// What a link client learned from its server about the other bots and
// masters logged in there: one record per peer login, in arrival order. A
// bot keeps one collection; it is emptied whenever the connection is lost.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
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

// Logins compare case-insensitively everywhere. The server announces the
// peers, so the collection is bounded: a server that announces without end
// must not fill the memory, and each look-up costs the same however many
// peers are known.
class TqvCLDataCollection {
 public:
  // Peers kept at most, and the bytes of their texts in all.
  static constexpr int kMaxPeers = 4096;
  static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

  // Appends a record unless the collection is full; a known login's record
  // is removed first (the peer as announced last is the one kept, at the
  // end). Answers whether it added one.
  bool Add(const std::string& login, const std::string& address, const std::string& roles,
           const std::string& hostName);
  // Removes the record of that login, if any; always true.
  bool Remove(const std::string& login);
  void Clear();
  bool Exists(const std::string& login) const { return Find(login) != nullptr; }
  // The last Add found no room (kMaxPeers records or kMaxBytes held).
  bool Full() const { return full_; }
  // True once after the collection first found no room since the last
  // Clear: the owner says so once per connection, not once per peer.
  bool TakeFullNotice();
  // False when there is no record of that login.
  bool HasRole(const std::string& login, const std::string& role) const;
  // One line per record: "login,role,role:address,host" (the comma after
  // the login also without roles).
  void List(TStringList& list) const;
  int Count() const { return static_cast<int>(records_.size()); }
  const TqvCLData* Find(const std::string& login) const;

 private:
  static std::size_t Bytes(const TqvCLData& record);

  // In arrival order; the index finds a record by its folded login.
  std::list<TqvCLData> records_;
  std::unordered_map<std::string, std::list<TqvCLData>::iterator> index_;
  std::size_t bytes_ = 0;
  bool full_ = false;
  bool fullTold_ = false;
};

}  // namespace qv
