// A stand-in frpc run as a child process, its combined output collected line
// by line; killed by its pid when this goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace standin::test {

class FrpcProcess {
 public:
  FrpcProcess(const std::string& binary, const std::string& configPath, const std::map<std::string, std::string>& env);
  ~FrpcProcess();
  FrpcProcess(const FrpcProcess&) = delete;
  FrpcProcess& operator=(const FrpcProcess&) = delete;

  // Waits until at least `count` lines contain `text`.
  bool waitForLines(const std::string& text, size_t count, std::chrono::milliseconds limit);
  // The exit status once the process ended and its output is read, or -N
  // when signal N killed it; nothing if it still runs at the limit.
  std::optional<int> waitExit(std::chrono::milliseconds limit);
  void signal(int number);
  std::vector<std::string> lines() const;
  // Everything printed so far, for failure messages.
  std::string output() const;

 private:
  void read();

  pid_t pid_ = -1;
  int fd_ = -1;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
  std::thread reader_;
};

}  // namespace standin::test
