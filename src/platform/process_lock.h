// A lock that other processes honour too: flock on a file of its own,
// since a file replaced by rename can't carry one.
#pragma once

#include <string>

#include "util/error.h"

namespace platform {

class ProcessLock {
 public:
  explicit ProcessLock(int fd) : fd_(fd) {}
  ProcessLock(ProcessLock&& other) noexcept;
  ProcessLock& operator=(ProcessLock&&) = delete;
  ProcessLock(const ProcessLock&) = delete;
  ~ProcessLock();

 private:
  int fd_;
};

// Waits for the lock on path, made with mode 0600 when missing (and its
// folder with 0700); a link planted there is not followed.
[[nodiscard]] util::Result<ProcessLock> lockAcrossProcesses(const std::string& path);

}  // namespace platform
