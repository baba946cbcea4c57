#pragma once

#include <span>
#include <string>
#include <string_view>

namespace util {

// Lower-case hexadecimal, two digits per byte.
std::string hex(std::span<const unsigned char> bytes);
std::string hex(std::string_view bytes);

}  // namespace util
