/*
 * Turns a password into a salted scrypt key, checks a try against it, and converts the pair to and
 * from one line of text. Hashing and checking share derive, so a key matches only while the cost
 * constants stay as they were when it was made. The rest reads Basic credentials out of a field's
 * value and blanks such values in a header's text.
 */
#include "tunnel/relay/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "util/base64.h"
#include "util/random.h"
#include "util/strings.h"

namespace tunnel {
namespace {

// scrypt's cost: 16 MiB and about 50 ms a try, as its authors advise for
// interactive logins.
constexpr std::uint64_t kN = 1 << 14, kR = 8, kP = 1;
constexpr std::size_t kSaltBytes = 16, kKeyBytes = 32;
// scrypt needs about 128 * kN * kR bytes, here 128 * 16384 * 8 = 16 MiB; OpenSSL fails the call
// above this bound, so raising the cost may mean raising it too.
constexpr std::uint64_t kMaxMemory = 64ull << 20;

std::optional<std::string> derive(std::string_view password, const std::string& salt) {
  std::string key(kKeyBytes, '\0');
  if (EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                     salt.size(), kN, kR, kP, kMaxMemory, reinterpret_cast<unsigned char*>(key.data()),
                     key.size()) != 1) {
    return std::nullopt;
  }
  return key;
}

}  // namespace

util::Result<PasswordHash> hashPassword(std::string_view password) {
  if (password.empty()) return util::fail("the password is empty");
  if (password.size() > kLongestPassword) return util::fail("the password is longer than 1024 bytes");
  PasswordHash out;
  out.salt = TRY(util::randomBytes(kSaltBytes));
  const auto key = derive(password, out.salt);
  if (!key) return util::fail("the password couldn't be hashed");
  out.key = *key;
  return out;
}

bool passwordMatches(const PasswordHash& hash, std::string_view password) {
  // Checked before the costly derivation, and because the comparison below reads kKeyBytes from
  // both keys. A default PasswordHash, with its empty key, thus matches nothing.
  if (hash.key.size() != kKeyBytes) return false;
  const auto key = derive(password, hash.salt);
  return key && CRYPTO_memcmp(key->data(), hash.key.data(), kKeyBytes) == 0;
}

std::string passwordText(const PasswordHash& hash) {
  return "scrypt$" + util::base64(hash.salt) + "$" + util::base64(hash.key);
}

std::optional<PasswordHash> passwordFromText(std::string_view text) {
  constexpr std::string_view kScheme = "scrypt$";
  if (!text.starts_with(kScheme)) return std::nullopt;
  text.remove_prefix(kScheme.size());
  // base64 has no '$', so the first one after the scheme ends the salt.
  const auto dollar = text.find('$');
  if (dollar == std::string_view::npos) return std::nullopt;
  auto salt = util::fromBase64(text.substr(0, dollar));
  auto key = util::fromBase64(text.substr(dollar + 1));
  // Exact sizes keep a cut or altered text from becoming a hash that passwordMatches could never
  // match.
  if (!salt || !key || salt->size() != kSaltBytes || key->size() != kKeyBytes) return std::nullopt;
  return PasswordHash{std::move(*salt), std::move(*key)};
}

std::optional<Credentials> basicCredentials(std::string_view value) {
  value = util::trimSpace(value);
  const auto space = value.find(' ');
  if (space == std::string_view::npos || util::toLower(value.substr(0, space)) != "basic") return std::nullopt;
  const auto decoded = util::fromBase64(util::trimSpace(value.substr(space + 1)));
  if (!decoded) return std::nullopt;
  // The first ':' ends the user: "a:b:c" gives user "a" and password "b:c".
  const auto colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return Credentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

namespace {

// Whether text begins with lower, in any ASCII case.
bool startsWithFolded(std::string_view text, std::string_view lower) {
  if (text.size() < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) return false;
  }
  return true;
}

}  // namespace

void hideAuthorization(std::string& head) {
  constexpr std::string_view kName = "authorization:";
  // Starts at the first line break, so the request or status line is never looked at. The
  // replacement holds no line break, so searching on from line + 2 stays right after the text
  // changes length.
  for (std::size_t line = head.find("\r\n"); line != std::string::npos; line = head.find("\r\n", line + 2)) {
    const std::size_t start = line + 2;
    if (!startsWithFolded(std::string_view(head).substr(start), kName)) continue;
    const std::size_t end = head.find("\r\n", start);
    const std::size_t value = start + kName.size();
    // A last line without a line break is hidden up to the end of the text.
    head.replace(value, (end == std::string::npos ? head.size() : end) - value, " [hidden]");
  }
}

}  // namespace tunnel
