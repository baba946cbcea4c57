// What the relay's listener and connections share. Included only by the
// relay's own sources.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>

#include "app/target.h"
#include "tunnel/request_log.h"
#include "tunnel/upstream_pool.h"

namespace tunnel {

using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

// One open visitor connection, as `close` sees it.
struct ConnHandle {
  explicit ConnHandle(Strand s) : strand(std::move(s)) {}
  Strand strand;
  // Closes the connection's sockets; set and run on the strand only.
  std::function<void()> closeAll;
};

struct RelayShared {
  app::Target target;
  std::string host;
  std::shared_ptr<RequestLog> log;
  std::function<std::string()> publicURL;
  std::optional<boost::asio::ssl::context> tls;  // https targets only
  UpstreamPool pool;

  std::atomic<bool> closed{false};
  std::mutex connsMu;
  std::set<std::shared_ptr<ConnHandle>> conns;
  std::optional<boost::asio::ip::tcp::acceptor> acceptor;
  std::optional<Strand> acceptorStrand;
};

// Serves one visitor connection until it ends or the relay closes.
// `socket` is bound to `strand`, where all of the connection's work runs.
void spawnConnection(std::shared_ptr<RelayShared> shared, Strand strand, boost::asio::ip::tcp::socket socket);

}  // namespace tunnel
