#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "util/error.h"

namespace platform {

// Starts program, looked up on the PATH, with args. It gets /dev/null as
// its standard streams, no blocked signals and every signal's default
// action, whatever this process changed for its own use. The caller must
// reap the child (waitChild).
[[nodiscard]] util::Result<pid_t> spawnProgram(const std::string& program, const std::vector<std::string>& args);

// Waits until the child pid has ended and reaps it.
void waitChild(pid_t pid);

}  // namespace platform
