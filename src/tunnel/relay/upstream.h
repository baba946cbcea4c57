// One connection to the local site, plain or TLS. Included only by the
// relay's sources that speak HTTP.
#pragma once

#include <chrono>
#include <optional>

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "tunnel/relay/shared.h"
#include "tunnel/relay/upstream_pool.h"
#include "util/error.h"

namespace tunnel {

struct Upstream {
  std::optional<Socket> plain;
  std::optional<boost::asio::ssl::stream<Socket>> tls;
  // Lives with the connection: bytes read past one response belong to it.
  boost::beast::flat_buffer buffer;
  std::chrono::steady_clock::time_point idleSince;

  Socket& tcp() { return tls ? tls->next_layer() : *plain; }
  void close();
};

// A fresh connection to the target: no proxy, and for https no certificate
// check, since the site is the user's own.
Task<util::Result<UpstreamPtr>> connectUpstream(RelayShared& shared);

// Completes when `limit` has passed, so that `||` with it bounds a step.
Task<void> after(std::chrono::seconds limit);

}  // namespace tunnel
