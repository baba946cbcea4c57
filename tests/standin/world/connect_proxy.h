// An HTTP proxy that answers CONNECT for the panel API's public name, so a
// program built for the real API host (name and port fixed at build time)
// reaches the stand-in panel through HTTPS_PROXY, with TLS end to end.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/io_context.hpp>

namespace standin::world {

// Listens on a free port of 127.0.0.1 and returns it. CONNECT to apiName (any
// port) is joined to 127.0.0.1:apiPort; every other request gets 403.
uint16_t serveConnectProxy(boost::asio::io_context& io, std::string apiName, uint16_t apiPort);

}  // namespace standin::world
