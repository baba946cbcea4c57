// Runs a program to the end and collects what it printed.
#pragma once

#include <map>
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

}  // namespace testing_support
