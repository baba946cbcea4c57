/*
 * Serves HTTP on loopback, plain or over TLS, with one coroutine for each connection. serveHttp
 * binds the port and starts acceptLoop, which numbers each socket and hands it to serveConnection;
 * that does the TLS handshake if a context was picked, and then serveRequests loops over the
 * requests. Each one is converted, passed to the handler and answered whole, in slow pieces or
 * just in part, as the handler's answer asks. Connection carries the number, the simulated latency
 * and the timeline notes along this path.
 */
#include "world/http_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <tuple>

#include <fmt/format.h>

#include "wire/timeline.h"

namespace standin::world {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
// Errors come back as the first element of a tuple instead of being thrown, so each co_await has
// to look at its own error.
constexpr auto kUse = asio::as_tuple(asio::use_awaitable);

// What one connection knows of itself and of its server.
struct Connection {
  uint64_t number = 0;
  bool resumed = false;
  std::shared_ptr<const ServeOptions> options;

  // With the timeline name "api", connection 3 notes "api 3 connect"; an empty name turns notes
  // off.
  void note(const std::string& event) const {
    if (!options->timelineName.empty()) wire::timelineNote(fmt::format("{} {} {}", options->timelineName, number, event));
  }
  // Waits as a server `times` latencies away would make the client wait.
  asio::awaitable<void> hold(int times) const {
    if (options->latency.count() == 0) co_return;
    // The note is made after the wait, so the start time goes into its text.
    const int64_t from = wire::timelineNow();
    asio::steady_timer timer(co_await asio::this_coro::executor, options->latency * times);
    co_await timer.async_wait(kUse);
    note(fmt::format("held {}", from));
  }
};

HttpRequest toRequest(const http::request<http::string_body>& in) {
  HttpRequest out;
  out.method = std::string(in.method_string());
  out.target = std::string(in.target());
  // This raw path remains when the target isn't in origin form, such as a full URL.
  out.path = out.target.substr(0, out.target.find('?'));
  // The parsed path and parameters are percent-decoded: "/links/a%20b" becomes "/links/a b". If a
  // parameter repeats, the last value wins.
  if (auto url = boost::urls::parse_origin_form(out.target)) {
    out.path = std::string(url->path());
    for (const auto& param : url->params()) out.query[param.key] = param.value;
  }
  for (const auto& field : in) {
    std::string name(field.name_string());
    // Names are stored in lower case, so handlers must look headers up that way.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers[name] = std::string(field.value());
  }
  out.body = in.body();
  return out;
}

http::response<http::string_body> toResponse(const HttpResponse& in, unsigned version, bool keepAlive) {
  http::response<http::string_body> out{static_cast<http::status>(in.status), version};
  out.set(http::field::server, "standin");
  out.set(http::field::content_type, in.contentType);
  // set() replaces, so a handler's own header can override the two above.
  for (const auto& [name, value] : in.headers) out.set(name, value);
  out.body() = in.body;
  out.keep_alive(keepAlive);
  // Sets Content-Length from the body, so it must follow the body's assignment.
  out.prepare_payload();
  return out;
}

// A request the handler chokes on (JSON of unexpected types, say) must not
// take the whole world down with it.
HttpResponse handleSafely(const Handler& handler, const HttpRequest& request) {
  try {
    return handler(request);
  } catch (const std::exception& e) {
    return HttpResponse{500, "text/plain; charset=utf-8", std::string("stand-in failure: ") + e.what() + "\n", {}};
  }
}

// The header and the first part bytes of the body, then silence until the
// client hangs up (or ten minutes pass).
template <typename Stream>
asio::awaitable<void> holdPartWay(Stream& stream, http::response<http::string_body>& response, std::size_t part) {
  // The header still announces the length of the whole body, which keeps the client waiting for
  // the rest.
  http::response_serializer<http::string_body> serializer(response);
  auto [headerError, headerBytes] = co_await http::async_write_header(stream, serializer, kUse);
  if (headerError) co_return;
  auto [bodyError, bodyBytes] = co_await asio::async_write(stream, asio::buffer(response.body().data(), part), kUse);
  if (bodyError) co_return;
  // Replaces the 60-second limit set for reading the request, which would otherwise end the
  // silence early.
  beast::get_lowest_layer(stream).expires_after(std::chrono::minutes(10));
  char sink[256];
  for (;;) {
    // Whatever the client sends is thrown away; the read is there to notice a hang-up or the
    // timeout as an error.
    auto [readError, n] = co_await stream.async_read_some(asio::buffer(sink), kUse);
    if (readError) co_return;
  }
}

// The header at once, then the body in pieces with pauses before each, so
// that the whole takes about answer.spread. False when the client left.
template <typename Stream>
asio::awaitable<bool> writeSlowly(Stream& stream, const HttpResponse& answer, unsigned version, bool keepAlive) {
  // An empty_body message lets the header go out alone, so the length or chunking must be declared
  // by hand below.
  http::response<http::empty_body> head{static_cast<http::status>(answer.status), version};
  head.set(http::field::server, "standin");
  head.set(http::field::content_type, answer.contentType);
  for (const auto& [name, value] : answer.headers) head.set(name, value);
  head.keep_alive(keepAlive);
  if (answer.unsized) {
    head.chunked(true);
  } else {
    head.content_length(answer.body.size());
  }
  // One deadline covers the header and all pieces, so it has to exceed the whole spread.
  beast::get_lowest_layer(stream).expires_after(answer.spread + std::chrono::seconds(60));
  http::response_serializer<http::empty_body> serializer(head);
  auto [headerError, headerBytes] = co_await http::async_write_header(stream, serializer, kUse);
  if (headerError) co_return false;
  constexpr std::size_t pieces = 20;
  // Rounds up, so there are at most 20 pieces: 1010 bytes give 51 each, with 41 in the last. A
  // body of 5 bytes goes out as 5 single bytes and so takes only a quarter of the spread.
  const std::size_t size = std::max<std::size_t>(1, (answer.body.size() + pieces - 1) / pieces);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (std::size_t at = 0; at < answer.body.size(); at += size) {
    timer.expires_after(answer.spread / pieces);
    co_await timer.async_wait(kUse);
    const auto piece = asio::buffer(answer.body.data() + at, std::min(size, answer.body.size() - at));
    beast::error_code error;
    if (answer.unsized) {
      std::tie(error, std::ignore) = co_await asio::async_write(stream, http::make_chunk(piece), kUse);
    } else {
      std::tie(error, std::ignore) = co_await asio::async_write(stream, piece, kUse);
    }
    if (error) co_return false;
  }
  if (answer.unsized) {
    // The zero-length chunk marks the end of the body; without it the client would keep waiting
    // for more.
    auto [lastError, lastBytes] = co_await asio::async_write(stream, http::make_chunk_last(), kUse);
    if (lastError) co_return false;
  }
  co_return true;
}

template <typename Stream>
asio::awaitable<void> serveRequests(Stream& stream, const Handler& handler, const Connection& connection) {
  // Lives across requests because a read may already take in the start of the next one.
  beast::flat_buffer buffer;
  while (true) {
    http::request_parser<http::string_body> parser;
    // Beast's default limit for a request body is 1 MiB. A body over this one fails the read and
    // closes the connection.
    parser.body_limit(16 * 1024 * 1024);
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(60));
    auto [readError, readBytes] = co_await http::async_read(stream, buffer, parser, kUse);
    // end_of_stream and stream_truncated are clients closing between requests.
    if (readError) co_return;
    const auto& request = parser.get();
    HttpRequest seen = toRequest(request);
    seen.connection = connection.number;
    seen.resumed = connection.resumed;
    connection.note(fmt::format("request {} {}", seen.method, seen.target));
    const HttpResponse answer = handleSafely(handler, seen);
    // The handler has already run by now, so its effects on the world come before the simulated
    // delay.
    co_await connection.hold(1);
    auto response = toResponse(answer, request.version(), request.keep_alive());
    // With a 100-byte body, a holdAfter of 40 sends 40 bytes and stalls, while 100 or more answers
    // normally. This comes before spread, so holding wins if both are set. The connection can't be
    // reused after a partial body.
    if (answer.holdAfter < answer.body.size()) {
      co_await holdPartWay(stream, response, answer.holdAfter);
      co_return;
    }
    if (answer.spread.count() > 0) {
      const bool whole = co_await writeSlowly(stream, answer, request.version(), request.keep_alive());
      connection.note(fmt::format("answer {}", answer.status));
      if (!whole || !request.keep_alive()) co_return;
      continue;
    }
    auto [writeError, writeBytes] = co_await http::async_write(stream, response, kUse);
    connection.note(fmt::format("answer {}", answer.status));
    if (writeError || !response.keep_alive()) co_return;
  }
}

