// A lock that other processes honour too: flock on a file of its own,
// since a file replaced by rename can't carry one.
#pragma once

#include <string>
#include <utility>

#include "platform/unique_fd.h"
#include "util/error.h"

namespace platform {

// Held while its file stays open: closing lets the lock go.
class ProcessLock {
 public:
  explicit ProcessLock(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;
};

// Waits for the lock on path, made with mode 0600 when missing (and its
// folder with 0700); a link planted there is not followed.
[[nodiscard]] util::Result<ProcessLock> lockAcrossProcesses(const std::string& path);

}  // namespace platform
