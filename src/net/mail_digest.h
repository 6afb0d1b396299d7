// The digests of the challenge-response logins (CRAM-MD5, CRAM-SHA1): HMAC
// over MD5 or SHA-1, as lower-case hexadecimal, computed by libcrypto.
#pragma once

#include <string>

namespace qv {

// 32 hex digits.
std::string HmacMd5Hex(const std::string& key, const std::string& data);
// 40 hex digits.
std::string HmacSha1Hex(const std::string& key, const std::string& data);

}  // namespace qv
