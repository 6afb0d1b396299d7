// The stored-password cipher: a byte stream cipher with a 16-bit running key,
// written as hexadecimal text. Passwords in the system's own files (universe
// lists and profiles, the settings file) and the link server's ".enc" account
// file go through it. A stored value "?" + text is plain text typed by hand.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// The three cipher parameters; every place that enciphers uses these.
constexpr std::uint16_t kCipherStartKey = 8395;
constexpr std::uint16_t kCipherMultiplier = 28463;
constexpr std::uint16_t kCipherIncrement = 8953;

struct TqvCipherParams {
  std::uint16_t StartKey = kCipherStartKey;
  std::uint16_t Multiplier = kCipherMultiplier;
  std::uint16_t Increment = kCipherIncrement;
};

// One cipher byte per input byte.
std::string EncipherText(const std::string& text, std::uint16_t startKey, std::uint16_t multiplier,
                         std::uint16_t increment);
std::string DecipherText(const std::string& text, std::uint16_t startKey, std::uint16_t multiplier,
                         std::uint16_t increment);
// The cipher bytes as upper-case hexadecimal pairs; empty for an empty text.
std::string EncipherToHex(const std::string& text, std::uint16_t startKey, std::uint16_t multiplier,
                          std::uint16_t increment);
// Reads hexadecimal pairs (either case) from the start; a last odd character is
// ignored and a pair that is not hexadecimal gives the byte 0. Empty for a text
// of at most one character.
std::string DecipherFromHex(const std::string& text, std::uint16_t startKey, std::uint16_t multiplier,
                            std::uint16_t increment);

std::string EncipherToHex(const std::string& text, const TqvCipherParams& params = {});
std::string DecipherFromHex(const std::string& text, const TqvCipherParams& params = {});

// The password of a stored value: the rest of a value longer than one
// character that starts with "?", otherwise DecipherFromHex of the value.
std::string ReadStoredPassword(const std::string& value, const TqvCipherParams& params = {});

}  // namespace qv
