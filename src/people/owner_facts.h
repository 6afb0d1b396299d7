// TqvOwnerFacts: what every line heard asks of the owner register, kept up to
// date by the register on each change so the asker need not read the register
// and its records (each on cache lines of their own).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace qv {

struct TqvOwnerFacts {
  // The main owner's citizen number.
  std::int32_t citizen = 0;
  // One bit (KeyBit) for each owner's key and for the boss's key (0 without a
  // boss). A key whose bit is clear is surely not one of them; a set bit only
  // says the register is to be asked.
  std::uint64_t ownerKeyBits = 0;
  std::uint64_t bossKeyBits = 0;

  static std::uint64_t KeyBit(std::string_view key) {
    return std::uint64_t{1} << (std::hash<std::string_view>{}(key) & 63u);
  }
};

}  // namespace qv
