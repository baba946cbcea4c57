// The local relay: a small reverse proxy on 127.0.0.1 between the tunnel
// client and the local website of one share.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tunnel/local/check_local.h"
#include "tunnel/local/target.h"
#include "tunnel/relay/access.h"
#include "tunnel/relay/exchange_observer.h"
#include "tunnel/relay/request_log.h"
#include "tunnel/relay/rules.h"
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

  // Tells `observer` of every exchange that begins from now on, until
  // unobserve(); exchanges under way then finish with the observers they
  // began with. The request log given to newRelay is told always.
  void observe(std::shared_ptr<ExchangeObserver> observer);
  void unobserve(const ExchangeObserver* observer);

  // How long an exchange may wait on a visitor that takes no byte of its
  // answer, or on a site or visitor that sends none of a body under way,
  // before both connections are closed (60 seconds unless set).
  void stallAfter(std::chrono::seconds limit);
  // Whether the site's own addresses in answers (pages, scripts, styles,
  // JSON, some headers, cookies' Domain) become the public link's, from
  // the next exchange on; on unless turned off.
  void rewriteAddresses(bool on);
  // Who may open the link from the next request on: a password, allowed
  // visitor addresses (Access{}: anyone).
  void setAccess(Access access);

  // Sends a request (a header as the site got it, and its body) to the
  // local site again, never through the tunnel; the observers are told of
  // it as an exchange marked as a replay. Returns once its answer is read,
  // or the site failed (within a minute). Not from the I/O thread.
  [[nodiscard]] util::Status replay(std::string head, std::string body);

 private:
  friend std::unique_ptr<Relay> newRelay(const Target&, std::string, std::shared_ptr<RequestLog>,
                                         std::function<std::string()>);
  explicit Relay(std::shared_ptr<RelayShared> shared);
  // Runs `change` on the I/O thread, where the relay's state lives, and
  // waits for it unless called there.
  void onIOThread(std::function<void(RelayShared&)> change);
  std::shared_ptr<RelayShared> shared_;
};

// A relay in front of `target`, configured but not listening. `host` is the
// Host header the local site gets (empty: the visitor's); `publicURL` returns
// the share's current public URL, empty while it has none.
std::unique_ptr<Relay> newRelay(const Target& target, std::string host, std::shared_ptr<RequestLog> log,
                                std::function<std::string()> publicURL);

}  // namespace tunnel
