// The stand-in tunnel service (frps as the panel configures it): TLS logins of
// the stand-in frpc, checked against the auth token, the link's key and its
// user; http proxies registered as routes for the public port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include "world/world_state.h"

namespace standin::world {

class TunnelService {
 public:
  // Listens on a free port of 127.0.0.1 at once.
  TunnelService(boost::asio::io_context& io, WorldState& world, boost::asio::ssl::context& tls);
  ~TunnelService();
  TunnelService(const TunnelService&) = delete;
  TunnelService& operator=(const TunnelService&) = delete;

  uint16_t port() const;

  // Follows the `service` switch: closing the listener makes new clients get
  // "connection refused"; opening it again keeps the same port.
  void applyFaults();

  // Closes the connections of the client serving the link (every connection
  // for an empty name); its routes go at once. Returns how many were closed.
  int drop(const std::string& linkName);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace standin::world
