// The window server's transport: the listener and one coroutine per
// connection, reading requests with Beast and answering through ServeHTTP.
// The only file of the window that includes Beast.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <set>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "app/window/window_server.h"
#include "platform/accept_backoff.h"
#include "platform/io_context.h"
#include "platform/malformed_request.h"
#include "platform/peer_owner.h"
#include "util/defer.h"

namespace app::window {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
constexpr auto tok = asio::as_tuple(asio::use_awaitable);

constexpr std::size_t kBodyLimit = 65'536;
constexpr std::chrono::seconds kHeaderTime{10};
// From its opening, for a connection to show a session: the window's own
// first request comes at once, and a stranger must not idle in a slot.
constexpr std::chrono::seconds kSessionTime{5};

std::string joined(const http::fields& fields, http::field name, std::string_view sep) {
  std::string out;
  for (auto it = fields.find(name); it != fields.end() && it->name() == name; ++it) {
    if (!out.empty()) out += sep;
    out += it->value();
  }
  return out;
}

// Far more than one window opens; past it a connection is closed at once,
// so that idle connections can't take every descriptor.
constexpr int kMostConnections = 64;

// Every user of the computer can reach the loopback port; only the window's
// own user may hold a connection there, or another could take every slot
// and lock the window out. When the system can't be asked, the cookie
// still guards every answer.
bool fromThisUser(const tcp::socket& socket) {
  beast::error_code ec, ec2;
  const auto local = socket.local_endpoint(ec);
  const auto peer = socket.remote_endpoint(ec2);
  if (ec || ec2 || !local.address().is_v4() || !peer.address().is_v4()) return false;
  const auto owner = platform::loopbackPeerOwner(*reinterpret_cast<const sockaddr_in*>(local.data()),
                                                 *reinterpret_cast<const sockaddr_in*>(peer.data()));
  if (!owner) return true;
  return owner->has_value() && **owner == ::geteuid();
}

}  // namespace

// What a serving window server holds besides the server itself.
struct Serving {
  explicit Serving(tcp::acceptor a) : acceptor(std::move(a)) {}

  // On the I/O thread only.
  tcp::acceptor acceptor;
  std::set<beast::tcp_stream*> streams;
  int open = 0;  // connections accepted and not yet ended
  bool stopping = false;

  // Requests are answered off the I/O thread, which every share's relay
  // needs. Actions may wait a minute on a server or a share: they get
  // threads of their own, so that state polls, logs and files never queue
  // behind them (the app ends when the polls stop).
  asio::thread_pool quick{2};
  asio::thread_pool actions{16};
};

namespace {

asio::awaitable<void> writeRaw(beast::tcp_stream& stream, std::string_view text) {
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(text), tok);
  (void)ec;
  (void)n;
}

