#include "platform/write_file.h"

#include "platform/atomic_write.h"

namespace platform {

util::Status WriteFile(const std::string& path, std::string_view data, mode_t mode) {
  return WriteFileAtomic(path, data, mode);
}

}  // namespace platform
