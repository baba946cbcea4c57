// do-devovu PORT|ADDRESS: shares one address until Ctrl+C.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>

#include "app/args.h"
#include "app/shares.h"
#include "util/error.h"

namespace app {

// Returns the exit status: 0 when stopped by a signal, 1 when sharing failed.
int shareCommand(const cliArgs& args, std::ostream& out);

struct Choices {
  std::string host;
  std::string server;  // a saved server's id; empty for the public tunnel
  std::string name;
  LinkLimits limits;
};

// The command line wins over what share.json remembers, which wins over a suggestion.
[[nodiscard]] util::Result<Choices> choices(shares& manager, const tunnel::Target& target, const std::string& host,
                                            const std::string& name, const std::string& server,
                                            LimitsAsked asked = {});

// Waits for SIGINT, SIGTERM and SIGHUP in place of their default effect while it lives.
class SignalQueue {
 public:
  SignalQueue();
  ~SignalQueue();
  SignalQueue(const SignalQueue&) = delete;
  SignalQueue& operator=(const SignalQueue&) = delete;
  // True when a signal arrived within limit.
  bool wait(std::chrono::milliseconds limit);
};

// Runs stop on a task of its own and waits for it. Says "Stopping…" through
// say when it takes over half a second; another signal meanwhile calls kill
// and returns false at once, leaving stop running.
bool stopPatiently(SignalQueue& signals, const std::function<void(const std::string&)>& say,
                   std::function<void()> stop, const std::function<void()>& kill);

// Returns as shareCommand does. stopRunning tells that a second signal cut
// the stop short: the client is dead, and the caller ends the process
// without waiting for the rest of the stop. terminal: out is one.
int share(shares& manager, std::ostream& out, SignalQueue& signals, const cliArgs& args, bool& stopRunning,
          bool terminal = false);

}  // namespace app
