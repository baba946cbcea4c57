#pragma once

#include <string>
#include <string_view>

namespace util {

// Standard base64 with padding (RFC 4648), as JSON answers carry bytes.
std::string base64(std::string_view bytes);

}  // namespace util
