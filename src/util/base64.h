#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace util {

// Standard base64 with padding (RFC 4648), as JSON answers carry bytes.
std::string base64(std::string_view bytes);
// The bytes of standard base64 with its padding; nullopt for anything else.
std::optional<std::string> fromBase64(std::string_view text);

}  // namespace util
