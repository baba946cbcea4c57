/*
 * Opens connections to the local site and keeps idle ones for reuse. The pool's list is a stack
 * under one mutex: put pushes at the back, take pops from there and discards what has aged or been
 * closed, and prune and clear drop the rest. A connection is owned by a single UpstreamPtr, so
 * letting that go anywhere, on an error path too, closes its socket.
 */
#include "tunnel/relay/upstream.h"

#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

namespace tunnel {
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// Go's default transport: 30 s to connect, 10 s for the TLS handshake.
constexpr std::chrono::seconds kConnectLimit{30};
constexpr std::chrono::seconds kHandshakeLimit{10};

// A pooled connection is usable when reading from it would block: end of
// stream or unasked bytes mean the site has given it up.
bool stillOpen(Upstream& up) {
  char probe;
  // The peek leaves any byte in place. A quiet socket gives EAGAIN, a closed one 0. Under TLS this
  // looks at the raw socket, so an unread closing alert counts as bytes too.
  const ssize_t n = ::recv(up.tcp().native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace

// Defined here because the pool's header only declares Upstream, and delete needs the whole type.
void UpstreamDeleter::operator()(Upstream* u) const { delete u; }

void Upstream::close() {
  boost::system::error_code ec;
  tcp().close(ec);
}

UpstreamPtr UpstreamPool::take() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  while (!idle_.empty()) {
    UpstreamPtr up = std::move(idle_.back());
    idle_.pop_back();
    // Leaving the loop body destroys the connection: one idle for 4 s is closed, one idle for 2 s
    // goes on to the probe.
    if (now - up->idleSince > kIdleLimit) continue;
    if (!stillOpen(*up)) continue;
    return up;
  }
  return nullptr;
}

void UpstreamPool::put(UpstreamPtr up) {
  if (up->buffer.size() > 0) return;
  // Bytes OpenSSL has already decrypted show neither in the buffer nor to the peek in stillOpen.
  if (up->tls && SSL_pending(up->tls->native_handle()) > 0) return;
  up->idleSince = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(up));
}

std::size_t UpstreamPool::prune() {
  const auto now = std::chrono::steady_clock::now();
  // Declared before the lock, so destroyed after it: the sockets close with the mutex released.
  std::vector<UpstreamPtr> gone;
  std::lock_guard lock(mu_);
  std::erase_if(idle_, [&](UpstreamPtr& up) {
    if (now - up->idleSince <= kIdleLimit) return false;
    gone.push_back(std::move(up));
    return true;
  });
  return gone.size();
}

void UpstreamPool::clear() {
  std::vector<UpstreamPtr> gone;
  std::lock_guard lock(mu_);
  gone.swap(idle_);
}

Task<util::Result<UpstreamPtr>> connectUpstream(RelayShared& shared) {
  const auto ex = co_await asio::this_coro::executor;
  const std::string hostname = shared.target.hostname();
  std::string port = shared.target.port();
  if (port.empty()) port = shared.target.scheme == "https" ? "443" : "80";

  asio::ip::basic_resolver<tcp, Executor> resolver(ex);
  auto [rerr, endpoints] = co_await resolver.async_resolve(hostname, port, tok);
  if (rerr) co_return util::fail(fmt::format("couldn't find {}: {}", hostname, rerr.message()));

  UpstreamPtr up(new Upstream);
  up->buffer.reserve(kRelayBuffer);
  if (shared.tls) {
    up->tls.emplace(ex, *shared.tls);
  } else {
    up->plain.emplace(ex);
  }
  Socket& socket = up->tcp();
  // An error arrives as a value, so a refused connect ends the race at once with index 0; index 1
  // means the timer won. The limit spans all resolved endpoints together.
  auto connected = co_await (asio::async_connect(socket, endpoints, tok) || after(kConnectLimit));
  if (connected.index() == 1) co_return util::fail("couldn't connect: timed out");
  if (auto [cerr, ep] = std::get<0>(connected); cerr) co_return util::fail(fmt::format("couldn't connect: {}", cerr.message()));
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  socket.non_blocking(true, ignored);  // the relay writes without waiting when it can

  if (up->tls) {
    boost::system::error_code addrErr;
    std::ignore = asio::ip::make_address(hostname, addrErr);
    // Servers pick their certificate by name; an address is no name to send.
    if (addrErr) SSL_set_tlsext_host_name(up->tls->native_handle(), hostname.c_str());
    auto shaken = co_await (up->tls->async_handshake(asio::ssl::stream_base::client, tok) || after(kHandshakeLimit));
    if (shaken.index() == 1) co_return util::fail("TLS handshake timed out");
    if (auto [herr] = std::get<0>(shaken); herr) co_return util::fail(fmt::format("TLS handshake failed: {}", herr.message()));
  }
  co_return up;
}

Task<void> after(std::chrono::seconds limit) {
  Timer timer(co_await asio::this_coro::executor, limit);
  co_await timer.async_wait(tok);
}

}  // namespace tunnel
