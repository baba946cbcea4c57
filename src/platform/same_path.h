#pragma once

#include <string>

namespace platform {

// Whether a and b name the same file: symbolic links are resolved where
// they can be (a path that no longer exists is taken as it is), then both
// are compared lexically after cleaning.
bool SamePath(const std::string& a, const std::string& b);

}  // namespace platform
