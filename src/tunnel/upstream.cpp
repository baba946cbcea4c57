/*
 * Opens connections to the local site and keeps idle ones for reuse. connectUpstream resolves the
 * name, connects and, when the relay has a TLS context, shakes hands, with a time limit on the
 * last two steps. put stamps a connection with the time it became idle, and take measures its age
 * from that stamp. The pool's mutex guards only the list: a connection that was taken out belongs
 * to its caller alone until it is put back.
 */
#include "tunnel/upstream.h"

#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "tunnel/relay_shared.h"

namespace tunnel {
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// Failures come back as an error code beside the result instead of being thrown, so each step
// below can word its own message.
constexpr auto tok = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kReadBuffer = 64 * 1024;

// Go's default transport: 30 s to connect, 10 s for the TLS handshake.
constexpr std::chrono::seconds kConnectLimit{30};
constexpr std::chrono::seconds kHandshakeLimit{10};

// A pooled connection is usable when reading from it would block: end of
// stream or unasked bytes mean the site has given it up.
bool stillOpen(Upstream& up) {
  char probe;
  // The peek leaves a waiting byte in the stream and never blocks. End of stream gives 0 and
  // unasked data gives 1, so both fail the test below.
  const ssize_t n = ::recv(up.tcp().socket().native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace

void UpstreamDeleter::operator()(Upstream* u) const { delete u; }

void Upstream::close() {
  beast::error_code ec;
  tcp().socket().close(ec);
}

UpstreamPtr UpstreamPool::take(bool mustBeLive) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  while (!idle_.empty()) {
    UpstreamPtr up = std::move(idle_.back());
    idle_.pop_back();
    // Skipping a connection also closes it, since up is its only owner.
    if (now - up->idleSince > kIdleLimit) continue;
    if (mustBeLive && !stillOpen(*up)) continue;
    return up;
  }
  return nullptr;
}

void UpstreamPool::put(UpstreamPtr up) {
  up->idleSince = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  // With the pool full, up is not moved from, and the connection closes with the parameter.
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(up));
}

void UpstreamPool::clear() {
  // Declared before the lock, so it is destroyed after the unlock and the connections close
  // without holding up other users of the pool.
  std::vector<UpstreamPtr> gone;
  std::lock_guard lock(mu_);
  gone.swap(idle_);
}

asio::awaitable<util::Result<UpstreamPtr>> connectUpstream(RelayShared& shared) {
  const auto ex = co_await asio::this_coro::executor;
  const std::string hostname = shared.target.hostname();
  std::string port = shared.target.port();
  if (port.empty()) port = shared.target.scheme == "https" ? "443" : "80";

  tcp::resolver resolver(ex);
  auto [rerr, endpoints] = co_await resolver.async_resolve(hostname, port, tok);
  if (rerr) co_return util::fail(fmt::format("couldn't find {}: {}", hostname, rerr.message()));

  UpstreamPtr up(new Upstream);
  up->buffer.reserve(kReadBuffer);
  if (shared.tls) {
    up->tls.emplace(ex, *shared.tls);
  } else {
    up->plain.emplace(ex);
  }
  beast::tcp_stream& stream = up->tcp();
  stream.expires_after(kConnectLimit);
  auto [cerr, ep] = co_await stream.async_connect(endpoints, tok);
  if (cerr) co_return util::fail(fmt::format("couldn't connect: {}", cerr.message()));
  beast::error_code ignored;
  stream.socket().set_option(tcp::no_delay(true), ignored);

  if (up->tls) {
    beast::error_code addrErr;
    asio::ip::make_address(hostname, addrErr);
    // Servers pick their certificate by name; an address is no name to send.
    if (addrErr) SSL_set_tlsext_host_name(up->tls->native_handle(), hostname.c_str());
    stream.expires_after(kHandshakeLimit);
    auto [herr] = co_await up->tls->async_handshake(asio::ssl::stream_base::client, tok);
    if (herr) co_return util::fail(fmt::format("TLS handshake failed: {}", herr.message()));
  }
  // The handshake or connect deadline would otherwise still apply to later reads and writes on
  // this stream.
  stream.expires_never();
  co_return up;
}

}  // namespace tunnel
