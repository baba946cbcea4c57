/*
 * Accepts HTTP visitors on a loopback port and relays each request to the address world.routes
 * holds for its Host header. Each visitor gets a coroutine on the io_context that reads one
 * request, copies its route, awaits the exchange over a new upstream connection and writes one
 * answer before reading again. An upstream failure comes back as an empty optional, which the
 * visitor sees as the same 404 page an unknown Host gets. The coroutines keep a reference to the
 * WorldState, so it must outlive them.
 */
#include "world/vhost_proxy.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace standin::world {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
// Completes an await with a tuple that starts with the error code, so a dropped connection or a
// timeout is a value to test, not an exception leaving the coroutine.
constexpr auto kUse = asio::as_tuple(asio::use_awaitable);

constexpr const char* kNotFoundPage = R"(<!DOCTYPE html>
<html>
<head>
<title>Not Found</title>
<style>
    body {
        width: 35em;
        margin: 0 auto;
        font-family: Tahoma, Verdana, Arial, sans-serif;
    }
</style>
</head>
<body>
<h1>The page you requested was not found.</h1>
<p>Sorry, the page you are looking for is currently unavailable.<br/>
Please try again later.</p>
<p>The server is powered by <a href="https://github.com/fatedier/frp">frp</a>.</p>
<p><em>Faithfully yours, frp.</em></p>
</body>
</html>
)";

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response notFound(const Request& request) {
  Response response{http::status::not_found, request.version()};
  response.set(http::field::server, "frp/0.70.1");
  response.set(http::field::content_type, "text/html");
  response.body() = kNotFoundPage;
  // Follows the request, so a 404 alone doesn't end a kept-alive connection.
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  return response;
}

