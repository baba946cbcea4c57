// System errors worded the way the rest of the app words them.
#pragma once

#include <expected>
#include <string_view>

#include "util/error.h"

namespace platform {

// The reason for errno value err in lower case ("no such file or directory").
std::string sysReason(int err);

// "op path: reason", e.g. "open /a/b: permission denied".
[[nodiscard]] std::unexpected<util::Error> pathError(std::string_view op, std::string_view path, int err);

}  // namespace platform
