// do-devovu PORT|ADDRESS: shares one address until Ctrl+C.
#pragma once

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
};

// The command line wins over what share.json remembers, which wins over a suggestion.
[[nodiscard]] util::Result<Choices> choices(shares& manager, const Target& target, const std::string& host,
                                            const std::string& name, const std::string& server);

// Waits for SIGINT and SIGTERM in place of their default effect while it lives.
class SignalQueue {
 public:
  SignalQueue();
  ~SignalQueue();
  SignalQueue(const SignalQueue&) = delete;
  SignalQueue& operator=(const SignalQueue&) = delete;
  // True when a signal arrived within limit.
  bool wait(std::chrono::milliseconds limit);
};

int share(shares& manager, std::ostream& out, SignalQueue& signals, const cliArgs& args);

}  // namespace app
