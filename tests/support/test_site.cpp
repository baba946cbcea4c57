/*
 * Runs a small HTTP or HTTPS site on its own thread, and gives blocking clients that talk to it or
 * to a relay in front. The site is one io_context: acceptLoop() spawns connection(), which calls
 * serve() over the plain or TLS stream, and serve() picks its answer by the request's target.
 * Counters and seen requests are shared with test threads under mu, while open and eventHolds
 * belong to the site's thread until stop() has joined it. Large bodies follow a repeating
 * alphabet, so download() can check each byte by its offset without keeping the body.
 */
#include "support/test_site.h"

#include <sys/socket.h>

#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace testing_support {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto tok = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kChunk = 64 * 1024;

// Offset 0 is 'a', 25 is 'z' and 26 'a' again; at 65536, the start of the second chunk, it is 'q'.
char patternByte(std::uint64_t offset) { return static_cast<char>('a' + offset % 26); }

void fillPattern(char* out, std::size_t n, std::uint64_t offset) {
  for (std::size_t i = 0; i < n; ++i) out[i] = patternByte(offset + i);
}

// Names are lowered so tests can look them up in one spelling; of fields with the same name, the
// last one's value stays.
std::map<std::string, std::string> lowerHeaders(const http::fields& fields) {
  std::map<std::string, std::string> out;
  for (const auto& f : fields) {
    std::string name(f.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out[name] = std::string(f.value());
  }
  return out;
}

void setTimeouts(tcp::socket& s) {
  timeval tv{60, 0};
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

struct TestSite::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::optional<asio::ssl::context> tls;
  mutable std::mutex mu;
  std::vector<SeenRequest> seen;
  int accepted = 0;
  int stallsEnded = 0;
  int ended = 0;
  std::set<tcp::socket*> open;  // touched on the site's thread only while it runs
  std::set<asio::steady_timer*> eventHolds;  // the same
  std::thread thread;
  bool stopped = false;

  template <class Stream>
  asio::awaitable<void> serve(Stream& s) {
    // Kept across requests, since a read may bring in bytes of the next one.
    beast::flat_buffer buf;
    buf.reserve(kChunk);
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    for (;;) {
      // A parser serves one message, so each request gets a new one. The body limit is lifted
      // because uploads may be larger than Beast's default.
      http::request_parser<http::buffer_body> p;
      p.body_limit(boost::none);
      p.header_limit(1 << 20);  // as a real site's, past Beast's 8 KiB
      auto [ec, n] = co_await http::async_read_header(s, buf, p, tok);
      if (ec) co_return;
      auto& req = p.get();
      SeenRequest seenReq{std::string(req.method_string()), std::string(req.target()), req.version(), lowerHeaders(req),
                          ""};
      const std::string target(req.target());

      if constexpr (std::is_same_v<Stream, tcp::socket>) {
        if (websocket::is_upgrade(req) && target == "/ws") {
          record(std::move(seenReq));
          websocket::stream<tcp::socket&> ws(s);
          auto [aerr] = co_await ws.async_accept(req, tok);
          if (aerr) co_return;
          for (;;) {
            beast::flat_buffer msg;
            auto [rerr, rn] = co_await ws.async_read(msg, tok);
            if (rerr) co_return;
            ws.text(ws.got_text());
            auto [werr, wn] = co_await ws.async_write(msg.data(), tok);
            if (werr) co_return;
          }
        }
      }

      // Reads the whole body through the chunk, keeping it only for /echo.
      std::uint64_t received = 0;
      // Each pass offers the whole chunk, and the parser lowers size by what it stored: 1000 bytes
      // read leave 64536, so got is 1000. need_buffer only means that the chunk is full, not that
      // reading failed.
      while (!p.is_done()) {
        p.get().body().data = chunk.get();
        p.get().body().size = kChunk;
        auto [rerr, rn] = co_await http::async_read_some(s, buf, p, tok);
        if (rerr == http::error::need_buffer) rerr = {};
        if (rerr) co_return;
        const std::size_t got = kChunk - p.get().body().size;
        if (target == "/echo") seenReq.body.append(chunk.get(), got);
        received += got;
      }
      const bool keepAlive = req.keep_alive();
      const std::string redirect(req["X-Redirect-To"]);
      // Recorded once the body is complete and before the answer goes out, so a client that has
      // its answer finds the request in requests(). A body that breaks off leaves no record.
      record(std::move(seenReq));

      if (target == "/stall") {
        // Never answers; notes when the other end gives up.
        char sink[4096];
        for (;;) {
          auto [rerr, rn] = co_await s.async_read_some(asio::buffer(sink), tok);
          if (rerr) break;
        }
        std::lock_guard lock(mu);
        ++stallsEnded;
        co_return;
      }
      if (target.starts_with("/bytes/")) {
        const std::uint64_t size = std::stoull(target.substr(7));
        http::response<http::buffer_body> res{http::status::ok, 11};
        res.content_length(size);
        res.keep_alive(keepAlive);
        http::response_serializer<http::buffer_body> sr(res);
        std::uint64_t sent = 0;
        // A do loop, since /bytes/0 still needs one write to send the header. For /bytes/70000 the
        // pieces are 65536 and 4464 bytes; after the first, more is true and the serializer
        // reports need_buffer to ask for the next.
        do {
          const std::size_t n2 = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - sent));
          fillPattern(chunk.get(), n2, sent);
          res.body().data = n2 ? chunk.get() : nullptr;
          res.body().size = n2;
          sent += n2;
          res.body().more = sent < size;
          auto [werr, wn] = co_await http::async_write(s, sr, tok);
          if (werr == http::error::need_buffer) werr = {};
          if (werr) co_return;
        } while (!sr.is_done());
        if (!keepAlive) co_return;
        continue;
      }
      if (target == "/cut") {
        // Promises 100 bytes and sends 10 before the connection closes, so the reader sees a body
        // cut short.
        std::string raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nten bytes.";
        std::ignore = co_await asio::async_write(s, asio::buffer(raw), tok);
        co_return;
      }
      if (target == "/hop") {
        // X-Site-Hop is named in Connection and so, like Keep-Alive, is meant for this connection
        // only; X-Kept is an ordinary field.
        std::string raw =
            "HTTP/1.1 200 OK\r\nConnection: X-Site-Hop\r\nX-Site-Hop: 1\r\nKeep-Alive: timeout=5\r\n"
            "X-Kept: yes\r\nContent-Length: 2\r\n\r\nok";
        auto [werr, wn] = co_await asio::async_write(s, asio::buffer(raw), tok);
        if (werr) co_return;
        continue;
      }
      if (target == "/until-close") {
        // Without a length or chunks, only the close marks the end of this body.
        std::string raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil close";
        std::ignore = co_await asio::async_write(s, asio::buffer(raw), tok);
        co_return;
      }
      if (target == "/events") {
        // The chunk size d is 13, the length of the first event with its two line ends; the second
        // event below has 14, e.
        std::string raw =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
            "Transfer-Encoding: chunked\r\n\r\nd\r\ndata: first\n\n\r\n";
        auto [werr, wn] = co_await asio::async_write(s, asio::buffer(raw), tok);
        if (werr) co_return;
        // This timer doesn't run out by itself; releaseEvents() cancels it, which ends the wait
        // with an error that is ignored. The set holds a pointer to it, so it is erased before the
        // coroutine goes on.
        asio::steady_timer hold(io, asio::steady_timer::time_point::max());
        eventHolds.insert(&hold);
        std::ignore = co_await hold.async_wait(tok);
        eventHolds.erase(&hold);
        raw = "e\r\ndata: second\n\n\r\n0\r\n\r\n";
        std::tie(werr, wn) = co_await asio::async_write(s, asio::buffer(raw), tok);
        if (werr) co_return;
        continue;
      }
      if (target == "/chunked") {
        std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\none\r\n3\r\ntwo\r\n5\r\nthree\r\n0\r\n\r\n";
        auto [werr, wn] = co_await asio::async_write(s, asio::buffer(raw), tok);
        if (werr) co_return;
        continue;
      }

      http::response<http::string_body> res{http::status::ok, 11};
      res.keep_alive(keepAlive);
      // The header wins over the targets below, but those handled above have answered already.
      if (!redirect.empty()) {
        res.result(http::status::found);
        res.set(http::field::location, redirect);
      } else if (target == "/redirect") {
        res.result(http::status::found);
        res.set(http::field::location,
                "http://localhost:" + std::to_string(acceptor.local_endpoint().port()) + "/after?x=1");
      } else if (target.starts_with("/status/")) {
        res.result(static_cast<unsigned>(std::stoi(target.substr(8))));
        res.body() = "status page";
      } else if (target == "/upload") {
        res.body() = std::to_string(received);
      } else if (target == "/close-after") {
        res.body() = "bye";
      } else if (target != "/empty") {
        res.set(http::field::content_type, "text/plain");
        res.body() = "local site";
      }
      res.prepare_payload();
      auto [werr, wn] = co_await http::async_write(s, res, tok);
      // /close-after closes even when its answer, to a keep-alive request, gave no sign of it.
      if (werr || !keepAlive || target == "/close-after") co_return;
    }
  }

  void record(SeenRequest r) {
    std::lock_guard lock(mu);
    seen.push_back(std::move(r));
  }

  asio::awaitable<void> connection(tcp::socket socket) {
    // The socket lives in the coroutine's frame, so this address stays valid until the erase
    // below.
    open.insert(&socket);
    {
      // The block ends the lock before the first co_await; held across a suspension, it would
      // block test threads and the site's own.
      std::lock_guard lock(mu);
      ++accepted;
    }
    if (tls) {
      asio::ssl::stream<tcp::socket&> stream(socket, *tls);
      auto [herr] = co_await stream.async_handshake(asio::ssl::stream_base::server, tok);
      if (!herr) co_await serve(stream);
    } else {
      co_await serve(socket);
    }
    beast::error_code ignored;
    // Shut down before the count goes up, so a test that sees connectionsEnded() rise knows the
    // site has finished with the connection. A failed TLS handshake counts too.
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    open.erase(&socket);
    std::lock_guard lock(mu);
    ++ended;
  }

  asio::awaitable<void> acceptLoop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(tok);
      if (ec) co_return;
      asio::co_spawn(io, connection(std::move(socket)), asio::detached);
    }
  }
};