// Go's http.Header.Set writes names in canonical form.
std::string canonicalName(std::string name) {
  // True at the start and after each hyphen: x-real-IP becomes X-Real-Ip.
  bool upper = true;
  for (char& c : name) {
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return name;
}

template <typename Message>
void removeHopByHop(Message& message) {
  // The names listed in Connection go first, while that field is still there to read: "Connection:
  // close, X-Trace" takes X-Trace out too. Transfer-Encoding goes below, which leaves the body's
  // framing to the caller.
  for (const auto& named : beast::http::token_list(message[http::field::connection])) message.erase(named);
  for (auto field : {http::field::connection, http::field::proxy_connection, http::field::keep_alive,
                     http::field::proxy_authenticate, http::field::proxy_authorization, http::field::te,
                     http::field::trailer, http::field::transfer_encoding, http::field::upgrade}) {
    message.erase(field);
  }
}

// A copy of the route, since the table can change while forward() is suspended.
struct Target {
  std::string ip;
  int port = 0;
  std::map<std::string, std::string> headers;
  uint64_t control = 0;
  std::string proxyName;
};

// Go's wording for a failed dial.
std::string dialError(const Target& target, const boost::system::error_code& error) {
  const std::string where = target.ip + ":" + std::to_string(target.port);
  if (error == asio::error::timed_out || error == beast::error::timeout) return "dial tcp " + where + ": i/o timeout";
  if (error == asio::error::connection_refused) return "dial tcp " + where + ": connect: connection refused";
  return "dial tcp " + where + ": connect: " + error.message();
}

// httputil.ReverseProxy in Rewrite mode with SetXForwarded, then
// requestHeaders.set applied on top.
Request rewrite(Request request, const Target& target, const std::string& visitorIp) {
  const std::string host(request[http::field::host]);
  std::string forwardedFor(request["X-Forwarded-For"]);
  removeHopByHop(request);
  request.erase(http::field::forwarded);
  request.set("X-Forwarded-For", forwardedFor.empty() ? visitorIp : forwardedFor + ", " + visitorIp);
  request.set("X-Forwarded-Host", host);
  request.set("X-Forwarded-Proto", "http");
  // Set last, so the route's headers win over the visitor's and over the X-Forwarded fields above.
  for (const auto& [name, value] : target.headers) request.set(canonicalName(name), value);
  request.prepare_payload();
  return request;
}

// Gives nullopt on every failure; only a failed connect is also reported through
// localServiceFailed. The reference parameters stay valid across suspensions because serveVisitor
// awaits the call in place.
asio::awaitable<std::optional<Response>> forward(const Request& request, const Target& target,
                                                 const std::string& visitorIp, WorldState& world) {
  auto executor = co_await asio::this_coro::executor;
  beast::tcp_stream upstream(executor);
  upstream.expires_after(std::chrono::seconds(10));
  beast::error_code parseError;
  const tcp::endpoint local(asio::ip::make_address(target.ip, parseError), static_cast<unsigned short>(target.port));
  // The address must be numeric: nothing is resolved here, so a host name ends before any connect.
  if (parseError) co_return std::nullopt;
  auto [connectError] = co_await upstream.async_connect(local, kUse);
  if (connectError) {
    if (world.localServiceFailed) world.localServiceFailed(target.control, target.proxyName, dialError(target, connectError));
    co_return std::nullopt;
  }
  Request outgoing = rewrite(request, target, visitorIp);
  // Replaces the connect deadline; this one covers the write and the read together.
  upstream.expires_after(std::chrono::seconds(60));
  auto [writeError, written] = co_await http::async_write(upstream, outgoing, kUse);
  if (writeError) co_return std::nullopt;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // An answer over 256 MiB, or a head over 1 MiB, becomes a read error and so nullopt.
  parser.body_limit(256 * 1024 * 1024);
  parser.header_limit(1 << 20);
  // An answer to HEAD may declare a length but carries no body; without skip the read would wait
  // for bytes that never come.
  if (request.method() == http::verb::head) parser.skip(true);
  auto [readError, read] = co_await http::async_read(upstream, buffer, parser, kUse);
  if (readError) co_return std::nullopt;
  Response response = parser.release();
  const auto length = response[http::field::content_length];
  const std::string declared(length);
  removeHopByHop(response);
  response.keep_alive(request.keep_alive());
  if (request.method() == http::verb::head) {
    // prepare_payload would write the length of the empty body, so a HEAD answer keeps the length
    // the service declared.
    if (!declared.empty()) response.set(http::field::content_length, declared);
  } else {
    response.prepare_payload();
  }
  co_return response;
}

asio::awaitable<void> serveVisitor(tcp::socket socket, WorldState& world) {
  beast::error_code ignored;
  const std::string visitorIp = socket.remote_endpoint(ignored).address().to_string();
  beast::tcp_stream visitor(std::move(socket));
  // Outlives the single request: a read can take in the start of the next one, which the next
  // parser picks up from here.
  beast::flat_buffer buffer;
  while (true) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // frps reads heads with Go's net/http, whose limit is 1 MB; Beast's own 8 KiB would refuse large ones.
    parser.header_limit(1 << 20);
    // Also bounds the idle time of a kept-alive connection: 60 seconds without a complete request
    // end it.
    visitor.expires_after(std::chrono::seconds(60));
    auto [readError, read] = co_await http::async_read(visitor, buffer, parser, kUse);
    // end_of_stream: the visitor closed between requests.
    if (readError) break;
    Request request = parser.release();
    // The route is looked up for every request, so one whose client has
    // gone is refused at once, also on a kept-alive connection.
    std::optional<Target> target;
    if (const Route* route = world.routes.find(request[http::field::host])) {
      target = Target{route->localIp, route->localPort, route->headers, route->control, route->proxyName};
    }
    std::optional<Response> response;
    if (target) response = co_await forward(request, *target, visitorIp, world);
    if (!response) response = notFound(request);
    // Set anew because forward() may have used up the deadline that covered the read.
    visitor.expires_after(std::chrono::seconds(60));
    auto [writeError, written] = co_await http::async_write(visitor, *response, kUse);
    if (writeError || !response->keep_alive()) break;
  }
  visitor.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> acceptVisitors(tcp::acceptor acceptor, WorldState& world) {
  while (true) {
    auto [error, socket] = co_await acceptor.async_accept(kUse);
    // Comes when the acceptor is closed or cancelled; after other errors the loop goes on
    // accepting.
    if (error == asio::error::operation_aborted) co_return;
    if (error) continue;
    asio::co_spawn(acceptor.get_executor(), serveVisitor(std::move(socket), world), asio::detached);
  }
}

}  // namespace

uint16_t servePublic(asio::io_context& io, WorldState& world) {
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  // Read before the acceptor moves into the coroutine. It already listens, so visitors who connect
  // before io runs wait in the backlog.
  const uint16_t port = acceptor.local_endpoint().port();
  asio::co_spawn(io, acceptVisitors(std::move(acceptor), world), asio::detached);
  return port;
}

}  // namespace standin::world
