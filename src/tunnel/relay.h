// The local relay: a small reverse proxy on 127.0.0.1 between the tunnel
// client and the local website of one share.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tunnel/target.h"
#include "tunnel/check_local.h"
#include "tunnel/relay_rules.h"
#include "tunnel/request_log.h"
#include "util/error.h"

namespace tunnel {

struct RelayShared;

class Relay {
 public:
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Listens on 127.0.0.1 at a port the system picks and returns it.
  [[nodiscard]] util::Result<int> start();
  // Closes the listener and cuts every open connection; safe to call more
  // than once and without a successful start.
  void close();

 private:
  friend std::unique_ptr<Relay> newRelay(const Target&, std::string, std::shared_ptr<RequestLog>,
                                         std::function<std::string()>);
  explicit Relay(std::shared_ptr<RelayShared> shared);
  std::shared_ptr<RelayShared> shared_;
};

// A relay in front of `target`, configured but not listening. `host` is the
// Host header the local site gets (empty: the visitor's); `publicURL` returns
// the share's current public URL, empty while it has none.
std::unique_ptr<Relay> newRelay(const Target& target, std::string host, std::shared_ptr<RequestLog> log,
                                std::function<std::string()> publicURL);

}  // namespace tunnel
