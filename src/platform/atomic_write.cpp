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
#include "platform/unique_fd.h"
#include "platform/write_file.h"
#include "util/defer.h"
#include "util/random.h"

namespace platform {
namespace {

// As many names as Go's os.CreateTemp tries before giving up.
constexpr int kTempNameTries = 10000;

struct TempFile {
  UniqueFd fd;
  std::string path;
};

// A new file named "." + base + ".tmp-" + a random number, created
// exclusively with mode 0600 so that nobody else can open it meanwhile.
util::Result<TempFile> createTemp(const std::string& dir, const std::string& base) {
  const std::string prefix = (dir.ends_with('/') ? dir : dir + "/") + "." + base + ".tmp-";
  for (int attempt = 1;; ++attempt) {
    const std::uint64_t n = TRY(util::randomBelow(std::uint64_t{1} << 32));
    TempFile tmp{UniqueFd(), prefix + std::to_string(n)};
    tmp.fd.reset(::open(tmp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (tmp.fd) return tmp;
    if (errno != EEXIST || attempt == kTempNameTries) return pathError("open", tmp.path, errno);
  }
}

}  // namespace

util::Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t perm) {
  const std::string dir = dirName(path);
  // A failure here shows as the failure to create the temporary file. The
  // folders made are the user's alone: they hold tokens and keys.
  (void)makeDirs(dir, 0700);

  TempFile tmp = TRY(createTemp(dir, baseName(path)));
  util::Defer removeTemp([&] { ::unlink(tmp.path.c_str()); });
  TRY(writeAll(tmp.fd.get(), tmp.path, data));
  // Durability is best effort; the rename below is what keeps readers safe.
  (void)::fsync(tmp.fd.get());
  // Exact bits whatever the umask; the file keeps 0600 if this fails.
  (void)::fchmod(tmp.fd.get(), perm);
  if (::close(tmp.fd.release()) != 0) return pathError("close", tmp.path, errno);
  if (::rename(tmp.path.c_str(), path.c_str()) != 0) {
    const int err = errno;
    return util::fail("rename " + tmp.path + " " + path + ": " + sysReason(err));
  }
  removeTemp.cancel();
  return {};
}

}  // namespace platform
