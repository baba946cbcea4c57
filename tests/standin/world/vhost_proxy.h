// The tunnel service's public HTTP port: visitors are routed by their Host to
// the client holding that name, with the headers frps adds; unknown hosts get
// frp's 404 page.
#pragma once

#include <cstdint>

#include <boost/asio/io_context.hpp>

#include "world/world_state.h"

namespace standin::world {

// Listens on a free port of 127.0.0.1 and returns it.
uint16_t servePublic(boost::asio::io_context& io, WorldState& world);

}  // namespace standin::world
