// What the relay tells its exchange observers, through real sockets.
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/running_relay.h"
#include "support/test_site.h"
#include "tunnel/relay/exchange_capture.h"
#include "tunnel/relay/exchange_observer.h"

namespace tunnel {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing_support::eventually;
using testing_support::httpRequest;
using testing_support::PublicURL;
using testing_support::RunningRelay;
using testing_support::TestSite;

// One exchange as an observer saw it.
struct Seen {
  // Set by current() from the first call about an exchange, then compared on each later call.
  std::uint64_t id = 0;
  std::string method, target, visitor;
  std::string requestReceived, requestSent, requestBody;
  std::string responseFromSite, responseToVisitor, responseBody;
  int heads = 0;  // calls that carried a header
  ExchangeEnd end;
};

// Rebuilds exchanges from the relay's calls: current() opens a record at the first call about an
// exchange, the head and body calls fill it in, and ended() moves it to done_. The relay makes
// these calls while the test polls from its own thread, so open_ and done_ are touched only under
// mu_.
class Recorder : public ExchangeObserver {
 public:
  explicit Recorder(Wants wants) : wants_(wants) {}
  Wants wants() const override { return wants_; }

  void requestHead(const Exchange& x, std::string_view received, std::string_view sent) override {
    std::lock_guard lock(mu_);
    auto& s = current(x);
    // Assigning to strings copies the views, so the record doesn't depend on how long the relay
    // keeps its buffers.
    s.requestReceived = received;
    s.requestSent = sent;
    ++s.heads;
  }
  void requestBody(const Exchange& x, std::string_view piece) override {
    std::lock_guard lock(mu_);
    // Pieces are joined in the order they come, so a test can compare the result with the start of
    // the whole body.
    current(x).requestBody.append(piece);
  }
  void responseHead(const Exchange& x, std::string_view fromSite, std::string_view toVisitor) override {
    std::lock_guard lock(mu_);
    auto& s = current(x);
    s.responseFromSite = fromSite;
    s.responseToVisitor = toVisitor;
    ++s.heads;
  }
  void responseBody(const Exchange& x, std::string_view piece) override {
    std::lock_guard lock(mu_);
    current(x).responseBody.append(piece);
  }
  void ended(const Exchange& x, const ExchangeEnd& end) override {
    std::lock_guard lock(mu_);
    auto& s = current(x);
    // Taken here and not in the head calls, since an observer that wants no heads may get just
    // this one call. current() then opens the record that the same call closes.
    s.method = x.method;
    s.target = x.target;
    s.visitor = x.visitor;
    s.end = end;
    done_.push_back(std::move(s));
    // An optional whose value was moved out still counts as set. Without the reset the next
    // exchange would meet the old id in current() and fail its check.
    open_.reset();
  }

  // The exchanges ended so far, once there are `count` (at most 20 s).
  std::vector<Seen> ended(std::size_t count) {
    // A timeout isn't reported: the caller gets whatever has ended by then, so the tests check the
    // size before they index. The predicate locks for one look at a time; a lock held across the
    // wait would block the ended() call it waits for.
    eventually([&] {
      std::lock_guard lock(mu_);
      return done_.size() >= count;
    }, std::chrono::seconds(20));
    std::lock_guard lock(mu_);
    return done_;
  }

 private:
  // The caller must hold mu_. The reference stays good until ended() resets open_.
  Seen& current(const Exchange& x) {
    if (!open_) open_ = Seen{.id = x.id};
    // EXPECT, because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(open_->id, x.id) << "calls of two exchanges interleaved on one connection";
    return *open_;
  }

