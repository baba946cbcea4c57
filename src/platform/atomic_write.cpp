#include "platform/atomic_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/clean_path.h"
#include "platform/make_dirs.h"
#include "platform/sys_error.h"
#include "util/random.h"

namespace platform {
namespace {

// As many names as Go's os.CreateTemp tries before giving up.
constexpr int kTempNameTries = 10000;

struct TempFile {
  int fd = -1;
  std::string path;
};

// A new file named "." + base + ".tmp-" + a random number, created
// exclusively with mode 0600 so that nobody else can open it meanwhile.
util::Result<TempFile> createTemp(const std::string& dir, const std::string& base) {
  const std::string prefix = (dir.ends_with('/') ? dir : dir + "/") + "." + base + ".tmp-";
  for (int attempt = 1;; ++attempt) {
    const std::uint64_t n = TRY(util::randomBelow(std::uint64_t{1} << 32));
    TempFile tmp{-1, prefix + std::to_string(n)};
    tmp.fd = ::open(tmp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (tmp.fd >= 0) return tmp;
    if (errno != EEXIST || attempt == kTempNameTries) return pathError("open", tmp.path, errno);
  }
}

util::Status writeAll(int fd, const std::string& path, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError("write", path, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

util::Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t perm) {
  const std::string dir = dirName(path);
  // A failure here shows as the failure to create the temporary file. The
  // folders made are the user's alone: they hold tokens and keys.
  (void)makeDirs(dir, 0700);

  TempFile tmp = TRY(createTemp(dir, baseName(path)));
  if (auto written = writeAll(tmp.fd, tmp.path, data); !written) {
    ::close(tmp.fd);
    ::unlink(tmp.path.c_str());
    return written;
  }
  // Durability is best effort; the rename below is what keeps readers safe.
  (void)::fsync(tmp.fd);
  // Exact bits whatever the umask; the file keeps 0600 if this fails.
  (void)::fchmod(tmp.fd, perm);
  if (::close(tmp.fd) != 0) {
    const int err = errno;
    ::unlink(tmp.path.c_str());
    return pathError("close", tmp.path, err);
  }
  if (::rename(tmp.path.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.path.c_str());
    return util::fail("rename " + tmp.path + " " + path + ": " + sysReason(err));
  }
  return {};
}

}  // namespace platform
