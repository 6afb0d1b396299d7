// TqvAWUser: one entry of a universe's user list as scripts see it.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

class TqvAWUser {
 public:
  // Every field from the other entry; nothing for nullptr.
  void Assign(const TqvAWUser* other);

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

}  // namespace qv
