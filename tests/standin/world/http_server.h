// A small HTTP/1.1 server on 127.0.0.1 that hands each request to a handler
// function: the panel API (over TLS) and the admin endpoint (plain).
#pragma once

#include <cstdint>
#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include "world/http_types.h"

namespace standin::world {

using Handler = std::function<HttpResponse(const HttpRequest&)>;

// Picks the TLS context for each new connection (a switch may change it
// between connections); null serves plain HTTP.
using TlsPicker = std::function<boost::asio::ssl::context*()>;

// Listens on 127.0.0.1 at `port` (0: a free one) and returns the port.
uint16_t serveHttp(boost::asio::io_context& io, Handler handler, TlsPicker pickTls, uint16_t port = 0);

}  // namespace standin::world
