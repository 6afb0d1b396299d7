#include "core/cipher.h"

#include <gtest/gtest.h>

namespace qv {
namespace cipher_test {
namespace {

TEST(CipherTest, KnownVectors) {
  // Worked by hand: key 8395 = 0x20CB, so "A" (0x41) becomes 0x61; the key then
  // advances with the cipher byte to 0x4E0D and "B" becomes 0x0C.
  EXPECT_EQ(EncipherToHex("AB"), "610C");
  EXPECT_EQ(EncipherToHex("secret/pw"), "535C998C86264E90DF");
  EXPECT_EQ(EncipherToHex(std::string("\x00\xFF", 2)), "20EC");
  EXPECT_EQ(EncipherToHex(""), "");
}

TEST(CipherTest, RoundTripsEveryByteValue) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string hex = EncipherToHex(all);
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(DecipherFromHex(hex), all);
  // Raw bytes both ways, and each byte alone and after a leading text (other keys).
  EXPECT_EQ(DecipherText(EncipherText(all, 1, 2, 3), 1, 2, 3), all);
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(DecipherFromHex(EncipherToHex(one)), one) << b;
    EXPECT_EQ(DecipherFromHex(EncipherToHex("pw" + one)), "pw" + one) << b;
  }
}

TEST(CipherTest, HexReadingRules) {
  // Lower-case digits read like upper-case ones.
  EXPECT_EQ(DecipherFromHex("610c"), "AB");
  // An odd last character is ignored.
  EXPECT_EQ(DecipherFromHex("610C7"), "AB");
  EXPECT_EQ(DecipherFromHex("6"), "");
  // A pair that is not hexadecimal contributes the byte 0 before deciphering.
  EXPECT_EQ(DecipherFromHex("G1"), DecipherText(std::string(1, '\0'), kCipherStartKey, kCipherMultiplier,
                                                kCipherIncrement));
  EXPECT_EQ(DecipherFromHex("G1").size(), 1u);
  EXPECT_EQ(DecipherFromHex("20EC"), std::string("\x00\xFF", 2));
}

TEST(CipherTest, StoredValueRule) {
  struct Case {
    const char* stored;
    const char* password;
  } cases[] = {
      {"?secret", "secret"},   // plain text typed by hand
      {"??x", "?x"},           // only the first "?" marks it
      {"?", ""},               // "?" alone goes through the hex reader: empty
      {"", ""},                // an empty password is stored empty
      {"610C", "AB"},          // enciphered
      {"535C998C86264E90DF", "secret/pw"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadStoredPassword(c.stored), c.password) << c.stored;
}

}  // namespace
}  // namespace cipher_test
}  // namespace qv
