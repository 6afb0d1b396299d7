// TqvIdentityHead: what a person's identity key begins with (kind, crew flag,
// citizen number, session): enough to tell that two persons' keys cannot be
// equal without making them (AvatarKeysMayMatch).
#pragma once

#include <cstdint>

namespace qv {

struct TqvIdentityHead {
  std::uint8_t kind = 0;  // a TqvAvatarKind
  bool crewFlag = false;
  std::int32_t citizen = 0;
  std::int32_t session = 0;
  bool operator==(const TqvIdentityHead&) const = default;
};

}  // namespace qv
