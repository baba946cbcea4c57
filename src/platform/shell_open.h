#pragma once

#include <string>

#include "util/error.h"

namespace platform {

// Opens link with the desktop's handler (xdg-open from the PATH) and does
// not wait for it. The error is that of starting the program.
[[nodiscard]] util::Status ShellOpen(const std::string& link);

}  // namespace platform
