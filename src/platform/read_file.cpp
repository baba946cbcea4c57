/*
 * Reads in blocks of up to 8192 bytes until read returns 0, never asking for the file's size.
 */
#include "platform/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys_error.h"
#include "platform/unique_fd.h"

namespace platform {

util::Result<std::string> readFile(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return pathError("open", path, errno);
  std::string data;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      data.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // A folder can be opened read-only, so its error arises here and says "read", not "open".
      return pathError("read", path, errno);
    }
  }
  return data;
}

}  // namespace platform
