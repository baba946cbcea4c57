/*
 * Compares against the effective user; a path that lstat cannot read, such as a missing one, gives
 * false.
 */
#include "platform/own_folder.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool ownFolder(const std::string& path, mode_t forbidden) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & forbidden) == 0;
}

}  // namespace platform
