#include "platform/make_dirs.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/sys_error.h"

namespace platform {

util::Status makeDirs(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return pathError("mkdir", path, ENOTDIR);
  }

  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  std::size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  if (start > 1) TRY(makeDirs(path.substr(0, start - 1), mode));

  if (::mkdir(path.c_str(), mode) != 0) {
    const int err = errno;
    // Someone else may have created it meanwhile; that is as good.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return pathError("mkdir", path, err);
  }
  // mkdir applied the umask; the callers promise the exact mode.
  if (::chmod(path.c_str(), mode) != 0) return pathError("chmod", path, errno);
  return {};
}

}  // namespace platform
