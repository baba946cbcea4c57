#include "tunnel/relay/session.h"

#include <poll.h>

#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/beast/http/error.hpp>

#include "platform/free_memory.h"
#include "platform/malformed_request.h"
#include "tunnel/relay/io.h"
#include "tunnel/relay/rules.h"
#include "util/defer.h"

namespace tunnel {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// What a header's text keeps between requests.
constexpr std::size_t kTextRoom = 4096;

}  // namespace

Session::Session(std::shared_ptr<RelayShared> shared, Socket socket, std::shared_ptr<ConnHandle> handle,
                 std::string peer)
    : shared_(std::move(shared)), client_(std::move(socket)), handle_(std::move(handle)), peer_(std::move(peer)) {}

Session::~Session() {
  handle_->closeAll = nullptr;
  handle_->hungUp = nullptr;
  handle_->rest = nullptr;
}

Task<void> Session::run() {
  handle_->closeAll = [this] { closeAll(); };
  handle_->rest = [this] { rest(); };
  beast::error_code ignored;
  client_.set_option(tcp::no_delay(true), ignored);
  client_.non_blocking(true, ignored);
  buf_.reserve(kRelayBuffer);  // unreserved, the first reads would be small
  while (!shared_->closed) {
    reqArena_.release();
    // Of the last answer only room is kept, and none of a huge header: a
    // visitor between requests holds no answer's fields.
    if (answer_) answer_.emplace(answer_->release());
    RequestParser reqp(std::piecewise_construct, std::make_tuple(), std::make_tuple(Alloc(&reqArena_)));
    reqp.body_limit(boost::none);
    handle_->headerSince = std::chrono::steady_clock::now();
    handle_->rested = false;
    const auto ec = co_await readHeader(client_, buf_, reqp, kRequestHeaderLimit);
    handle_->headerSince.reset();
    const auto startedSteady = std::chrono::steady_clock::now();
    const auto& req = reqp.get();
    // Known once the request line is parsed, even when a field is not.
    const std::string method(req.method_string());
    const std::string rawTarget(req.target());
    startExchange(method, rawTarget);

    Outcome out;
    if (ec) {
      // A visitor that hangs up between requests or idles past the limit
      // ends quietly; only a malformed request deserves an answer.
      if (!platform::malformedRequest(ec)) break;
      out = co_await reject(ec == http::error::header_limit ? 431 : 400, req.method() == http::verb::head);
    } else {
      const std::string who = visitorAddress(lastForwardedFor(req));
      if (wantsHeads()) visitor_ = who;
      exchange_.visitor = visitor_;
      const KeyFields asked = keyFields(req);
      const int refused = malformedTarget(rawTarget) ? 400 : refusedRequest(asked, req.version());
      auto& busy = shared_->busyVisitors;
      const std::string group = visitorGroup(who);
      if (refused != 0) {
        tellRequestHead(reqp, "");
        out = co_await reject(refused, req.method() == http::verb::head);
      } else if (const int denied = co_await admit(reqp, who, group); denied != 0) {
        tellRequestHead(reqp, "");
        out = co_await deny(reqp, denied);
      } else if (refusedTarget(rawTarget)) {
        tellRequestHead(reqp, "");
        out = co_await refuse(reqp);
      } else if (const auto held = busy.find(group); held != busy.end() && held->second >= kExchangesPerVisitor) {
        tellRequestHead(reqp, "");
        out = co_await reject(429, req.method() == http::verb::head);
      } else {
        // Requests that didn't come through the tunnel have no visitor to count.
        if (!group.empty()) ++busy[group];
        const util::Defer done([&] {
          if (!group.empty() && --busy[group] == 0) busy.erase(group);
        });
        out = co_await forward(reqp, asked);
        handle_->hungUp = nullptr;
      }
    }

    // A request whose first line didn't parse has nothing to show.
    if (!rawTarget.empty()) {
      endExchange(out, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             startedSteady));
    }
    if (!out.keepAlive) {
      if (out.drain) co_await linger();
      break;
    }
    // A huge header's text is not kept for the next request.
    for (std::string* text : {&head_, &seen_}) {
      if (text->capacity() > kTextRoom) std::string().swap(*text);
    }
  }
  // Closing sends the end of the stream: no shutdown first.
  closeAll();
}

void Session::startExchange(const std::string& method, const std::string& target) {
  // The set of observers is fixed for the exchange; one added meanwhile
  // starts with the next, and never sees half of one.
  observers_ = shared_->observers;
  exchange_ = Exchange{.id = target.empty() ? 0 : ++shared_->exchanges,
                       .started = std::chrono::system_clock::now(),
                       .method = method,
                       .target = target};
  visitor_.clear();
  requestTap_.bytes = responseTap_.bytes = 0;
  if (observers_->wants.bodies) {
    requestTap_.watched = responseTap_.watched = observers_->wants.bodyBytes;
    requestTap_.observe = [this](std::string_view piece) {
      tell([&](ExchangeObserver& o) { o.requestBody(exchange_, piece); });
    };
    responseTap_.observe = [this](std::string_view piece) {
      tell([&](ExchangeObserver& o) { o.responseBody(exchange_, piece); });
    };
  } else {
    requestTap_.observe = nullptr;
    responseTap_.observe = nullptr;
  }
}

