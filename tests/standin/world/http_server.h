// A small HTTP/1.1 server on 127.0.0.1 that hands each request to a handler
// function: the panel API (over TLS) and the admin endpoint (plain).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include "world/http_types.h"

namespace standin::world {

using Handler = std::function<HttpResponse(const HttpRequest&)>;

// Picks the TLS context for each new connection (a switch may change it
// between connections); null serves plain HTTP.
using TlsPicker = std::function<boost::asio::ssl::context*()>;

struct ServeOptions {
  uint16_t port = 0;  // 0: a free one
  // Plays a server this far away: each answer waits this long, and each new
  // connection twice as long before its TLS handshake (one round trip for
  // the TCP connect, one for a TLS 1.3 handshake; plain HTTP only the first).
  std::chrono::milliseconds latency{0};
  std::string timelineName;  // names its events on the timeline (wire/timeline.h); empty: none
};

// Listens on 127.0.0.1 and returns the port.
uint16_t serveHttp(boost::asio::io_context& io, Handler handler, TlsPicker pickTls, ServeOptions options = {});

}  // namespace standin::world
