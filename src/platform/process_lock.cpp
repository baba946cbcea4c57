#include "platform/process_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/clean_path.h"
#include "platform/make_dirs.h"
#include "platform/sys_error.h"

namespace platform {

ProcessLock::ProcessLock(ProcessLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ProcessLock::~ProcessLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
}

util::Result<ProcessLock> lockAcrossProcesses(const std::string& path) {
  TRY(makeDirs(dirName(path), 0700));
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return pathError("open", path, errno);
  ProcessLock lock(fd);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return pathError("lock", path, errno);
  }
  return lock;
}

}  // namespace platform
