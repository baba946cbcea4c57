#pragma once

#include <mutex>
#include <string>

namespace platform {

// Holds the process-wide lock of one file path (keyed on its exact text)
// for a read-change-write; unlocks when destroyed. Not re-entrant.
using FileLock = std::unique_lock<std::mutex>;
[[nodiscard]] FileLock lockFile(const std::string& path);

}  // namespace platform