// An empty certificate gives plain HTTP. Port 0 lets the system pick a free one. The site listens
// before the constructor returns, so tests can connect at once; acceptLoop() is spawned before
// run(), which would otherwise find no work and return.
TestSite::TestSite(const std::string& certPem, const std::string& keyPem) : impl_(new Impl) {
  if (!certPem.empty()) {
    impl_->tls.emplace(asio::ssl::context::tls_server);
    impl_->tls->use_certificate_chain(asio::buffer(certPem));
    impl_->tls->use_private_key(asio::buffer(keyPem), asio::ssl::context::pem);
  }
  const tcp::endpoint where(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(where.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(where);
  impl_->acceptor.listen();
  asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

TestSite::~TestSite() { stop(); }

// Needs the open acceptor: after stop() it throws, so read the port before.
uint16_t TestSite::port() const { return impl_->acceptor.local_endpoint().port(); }

std::vector<SeenRequest> TestSite::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->seen;
}

int TestSite::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->accepted;
}

int TestSite::connectionsEnded() const {
  std::lock_guard lock(impl_->mu);
  return impl_->ended;
}

int TestSite::stallsEnded() const {
  std::lock_guard lock(impl_->mu);
  return impl_->stallsEnded;
}

// Once the thread is joined, nothing on the site's side touches the acceptor or open, so both can
// be used here without a lock. Closing the sockets ends connections still being served; their
// coroutines don't resume, so connectionsEnded() doesn't count them. A second call, such as the
// destructor's, does nothing.
void TestSite::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  impl_->io.stop();
  impl_->thread.join();
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
  for (tcp::socket* s : impl_->open) s->close(ignored);
}

