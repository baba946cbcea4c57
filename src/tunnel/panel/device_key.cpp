/*
 * Returns the key file's trimmed content when it is 64 lower-case hex digits, and otherwise writes
 * a new key there before returning it.
 */
#include "tunnel/panel/device_key.h"

#include <mutex>

#include <re2/re2.h>

#include "platform/atomic_write.h"
#include "platform/clean_path.h"
#include "platform/make_dirs.h"
#include "platform/read_file.h"
#include "util/hex.h"
#include "util/random.h"
#include "util/strings.h"

namespace tunnel {

util::Result<std::string> DeviceKey(const std::string& path) {
  // Held across read and write, so threads that find no file end up with one key.
  static std::mutex keyMutex;
  std::lock_guard guard(keyMutex);

  if (const auto content = platform::readFile(path)) {
    const std::string key(util::trimSpace(*content));
    static const re2::RE2 keyPattern("^[a-f0-9]{64}$");
    if (re2::RE2::FullMatch(key, keyPattern)) return key;
  }
  // 32 bytes give the 64 digits the pattern asks for.
  const std::string key = util::hex(TRY(util::randomBytes(32)));
  // A failure here shows in the write below.
  std::ignore = platform::makeDirs(platform::dirName(path), 0700);
  TRY(platform::WriteFileAtomic(path, key + "\n", 0600));
  return key;
}

}  // namespace tunnel
