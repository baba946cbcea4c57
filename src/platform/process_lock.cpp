/*
 * Takes an exclusive flock on a file it creates if need be, and hands the open descriptor to the
 * ProcessLock.
 */
#include "platform/process_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/clean_path.h"
#include "platform/make_dirs.h"
#include "platform/sys_error.h"

namespace platform {

util::Result<ProcessLock> lockAcrossProcesses(const std::string& path) {
  TRY(makeDirs(dirName(path), 0700));
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return pathError("open", path, errno);
  // A signal handled during the wait can end flock with EINTR; the wait then starts again.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return pathError("lock", path, errno);
  }
  return ProcessLock(std::move(fd));
}

}  // namespace platform
