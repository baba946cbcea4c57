#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace platform {

struct SpawnOptions {
  int out = -1;            // the child's standard output; -1: /dev/null
  int err = -1;            // its standard error; -1: /dev/null
  std::string dir{};       // its working directory; empty: ours
  bool ownGroup = false;   // a process group of its own, out of reach of the terminal's Ctrl+C
  bool newSession = false; // a session of its own, detached from our terminal altogether
  bool searchPath = true;  // look program up on the PATH
  // Variables of our environment the child doesn't get (secrets of ours).
  std::vector<std::string_view> withoutEnv{};
};

// Starts program with args. Its standard input is /dev/null; it starts with
// no blocked signals and every signal's default action, whatever this
// process changed for its own use. The caller must reap the child (waitChild).
[[nodiscard]] util::Result<pid_t> spawnProgram(const std::string& program, const std::vector<std::string>& args,
                                               const SpawnOptions& options = {});

// Waits until the child pid has ended and reaps it.
void waitChild(pid_t pid);

}  // namespace platform
