// bench/relay_standalone as a process of its own, so that its memory,
// descriptors and processor time can be read from /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class RelayProcess {
 public:
  // A relay in front of `backend`, killed when this goes; `env` adds
  // NAME=value settings to its environment.
  explicit RelayProcess(const std::string& backend, const std::vector<std::string>& env = {});
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace testing_support
