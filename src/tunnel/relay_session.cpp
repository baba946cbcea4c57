// One visitor connection: read a request, refuse it or forward it to the
// local site, stream both bodies through one fixed chunk, log it, repeat
// while both sides keep the connection alive.
#include <array>
#include <chrono>
#include <memory_resource>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/http.hpp>

#include "platform/malformed_request.h"
#include "tunnel/relay_headers.h"
#include "tunnel/relay_io.h"
#include "tunnel/relay_pump.h"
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
  bool drain = false;  // the visitor may still be sending: read it off before closing
};

bool idempotent(http::verb method) {
  return method == http::verb::get || method == http::verb::head || method == http::verb::options;
}

std::string_view statusText(int status) {
  switch (status) {
    case 400: return "400 Bad Request";
    case 431: return "431 Request Header Fields Too Large";
    case 501: return "501 Not Implemented";
    default: return "500 Internal Server Error";
  }
}

// How the wait for the site's answer header ended.
enum class Answer { Header, SiteFailed, VisitorFailed };

class Session {
 public:
  Session(std::shared_ptr<RelayShared> shared, Socket socket, std::shared_ptr<ConnHandle> handle)
      : shared_(std::move(shared)), client_(std::move(socket)), handle_(std::move(handle)) {}
  ~Session() {
    handle_->closeAll = nullptr;
    handle_->hungUp = nullptr;
  }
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
      reqArena_.release();
      resArena_.release();
      RequestParser reqp(std::piecewise_construct, std::make_tuple(), std::make_tuple(Alloc(&reqArena_)));
      reqp.body_limit(boost::none);
      handle_->headerSince = std::chrono::steady_clock::now();
      const auto ec = co_await readHeader(client_, buf_, reqp, kRequestHeaderLimit);
      handle_->headerSince.reset();
      const auto started = std::chrono::system_clock::now();
      const auto startedSteady = std::chrono::steady_clock::now();
      const auto& req = reqp.get();
      // Known once the request line is parsed, even when a field is not.
      const std::string method(req.method_string());
      const std::string rawTarget(req.target());

      Outcome out;
      if (ec) {
        // A visitor that hangs up between requests or idles past the limit
        // ends quietly; only a malformed request deserves an answer.
        if (!platform::malformedRequest(ec)) break;
        out = co_await reject(ec == http::error::header_limit ? 431 : 400, req.method() == http::verb::head);
      } else {
        const KeyFields asked = keyFields(req);
        const int refused = malformedTarget(rawTarget) ? 400 : refusedRequest(asked, req.version());
        if (refused != 0) {
          out = co_await reject(refused, req.method() == http::verb::head);
        } else if (refusedTarget(rawTarget)) {
          out = co_await refuse(reqp);
        } else {
          out = co_await forward(reqp, asked);
          handle_->hungUp = nullptr;
        }
      }