asio::awaitable<void> serveConnection(std::shared_ptr<windowServer> server, tcp::socket socket,
                                      std::shared_ptr<Serving> serving) {
  beast::tcp_stream stream(std::move(socket));
  // Listed while it lasts, so that a stop can close it.
  serving->streams.insert(&stream);
  const util::Defer unlisted([&] {
    serving->streams.erase(&stream);
    --serving->open;
  });
  beast::flat_buffer buf;
  const auto opened = std::chrono::steady_clock::now();
  bool session = false;
  for (;;) {
    http::request_parser<http::string_body> parser;
    // The limit is checked by hand once the header is in: a Content-Length
    // over it would otherwise fail the header itself, leaving nothing to answer.
    parser.body_limit(boost::none);
    if (session) {
      stream.expires_after(kHeaderTime);
    } else {
      stream.expires_at(opened + kSessionTime);
    }
    auto [ec, n] = co_await http::async_read_header(stream, buf, parser, tok);
    if (ec) {
      // A client that hangs up between requests or idles past the limit
      // ends quietly; only a malformed request gets an answer.
      if (platform::malformedRequest(ec)) {
        co_await writeRaw(stream,
                          "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                          "Connection: close\r\n\r\n400 Bad Request");
      }
      break;
    }
    stream.expires_never();
    const auto& head = parser.get();
    const auto hosts = std::count_if(head.begin(), head.end(), [](const auto& f) { return f.name() == http::field::host; });
    if (hosts > 1 || (hosts == 0 && head.version() >= 11)) {
      co_await writeRaw(stream,
                        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                        "Connection: close\r\n\r\n400 Bad Request: missing or repeated Host header");
      break;
    }
    if (beast::iequals(head[http::field::expect], "100-continue") && !parser.is_done()) {
      co_await writeRaw(stream, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    const auto length = parser.content_length();
    bool tooLong = length && *length > kBodyLimit;
    parser.body_limit(kBodyLimit);
    if (!tooLong && !parser.is_done()) {
      // A body that never comes must not hold the connection for good.
      stream.expires_after(kHeaderTime);
      auto [bec, bn] = co_await http::async_read(stream, buf, parser, tok);
      stream.expires_never();
      if (bec == http::error::body_limit) {
        tooLong = true;
      } else if (bec) {
        break;
      }
    }
    const auto& req = parser.get();
    WindowRequest in;
    in.method = std::string(req.method_string());
    in.target = std::string(req.target());
    in.host = std::string(req[http::field::host]);
    in.cookie = joined(req, http::field::cookie, "; ");
    in.origin = std::string(req[http::field::origin]);
    in.contentType = std::string(req[http::field::content_type]);
    if (!tooLong) in.body = req.body();
    in.bodyTooLong = tooLong;

    // A stop closed the connection after this request came: it goes no
    // further, as the threads that would answer it are being joined.
    if (serving->stopping) break;
    // Off the I/O thread, which every share's relay needs; actions that wait
    // on files and the network go on to threads of their own.
    co_await asio::post(asio::bind_executor(serving->quick, asio::use_awaitable));
    const ReadRequest read = windowServer::readRequest(in);
    if (read.waits) co_await asio::post(asio::bind_executor(serving->actions, asio::use_awaitable));
    WindowResponse out = server->ServeHTTP(in, read);
    co_await asio::post(asio::bind_executor(stream.get_executor(), asio::use_awaitable));

    http::response<http::string_body> res;
    res.version(req.version());
    res.result(static_cast<unsigned>(out.status));
    for (const auto& [name, value] : out.headers) res.insert(name, value);
    session = session || out.session;
    // The rest of an oversized body is still on its way: the connection ends.
    const bool keepAlive = req.keep_alive() && !tooLong && !out.closes;
    if (in.method == "HEAD") {
      res.content_length(out.body.size());
    } else {
      res.body() = std::move(out.body);
      res.prepare_payload();
    }
    res.keep_alive(keepAlive);
    http::serializer<false, http::string_body> sr(res);
    stream.expires_after(kHeaderTime);  // a client that doesn't read gets dropped
    if (in.method == "HEAD") {
      auto [wec, wn] = co_await http::async_write_header(stream, sr, tok);
      if (wec) break;
    } else {
      auto [wec, wn] = co_await http::async_write(stream, sr, tok);
      if (wec) break;
    }
    if (!keepAlive) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  // Closing with unread bytes (the rest of a refused body) would reset the
  // connection and could destroy the answer before the client read it.
  stream.expires_after(std::chrono::seconds(1));
  for (std::array<char, 16 * 1024> sink;;) {
    auto [rec, rn] = co_await stream.async_read_some(asio::buffer(sink), tok);
    if (rec) break;
  }
}

asio::awaitable<void> acceptLoop(std::shared_ptr<windowServer> server, std::shared_ptr<Serving> serving) {
  tcp::acceptor& acceptor = serving->acceptor;
  asio::steady_timer pause(acceptor.get_executor());
  platform::AcceptBackoff backoff;
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(tok);
    if (serving->stopping) co_return;
    if (!ec) {
      backoff.succeeded();
      // Refused ones are closed as they go, and count for nothing.
      if (!fromThisUser(socket) || serving->open >= kMostConnections) continue;
      ++serving->open;
      asio::co_spawn(acceptor.get_executor(), serveConnection(server, std::move(socket), serving), asio::detached);
      continue;
    }
    if (!co_await backoff.pauseAfter(ec, pause)) co_return;  // the listener is gone
  }
}

}  // namespace

ServedWindow::ServedWindow(std::shared_ptr<windowServer> s, std::string url, std::shared_ptr<Serving> serving)
    : server(std::move(s)), launchURL(std::move(url)), serving_(std::move(serving)) {}

ServedWindow::ServedWindow(ServedWindow&&) noexcept = default;

ServedWindow::~ServedWindow() { stop(); }

void ServedWindow::stop() {
  if (!serving_) return;
  // Shared: the promise must outlive set_value, which may still run after
  // the wait below has returned.
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  asio::post(platform::ioContext(), [serving = serving_, closed] {
    serving->stopping = true;
    beast::error_code ignored;
    serving->acceptor.close(ignored);
    for (beast::tcp_stream* stream : serving->streams) stream->socket().close(ignored);
    closed->set_value();
  });
  done.wait();
  server->stopping.request_stop();
  // Past the close no request reaches these threads: they finish the
  // answers under way and end.
  serving_->quick.join();
  serving_->actions.join();
  serving_.reset();
}

util::Result<ServedWindow> serveWindow(shares& s, const std::string& dir, const FileTree& files) {
  if (!files.contains("web/index.html")) {
    return util::fail("the window isn't built into this program (npm ci && npm run build in frontend)");
  }
  tcp::acceptor acceptor(platform::ioContext());
  boost::system::error_code ec;
  const tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), 0);
  if (acceptor.open(where.protocol(), ec); !ec) {
    if (acceptor.bind(where, ec); !ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) return util::fail(fmt::format("listen tcp 127.0.0.1:0: {}", ec.message()));
  auto server = newWindowServer(s, dir, acceptor.local_endpoint().port(), files);
  if (!server) return std::unexpected(server.error());
  auto serving = std::make_shared<Serving>(std::move(acceptor));
  asio::co_spawn(platform::ioContext(), acceptLoop(*server, serving), asio::detached);
  return ServedWindow(*server, (*server)->launchURL(), std::move(serving));
}

}  // namespace app::window