// Posted to the site's thread, as eventHolds has no lock. Only the /events requests already
// waiting are released; one that comes later holds until the next call. Cancelling only queues the
// coroutine, so its erase from the set can't happen during this loop.
void TestSite::releaseEvents() {
  asio::post(impl_->io, [impl = impl_.get()] {
    for (asio::steady_timer* hold : impl->eventHolds) hold->cancel();
  });
}

struct HttpConnection::Impl {
  asio::io_context io;
  tcp::socket socket{io};
  beast::flat_buffer buf;
};

HttpConnection::HttpConnection(uint16_t port) : impl_(new Impl) {
  impl_->socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  setTimeouts(impl_->socket);
}

HttpConnection::~HttpConnection() = default;

Reply HttpConnection::request(const std::string& method, const std::string& target,
                              const std::map<std::string, std::string>& headers, const std::string& body) {
  try {
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, "visitor.test");
    for (const auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    // An empty POST still gets its Content-Length of 0, while an empty GET gets none.
    if (!body.empty() || method == "POST") req.prepare_payload();
    http::write(impl_->socket, req);
    std::optional<http::response_parser<http::string_body>> p;
    do {  // past interim answers such as 100 Continue
      // Each message needs a new parser; bytes read past an interim answer stay in impl_->buf for
      // the next one.
      p.emplace();
      p->body_limit(boost::none);
      // The answer to HEAD may name a length but has no body; without skip the read would wait for
      // it.
      if (method == "HEAD") p->skip(true);
      http::read(impl_->socket, impl_->buf, *p);
    } while (p->get().result_int() / 100 == 1);
    auto& res = p->get();
    return Reply{static_cast<int>(res.result_int()), lowerHeaders(res), res.body()};
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("HTTP exchange failed: ") + e.what());
  }
}

