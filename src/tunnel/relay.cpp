#include "tunnel/relay.h"

#include <chrono>
#include <future>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "tunnel/io_pool.h"
#include "tunnel/relay_shared.h"

namespace tunnel {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

asio::awaitable<void> acceptLoop(std::shared_ptr<RelayShared> shared) {
  for (;;) {
    // Made before the accept so that the new socket is bound to its own strand from the start.
    Strand strand = asio::make_strand(ioContext().get_executor());
    auto [ec, socket] = co_await shared->acceptor->async_accept(strand, asio::as_tuple(asio::use_awaitable));
    // Checked before the error, because closing the acceptor also ends a waiting accept with one.
    if (shared->closed) co_return;
    if (ec) {
      // Running out of descriptors passes; anything else means the listener is gone.
      if (ec == asio::error::no_descriptors || ec == asio::error::connection_aborted) continue;
      co_return;
    }
    spawnConnection(shared, std::move(strand), std::move(socket));
  }
}

// Fulfils the promise once every closing step holding it has run.
struct ClosedSignal {
  std::promise<void> promise;
  ~ClosedSignal() { promise.set_value(); }
};

}  // namespace

Relay::Relay(std::shared_ptr<RelayShared> shared) : shared_(std::move(shared)) {}

Relay::~Relay() { close(); }

std::unique_ptr<Relay> newRelay(const app::Target& target, std::string host, std::shared_ptr<RequestLog> log,
                                std::function<std::string()> publicURL) {
  auto shared = std::make_shared<RelayShared>();
  shared->target = target;
  shared->host = std::move(host);
  shared->log = std::move(log);
  shared->publicURL = std::move(publicURL);
  if (target.scheme == "https") {
    shared->tls.emplace(asio::ssl::context::tls_client);
    shared->tls->set_verify_mode(asio::ssl::verify_none);
  }
  // The constructor is private, so make_unique couldn't call it.
  return std::unique_ptr<Relay>(new Relay(std::move(shared)));
}

util::Result<int> Relay::start() {
  if (shared_->acceptor) return util::fail("the relay was started already");
  if (shared_->closed) return util::fail("the relay was closed");
  asio::io_context& io = ioContext();
  shared_->acceptorStrand.emplace(asio::make_strand(io.get_executor()));
  tcp::acceptor acceptor(*shared_->acceptorStrand);
  boost::system::error_code ec;
  const tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), 0);
  // Each step runs only if the one before succeeded, so ec holds the first failure.
  if (acceptor.open(where.protocol(), ec); !ec) {
    if (acceptor.bind(where, ec); !ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) return util::fail(fmt::format("listen tcp 127.0.0.1:0: {}", ec.message()));
  // Port 0 let the system choose, so the real number must be asked for, and before the acceptor is
  // moved away.
  const int port = acceptor.local_endpoint().port();
  shared_->acceptor.emplace(std::move(acceptor));
  asio::co_spawn(*shared_->acceptorStrand, acceptLoop(shared_), asio::detached);
  return port;
}

void Relay::close() {
  // The exchange lets only the first call go on. Without an acceptor there is nothing to close.
  if (shared_->closed.exchange(true) || !shared_->acceptor) return;
  auto signal = std::make_shared<ClosedSignal>();
  auto done = signal->promise.get_future();
  // The accept loop uses the acceptor on this strand, so it is closed there too.
  asio::post(*shared_->acceptorStrand, [shared = shared_, signal] {
    boost::system::error_code ignored;
    shared->acceptor->close(ignored);
    std::lock_guard lock(shared->connsMu);
    for (const auto& conn : shared->conns) {
      asio::post(conn->strand, [conn, signal] {
        if (conn->closeAll) conn->closeAll();
      });
    }
  });
  // Drops this function's own hold on the signal. Otherwise the promise could not be fulfilled
  // during the wait below, which would then last its full 5 seconds.
  signal.reset();
  shared_->pool.clear();
  // Called from an I/O thread, waiting would block the very work it awaits.
  if (!ioContext().get_executor().running_in_this_thread()) {
    done.wait_for(std::chrono::seconds(5));
  }
}

}  // namespace tunnel
