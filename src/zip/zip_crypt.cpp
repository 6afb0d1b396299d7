/*
 * Computes the ZIP CRC-32 and runs the three-key stream cipher of traditional ZIP encryption.
 * InitKeys must run first; each data byte is then combined with DecryptByte's output and its plain
 * value goes to UpdateKeys, so a buffer may be handled in consecutive pieces if the same keys are
 * carried on in order.
 */
#include "zip/zip_crypt.h"

#include <zlib.h>

namespace qv {

namespace {

// zlib's table is the format's table.
const z_crc_t* CrcTable() {
  static const z_crc_t* table = get_crc_table();
  return table;
}

}  // namespace

std::uint32_t CrcByteStep(std::uint32_t running, unsigned char byte) {
  return (running >> 8) ^ static_cast<std::uint32_t>(CrcTable()[(running ^ byte) & 0xFF]);
}

std::uint32_t UpdateCrc32(std::uint32_t running, const void* buffer, std::size_t length) {
  const auto* p = static_cast<const Bytef*>(buffer);
  // zlib works on the complemented value; feed it in pieces its length type holds.
  uLong crc = ~running & 0xFFFFFFFFUL;
  while (length > 0) {
    const uInt piece = length > 0x40000000 ? 0x40000000 : static_cast<uInt>(length);
    crc = crc32(crc, p, piece);
    p += piece;
    length -= piece;
  }
  return ~static_cast<std::uint32_t>(crc);
}

void InitKeys(TraditionalKeys& keys, const std::string& password) {
  keys.Key0 = 0x12345678;
  keys.Key1 = 0x23456789;
  keys.Key2 = 0x34567890;
  for (char c : password) UpdateKeys(keys, static_cast<unsigned char>(c));
}

void UpdateKeys(TraditionalKeys& keys, unsigned char c) {
  keys.Key0 = CrcByteStep(keys.Key0, c);
  // Key0 has already moved on here, and Key2 takes the top byte of the new Key1, so these three
  // steps cannot change places.
  keys.Key1 = (keys.Key1 + (keys.Key0 & 0xFF)) * 134775813u + 1u;
  keys.Key2 = CrcByteStep(keys.Key2, static_cast<unsigned char>(keys.Key1 >> 24));
}

unsigned char DecryptByte(const TraditionalKeys& keys) {
  // t is at most 0xFFFF, so the product below fits in 32 bits.
  const std::uint32_t t = (keys.Key2 | 2u) & 0xFFFF;
  return static_cast<unsigned char>(((t * (t ^ 1u)) >> 8) & 0xFF);
}

void EncryptBuffer(TraditionalKeys& keys, void* buffer, std::size_t length) {
  auto* p = static_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < length; ++i) {
    // Saved before the overwrite, because the keys advance on the plain byte.
    const unsigned char plain = p[i];
    p[i] = static_cast<unsigned char>(plain ^ DecryptByte(keys));
    UpdateKeys(keys, plain);
  }
}

void DecryptBuffer(TraditionalKeys& keys, void* buffer, std::size_t length) {
  auto* p = static_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char plain = static_cast<unsigned char>(p[i] ^ DecryptByte(keys));
    p[i] = plain;
    UpdateKeys(keys, plain);
  }
}

}  // namespace qv
