// Runs a program to the end and collects what it printed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ChildResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

// env entries are added to (or replace those of) this process's environment;
// an empty value removes the variable.
ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {}, const std::string& input = "");

// A program left running while the test talks to it: its output goes to
// files in a folder of the test's, read at any time. Killed and reaped if
// still running when it goes out of scope.
class RunningChild {
 public:
  // env as for runChild, except that an empty value is kept and nullopt
  // removes the variable.
  RunningChild(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::optional<std::string>>& env, const std::filesystem::path& outputDir);
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  // The exit status (-1 when killed by a signal), or nullopt while it runs
  // past limit.
  std::optional<int> wait(std::chrono::milliseconds limit);
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path outFile_, errFile_;
};

}  // namespace testing_support
