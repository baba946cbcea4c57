#pragma once

#include <string>

namespace platform {

// Whether path exists (following symbolic links) and is not a directory.
bool fileExists(const std::string& path);

}  // namespace platform
