/*
 * Enciphers and deciphers text byte by byte with a running key, and converts the cipher bytes to
 * and from hexadecimal text. Each byte is combined by XOR with the key's high half, then NextKey
 * derives the next key from the cipher byte. Both directions must therefore start with the same
 * three parameters and work from the first byte on. ReadStoredPassword sits on top and also
 * accepts values in plain text.
 */
#include "core/cipher.h"

namespace qv {

namespace {

// The key always advances with the cipher byte, so both directions stay in step.
std::uint16_t NextKey(std::uint16_t key, unsigned char cipherByte, std::uint16_t multiplier,
                      std::uint16_t increment) {
  // Unsigned 32-bit arithmetic wraps at a multiple of 65536, so the low 16 bits are exact.
  std::uint32_t k = (static_cast<std::uint32_t>(key) + cipherByte) * multiplier + increment;
  return static_cast<std::uint16_t>(k & 0xFFFFu);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Lets DecipherFromHex tell a bad character from the digit 0.
  return -1;
}

}  // namespace

std::string EncipherText(const std::string& text, std::uint16_t startKey, std::uint16_t multiplier,
                         std::uint16_t increment) {
  std::string out;
  out.reserve(text.size());
  std::uint16_t key = startKey;
  for (char ch : text) {
    // With the key 0x1234 the high half is 0x12, so "A" (0x41) becomes 0x53, which EncipherToHex
    // writes as "53".
    auto c = static_cast<unsigned char>(static_cast<unsigned char>(ch) ^ (key >> 8));
    out.push_back(static_cast<char>(c));
    key = NextKey(key, c, multiplier, increment);
  }
  return out;
}

std::string DecipherText(const std::string& text, std::uint16_t startKey, std::uint16_t multiplier,
                         std::uint16_t increment) {
  std::string out;
  out.reserve(text.size());
  std::uint16_t key = startKey;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // The same XOR a second time restores the plain byte; the key then advances by c, the cipher
    // byte, not by this result.
    out.push_back(static_cast<char>(c ^ (key >> 8)));
    key = NextKey(key, c, multiplier, increment);
  }
  return out;
}

std::string EncipherToHex(const std::string& text, std::uint16_t startKey, std::uint16_t multiplier,
                          std::uint16_t increment) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : EncipherText(text, startKey, multiplier, increment)) {
    // Unsigned, so that a byte above 0x7F cannot give a negative index into kDigits.
    auto c = static_cast<unsigned char>(ch);
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return out;
}

std::string DecipherFromHex(const std::string& text, std::uint16_t startKey, std::uint16_t multiplier,
                            std::uint16_t increment) {
  if (text.size() <= 1) return "";
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int high = HexDigitValue(text[i]);
    int low = HexDigitValue(text[i + 1]);
    // A bad pair still yields a byte, which keeps the later pairs in their places.
    bytes.push_back(high < 0 || low < 0 ? '\0' : static_cast<char>(high * 16 + low));
  }
  return DecipherText(bytes, startKey, multiplier, increment);
}

std::string EncipherToHex(const std::string& text, const TqvCipherParams& params) {
  return EncipherToHex(text, params.StartKey, params.Multiplier, params.Increment);
}

std::string DecipherFromHex(const std::string& text, const TqvCipherParams& params) {
  return DecipherFromHex(text, params.StartKey, params.Multiplier, params.Increment);
}

std::string ReadStoredPassword(const std::string& value, const TqvCipherParams& params) {
  // "?" is no hexadecimal digit, so enciphered values cannot begin with it. A lone "?" falls
  // through and gives an empty password.
  if (value.size() > 1 && value[0] == '?') return value.substr(1);
  return DecipherFromHex(value, params);
}

}  // namespace qv
