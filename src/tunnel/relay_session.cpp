// One visitor connection: read a request, refuse it or forward it to the
// local site, stream both bodies through one fixed chunk, log it, repeat
// while both sides keep the connection alive.
#include <array>
#include <charconv>
#include <chrono>
#include <memory_resource>
#include <optional>
#include <span>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>

#include "tunnel/relay_headers.h"
#include "tunnel/relay_io.h"
#include "tunnel/relay_rules.h"
#include "tunnel/relay_shared.h"
#include "tunnel/upstream.h"
#include "util/time_text.h"

namespace tunnel {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::size_t kHeaderLimit = 1 << 20;

// Header fields of one exchange live in a per-connection arena that is
// reset for each request: a dozen allocations and frees per request showed
// as a tenth of the relay's time on small bodies.
using Alloc = std::pmr::polymorphic_allocator<char>;
using Fields = http::basic_fields<Alloc>;
using RequestParser = http::request_parser<http::buffer_body, Alloc>;
using ResponseParser = http::response_parser<http::buffer_body, Alloc>;

struct Chunk {
  std::unique_ptr<char[]> bytes{new char[kRelayBuffer]};
  char* data() { return bytes.get(); }
};

enum class Side { None, In, Out };
struct PumpResult {
  Side failed = Side::None;
  beast::error_code ec;
};

// Copies a body of `left` bytes as it comes, straight from the read buffer:
// parsing it would only copy it once more. The header goes with the first
// piece when still pending.
template <class In, class Out>
Task<PumpResult> passBody(In& in, beast::flat_buffer& inBuf, std::uint64_t left, Out& out, const std::string& head,
                          bool headPending) {
  while (left > 0) {
    if (inBuf.size() == 0) {
      auto [ec, n] = co_await in.async_read_some(inBuf.prepare(beast::read_size(inBuf, kRelayBuffer)), tok);
      inBuf.commit(n);
      if (ec == asio::error::eof) ec = http::error::partial_message;
      if (ec) co_return PumpResult{Side::In, ec};
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(inBuf.size(), left));
    std::array<asio::const_buffer, 2> bufs;
    std::size_t count = 0;
    if (headPending) bufs[count++] = asio::buffer(head);
    bufs[count++] = asio::buffer(inBuf.data().data(), n);
    if (auto ec = co_await writeAll(out, std::span(bufs.data(), count))) co_return PumpResult{Side::Out, ec};
    inBuf.consume(n);
    left -= n;
    headPending = false;
  }
  co_return PumpResult{};
}

// Copies one message from `in` to `out`: the header (parsed into `p` and
// rendered as `head`), then the body piece by piece, one write in flight,
// so a slow reader slows the sender instead of filling memory. Each write
// gathers what is ready (header, chunk framing, data, last chunk) into one
// system call. `chunked` is the outgoing framing. On success the whole
// message was copied, though `p` may not have seen its body.
template <bool isRequest, class In, class Out>
Task<PumpResult> pump(In& in, beast::flat_buffer& inBuf, http::parser<isRequest, http::buffer_body, Alloc>& p,
                      Out& out, Chunk& chunk, const std::string& head, bool chunked) {
  bool headPending = true;
  // Each parse takes all the buffered body that fits in the chunk.
  p.eager(true);
  if (!p.is_done() && inBuf.size() == 0) {
    // No body bytes at hand: send the header now rather than with the
    // first piece, which a streaming site may send much later.
    if (auto ec = co_await writeAll(out, asio::buffer(head))) co_return PumpResult{Side::Out, ec};
    headPending = false;
  }
  // Right after the header the parser has taken none of the body.
  if (!p.is_done() && !chunked && !p.chunked() && p.content_length()) {
    co_return co_await passBody(in, inBuf, *p.content_length(), out, head, headPending);
  }
  static constexpr std::string_view crlf = "\r\n", lastChunk = "0\r\n\r\n";
  for (;;) {
    std::size_t size = 0;
    if (!p.is_done()) {
      auto& body = p.get().body();
      body.data = chunk.data();
      body.size = kRelayBuffer;
      beast::error_code ec;
      const auto enough = [&] { return p.is_done() || body.size < kRelayBuffer; };
      while (parseBuffered(inBuf, p, enough, ec)) {
        if (ec = co_await readMore(in, inBuf, p); ec) break;
      }
      if (ec) co_return PumpResult{Side::In, ec};
      size = kRelayBuffer - body.size;
    }
    const bool done = p.is_done();
    if (size == 0 && !done && !headPending) continue;
    char sizeLine[24];
    std::array<asio::const_buffer, 5> bufs;
    std::size_t count = 0;
    if (headPending) bufs[count++] = asio::buffer(head);
    if (size > 0) {
      if (chunked) {
        const auto r = std::to_chars(sizeLine, sizeLine + sizeof sizeLine - 2, size, 16);
        r.ptr[0] = '\r';
        r.ptr[1] = '\n';
        bufs[count++] = asio::buffer(sizeLine, static_cast<std::size_t>(r.ptr + 2 - sizeLine));
      }
      bufs[count++] = asio::buffer(chunk.data(), size);
      if (chunked) bufs[count++] = asio::buffer(crlf);
    }
    if (done && chunked) bufs[count++] = asio::buffer(lastChunk);
    if (count > 0) {
      if (auto ec = co_await writeAll(out, std::span(bufs.data(), count))) co_return PumpResult{Side::Out, ec};
    }
    headPending = false;
    if (done) co_return PumpResult{};
  }
}

// Copies raw bytes one way after a protocol switch; the end of one side
// becomes a half-close of the other, any failure closes both.
template <class From, class To>
Task<void> splice(From& from, To& to, std::function<void()> closeBoth) {
  Chunk chunk;
  for (;;) {
    auto [ec, n] = co_await from.async_read_some(asio::buffer(chunk.data(), kRelayBuffer), tok);
    if (n > 0) {
      auto [werr, m] = co_await asio::async_write(to, asio::buffer(chunk.data(), n), tok);
      if (werr) break;
    }
    if (ec == asio::error::eof) {
      beast::error_code ignored;
      beast::get_lowest_layer(to).shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
    if (ec) break;
  }
  closeBoth();
}

bool hasToken(std::string_view list, std::string_view token) {
  return http::token_list(list).exists(token);
}

std::string peerAddress(const Socket& s) {
  beast::error_code ec;
  auto ep = s.remote_endpoint(ec);
  if (ec) return "";
  auto a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return a.to_v6().to_v4().to_string();
  return a.to_string();
}

struct Outcome {
  int status = 0;  // 0 while nothing was written to the visitor
  bool keepAlive = false;
};

class Session {
 public:
  Session(std::shared_ptr<RelayShared> shared, Socket socket, std::shared_ptr<ConnHandle> handle)
      : shared_(std::move(shared)), client_(std::move(socket)), handle_(std::move(handle)) {}
  ~Session() { handle_->closeAll = nullptr; }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Task<void> run() {
    handle_->closeAll = [this] { closeAll(); };
    beast::error_code ignored;
    client_.set_option(tcp::no_delay(true), ignored);
    client_.non_blocking(true, ignored);
    peer_ = peerAddress(client_);
    buf_.reserve(kRelayBuffer);  // unreserved, the first reads would be small
    while (!shared_->closed) {
      arena_.release();
      RequestParser reqp(std::piecewise_construct, std::make_tuple(), std::make_tuple(Alloc(&arena_)));
      reqp.header_limit(kHeaderLimit);
      reqp.body_limit(boost::none);
      handle_->headerSince = std::chrono::steady_clock::now();
      const auto ec = co_await readHeader(client_, buf_, reqp);
      handle_->headerSince.reset();
      if (ec) {
        // A visitor that hangs up between requests or idles past the limit
        // ends quietly; only a malformed request deserves an answer.
        if (ec.category() == beast::error_code(http::error::end_of_stream).category() && ec != http::error::end_of_stream &&
            ec != http::error::partial_message) {
          static constexpr std::string_view bad =
              "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n400 "
              "Bad Request";
          std::ignore = co_await writeAll(client_, asio::buffer(bad));
        }
        break;
      }
      const auto started = std::chrono::system_clock::now();
      const auto startedSteady = std::chrono::steady_clock::now();
      const std::string method(reqp.get().method_string());
      const std::string rawTarget(reqp.get().target());

      Outcome out = refusedTarget(rawTarget) ? co_await refuse(reqp) : co_await forward(reqp);

      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            startedSteady);
      shared_->log->add(Entry{0, util::timeOfDay(started), method, loggedPath(rawTarget), out.status == 0 ? 200 : out.status,
                              ms.count()});
      if (!out.keepAlive) break;
    }
    client_.shutdown(tcp::socket::shutdown_send, ignored);
    closeAll();
  }

 private:
  void closeAll() {
    beast::error_code ignored;
    client_.close(ignored);
    if (upstream_) upstream_->close();
  }

  Task<Outcome> refuse(RequestParser& reqp) {
    http::response<http::string_body> res{http::status::forbidden, reqp.get().version()};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set("X-Content-Type-Options", "nosniff");
    res.body() = kRefusedBody;
    // An unread body would be taken for the next request.
    res.keep_alive(reqp.get().keep_alive() && reqp.is_done());
    res.prepare_payload();
    auto [ec, n] = co_await http::async_write(client_, res, tok);
    co_return Outcome{403, !ec && res.keep_alive()};
  }

  Task<Outcome> notReachable(unsigned version, bool keepAlive) {
    http::response<http::string_body> res{http::status::bad_gateway, version};
    res.set(http::field::content_type, "text/html; charset=utf-8");
    res.body() = notReachablePage(shared_->target);
    res.keep_alive(keepAlive);
    res.prepare_payload();
    auto [ec, n] = co_await http::async_write(client_, res, tok);
    co_return Outcome{502, !ec && keepAlive};
  }

  Task<Outcome> forward(RequestParser& reqp) {
    const auto& req = reqp.get();
    const KeyFields asked = keyFields(req);
    const unsigned version = req.version();
    const bool visitorKeepAlive = keepsAlive(version, asked.connection);
    const bool head = req.method() == http::verb::head;
    const std::string_view upgrade = hasToken(asked.connection, "upgrade") ? asked.upgrade : std::string_view();
    const bool hasBody = !reqp.is_done();
    const bool expectsContinue = hasBody && beast::iequals(asked.expect, "100-continue");
    if (expectsContinue) {
      // The relay reads the body itself, so it answers the visitor at once
      // instead of relaying the site's own interim answer.
      static constexpr std::string_view cont = "HTTP/1.1 100 Continue\r\n\r\n";
      if (co_await writeAll(client_, asio::buffer(cont))) co_return Outcome{};
    }
    const std::string target = upstreamTarget(shared_->target, req.target());
    const std::string_view incomingHost = asked.host;
    const std::string& host = shared_->host;
    RequestChanges changes{
        .connection = asked.connection,
        .target = target,
        .host = !host.empty() ? std::string_view(host) : !incomingHost.empty() ? incomingHost : shared_->target.host,
        .forwardedFor = peer_,
        .forwardedHost = incomingHost,
        .upgrade = upgrade,
        .dropExpect = expectsContinue,
        .framing = {reqp.chunked(), reqp.content_length() ? std::optional<std::uint64_t>(*reqp.content_length())
                                                          : std::nullopt},
    };
    renderRequest(head_, req, changes);

    std::optional<ResponseParser> resp;
    bool requestRead = reqp.is_done();  // all of it, body included
    for (int attempt = 0;; ++attempt) {
      // A pooled connection may have been closed by the site while idle;
      // a request without a body can safely be sent again on a fresh one.
      UpstreamPtr up = attempt == 0 ? shared_->pool.take(hasBody) : nullptr;
      const bool retryable = up && !hasBody && attempt == 0;
      if (!up) {
        auto fresh = co_await connectUpstream(*shared_);
        if (!fresh) co_return co_await notReachable(version, visitorKeepAlive && !hasBody);
        up = std::move(*fresh);
      }
      upstream_ = std::move(up);
      auto sent = co_await sendRequest(reqp, changes.framing.chunked);
      // The visitor broke off its body: the site got a partial request.
      if (sent.failed == Side::In) co_return Outcome{502, false};
      requestRead = sent.failed == Side::None;
      bool failed = !requestRead;
      if (!failed) {
        failed = !co_await readResponseHeader(resp, head);
      }
      if (!failed) break;
      upstream_.reset();
      if (retryable && !shared_->closed) continue;
      co_return co_await notReachable(version, visitorKeepAlive && requestRead);
    }

    const auto& res = resp->get();
    const int status = res.result_int();
    if (status == 101) co_return co_await switchProtocols(*resp, upgrade);

    const KeyFields answered = keyFields(res);
    // A body that ends by closing leaves nothing to reuse.
    const bool siteKeepAlive = keepsAlive(res.version(), answered.connection) && !resp->need_eof();
    std::optional<std::string> location;
    if (!answered.location.empty()) {
      location = publicLocation(shared_->target, shared_->host, shared_->publicURL(), std::string(answered.location));
    }
    const bool bodyless = head || status / 100 == 1 || status == 204 || status == 304;
    ResponseChanges answer{
        .connection = answered.connection, .version = version, .location = location ? &*location : nullptr};
    bool keepAlive = visitorKeepAlive;  // the request was read whole
    if (!bodyless) {
      if (resp->chunked()) {
        answer.framing = Framing{.chunked = true};
      } else if (auto length = resp->content_length()) {
        answer.framing = Framing{.length = *length};
      } else if (version >= 11) {
        answer.framing = Framing{.chunked = true};  // the site ends its body by closing; the visitor can stay
      } else {
        answer.framing = Framing{};
        keepAlive = false;
      }
    }
    answer.keepAlive = keepAlive;
    renderResponse(head_, res, answer);

    bool answerRead = resp->is_done();
    if (bodyless) {
      if (co_await writeAll(client_, asio::buffer(head_))) keepAlive = false;
    } else {
      const bool chunked = answer.framing->chunked;
      auto pumped = upstream_->tls
                        ? co_await pump(*upstream_->tls, upstream_->buffer, *resp, client_, chunk_, head_, chunked)
                        : co_await pump(*upstream_->plain, upstream_->buffer, *resp, client_, chunk_, head_, chunked);
      if (pumped.failed != Side::None) keepAlive = false;
      if (pumped.failed == Side::In) {
        // The site broke off mid-body: the visitor must see a cut, not an end.
        closeAll();
        upstream_.reset();
        co_return Outcome{status, false};
      }
      answerRead = pumped.failed == Side::None;
    }
    if (siteKeepAlive && answerRead && !shared_->closed) {
      shared_->pool.put(std::move(upstream_));
    }
    upstream_.reset();
    co_return Outcome{status, keepAlive};
  }

  // Sends the request rendered in head_, then its body.
  Task<PumpResult> sendRequest(RequestParser& reqp, bool chunked) {
    if (upstream_->tls) co_return co_await pump(client_, buf_, reqp, *upstream_->tls, chunk_, head_, chunked);
    co_return co_await pump(client_, buf_, reqp, *upstream_->plain, chunk_, head_, chunked);
  }

  // Reads the site's answer header, passing over interim 1xx answers other
  // than a protocol switch.
  Task<bool> readResponseHeader(std::optional<ResponseParser>& resp, bool head) {
    for (;;) {
      resp.emplace(std::piecewise_construct, std::make_tuple(), std::make_tuple(Alloc(&arena_)));
      resp->header_limit(kHeaderLimit);
      resp->body_limit(boost::none);
      if (head) resp->skip(true);
      const auto ec = upstream_->tls ? co_await readHeader(*upstream_->tls, upstream_->buffer, *resp)
                                     : co_await readHeader(*upstream_->plain, upstream_->buffer, *resp);
      if (ec) co_return false;
      const int status = resp->get().result_int();
      if (status / 100 != 1 || status == 101) co_return true;
    }
  }

  // After "101 Switching Protocols" the relay only copies bytes both ways,
  // starting with those each side already sent past its header.
  Task<Outcome> switchProtocols(ResponseParser& resp, std::string_view upgrade) {
    if (upgrade.empty()) {
      upstream_.reset();
      co_return co_await notReachable(11, false);
    }
    http::serializer<false, http::buffer_body, Fields> sr(resp.get());
    if (auto [ec, n] = co_await http::async_write_header(client_, sr, tok); ec) co_return Outcome{101, false};
    if (upstream_->tls) {
      co_await spliceBoth(*upstream_->tls);
    } else {
      co_await spliceBoth(*upstream_->plain);
    }
    upstream_.reset();
    co_return Outcome{101, false};
  }

  template <class Up>
  Task<void> spliceBoth(Up& up) {
    if (buf_.size() > 0) {
      if (co_await writeAll(up, buf_.data())) co_return;
      buf_.consume(buf_.size());
    }
    if (upstream_->buffer.size() > 0) {
      if (co_await writeAll(client_, upstream_->buffer.data())) co_return;
      upstream_->buffer.consume(upstream_->buffer.size());
    }
    auto closeBoth = [this] { closeAll(); };
    co_await (splice(client_, up, closeBoth) && splice(up, client_, closeBoth));
  }

  std::shared_ptr<RelayShared> shared_;
  Socket client_;
  std::shared_ptr<ConnHandle> handle_;
  std::array<std::byte, 16 * 1024> arenaBytes_;
  std::pmr::monotonic_buffer_resource arena_{arenaBytes_.data(), arenaBytes_.size()};
  beast::flat_buffer buf_;
  Chunk chunk_;
  std::string head_;  // the header being written, reused
  std::string peer_;
  UpstreamPtr upstream_;
};

Task<void> serve(std::shared_ptr<RelayShared> shared, Socket socket, std::shared_ptr<ConnHandle> handle) {
  {
    Session session(shared, std::move(socket), handle);
    co_await session.run();
  }
  std::lock_guard lock(shared->connsMu);
  shared->conns.erase(handle);
}

}  // namespace

void spawnConnection(std::shared_ptr<RelayShared> shared, Socket socket) {
  auto handle = std::make_shared<ConnHandle>();
  {
    std::lock_guard lock(shared->connsMu);
    shared->conns.insert(handle);
  }
  const Executor ex = socket.get_executor();
  asio::co_spawn(ex, serve(std::move(shared), std::move(socket), std::move(handle)), asio::detached);
}

}  // namespace tunnel
