// A whole file written under a temporary name and renamed into place with
// exactly mode: a link planted at path is replaced, never followed, and an
// old file's looser mode never stays.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

#include "util/error.h"

namespace platform {

[[nodiscard]] util::Status WriteFile(const std::string& path, std::string_view data, mode_t mode);

// Writes every byte of data to fd, which was opened at path (for the error).
[[nodiscard]] util::Status writeAll(int fd, const std::string& path, std::string_view data);

}  // namespace platform