  Wants wants_;
  std::mutex mu_;
  std::optional<Seen> open_;  // requests go one at a time in these tests
  std::vector<Seen> done_;
};

// Long bodies go on past what the observer wants to see: it gets exactly
// their first bytes and the counts, the site and the visitor everything.
TEST(RelayObserver, LongBodiesPassWholeWhileTheObserverSeesOnlyTheFirstBytesItWants) {
  TestSite site;
  RunningRelay r("http://localhost:" + std::to_string(site.port()), "");
  constexpr std::size_t kWanted = 300 * 1024;  // more than one read: the rest is peeked
  // Heads aren't asked for, so the records of this test hold just bodies and what ended() brings.
  auto rec = std::make_shared<Recorder>(ExchangeObserver::Wants{.bodies = true, .bodyBytes = kWanted});
  r.relay->observe(rec);

  std::string upload(3u << 20, '\0');
  // Bytes follow the low 11 bits of i * 7919, so they run through a pattern that repeats every
  // 2048 bytes: 0, then 989 cut to 221, then 1979 cut to 187. A piece lost, doubled or out of
  // place shows up as a shift or as a wrong length.
  for (std::size_t i = 0; i < upload.size(); ++i) upload[i] = static_cast<char>((i * 7919) >> 3);
  ASSERT_EQ(httpRequest(r.port, "POST", "/echo", {}, upload).status, 200);
  const auto got = httpRequest(r.port, "GET", "/bytes/3000000");
  ASSERT_EQ(got.status, 200);
  ASSERT_EQ(got.body.size(), 3000000u);
  // Fetched again by a client that hands back a count, as a third exchange; ended(3) below counts
  // it too.
  EXPECT_EQ(testing_support::download(r.port, "/bytes/3000000").second, 3000000u);

  const auto seen = rec->ended(3);
  ASSERT_EQ(seen.size(), 3u);
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes on a mismatch.
  EXPECT_TRUE(site.requests().front().body == upload) << "the site got another body";
  // The observer holds 307200 bytes of the 3145728 sent, while the count in the end covers the
  // whole body.
  EXPECT_TRUE(seen[0].requestBody == upload.substr(0, kWanted));
  EXPECT_EQ(seen[0].end.requestBytes, upload.size());
  EXPECT_TRUE(seen[1].responseBody == got.body.substr(0, kWanted));
  EXPECT_EQ(seen[1].end.responseBytes, 3000000u);
}

TEST(RelayObserver, SeesEachExchangeWholeAsReceivedAndAsPassedOn) {
  TestSite site;
  PublicURL pub;
  pub.set("https://abc.example");
  // The relay is given the link's holder, so it can turn the site's address in Location into the
  // link.
  RunningRelay r("http://localhost:" + std::to_string(site.port()), "", &pub);
  auto rec = std::make_shared<Recorder>(ExchangeObserver::Wants{.heads = true, .bodies = true});
  r.relay->observe(rec);
  const std::string siteHost = "localhost:" + std::to_string(site.port());

  const std::string body = R"({"order": 42, "items": ["tea", "cake"]})";
  auto reply = httpRequest(r.port, "POST", "/echo?x=1",
                           {{"Host", "abc.example"},
                            {"X-Forwarded-For", "10.9.9.9, 203.0.113.7"},
                            {"Content-Type", "application/json"}},
                           body);
  ASSERT_EQ(reply.status, 200);
  reply = httpRequest(r.port, "GET", "/go", {{"X-Redirect-To", "http://" + siteHost + "/next"}});
  ASSERT_EQ(reply.status, 302);
  reply = httpRequest(r.port, "GET", "/phpMyAdmin/", {{"X-Forwarded-For", "198.51.100.4"}});
  ASSERT_EQ(reply.status, 403);

  const auto seen = rec->ended(3);
  ASSERT_EQ(seen.size(), 3u);

  const Seen& post = seen[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/echo?x=1");
  EXPECT_EQ(post.visitor, "203.0.113.7");
  EXPECT_THAT(post.requestReceived, HasSubstr("POST /echo?x=1 HTTP/1.1\r\n"));
  EXPECT_THAT(post.requestReceived, HasSubstr("Host: abc.example\r\n"));
  EXPECT_THAT(post.requestReceived, HasSubstr("X-Forwarded-For: 10.9.9.9, 203.0.113.7\r\n"));
  EXPECT_THAT(post.requestSent, HasSubstr("Host: " + siteHost + "\r\n"));
  EXPECT_THAT(post.requestSent, HasSubstr("X-Forwarded-Host: abc.example\r\n"));
  // The site gets the address of the relay's peer, a loopback client here, in place of the list
  // that came in. The received head above still shows that list.
  EXPECT_THAT(post.requestSent, HasSubstr("X-Forwarded-For: 127.0.0.1\r\n"));
  EXPECT_EQ(post.requestBody, body);
  EXPECT_EQ(post.responseBody, "local site");
  EXPECT_THAT(post.responseFromSite, HasSubstr("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(post.end.status, 200);
  EXPECT_EQ(post.end.requestBytes, body.size());
  // "local site" is ten bytes.
  EXPECT_EQ(post.end.responseBytes, 10u);

  const Seen& redirect = seen[1];
  // The same field before and after the rewrite: the observer gets the site's head untouched
  // beside the one sent on.
  EXPECT_THAT(redirect.responseFromSite, HasSubstr("Location: http://" + siteHost + "/next\r\n"));
  EXPECT_THAT(redirect.responseToVisitor, HasSubstr("Location: https://abc.example/next\r\n"));
  // This request had no X-Forwarded-For, and the peer's address isn't put in its place.
  EXPECT_EQ(redirect.visitor, "");
  EXPECT_EQ(redirect.end.status, 302);
  // Ids grow from one exchange to the next; nothing here relies on them being consecutive.
  EXPECT_GT(redirect.id, post.id);

  // Refused: the site never got it, and the answer is the relay's own.
  const Seen& refused = seen[2];
  EXPECT_EQ(refused.visitor, "198.51.100.4");
  EXPECT_THAT(refused.requestReceived, HasSubstr("GET /phpMyAdmin/ HTTP/1.1\r\n"));
  EXPECT_EQ(refused.requestSent, "");
  EXPECT_EQ(refused.responseFromSite, "");
  EXPECT_THAT(refused.responseToVisitor, HasSubstr("HTTP/1.1 403 Forbidden\r\n"));
  // The head passed to an observer stops before the body, also when the relay wrote the answer
  // itself. The text comes through responseBody.
  EXPECT_THAT(refused.responseToVisitor, Not(HasSubstr(reply.body)));
  EXPECT_EQ(refused.responseBody, reply.body);
  EXPECT_EQ(refused.end.status, 403);

  // The request log is told as before.
  const auto logged = r.entries(3);
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].Path, "/echo?x=1");
  EXPECT_EQ(logged[2].Status, 403);
}

TEST(RelayObserver, AskedForNothingItIsToldOnlyTheEndsUntilItLeaves) {
  TestSite site;
  RunningRelay r("http://localhost:" + std::to_string(site.port()), "");
  // With default Wants neither heads nor bodies are asked for, so the record is made by ended()
  // alone.
  auto ends = std::make_shared<Recorder>(ExchangeObserver::Wants{});
  r.relay->observe(ends);

  ASSERT_EQ(httpRequest(r.port, "POST", "/upload", {{"X-Forwarded-For", "203.0.113.7"}}, "twelve bytes").status,
            200);
  const auto seen = ends->ended(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].heads, 0);
  EXPECT_EQ(seen[0].requestBody, "");
  EXPECT_EQ(seen[0].visitor, "");  // worked out only for observers of heads
  EXPECT_EQ(seen[0].end.requestBytes, 12u);
  EXPECT_EQ(seen[0].end.responseBytes, 2u);  // "12"

  // The log is told of an end last: once it shows the next exchange, the
  // observer that left would have been told too.
  r.relay->unobserve(ends.get());
  // Joins after the first exchange, so it must end up with the second one only.
  auto later = std::make_shared<Recorder>(ExchangeObserver::Wants{});
  r.relay->observe(later);
  ASSERT_EQ(httpRequest(r.port, "GET", "/").status, 200);
  EXPECT_EQ(r.entries(2).size(), 2u);
  EXPECT_EQ(later->ended(1).size(), 1u);
  // ended() returns everything recorded so far, so a call made after unobserve would give 2 here.
  EXPECT_EQ(ends->ended(1).size(), 1u);
}

// Exchanges are numbered as they end, in the log's order, and the log is
// told last: whatever it shows, every other observer has under that number.
TEST(RelayObserver, ExchangesAreNumberedAsTheyEndAndTheLogIsToldLast) {
  struct Numbers : ExchangeObserver {
    std::shared_ptr<RequestLog> log;
    std::mutex mu;
    std::vector<std::pair<std::string, std::int64_t>> seen;
    std::int64_t logAhead = 0;  // an end the log showed before this observer was told
    void ended(const Exchange& x, const ExchangeEnd& end) override {
      // The newest number the log shows at the moment this observer is told. For the end numbered
      // 1 it must still be 0.
      const std::int64_t newest = log->Since(0).second;
      std::lock_guard lock(mu);
      // Reaching this number means the log was told first. The number is kept and checked at the
      // end, where 0 stands for the right order.
      if (newest >= end.seq) logAhead = end.seq;
      seen.emplace_back(x.target, end.seq);
    }
  };
  TestSite site;
  RunningRelay r("http://localhost:" + std::to_string(site.port()), "");
  auto numbers = std::make_shared<Numbers>();
  numbers->log = r.log;
  r.relay->observe(numbers);

  // The stream begins first and ends last.
  std::jthread stream([&] { EXPECT_EQ(httpRequest(r.port, "GET", "/events").status, 200); });
  // The site must hold the stream's request before /page is sent, or the order in which the two
  // begin would be left to chance.
  ASSERT_TRUE(eventually([&] { return site.requests().size() == 1; }));
  ASSERT_EQ(httpRequest(r.port, "GET", "/page").status, 200);
  site.releaseEvents();
  stream.join();

  // Once the log shows both ends, numbers->seen is complete, because the log is told after it.
  const auto logged = r.entries(2);
  ASSERT_EQ(logged.size(), 2u);
  // /page began second but ended first, so it gets number 1.
  EXPECT_EQ(logged[0].Seq, 1);
  EXPECT_EQ(logged[0].Path, "/page");
  EXPECT_EQ(logged[1].Seq, 2);
  EXPECT_EQ(logged[1].Path, "/events");
  std::lock_guard lock(numbers->mu);
  EXPECT_EQ(numbers->seen, (std::vector<std::pair<std::string, std::int64_t>>{{"/page", 1}, {"/events", 2}}));
  EXPECT_EQ(numbers->logAhead, 0);
}

TEST(RelayObserver, AReplayGoesToTheSiteAsItGotItFramedByLengthAndEndsWithTheRelay) {
  TestSite site;
  RunningRelay r("http://localhost:" + std::to_string(site.port()), "");
  auto store = std::make_shared<CaptureStore>();
  r.relay->observe(store->observer("s"));
  ASSERT_EQ(testing_support::upload(r.port, "/upload", 5000, true).body, "5000");
  // Waits for the log, which is told last, so the store has the exchange before find() asks for
  // it.
  ASSERT_EQ(r.entries(1).size(), 1u);
  const auto first = store->find("s", 1);
  ASSERT_TRUE(first);
  EXPECT_THAT(first->requestSent, HasSubstr("Transfer-Encoding: chunked\r\n"));
  // The kept body is the 5000 bytes without the chunk framing, although the head kept beside it
  // still says chunked.
  ASSERT_EQ(first->requestBody.kept.size(), 5000u);

  ASSERT_TRUE(r.relay->replay(first->requestSent, first->requestBody.kept));
  // Read without waiting: replay() returns after the site has answered.
  const auto seen = site.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].target, "/upload");
  // The saved head says chunked but the body is now whole, so the replay drops that field and
  // gives a length. Sending both would leave the framing ambiguous.
  EXPECT_EQ(seen[1].headers.at("content-length"), "5000");
  EXPECT_FALSE(seen[1].headers.contains("transfer-encoding"));
  const auto again = store->find("s", 2);
  ASSERT_TRUE(again);
  // A replay passes the observers like any exchange and takes the next number, marked as a replay.
  EXPECT_TRUE(again->replay);
  EXPECT_EQ(again->responseBody.kept, "5000");
  EXPECT_EQ(again->status, 200);

  // A replay the site never answers ends with the relay, not a minute later.
  std::optional<util::Status> stalled;
  std::thread waiting([&] { stalled = r.relay->replay("GET /stall HTTP/1.1\r\nHost: localhost\r\n\r\n", ""); });
  // Kept in a variable and asserted after the join: leaving the test here with a joinable
  // std::thread would end the whole program.
  const bool arrived = testing_support::eventually([&] { return site.requests().size() == 3; });
  const auto asked = std::chrono::steady_clock::now();
  // Must come before the join, since the waiting thread is released by the close. stalled is read
  // after the join, so it needs no lock.
  r.relay->close();
  waiting.join();
  ASSERT_TRUE(arrived);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
  // Checks that replay() returned and stored a result; the next line checks that this result is a
  // failure.
  ASSERT_TRUE(stalled);
  EXPECT_FALSE(*stalled);
  EXPECT_EQ(r.entries(3).at(2).Status, 502);  // the failed replay is logged so
  EXPECT_FALSE(r.relay->replay(first->requestSent, first->requestBody.kept));  // nor after a close
}

}  // namespace
}  // namespace tunnel
