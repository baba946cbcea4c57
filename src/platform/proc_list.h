#pragma once

#include <string>
#include <vector>

namespace platform {

// One running process as /proc shows it.
struct Proc {
  int PID = 0;
  int PPID = 0;           // 0 when it cannot be read
  std::string Name;       // last element of Path; "." when Path is empty
  std::string Path;       // the executable; empty when unreadable (another user's process)
  std::string Args;       // the command line, arguments joined by spaces; empty when unreadable

  bool operator==(const Proc&) const = default;
};

// The running processes except zombies, in the text order of their ids.
// Empty when /proc cannot be read.
std::vector<Proc> ListProcs();

// As ListProcs, from a tree laid out as /proc is.
std::vector<Proc> listProcsIn(const std::string& procRoot);

}  // namespace platform
