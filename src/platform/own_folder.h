// Whether a folder is the user's own, for files other users must not read
// or replace.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// A folder owned by this user, as lstat sees it (a link is none), with
// none of the mode bits in `forbidden` (077: no one else may enter; 022:
// no one else may write).
bool ownFolder(const std::string& path, mode_t forbidden);

}  // namespace platform