      // A request whose first line didn't parse has nothing to show.
      if (!rawTarget.empty()) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              startedSteady);
        shared_->log->add(Entry{0, util::timeOfDay(started), method, loggedPath(rawTarget),
                                out.status == 0 ? 200 : out.status, ms.count()});
      }
      if (!out.keepAlive) {
        if (out.drain) co_await linger();
        break;
      }
    }
    client_.shutdown(tcp::socket::shutdown_send, ignored);
    closeAll();
  }

 private:
  void closeAll() {
    handle_->hungUp = nullptr;
    beast::error_code ignored;
    client_.close(ignored);
    if (upstream_) upstream_->close();
  }

  Task<Outcome> sendOwn(const OwnAnswer& a, int status) {
    renderOwnAnswer(head_, a);
    const auto ec = co_await writeAll(client_, asio::buffer(head_));
    co_return Outcome{status, !ec && a.keepAlive, true};
  }

  // Reads off what the visitor sent past its request without waiting (the
  // next request, kept for later) and tells whether it has hung up. Only
  // while no read of the visitor's is under way.
  bool visitorHungUp() {
    for (;;) {
      // Far more than a next request: no visitor to wait for.
      if (buf_.size() >= kRequestHeaderLimit) return true;
      beast::error_code ec;
      const std::size_t n = client_.read_some(buf_.prepare(kRelayBuffer), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) return false;
      if (ec) return true;
      buf_.commit(n);
    }
  }

  // Closing with unread bytes from the visitor would reset the connection,
  // and the visitor could lose the answer: it is read and dropped for a
  // while first, as other servers do.
  Task<void> linger() {
    constexpr std::size_t kMostDrained = 4 << 20;
    beast::error_code ignored;
    client_.shutdown(tcp::socket::shutdown_send, ignored);
    handle_->closeAt = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    buf_.consume(buf_.size());
    for (std::size_t drained = 0; drained < kMostDrained;) {
      auto [ec, n] = co_await client_.async_read_some(buf_.prepare(kRelayBuffer), tok);
      if (ec) break;
      drained += n;
    }
  }

  // A request the relay won't pass on: answered as HTTP/1.1 servers do,
  // and the connection closed, since what follows can't be trusted. A HEAD
  // gets the header alone: a visitor reads no body after it.
  Task<Outcome> reject(int status, bool head) {
    const std::string_view text = statusText(status);
    co_return co_await sendOwn(
        OwnAnswer{.status = text, .contentType = "text/plain; charset=utf-8", .body = text, .head = head}, status);
  }

  Task<Outcome> refuse(RequestParser& reqp) {
    const auto& req = reqp.get();
    co_return co_await sendOwn(OwnAnswer{.version = req.version(),
                                         .status = "403 Forbidden",
                                         .contentType = "text/plain; charset=utf-8",
                                         .nosniff = true,
                                         .body = kRefusedBody,
                                         // An unread body would be taken for the next request.
                                         .keepAlive = req.keep_alive() && reqp.is_done(),
                                         .head = req.method() == http::verb::head},
                               403);
  }

  Task<Outcome> notReachable(unsigned version, bool keepAlive, bool head) {
    const std::string page = notReachablePage(shared_->target);
    co_return co_await sendOwn(OwnAnswer{.version = version,
                                         .status = "502 Bad Gateway",
                                         .contentType = "text/html; charset=utf-8",
                                         .body = page,
                                         .keepAlive = keepAlive,
                                         .head = head},
                               502);
  }

  Task<Outcome> forward(RequestParser& reqp, const KeyFields& asked) {
    const auto& req = reqp.get();
    const unsigned version = req.version();
    const bool visitorKeepAlive = keepsAlive(version, asked.connection);
    const bool head = req.method() == http::verb::head;
    // An upgrade to h2c would turn the connection into HTTP/2 streams the
    // relay can't see, refused paths among them: such a request goes on as
    // a plain one.
    const std::string_view upgrade =
        hasToken(asked.connection, "upgrade") && !hasToken(asked.upgrade, "h2c") ? asked.upgrade : std::string_view();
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
    if (!hasBody) watchForHangUp();

    std::optional<ResponseParser> resp;
    bool early = false;  // the site answered before taking the whole body
    for (bool again = false;; again = true) {
      // A pooled connection may have been closed by the site while idle.
      // The request goes again on a fresh one only when the site can't have
      // acted on it: it took none of it, or it is a request that may be
      // repeated and no byte of an answer came.
      UpstreamPtr up = again ? nullptr : shared_->pool.take();
      const bool pooled = up != nullptr;
      if (!up) {
        auto fresh = co_await connectUpstream(*shared_);
        if (!fresh) co_return co_await notReachable(version, visitorKeepAlive && !hasBody, head);
        up = std::move(*fresh);
      }
      upstream_ = std::move(up);
      if (!client_.is_open()) {  // the visitor left meanwhile
        dropUpstream();
        co_return Outcome{502, false};
      }
      const auto sent = co_await sendRequest(reqp, changes.framing.chunked);
      if (sent.failed == Side::In) {
        // The site got part of a request: that connection can't be used.
        dropUpstream();
        if (platform::malformedRequest(sent.ec)) co_return co_await reject(400, head);
        co_return Outcome{502, false};  // the visitor broke off its body
      }
      if (sent.failed == Side::Out) {
        // A site may refuse a body by answering at once and closing (413,
        // say): that answer is the visitor's, not the 502 page.
        bool answered = false;
        if (sent.sentAny && co_await readResponseHeader(resp, head, version, answered) == Answer::Header) {
          early = true;
          break;
        }
        dropUpstream();
        if (pooled && !sent.sentAny && !sent.tookAny && mayRetry()) continue;
        // Some of the body may be unread: the connection can't go on.
        co_return co_await notReachable(version, false, head);
      }
      watchForHangUp();
      bool answered = false;
      const Answer got = co_await readResponseHeader(resp, head, version, answered);
      if (got == Answer::Header) break;
      dropUpstream();
      if (got == Answer::VisitorFailed) co_return Outcome{502, false};
      if (pooled && !answered && !hasBody && idempotent(req.method()) && mayRetry()) continue;
      co_return co_await notReachable(version, visitorKeepAlive, head);
    }

    const auto& res = resp->get();
    const int status = res.result_int();
    if (status == 101) {
      handle_->hungUp = nullptr;  // from here on the copying sees a hang-up itself
      co_return co_await switchProtocols(*resp, upgrade, head);
    }

    const KeyFields answered = keyFields(res);
    // A body that ends by closing leaves nothing to reuse.
    const bool siteKeepAlive = keepsAlive(res.version(), answered.connection) && !resp->need_eof() && !early;
    std::optional<std::string> location;
    if (!answered.location.empty()) {
      location = publicLocation(shared_->target, shared_->host, shared_->publicURL(), std::string(answered.location));
    }
    const bool bodyless = head || status / 100 == 1 || status == 204 || status == 304;
    ResponseChanges answer{
        .connection = answered.connection, .version = version, .location = location ? &*location : nullptr};
    bool keepAlive = visitorKeepAlive && !early;  // unless the rest of the request is still to come
    if (!bodyless) {
      const auto length = resp->content_length();
      if (length && !resp->chunked()) {
        answer.framing = Framing{.length = *length};
      } else if (version >= 11) {
        answer.framing = Framing{.chunked = true};
      } else {
        // HTTP/1.0 knows no chunks: a body of unknown length ends by closing.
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
      if (pumped.failed == Side::In) {
        // A broken answer: the 502 page while nothing has gone out, else a
        // cut, so that the visitor can't take it for a whole one.
        dropUpstream();
        if (!pumped.sentAny) co_return co_await notReachable(version, keepAlive, head);
        closeAll();
        co_return Outcome{502, false};
      }
      if (pumped.failed == Side::Out) keepAlive = false;
      answerRead = pumped.failed == Side::None;
    }
    if (siteKeepAlive && answerRead && !shared_->closed) {
      shared_->pool.put(std::move(upstream_));
    }
    dropUpstream();
    co_return Outcome{status, keepAlive, early};
  }

  void watchForHangUp() {
    handle_->hungUp = [this] { return visitorHungUp(); };
  }

  bool mayRetry() const { return !shared_->closed && client_.is_open(); }

  void dropUpstream() {
    if (upstream_) upstream_->close();
    upstream_.reset();
  }

  // Sends the request rendered in head_, then its body.
  Task<PumpResult> sendRequest(RequestParser& reqp, bool chunked) {
    if (upstream_->tls) co_return co_await pump(client_, buf_, reqp, *upstream_->tls, chunk_, head_, chunked);
    co_return co_await pump(client_, buf_, reqp, *upstream_->plain, chunk_, head_, chunked);
  }

  // Reads the site's answer header. Interim answers other than a protocol
  // switch go to an HTTP/1.1 visitor one at a time as they come, each in
  // memory only until the next; "100 Continue" is the relay's own to send.
  // `answered` tells whether any byte of an answer came.
  Task<Answer> readResponseHeader(std::optional<ResponseParser>& resp, bool head, unsigned version, bool& answered) {
    for (;;) {
      resp.reset();
      resArena_.release();
      resp.emplace(std::piecewise_construct, std::make_tuple(), std::make_tuple(Alloc(&resArena_)));
      resp->body_limit(boost::none);
      if (head) resp->skip(true);
      const auto ec = upstream_->tls ? co_await readHeader(*upstream_->tls, upstream_->buffer, *resp, kHeaderLimit)
                                     : co_await readHeader(*upstream_->plain, upstream_->buffer, *resp, kHeaderLimit);
      answered = answered || resp->got_some() || upstream_->buffer.size() > 0;
      if (ec) co_return Answer::SiteFailed;
      const auto& res = resp->get();
      const int status = res.result_int();
      if (status / 100 != 1 || status == 101) co_return Answer::Header;
      if (status == 100 || version < 11) continue;
      std::string interim;
      renderResponse(interim, res, ResponseChanges{.connection = keyFields(res).connection, .keepAlive = true});
      if (co_await writeAll(client_, asio::buffer(interim))) co_return Answer::VisitorFailed;
    }
  }

  // After "101 Switching Protocols" the relay only copies bytes both ways,
  // starting with those each side already sent past its header.
  Task<Outcome> switchProtocols(ResponseParser& resp, std::string_view upgrade, bool head) {
    if (upgrade.empty()) {
      dropUpstream();
      co_return co_await notReachable(11, false, head);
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
  // The request's fields, and the answer's: the answer's arena starts
  // again for each interim answer, so a flood of them holds no memory.
  std::array<std::byte, 16 * 1024> reqArenaBytes_;
  std::pmr::monotonic_buffer_resource reqArena_{reqArenaBytes_.data(), reqArenaBytes_.size()};
  std::array<std::byte, 8 * 1024> resArenaBytes_;
  std::pmr::monotonic_buffer_resource resArena_{resArenaBytes_.data(), resArenaBytes_.size()};
  beast::flat_buffer buf_;
  Chunk chunk_;
  std::string head_;  // the header being written, reused
  std::string peer_;
  UpstreamPtr upstream_;
};

// Takes the connection off the relay's list however its coroutine ends.
struct Unlisted {
  std::shared_ptr<RelayShared> shared;
  std::shared_ptr<ConnHandle> handle;
  ~Unlisted() {
    std::lock_guard lock(shared->connsMu);
    shared->conns.erase(handle);
  }
};

Task<void> serve(std::shared_ptr<RelayShared> shared, Socket socket, std::shared_ptr<ConnHandle> handle) {
  Unlisted unlisted{shared, handle};
  Session session(shared, std::move(socket), handle);
  co_await session.run();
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
