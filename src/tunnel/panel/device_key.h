#pragma once

#include <string>

#include "util/error.h"

namespace tunnel {

// This computer's key for the public tunnel, made once at random and kept
// in the file at path.
[[nodiscard]] util::Result<std::string> DeviceKey(const std::string& path);

}  // namespace tunnel
