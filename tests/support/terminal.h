// A program run in a real terminal (tmux), read and typed into as a person would.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

class Terminal {
 public:
  // Runs command (a shell command line) in a detached tmux session of its own.
  Terminal(const std::string& command, const std::map<std::string, std::string>& env, int width = 160,
           int height = 80);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The whole screen and scroll-back, one entry per line, trailing spaces kept.
  std::vector<std::string> lines() const;
  std::string text() const;
  // Waits until the text contains needle; false at the limit.
  bool waitFor(const std::string& needle, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  void keys(const std::string& tmuxKeys) const;

 private:
  std::string socket_;
};

}  // namespace testing_support
