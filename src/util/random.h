#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/error.h"

namespace util {

// Bytes from the operating system's secure source.
[[nodiscard]] Result<std::string> randomBytes(std::size_t n);

// A secure random number below bound (bound > 0).
[[nodiscard]] Result<std::uint64_t> randomBelow(std::uint64_t bound);

}  // namespace util
