// CRC-32 of the ZIP format and its traditional password encryption.
//
// The traditional encryption keeps the format's compatibility, not secrets:
// it falls to a known-plaintext attack, and the header it writes is seeded
// from the clock. It protects nothing of value.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// The running CRC starts at 0xFFFFFFFF; the stored CRC is its complement.
constexpr std::uint32_t kCrcStart = 0xFFFFFFFF;
// One byte into a running CRC (reflected polynomial 0xEDB88320).
std::uint32_t CrcByteStep(std::uint32_t running, unsigned char byte);
// A buffer into a running CRC; an empty buffer changes nothing.
std::uint32_t UpdateCrc32(std::uint32_t running, const void* buffer, std::size_t length);

struct TraditionalKeys {
  std::uint32_t Key0 = 0;
  std::uint32_t Key1 = 0;
  std::uint32_t Key2 = 0;
};

void InitKeys(TraditionalKeys& keys, const std::string& password);
void UpdateKeys(TraditionalKeys& keys, unsigned char c);
// The next key-stream byte.
unsigned char DecryptByte(const TraditionalKeys& keys);
// In place, the keys moving on with each plain byte.
void EncryptBuffer(TraditionalKeys& keys, void* buffer, std::size_t length);
void DecryptBuffer(TraditionalKeys& keys, void* buffer, std::size_t length);

}  // namespace qv