void HttpConnection::sendRaw(const std::string& bytes) { asio::write(impl_->socket, asio::buffer(bytes)); }

// True on an orderly close or a reset. A byte that arrives instead is taken off the connection and
// gives false.
bool HttpConnection::closedByPeer(int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(impl_->socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char c;
  beast::error_code ec;
  impl_->socket.read_some(asio::buffer(&c, 1), ec);
  return ec == asio::error::eof || ec == asio::error::connection_reset;
}

Reply httpRequest(uint16_t port, const std::string& method, const std::string& target,
                  const std::map<std::string, std::string>& headers, const std::string& body) {
  HttpConnection c(port);
  return c.request(method, target, headers, body);
}

// Returns the status and the body's length. A body that departs from the pattern, such as the text
// of an error page, throws, as does one that breaks off.
std::pair<int, std::uint64_t> download(uint16_t port, const std::string& target, const std::string& host) {
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  setTimeouts(s);
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, host);
  http::write(s, req);
  beast::flat_buffer buf;
  buf.reserve(kChunk);
  http::response_parser<http::buffer_body> p;
  p.body_limit(boost::none);
  http::read_header(s, buf, p);
  std::unique_ptr<char[]> chunk(new char[kChunk]);
  std::uint64_t count = 0;
  while (!p.is_done()) {
    p.get().body().data = chunk.get();
    p.get().body().size = kChunk;
    beast::error_code ec;
    http::read_some(s, buf, p, ec);
    if (ec && ec != http::error::need_buffer) throw std::runtime_error("download broke off: " + ec.message());
    const std::size_t got = kChunk - p.get().body().size;
    for (std::size_t i = 0; i < got; ++i) {
      if (chunk[i] != patternByte(count + i)) throw std::runtime_error("download has wrong bytes");
    }
    count += got;
  }
  return {static_cast<int>(p.get().result_int()), count};
}

// Sends the whole body before reading the answer. 70000 bytes in chunks go out with sizes 10000
// and 1170 in hex, then the zero chunk; size 0 skips the loop and sends just the zero chunk or a
// length of 0.
Reply upload(uint16_t port, const std::string& target, std::uint64_t size, bool chunked, const std::string& host) {
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  setTimeouts(s);
  std::string head = "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  head += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: " + std::to_string(size) + "\r\n\r\n";
  asio::write(s, asio::buffer(head));
  std::unique_ptr<char[]> chunk(new char[kChunk]);
  for (std::uint64_t sent = 0; sent < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - sent));
    fillPattern(chunk.get(), n, sent);
    if (chunked) {
      char sizeLine[32];
      const int len = std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", n);
      asio::write(s, asio::buffer(sizeLine, static_cast<std::size_t>(len)));
    }
    asio::write(s, asio::buffer(chunk.get(), n));
    if (chunked) asio::write(s, asio::buffer("\r\n", 2));
    sent += n;
  }
  if (chunked) asio::write(s, asio::buffer("0\r\n\r\n", 5));
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(s, buf, res);
  return Reply{static_cast<int>(res.result_int()), lowerHeaders(res), res.body()};
}

// Waits for each echo before sending the next message, so the texts come back in order; failures
// throw. The host goes only into the handshake, as the connection is made to 127.0.0.1.
std::vector<std::string> websocketEcho(uint16_t port, const std::string& target,
                                       const std::vector<std::string>& messages, const std::string& host) {
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  setTimeouts(ws.next_layer());
  ws.handshake(host, target);
  std::vector<std::string> out;
  for (const auto& m : messages) {
    ws.write(asio::buffer(m));
    beast::flat_buffer buf;
    ws.read(buf);
    out.push_back(beast::buffers_to_string(buf.data()));
  }
  ws.close(websocket::close_code::normal);
  return out;
}

}  // namespace testing_support