void Session::endExchange(const Outcome& out, std::chrono::milliseconds took) {
  const ExchangeEnd end{.seq = ++shared_->ended,
                        .status = out.status,
                        .requestBytes = requestTap_.bytes,
                        .responseBytes = responseTap_.bytes,
                        .duration = took};
  observers_->ended(exchange_, end);
}

void Session::tellRequestHead(const RequestParser& reqp, std::string_view sent) {
  if (!wantsHeads()) return;
  renderAsReceived(seen_, reqp.get());
  // The share's password is shown and kept nowhere.
  if (shared_->access && shared_->access->password) hideAuthorization(seen_);
  tell([&](ExchangeObserver& o) { o.requestHead(exchange_, seen_, sent); });
}

// While the connection waits for a request, what its buffers last held is
// of no use: their pages go back to the system and come again, zeroed,
// when touched. The pending read writes only past what is buffered.
void Session::rest() {
  if (chunk_.bytes) platform::returnPages(chunk_.data(), kRelayBuffer);
  if (buf_.size() == 0) {
    // Emptied, the buffer starts at its allocation again.
    platform::returnPages(buf_.data().data(), buf_.capacity());
    // Fields live in the arena only from a whole header on.
    platform::returnPages(reqArenaBytes_.data(), reqArenaBytes_.size());
  }
}

void Session::closeAll() {
  handle_->hungUp = nullptr;
  beast::error_code ignored;
  if (handle_->abortive) client_.set_option(asio::socket_base::linger(true, 0), ignored);
  client_.close(ignored);
  if (upstream_) upstream_->close();
}

Task<Outcome> Session::sendOwn(const OwnAnswer& a, int status) {
  renderOwnAnswer(head_, a);
  if (wantsHeads()) {
    const std::string_view header(head_.data(), head_.size() - (a.head ? 0 : a.body.size()));
    tell([&](ExchangeObserver& o) { o.responseHead(exchange_, "", header); });
  }
  const auto ec = co_await watchedWrite(client_, asio::buffer(head_));
  if (!ec && !a.head) responseTap_.passed(a.body.data(), a.body.size());
  co_return Outcome{status, !ec && a.keepAlive, true};
}

// Reads off what the visitor sent past its request without waiting (the
// next request, kept for later) and tells whether it has hung up. Only
// while no read of the visitor's is under way.
bool Session::visitorHungUp() {
  for (;;) {
    // Enough read ahead: what follows waits in the socket, and only its
    // end is looked for.
    if (buf_.size() >= kRequestHeaderLimit) {
      pollfd p{client_.native_handle(), POLLRDHUP, 0};
      return ::poll(&p, 1, 0) != 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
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
Task<void> Session::linger() {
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

// A request the relay won't pass on: answered as HTTP/1.1 servers do, and
// the connection closed, since what follows can't be trusted. A HEAD gets
// the header alone: a visitor reads no body after it.
Task<Outcome> Session::reject(int status, bool head) {
  const std::string_view text = rejectionStatus(status);
  co_return co_await sendOwn(
      OwnAnswer{.status = text, .contentType = "text/plain; charset=utf-8", .body = text, .head = head}, status);
}

Task<Outcome> Session::refuse(RequestParser& reqp) {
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

Task<Outcome> Session::notReachable(unsigned version, bool keepAlive, bool head) {
  const std::string page = notReachablePage(shared_->target);
  co_return co_await sendOwn(OwnAnswer{.version = version,
                                       .status = "502 Bad Gateway",
                                       .contentType = "text/html; charset=utf-8",
                                       .body = page,
                                       .keepAlive = keepAlive,
                                       .head = head},
                             502);
}

namespace {

Task<void> serve(std::shared_ptr<RelayShared> shared, Socket socket, std::shared_ptr<ConnHandle> handle,
                 std::string peer) {
  // Off the relay's list however the coroutine ends.
  const util::Defer unlisted([&] {
    shared->conns.erase(handle);
    ++shared->freedSinceTrim;
  });
  Session session(shared, std::move(socket), handle, std::move(peer));
  co_await session.run();
}

}  // namespace

void spawnConnection(std::shared_ptr<RelayShared> shared, Socket socket, const asio::ip::address& peer) {
  if (shared->lastPeerText.empty() || peer != shared->lastPeer) {
    shared->lastPeer = peer;
    shared->lastPeerText = addressText(peer);
  }
  auto handle = std::make_shared<ConnHandle>();
  shared->conns.insert(handle);
  const Executor ex = socket.get_executor();
  std::string peerText = shared->lastPeerText;
  asio::co_spawn(ex, serve(std::move(shared), std::move(socket), std::move(handle), std::move(peerText)),
                 asio::detached);
}

}  // namespace tunnel
