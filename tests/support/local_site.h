// A small local website for tests: "/redirect" answers 302 to its own
// address, everything else 200 "local site"; it keeps each request's head.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class LocalSite {
 public:
  LocalSite();
  ~LocalSite();
  LocalSite(const LocalSite&) = delete;
  LocalSite& operator=(const LocalSite&) = delete;

  uint16_t port() const { return port_; }
  // Request heads, oldest first, header names as sent.
  std::vector<std::string> requests() const;

 private:
  void serve();

  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The value of a header in a request head ("" when absent), name matched without case.
std::string headerOf(const std::string& head, const std::string& name);

}  // namespace testing_support
