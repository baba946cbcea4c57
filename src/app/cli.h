// Terminal mode: runs one command and gives its exit status.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace app {

// Exit statuses: 0 done, 1 the command failed, 2 a command-line error.
int runCLI(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in);

}  // namespace app
