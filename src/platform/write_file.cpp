/*
 * Repeats write until no data is left.
 */
#include "platform/write_file.h"

#include <unistd.h>

#include <cerrno>

#include "platform/sys_error.h"

namespace platform {

util::Status writeAll(int fd, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError("write", path, errno);
    }
    // One write may take only part: after 3 of 10 bytes, the next round starts at the fourth.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace platform
