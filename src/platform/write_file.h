// A plain file write: a new file gets mode (less the umask), an existing
// one keeps its own.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

#include "util/error.h"

namespace platform {

[[nodiscard]] util::Status WriteFile(const std::string& path, std::string_view data, mode_t mode);

}  // namespace platform