asio::awaitable<void> serveConnection(tcp::socket socket, Handler handler, asio::ssl::context* tls,
                                      Connection connection) {
  connection.note("connect");
  beast::tcp_stream plain(std::move(socket));
  // At a latency of 20 ms a plain connection waits 20 ms here and a TLS one 40 ms, before its
  // handshake. tls must still be valid after this wait, when the stream is built from it.
  co_await connection.hold(tls == nullptr ? 1 : 2);
  if (tls == nullptr) {
    co_await serveRequests(plain, handler, connection);
    beast::error_code ignored;
    plain.socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return;
  }
  beast::ssl_stream<beast::tcp_stream> secure(std::move(plain), *tls);
  beast::get_lowest_layer(secure).expires_after(std::chrono::seconds(30));
  // A client that refuses the certificate ends here.
  auto [handshakeError] = co_await secure.async_handshake(asio::ssl::stream_base::server, kUse);
  if (handshakeError) co_return;
  // Known only once the handshake is done, and needed before serveRequests copies it into each
  // request.
  connection.resumed = SSL_session_reused(secure.native_handle()) == 1;
  co_await serveRequests(secure, handler, connection);
  // Limits the wait for a client that never answers the TLS close.
  beast::get_lowest_layer(secure).expires_after(std::chrono::seconds(5));
  co_await secure.async_shutdown(kUse);
}

