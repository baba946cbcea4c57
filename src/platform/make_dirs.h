#pragma once

#include <sys/types.h>

#include <string>

#include "util/error.h"

namespace platform {

// Creates the directory path with its missing parents, each with exactly
// mode whatever the file-creation mask; directories that already exist keep
// their mode. An existing non-directory in the way is an error.
[[nodiscard]] util::Status makeDirs(const std::string& path, mode_t mode);

}  // namespace platform
