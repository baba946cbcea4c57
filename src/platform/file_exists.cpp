/*
 * Any failure of stat, such as a denied folder, counts as absent.
 */
#include "platform/file_exists.h"

#include <sys/stat.h>

namespace platform {

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace platform
