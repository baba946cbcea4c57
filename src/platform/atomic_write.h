#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "util/error.h"

namespace platform {

// Replaces the file at path with data, with exactly the permission bits
// perm. Readers see the whole old file or the whole new one: the data goes
// to a temporary file beside path, which is then renamed over it. Missing
// directories are created with mode 0755. On failure the old file is
// untouched and the temporary file removed. Two writers of the same path
// must serialise themselves; the last rename wins.
[[nodiscard]] util::Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t perm);

}  // namespace platform
