// One request's way to the local site and its answer's way back.
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "platform/malformed_request.h"
#include "tunnel/relay/io.h"
#include "tunnel/relay/rules.h"
#include "tunnel/relay/session.h"

namespace tunnel {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace asio::experimental::awaitable_operators;

Task<Outcome> Session::forward(RequestParser& reqp, const KeyFields& asked) {
  const auto& req = reqp.get();
  const unsigned version = req.version();
  const bool visitorKeepAlive = keepsAlive(version, asked.connection);
  const bool head = req.method() == http::verb::head;
  const bool hasBody = !reqp.is_done();
  const std::string target = upstreamTarget(shared_->target, req.target());
  RequestChanges changes = requestChanges(
      asked, RequestFacts{.target = target,
                          .shareHost = shared_->host,
                          .targetHost = shared_->target.host,
                          .peer = peer_,
                          .hasBody = hasBody,
                          .framing = {reqp.chunked(), reqp.content_length()
                                                          ? std::optional<std::uint64_t>(*reqp.content_length())
                                                          : std::nullopt}});
  // The share's password is the relay's, not the site's.
  changes.dropAuthorization = shared_->access && shared_->access->password;
  rewrite_ = rewriting(*shared_);
  std::optional<std::string> origin, referer;
  if (rewrite_) {
    // Bodies the relay rewrites come plain; it can undo the common codings
    // of a site that codes them anyway.
    changes.acceptEncoding = "identity";
    origin = localOrigin(asked.origin, *rewrite_, shared_->target, changes.host);
    referer = localReferer(asked.referer, *rewrite_, shared_->target, changes.host);
    if (origin) changes.origin = *origin;
    if (referer) changes.referer = *referer;
  }
  // An HTTP/1.0 visitor knows no interim answers: it just sends its body.
  if (changes.dropExpect && version >= 11) {
    static constexpr std::string_view cont = "HTTP/1.1 100 Continue\r\n\r\n";
    if (co_await watchedWrite(client_, asio::buffer(cont))) co_return Outcome{kVisitorLeft, false};
  }
  renderRequest(head_, req, changes);
  tellRequestHead(reqp, head_);
  if (!hasBody) watchForHangUp();

  std::optional<ResponseParser>& resp = answer_;
  bool early = false;  // the site answered before taking the whole body
  for (bool again = false;; again = true) {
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
      co_return Outcome{kVisitorLeft, false};
    }
    requestTap_.bytes = 0;  // a retry passes the body from the start
    const auto sent = co_await sendRequest(reqp, changes.framing.chunked);
    if (sent.failed == Side::In) {
      // The site got part of a request: that connection can't be used.
      dropUpstream();
      if (platform::malformedRequest(sent.ec)) co_return co_await reject(400, head);
      co_return Outcome{kVisitorLeft, false};  // the visitor broke off its body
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
      const FailedAttempt failed{
          .pooled = pooled, .whileSending = true, .sentAny = sent.sentAny, .tookAny = sent.tookAny};
      if (mayRetry(failed) && stillWanted()) continue;
      // Some of the body may be unread: the connection can't go on.
      co_return co_await notReachable(version, false, head);
    }
    watchForHangUp();
    bool answered = false;
    const Answer got = co_await readResponseHeader(resp, head, version, answered);
    if (got == Answer::Header) break;
    dropUpstream();
    // Closed meanwhile: the visitor hung up while the site was at work.
    if (got == Answer::VisitorFailed || !client_.is_open()) co_return Outcome{kVisitorLeft, false};
    const FailedAttempt failed{.pooled = pooled, .answered = answered, .hasBody = hasBody, .method = req.method()};
    if (mayRetry(failed) && stillWanted()) continue;
    co_return co_await notReachable(version, visitorKeepAlive, head);
  }

  if (resp->get().result_int() == 101) {
    handle_->hungUp = nullptr;  // from here on the copying sees a hang-up itself
    co_return co_await switchProtocols(*resp, changes.upgrade, head);
  }
  co_return co_await answer(*resp, version, head, visitorKeepAlive, early);
}

