// Writing to a file already open.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace platform {

// Writes every byte of data to fd, which was opened at path (for the error).
[[nodiscard]] util::Status writeAll(int fd, const std::string& path, std::string_view data);

}  // namespace platform
