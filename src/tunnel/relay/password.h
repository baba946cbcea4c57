// A share's password: kept only as a salted scrypt key, and the credentials
// a visitor gives with HTTP Basic authentication.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tunnel {

struct PasswordHash {
  std::string salt;  // 16 random bytes
  std::string key;   // scrypt(password, salt), 32 bytes
  bool operator==(const PasswordHash&) const = default;
};

// The longest password a share takes.
inline constexpr std::size_t kLongestPassword = 1024;

// A fresh salt and the key of password; an empty one, or one longer than
// kLongestPassword, is an error.
[[nodiscard]] util::Result<PasswordHash> hashPassword(std::string_view password);
// Whether password derives hash's key; the keys are compared in constant
// time. Slow on purpose (tens of milliseconds): never on the I/O thread.
bool passwordMatches(const PasswordHash& hash, std::string_view password);

// "scrypt$<salt>$<key>", both base64, as the share's preferences keep it.
std::string passwordText(const PasswordHash& hash);
std::optional<PasswordHash> passwordFromText(std::string_view text);

struct Credentials {
  std::string user;
  std::string password;
};
// The user and password of one Authorization field's value: the scheme
// "Basic" in any case, then base64 of "user:password" (the password may
// hold ':'). None for anything else.
std::optional<Credentials> basicCredentials(std::string_view value);

// A header's text with the value of each Authorization field replaced by
// "[hidden]", for what is shown and kept of a share with a password.
void hideAuthorization(std::string& head);

}  // namespace tunnel
