// A request sent again to the local site exactly as the site got it before,
// for the window's inspector: straight to the site, never through the
// tunnel, and told to the observers as an exchange of its own, marked as a
// replay. Its answer goes nowhere else.
#include <array>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "platform/io_context.h"
#include "tunnel/relay/headers.h"
#include "tunnel/relay/io.h"
#include "tunnel/relay/pump.h"
#include "tunnel/relay/relay.h"
#include "tunnel/relay/shared.h"
#include "tunnel/relay/upstream.h"
#include "util/defer.h"

namespace tunnel {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace asio::experimental::awaitable_operators;

namespace {

// A site that takes longer has failed the replay.
constexpr std::chrono::seconds kReplayLimit{60};

struct Replay {
  std::shared_ptr<RelayShared> shared;
  std::string head, body;
  std::shared_ptr<const ExchangeObservers> observers;
  std::string method, target;
  Exchange x;
  std::string seen;
  UpstreamPtr upstream;
  BodyTap answerTap;
  std::promise<util::Status> done;

  template <class Report>
  void tell(Report report) {
    for (const auto& o : observers->all) report(*o);
  }
};

// The header with its body framed by length: the body was kept without its
// chunks, if it came in any.
std::string reframed(std::string_view head, std::size_t bodySize) {
  std::string out;
  bool hadLength = false;
  std::size_t at = 0;
  for (bool first = true;; first = false) {
    const auto end = head.find("\r\n", at);
    const std::string_view line = head.substr(at, end == std::string_view::npos ? head.size() - at : end - at);
    if (line.empty()) break;
    const std::string_view name = line.substr(0, line.find(':'));
    const bool length = boost::beast::iequals(name, "Content-Length");
    hadLength = hadLength || length;
    if (first || (!length && !boost::beast::iequals(name, "Transfer-Encoding"))) out.append(line).append("\r\n");
    if (end == std::string_view::npos) break;
    at = end + 2;
  }
  if (bodySize > 0 || hadLength) out.append("Content-Length: ").append(std::to_string(bodySize)).append("\r\n");
  return out.append("\r\n");
}

template <class Stream>
Task<util::Result<int>> exchangeOn(Stream& s, Replay& r) {
  std::array<asio::const_buffer, 2> request{asio::buffer(r.head), asio::buffer(r.body)};
  if (const auto ec = co_await writeAll(s, request); ec) co_return util::fail("the site hung up: " + ec.message());
  std::optional<ResponseParser> resp;
  for (;;) {  // interim answers are passed over
    resp.reset();
    resp.emplace();
    resp->body_limit(boost::none);
    if (r.method == "HEAD") resp->skip(true);
    if (const auto ec = co_await readHeader(s, r.upstream->buffer, *resp, kHeaderLimit); ec) {
      co_return util::fail("the site gave no answer: " + ec.message());
    }
    const int status = resp->get().result_int();
    if (status / 100 != 1 || status == 101) break;
  }
  if (!r.observers->all.empty()) {
    renderAsReceived(r.seen, resp->get());
    r.tell([&](ExchangeObserver& o) { o.responseHead(r.x, r.seen, ""); });
  }
  Chunk chunk;
  auto& body = resp->get().body();
  while (!resp->is_done()) {
    body.data = chunk.data();
    body.size = kRelayBuffer;
    boost::beast::error_code ec;
    const auto enough = [&] { return resp->is_done() || body.size < kRelayBuffer; };
    while (parseBuffered(r.upstream->buffer, *resp, enough, ec)) {
      if (ec = co_await readMore(s, r.upstream->buffer, *resp); ec) break;
    }
    if (ec) co_return util::fail("the site's answer broke off: " + ec.message());
    r.answerTap.passed(chunk.data(), kRelayBuffer - body.size);
  }
  co_return static_cast<int>(resp->get().result_int());
}

Task<util::Result<int>> attempt(Replay& r) {
  auto up = co_await connectUpstream(*r.shared);
  if (!up) co_return std::unexpected(up.error());
  r.upstream = std::move(*up);
  // Closed with the relay: a stop never waits on a replay.
  if (r.shared->closed) co_return util::fail("the share is not running");
  r.shared->replays.insert(r.upstream.get());
  const util::Defer unlisted([&] { r.shared->replays.erase(r.upstream.get()); });
  if (r.upstream->tls) co_return co_await exchangeOn(*r.upstream->tls, r);
  co_return co_await exchangeOn(*r.upstream->plain, r);
}

Task<void> sendAgain(std::shared_ptr<Replay> r) {
  const auto started = std::chrono::steady_clock::now();
  r->x = Exchange{.id = ++r->shared->exchanges,
                  .started = std::chrono::system_clock::now(),
                  .method = r->method,
                  .target = r->target,
                  .replay = true};
  r->answerTap.observe = [raw = r.get()](std::string_view piece) {
    raw->tell([&](ExchangeObserver& o) { o.responseBody(raw->x, piece); });
  };
  r->tell([&](ExchangeObserver& o) {
    o.requestHead(r->x, r->head, r->head);
    if (!r->body.empty()) o.requestBody(r->x, r->body);
  });
  auto outcome = co_await (attempt(*r) || after(kReplayLimit));
  if (r->upstream) r->upstream->close();
  util::Result<int> status = outcome.index() == 0 ? std::get<0>(std::move(outcome))
                                                  : util::Result<int>(util::fail("the site took too long"));
  const ExchangeEnd end{
      .seq = ++r->shared->ended,
      .status = status ? *status : 502,
      .requestBytes = r->body.size(),
      .responseBytes = r->answerTap.bytes,
      .duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)};
  r->observers->ended(r->x, end);
  r->done.set_value(status ? util::Status() : util::Status(std::unexpected(status.error())));
}

}  // namespace

util::Status Relay::replay(std::string head, std::string body) {
  if (platform::ioContext().get_executor().running_in_this_thread()) {
    return util::fail("a replay can't wait on the I/O thread");
  }
  auto r = std::make_shared<Replay>();
  r->shared = shared_;
  const std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
  const auto space = line.find(' ');
  r->method = std::string(line.substr(0, space));
  r->target = space == std::string_view::npos ? "" : std::string(line.substr(space + 1, line.rfind(' ') - space - 1));
  r->head = reframed(head, body.size());
  r->body = std::move(body);
  auto done = r->done.get_future();
  asio::post(platform::ioContext().get_executor(), [r] {
    if (r->shared->closed) {
      r->done.set_value(util::fail("the share is not running"));
      return;
    }
    r->observers = r->shared->observers;
    asio::co_spawn(platform::ioContext().get_executor(), sendAgain(r), asio::detached);
  });
  try {
    return done.get();
  } catch (const std::future_error&) {
    return util::fail("the app is ending");  // the I/O thread ended before the replay ran
  }
}

}  // namespace tunnel