// Passes the site's answer, its header read, on to the visitor.
Task<Outcome> Session::answer(ResponseParser& resp, unsigned version, bool head, bool visitorKeepAlive, bool early) {
  const auto& res = resp.get();
  const int status = res.result_int();
  const KeyFields answered = keyFields(res);
  const AnswerPlan plan = planAnswer(AnswerFacts{.status = status,
                                                 .headRequest = head,
                                                 .visitorVersion = version,
                                                 .visitorKeepAlive = visitorKeepAlive,
                                                 .siteKeepAlive = keepsAlive(res.version(), answered.connection),
                                                 .siteNeedsEof = resp.need_eof(),
                                                 .early = early,
                                                 .contentLength = resp.content_length()
                                                                      ? std::optional<std::uint64_t>(*resp.content_length())
                                                                      : std::nullopt,
                                                 .siteChunked = resp.chunked()});
  std::optional<std::string> location;
  if (!answered.location.empty()) {
    location = publicLocation(shared_->target, shared_->host, shared_->publicURL(), std::string(answered.location));
  }
  ResponseChanges changes{.connection = answered.connection,
                          .version = version,
                          .location = location ? &*location : nullptr,
                          .framing = plan.framing,
                          .keepAlive = plan.keepAlive};
  AnswerRewrite rewrite;
  if (rewrite_) {
    rewrite = planRewrite(res, plan.bodyless);
    changes.fields = rewrite.fields;
  }
  // A rewritten body's framing is known once some of it is.
  if (!rewrite.body) {
    renderResponse(head_, res, changes);
    tellResponseHead(res);
  }

  bool keepAlive = plan.keepAlive;
  bool answerRead = resp.is_done();
  if (plan.bodyless) {
    if (co_await watchedWrite(client_, asio::buffer(head_))) keepAlive = false;
  } else {
    const bool chunked = plan.framing->chunked;
    PumpResult pumped;
    if (rewrite.body) {
      pumped = co_await passRewritten(resp, changes, rewrite.coding);
      keepAlive = changes.keepAlive;
    } else if (upstream_->tls) {
      pumped = co_await pump(*upstream_->tls, upstream_->buffer, resp, client_, carrier(), head_, chunked, responseTap_);
    } else {
      pumped = co_await pump(*upstream_->plain, upstream_->buffer, resp, client_, carrier(), head_, chunked, responseTap_);
    }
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
  if (backToPool(plan, answerRead, shared_->closed)) shared_->pool.put(std::move(upstream_));
  dropUpstream();
  co_return Outcome{status, keepAlive, early};
}

void Session::tellResponseHead(const SiteAnswer& res) {
  if (!wantsHeads()) return;
  renderAsReceived(seen_, res);
  tell([&](ExchangeObserver& o) { o.responseHead(exchange_, seen_, head_); });
}

void Session::watchForHangUp() {
  handle_->hungUp = [this] { return visitorHungUp(); };
}

// Whether a retry still has a visitor to answer.
bool Session::stillWanted() const { return !shared_->closed && client_.is_open(); }

void Session::dropUpstream() {
  if (upstream_) upstream_->close();
  upstream_.reset();
}

// Sends the request rendered in head_, then its body.
Task<PumpResult> Session::sendRequest(RequestParser& reqp, bool chunked) {
  if (upstream_->tls) {
    co_return co_await pump(client_, buf_, reqp, *upstream_->tls, carrier(), head_, chunked, requestTap_);
  }
  co_return co_await pump(client_, buf_, reqp, *upstream_->plain, carrier(), head_, chunked, requestTap_);
}

// Reads the site's answer header. Interim answers other than a protocol
// switch go to an HTTP/1.1 visitor one at a time as they come, each in
// memory only until the next; "100 Continue" is the relay's own to send.
// `answered` tells whether any byte of an answer came.
// A plain site's header is read with a little of the body only: a long
// body then goes on by splice(2), not copied through the relay. Most
// headers fit in 4 KiB; with 16 KiB, a 64 KiB answer cost a tenth more
// CPU, its first quarter copied in and out instead of spliced. Bytes an
// observer wants are copied anyway, and then one read is cheaper.
constexpr std::size_t kFirstAnswerRead = 4 * 1024;

Task<Answer> Session::readResponseHeader(std::optional<ResponseParser>& resp, bool head, unsigned version,
                                         bool& answered) {
  for (;;) {
    // Each answer starts on the room of the one before, interim or not.
    SiteAnswer room = resp ? resp->release() : SiteAnswer{};
    resp.reset();
    resp.emplace(std::move(room));
    resp->body_limit(boost::none);
    if (head) resp->skip(true);
    const auto ec = upstream_->tls ? co_await readHeader(*upstream_->tls, upstream_->buffer, *resp, kHeaderLimit)
                                   : co_await readHeader(*upstream_->plain, upstream_->buffer, *resp, kHeaderLimit,
                                                         responseTap_.wanted() > 0 ? kRelayBuffer : kFirstAnswerRead);
    answered = answered || resp->got_some() || upstream_->buffer.size() > 0;
    if (ec) co_return Answer::SiteFailed;
    const auto& res = resp->get();
    const int status = res.result_int();
    if (status / 100 != 1 || status == 101) co_return Answer::Header;
    if (status == 100 || version < 11) continue;
    std::string interim;
    renderResponse(interim, res, ResponseChanges{.connection = keyFields(res).connection, .keepAlive = true});
    if (co_await watchedWrite(client_, asio::buffer(interim))) co_return Answer::VisitorFailed;
  }
}

// After "101 Switching Protocols" the relay only copies bytes both ways,
// starting with those each side already sent past its header.
Task<Outcome> Session::switchProtocols(ResponseParser& resp, std::string_view upgrade, bool head) {
  if (upgrade.empty()) {
    dropUpstream();
    co_return co_await notReachable(11, false, head);
  }
  // Written out here rather than through tellResponseHead: so called,
  // GCC 12 built this coroutine with a wrong `this` after the early
  // co_return above (AddressSanitizer saw the upstream read past the
  // session).
  if (wantsHeads()) {
    renderAsReceived(seen_, resp.get());
    tell([&](ExchangeObserver& o) { o.responseHead(exchange_, seen_, seen_); });
  }
  renderAsReceived(head_, resp.get());
  if (co_await watchedWrite(client_, asio::buffer(head_))) co_return Outcome{101, false};
  if (upstream_->tls) {
    co_await spliceBoth(*upstream_->tls);
  } else {
    co_await spliceBoth(*upstream_->plain);
  }
  upstream_.reset();
  co_return Outcome{101, false};
}

template <class Up>
Task<void> Session::spliceBoth(Up& up) {
  if (buf_.size() > 0) {
    if (co_await watchedWrite(up, buf_.data())) co_return;
    buf_.consume(buf_.size());
  }
  if (upstream_->buffer.size() > 0) {
    if (co_await watchedWrite(client_, upstream_->buffer.data())) co_return;
    upstream_->buffer.consume(upstream_->buffer.size());
  }
  // From here on bytes pass through the I/O thread's room; the exchange's
  // buffers go, for the connection ends with the switch.
  buf_.shrink_to_fit();
  upstream_->buffer.shrink_to_fit();
  chunk_.bytes.reset();
  auto closeBoth = [this] { closeAll(); };
  co_await (splice(client_, up, closeBoth, &handle_->progress) && splice(up, client_, closeBoth, &handle_->back));
}

}  // namespace tunnel
