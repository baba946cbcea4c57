#include "platform/write_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys_error.h"

namespace platform {

util::Status WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return pathError("open", path, errno);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      return pathError("write", path, err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) return pathError("close", path, errno);
  return {};
}

}  // namespace platform
