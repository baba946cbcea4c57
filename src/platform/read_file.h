#pragma once

#include <string>

#include "util/error.h"

namespace platform {

// The whole content of a file, also of /proc files whose size reads as 0.
[[nodiscard]] util::Result<std::string> readFile(const std::string& path);

}  // namespace platform
