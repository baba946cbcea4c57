/*
 * Hashes the token and timestamp into the proof sent at login.
 */
#include "wire/login_key.h"

#include <openssl/evp.h>

#include <fmt/format.h>

namespace standin::wire {

std::string privilegeKey(const std::string& token, long long timestamp) {
  // Joined without a separator, so token "abc" and timestamp 17 hash as "abc17". Both ends must
  // build the same text.
  const std::string text = token + std::to_string(timestamp);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

}  // namespace standin::wire