asio::awaitable<void> acceptLoop(tcp::acceptor acceptor, Handler handler, TlsPicker pickTls,
                                 std::shared_ptr<const ServeOptions> options) {
  uint64_t accepted = 0;
  while (true) {
    auto [error, socket] = co_await acceptor.async_accept(kUse);
    // A cancelled acceptor ends the loop; other errors lose just that one connection.
    if (error == asio::error::operation_aborted) co_return;
    if (error) continue;
    // As web servers do: an answer's last bytes never wait for the client's
    // delayed acknowledgement of its first ones.
    socket.set_option(tcp::no_delay(true), error);
    Connection connection;
    connection.number = ++accepted;
    connection.options = options;
    // pickTls runs for each connection, so the certificate can change while the server is up; null
    // means plain HTTP. Each connection gets its own copy of the handler.
    asio::co_spawn(acceptor.get_executor(), serveConnection(std::move(socket), handler, pickTls(), connection),
                   asio::detached);
  }
}

}  // namespace

uint16_t serveHttp(asio::io_context& io, Handler handler, TlsPicker pickTls, ServeOptions options) {
  // The port must be read before options is moved from below. Port 0 picks a free one, which
  // local_endpoint() then reveals.
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), options.port));
  const uint16_t port = acceptor.local_endpoint().port();
  auto shared = std::make_shared<const ServeOptions>(std::move(options));
  asio::co_spawn(io, acceptLoop(std::move(acceptor), std::move(handler), std::move(pickTls), std::move(shared)),
                 asio::detached);
  return port;
}

}  // namespace standin::world
