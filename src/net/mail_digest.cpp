/*
 * HmacHex serves both public functions: one HMAC call, then the digest written out as hexadecimal
 * text; when libcrypto reports a failure it throws and returns no digest.
 */
#include "net/mail_digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/exceptions.h"

namespace qv {

namespace {

std::string HmacHex(const EVP_MD* md, const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), digest, &length))
    throw Exception("HMAC failed");
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  // The high four bits come first, so 0x3c becomes "3" and then "c".
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace

std::string HmacMd5Hex(const std::string& key, const std::string& data) { return HmacHex(EVP_md5(), key, data); }

std::string HmacSha1Hex(const std::string& key, const std::string& data) { return HmacHex(EVP_sha1(), key, data); }

}  // namespace qv
