// TqvAWUser: one entry of a universe's user list as scripts see it;
// TqvAWUserList: a bot's copy of that list with its counts and the time the
// last list was completed.
#pragma once

#include <cstdint>
#include <string>

#include "core/clock.h"
#include "core/string_list.h"

namespace qv {

class TqvAWUser : public TObject {
 public:
  // Every field from the other entry; nothing for nullptr.
  void Assign(const TqvAWUser* other);
  // A bot's owner (its privilege number), else the citizen number.
  std::int32_t GetCitizenOrOwner() const;
  // The privilege number; without one a citizen's own number, 0 for bots and tourists.
  std::int32_t GetPrivilege() const;
  // Dotted quad; empty for 0.
  std::string GetAddressText() const;

  std::int32_t Id = 0;
  std::int32_t Address = 0;  // IPv4, network byte order
  std::int32_t Citizen = 0;
  std::int32_t State = 0;
  std::int32_t Privilege = 0;
  // Two further texts of the platform's entry.
  std::string SecondText;
  std::string ThirdText;
  // "[" first for a bot, a double quote first for a tourist.
  std::string Name;
};

class TqvAWUserList {
 public:
  TqvAWUserList() = default;
  TqvAWUserList(const TqvAWUserList&) = delete;
  TqvAWUserList& operator=(const TqvAWUserList&) = delete;

  // Frees the entries; completion time and counts become 0.
  void Clear();
  int Count() const { return Entries.Count(); }
  // nullptr outside the list.
  TqvAWUser* GetUser(int index) const;
  void SetCompletedAt(TDateTime time) { CompletedAt = time; }

  TqvOList Entries;  // each object a TqvAWUser
  TDateTime CompletedAt = 0;  // program clock
  std::int32_t Bots = 0;
  std::int32_t Tourists = 0;
  std::int32_t Citizens = 0;
};

}  // namespace qv
