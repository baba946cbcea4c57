/*
 * Drives tmux through its command line: the constructor starts a detached session, later calls
 * capture its text or send keys, and the destructor kills the server. All of them name the same
 * socket, so they reach this object's own tmux server.
 */
#include "support/terminal.h"

#include <unistd.h>

#include <atomic>
#include <sstream>

#include "support/child.h"
#include "support/eventually.h"

namespace testing_support {

Terminal::Terminal(const std::string& command, const std::map<std::string, std::string>& env, int width,
                   int height) {
  // The process id and the counter keep socket names apart between test processes and between
  // terminals of one process.
  static std::atomic<int> count{0};
  socket_ = "dodevovu-test-" + std::to_string(getpid()) + "-" + std::to_string(count++);
  std::vector<std::string> args{"-L", socket_, "-f", "/dev/null", "new-session", "-d",
                                "-x", std::to_string(width), "-y", std::to_string(height)};
  for (const auto& [k, v] : env) args.insert(args.end(), {"-e", k + "=" + v});
  args.push_back(command);
  runChild("/usr/bin/tmux", args);
  runChild("/usr/bin/tmux", {"-L", socket_, "set-option", "-g", "history-limit", "5000"});
}

Terminal::~Terminal() { runChild("/usr/bin/tmux", {"-L", socket_, "kill-server"}); }

std::string Terminal::text() const {
  return runChild("/usr/bin/tmux", {"-L", socket_, "capture-pane", "-p", "-N", "-S", "-", "-E", "-"}).out;
}

std::vector<std::string> Terminal::lines() const {
  std::vector<std::string> out;
  std::istringstream in(text());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The text has one line per screen row, so a needle that wraps at the terminal's width isn't
// found.
bool Terminal::waitFor(const std::string& needle, std::chrono::milliseconds limit) const {
  // Each look runs tmux.
  return eventually([&] { return text().find(needle) != std::string::npos; }, limit, std::chrono::milliseconds(50));
}

// tmux takes the argument as one key name, such as Enter, or else types it character by character.
void Terminal::keys(const std::string& tmuxKeys) const { runChild("/usr/bin/tmux", {"-L", socket_, "send-keys", tmuxKeys}); }

}  // namespace testing_support
