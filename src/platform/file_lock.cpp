#include "platform/file_lock.h"

#include <map>
#include <memory>

namespace platform {

FileLock lockFile(const std::string& path) {
  static std::mutex tableMutex;
  // Entries are never removed, so a mutex outlives every lock on it.
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::mutex* m;
  {
    std::lock_guard guard(tableMutex);
    auto& slot = table[path];
    if (!slot) slot = std::make_unique<std::mutex>();
    m = slot.get();
  }
  return FileLock(*m);
}

}  // namespace platform
