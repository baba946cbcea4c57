#include "tunnel/relay/relay.h"

#include <chrono>
#include <future>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "platform/accept_backoff.h"
#include "platform/free_memory.h"
#include "platform/io_context.h"
#include "platform/own_addresses.h"
#include "tunnel/relay/shared.h"
#include "tunnel/relay/upstream.h"

namespace tunnel {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

Task<void> acceptLoop(std::shared_ptr<RelayShared> shared) {
  Timer pause(co_await asio::this_coro::executor);
  platform::AcceptBackoff backoff;
  for (;;) {
    // The peer comes with the accept: no call to ask for it again.
    tcp::endpoint peer;
    auto [ec, socket] = co_await shared->acceptor->async_accept(peer, tok);
    if (shared->closed) co_return;
    if (!ec) {
      backoff.succeeded();
      spawnConnection(shared, std::move(socket), peer.address());
      continue;
    }
    if (!co_await backoff.pauseAfter(ec, pause)) co_return;  // the listener is gone
  }
}

// Whether one direction of a connection has waited on a peer past `limit`
// without a byte moving.
bool stalled(const Progress& progress, ConnHandle::Seen& seen, std::chrono::steady_clock::time_point now,
             std::chrono::seconds limit) {
  if (progress.waits == 0) {
    seen.stillSince.reset();
    return false;
  }
  if (!seen.stillSince || progress.moved != seen.moved) {
    seen.moved = progress.moved;
    seen.stillSince = now;
    return false;
  }
  return now - *seen.stillSince >= limit;
}

bool stalled(ConnHandle& conn, std::chrono::steady_clock::time_point now, std::chrono::seconds limit) {
  // Both are looked at, so that each keeps its own clock.
  const bool one = stalled(conn.progress, conn.seen, now, limit);
  const bool other = stalled(conn.back, conn.seenBack, now, limit);
  return one || other;
}

// Once a second: closes connections that have waited too long for a
// request's header, have stalled, or have been drained long enough, and
// those whose visitor hung up while the site was still at work (the answer
// can go nowhere, and a stuck site would hold both descriptors); lets idle
// ones give back their buffers' pages and idle site connections go. One
// sweep costs less than a timer or a wait per request.
Task<void> sweep(std::shared_ptr<RelayShared> shared) {
  constexpr std::chrono::seconds kHeaderReadLimit{30};
  // A visitor that keeps its connection for later, as browsers do; between
  // two requests of a busy one the buffers stay.
  constexpr std::chrono::seconds kRestAfter{1};
  constexpr std::size_t kFreedBeforeTrim = 64;
  Timer timer(co_await asio::this_coro::executor);
  while (!shared->closed) {
    timer.expires_after(std::chrono::seconds(1));
    co_await timer.async_wait(tok);
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<ConnHandle>> ended;
    for (const auto& conn : shared->conns) {
      if (stalled(*conn, now, shared->stallLimit)) {
        conn->abortive = true;
        ended.push_back(conn);
        continue;
      }
      if (conn->headerSince && !conn->rested && now - *conn->headerSince >= kRestAfter && conn->rest) {
        conn->rest();
        conn->rested = true;
      }
      const bool late = (conn->headerSince && now - *conn->headerSince >= kHeaderReadLimit) ||
                        (conn->closeAt && now >= *conn->closeAt);
      if (late || (conn->hungUp && conn->hungUp())) ended.push_back(conn);
    }
    for (const auto& conn : ended) {
      if (conn->closeAll) conn->closeAll();
    }
    shared->freedSinceTrim += shared->pool.prune();
    // Many connections gone leave their memory free in the middle of the
    // heap, where free() never gives it back.
    if (shared->freedSinceTrim >= kFreedBeforeTrim) {
      platform::returnFreeMemory();
      shared->freedSinceTrim = 0;
    }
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

std::unique_ptr<Relay> newRelay(const Target& target, std::string host, std::shared_ptr<RequestLog> log,
                                std::function<std::string()> publicURL) {
  auto shared = std::make_shared<RelayShared>();
  shared->target = target;
  shared->host = std::move(host);
  shared->observers = std::make_shared<const ExchangeObservers>(
      std::vector<std::shared_ptr<ExchangeObserver>>{logExchanges(std::move(log))});
  shared->publicURL = std::move(publicURL);
  shared->lan = platform::ownAddresses();
  if (target.scheme == "https") {
    shared->tls.emplace(asio::ssl::context::tls_client);
    shared->tls->set_verify_mode(asio::ssl::verify_none);
  }
  return std::unique_ptr<Relay>(new Relay(std::move(shared)));
}

util::Result<int> Relay::start() {
  if (shared_->acceptor) return util::fail("the relay was started already");
  if (shared_->closed) return util::fail("the relay was closed");
  Acceptor acceptor(platform::ioContext().get_executor());
  boost::system::error_code ec;
  const tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), 0);
  if (acceptor.open(where.protocol(), ec); !ec) {
    if (acceptor.bind(where, ec); !ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) return util::fail(fmt::format("listen tcp 127.0.0.1:0: {}", ec.message()));
  const int port = acceptor.local_endpoint().port();
  shared_->acceptor.emplace(std::move(acceptor));
  asio::co_spawn(platform::ioContext().get_executor(), acceptLoop(shared_), asio::detached);
  asio::co_spawn(platform::ioContext().get_executor(), sweep(shared_), asio::detached);
  return port;
}

void Relay::close() {
  if (shared_->closed.exchange(true) || !shared_->acceptor) return;
  auto signal = std::make_shared<ClosedSignal>();
  auto done = signal->promise.get_future();
  asio::post(platform::ioContext().get_executor(), [shared = shared_, signal] {
    boost::system::error_code ignored;
    shared->acceptor->close(ignored);
    for (Upstream* up : shared->replays) up->close();
    const std::vector<std::shared_ptr<ConnHandle>> open(shared->conns.begin(), shared->conns.end());
    for (const auto& conn : open) {
      if (conn->closeAll) conn->closeAll();
    }
  });
  signal.reset();
  shared_->pool.clear();
  // Called from an I/O thread, waiting would block the very work it awaits.
  if (!platform::ioContext().get_executor().running_in_this_thread()) {
    done.wait_for(std::chrono::seconds(5));
  }
}

void Relay::stallAfter(std::chrono::seconds limit) {
  onIOThread([&](RelayShared& shared) { shared.stallLimit = limit; });
}

void Relay::rewriteAddresses(bool on) {
  onIOThread([&](RelayShared& shared) { shared.rewrite = on; });
}

std::shared_ptr<const SiteAddresses> rewriting(RelayShared& shared) {
  if (!shared.rewrite) return nullptr;
  std::string link = shared.publicURL();
  if (link.empty()) return nullptr;
  if (!shared.addresses || link != shared.addressesFor) {
    auto made = siteAddresses(shared.target, shared.host, shared.lan, link);
    if (!made) return nullptr;
    shared.addresses = std::make_shared<const SiteAddresses>(std::move(*made));
    shared.addressesFor = std::move(link);
  }
  return shared.addresses;
}

void Relay::setAccess(Access access) {
  auto next = std::make_shared<const Access>(std::move(access));
  onIOThread([&](RelayShared& shared) {
    // Credentials found good for another password are good no more.
    if (!shared.access || shared.access->password != next->password || shared.access->user != next->user) {
      shared.accessMemory = AccessMemory();
    }
    // Under new rules that keep anyone out, what was let in under the old
    // ones and still goes on (a WebSocket, an event stream, an upgrade on its
    // way) must ask again; a connection between requests is asked anyway.
    const bool guarded = next->password || !next->allow.empty();
    if (guarded && (!shared.access || *shared.access != *next)) {
      for (const auto& conn : shared.conns) {
        if (!conn->headerSince && conn->closeAll) conn->closeAll();
      }
    }
    shared.access = std::move(next);
  });
}

void Relay::onIOThread(std::function<void(RelayShared&)> change) {
  if (platform::ioContext().get_executor().running_in_this_thread()) return change(*shared_);
  // Shared: the promise must outlive set_value, which may still run after
  // the wait below has returned.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  asio::post(platform::ioContext().get_executor(), [this, &change, done] {
    change(*shared_);
    done->set_value();
  });
  finished.wait();
}

void Relay::observe(std::shared_ptr<ExchangeObserver> observer) {
  onIOThread([&](RelayShared& shared) {
    auto all = shared.observers->all;
    all.push_back(std::move(observer));
    shared.observers = std::make_shared<const ExchangeObservers>(std::move(all));
  });
}

void Relay::unobserve(const ExchangeObserver* observer) {
  onIOThread([&](RelayShared& shared) {
    auto all = shared.observers->all;
    std::erase_if(all, [&](const auto& o) { return o.get() == observer; });
    shared.observers = std::make_shared<const ExchangeObservers>(std::move(all));
  });
}

}  // namespace tunnel
