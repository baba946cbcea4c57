/*
 * Joins clients to a local port through HTTP CONNECT. acceptLoop starts one serve coroutine for
 * each client; serve reads the request head, connects upstream, answers 200 and then leaves the
 * two sockets to a pair of pump coroutines, one for each direction. The pumps share both sockets
 * through shared_ptr, so a connection lives until the second pump ends. All of it runs on the
 * caller's io_context.
 */
#include "world/connect_proxy.h"

#include <array>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace standin::world {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Copies until the source ends or an error occurs, then closes just the sending side of the
// target. The target's peer sees the end of the data while the other pump can still carry its
// answer back.
asio::awaitable<void> pump(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
  std::array<char, 16384> buf;
  boost::system::error_code ec;
  for (;;) {
    const auto n = co_await from->async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    co_await asio::async_write(*to, asio::buffer(buf.data(), n), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  to->shutdown(tcp::socket::shutdown_send, ec);
}

asio::awaitable<void> serve(tcp::socket client, std::string apiName, uint16_t apiPort) {
  boost::system::error_code ec;
  asio::streambuf head;
  // This may read past the blank line, so the buffer can already hold bytes meant for the
  // upstream.
  co_await asio::async_read_until(client, head, "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  std::string request(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));
  const auto headEnd = request.find("\r\n\r\n") + 4;
  const std::string early = request.substr(headEnd);  // bytes sent before our answer
  const std::string prefix = "CONNECT " + apiName + ":";
  // rfind from position 0 tests the start of the request and nothing else. The colon in the prefix
  // keeps a longer name out: for api.test, "CONNECT api.test:443" passes and "CONNECT
  // api.test.other:443" doesn't.
  if (request.rfind(prefix, 0) != 0) {
    static const std::string refused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    co_await asio::async_write(client, asio::buffer(refused), asio::redirect_error(asio::use_awaitable, ec));
    co_return;
  }
  auto upstream = std::make_shared<tcp::socket>(client.get_executor());
  co_await upstream->async_connect({asio::ip::make_address_v4("127.0.0.1"), apiPort},
                                   asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  // Bytes pass on at once, as they came: without this a split answer waits
  // for the client's delayed acknowledgement.
  client.set_option(tcp::no_delay(true), ec);
  upstream->set_option(tcp::no_delay(true), ec);
  static const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
  co_await asio::async_write(client, asio::buffer(ok), asio::redirect_error(asio::use_awaitable, ec));
  // Has to go out before the pumps start, or later client bytes could overtake these.
  if (!early.empty()) co_await asio::async_write(*upstream, asio::buffer(early), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  auto down = std::make_shared<tcp::socket>(std::move(client));
  const auto executor = down->get_executor();
  asio::co_spawn(executor, pump(down, upstream), asio::detached);
  asio::co_spawn(executor, pump(upstream, down), asio::detached);
}

asio::awaitable<void> acceptLoop(std::shared_ptr<tcp::acceptor> acceptor, std::string apiName, uint16_t apiPort) {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket client = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    asio::co_spawn(acceptor->get_executor(), serve(std::move(client), apiName, apiPort), asio::detached);
  }
}

}  // namespace

uint16_t serveConnectProxy(asio::io_context& io, std::string apiName, uint16_t apiPort) {
  auto acceptor = std::make_shared<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  // Port 0 lets the system choose. The acceptor listens already, so a client may connect as soon
  // as the port is returned, even before the accept coroutine first runs.
  const uint16_t port = acceptor->local_endpoint().port();
  asio::co_spawn(io, acceptLoop(acceptor, std::move(apiName), apiPort), asio::detached);
  return port;
}

}  // namespace standin::world
