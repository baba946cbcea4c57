/*
 * Drives a CaptureStore through its observer the way a relay would, then checks what find, all,
 * marks and keptBytes report. The Feed helper numbers exchanges as they begin and, separately, as
 * they end, and tells a real request log of the ends so that the two can be compared. The tests go
 * from plain capture to the limits: the newest exchanges per share, the byte budget over all
 * shares, heads and names cut short, and exchanges that never end. Sizes are chosen to land just
 * past a limit, so changing a constant may call for new numbers here.
 */
#include "tunnel/relay/exchange_capture.h"

#include <gtest/gtest.h>

namespace tunnel {
namespace {

// Tells a share's log and capture of one exchange, as a relay does: each
// end numbered, the log told last.
struct Feed {
  std::shared_ptr<RequestLog> log = std::make_shared<RequestLog>();
  std::shared_ptr<ExchangeObserver> capture;
  ExchangeObservers both;
  // Ids given at the beginning and numbers given at the end are counted apart, as exchanges may
  // end in another order than they began, or not at all.
  std::uint64_t next = 0;
  std::int64_t ended = 0;

  // `both` is built from log and capture, so it has to stay declared after them.
  Feed(CaptureStore& store, const std::string& id)
      : capture(store.observer(id)), both({logExchanges(log), capture}) {}

  void end(const Exchange& x, ExchangeEnd e = {}) {
    e.seq = ++ended;
    both.ended(x, e);
  }

  // With `ends` false the exchange stays open: it uses up the open limits and its bytes count, but
  // find and all don't show it.
  void exchange(std::string_view target, std::string_view requestBody, std::string_view responseBody,
                bool ends = true) {
    const Exchange x{.id = ++next, .started = std::chrono::system_clock::now(), .method = "POST", .target = target,
                     .visitor = "203.0.113.7"};
    capture->requestHead(x, "POST / HTTP/1.1\r\nHost: a\r\n\r\n", "POST / HTTP/1.1\r\nHost: b\r\n\r\n");
    // In pieces, as the relay passes them.
    for (std::size_t at = 0; at < requestBody.size(); at += 40'000) capture->requestBody(x, requestBody.substr(at, 40'000));
    capture->responseHead(x, "HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    capture->responseBody(x, responseBody);
    if (!ends) return;
    // responseBytes is left out, so the answer's total comes from the pieces the capture counted
    // itself.
    end(x, {.status = 201, .requestBytes = requestBody.size(), .duration = std::chrono::milliseconds(7)});
  }
};

TEST(CaptureStore, KeepsHeadsAndTheFirst64KiBOfEachBodyNumberedAsTheLog) {
  auto store = std::make_shared<CaptureStore>();
  Feed feed(*store, "http://localhost:8080");
  // Larger than the 65,536 bytes kept, and passed in pieces of 40,000, so the cut falls inside the
  // second piece.
  const std::string big(100'000, 'x');
  feed.exchange("/one", "{\"a\":1}", "done");
  feed.exchange("/two", big, "");

  const auto one = store->find("http://localhost:8080", 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->target, "/one");
  EXPECT_EQ(one->method, "POST");
  EXPECT_EQ(one->visitor, "203.0.113.7");
  EXPECT_EQ(one->requestReceived, "POST / HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(one->requestSent, "POST / HTTP/1.1\r\nHost: b\r\n\r\n");
  EXPECT_EQ(one->responseToVisitor, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(one->requestBody.kept, "{\"a\":1}");
  EXPECT_EQ(one->responseBody.kept, "done");
  EXPECT_EQ(one->status, 201);
  EXPECT_EQ(one->ms, 7);

  const auto two = store->find("http://localhost:8080", 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->requestBody.kept, big.substr(0, CaptureStore::kBodyKept));
  EXPECT_EQ(two->requestBody.total, 100'000u);
  EXPECT_FALSE(two->requestBody.dropped);
  // 7 bytes of {"a":1}, 4 of "done" and the full 65,536 of the large body; heads are not counted.
  EXPECT_EQ(store->keptBytes(), 7 + 4 + CaptureStore::kBodyKept);
  EXPECT_FALSE(store->find("http://localhost:8080", 3));
  EXPECT_FALSE(store->find("http://localhost:9090", 1));
}

TEST(CaptureStore, KeepsTheNewestAsTheLogDoesAndGivesBackTheirBytes) {
  auto store = std::make_shared<CaptureStore>();
  Feed feed(*store, "s");
  for (std::size_t i = 0; i < RequestLog::kKept + 5; ++i) feed.exchange("/" + std::to_string(i), "body", "");
  const auto all = store->all("s");
  ASSERT_EQ(all.size(), RequestLog::kKept);
  // Five more than are kept have ended, so numbers 1 to 5 are gone and 6 is the oldest.
  EXPECT_EQ(all.front().seq, 6);
  EXPECT_EQ(all.back().seq, static_cast<std::int64_t>(RequestLog::kKept + 5));
  EXPECT_FALSE(store->find("s", 5));
  // Four bytes of "body" for each exchange still kept: those pushed out must have given theirs
  // back.
  EXPECT_EQ(store->keptBytes(), RequestLog::kKept * 4);
}

TEST(CaptureStore, PastTheBudgetTheOldestBodiesGoFirstAndTheirExchangesStay) {
  // Room for two full bodies, 131,072 bytes, but not for a third, which makes 196,608.
  auto store = std::make_shared<CaptureStore>(150'000);
  Feed a(*store, "a"), b(*store, "b");
  const std::string body(CaptureStore::kBodyKept, 'y');
  a.exchange("/1", body, "");
  b.exchange("/1", body, "");
  a.exchange("/2", body, "");  // over the budget: a's first body goes

  EXPECT_LE(store->keptBytes(), 150'000u);
  const auto first = store->find("a", 1);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->requestBody.dropped);
  EXPECT_EQ(first->requestBody.kept, "");
  EXPECT_EQ(first->requestBody.total, body.size());
  // Age is judged over all shares together: a's first body is older than b's, so b keeps its own
  // though a caused the overflow.
  EXPECT_FALSE(store->find("b", 1)->requestBody.dropped);
  EXPECT_EQ(store->find("a", 2)->requestBody.kept, body);

  // Forgetting a share gives its bytes back, and never touches the others.
  store->forget("a");
  // Of the two bodies left, one was a's; the one already dropped must not be taken off a second
  // time.
  EXPECT_EQ(store->keptBytes(), body.size());
  EXPECT_TRUE(store->all("a").empty());
  EXPECT_EQ(store->find("b", 1)->requestBody.kept, body);
}

TEST(CaptureStore, FiveBusySharesStayWithinTheBudget) {
  auto store = std::make_shared<CaptureStore>();
  const std::string piece(128 * 1024, 'z');
  std::vector<std::unique_ptr<Feed>> feeds;
  for (int s = 0; s < 5; ++s) feeds.push_back(std::make_unique<Feed>(*store, "share" + std::to_string(s)));
  // 200 exchanges of 5 MiB each way on every share, their bodies in pieces.
  for (std::size_t i = 0; i < RequestLog::kKept; ++i) {
    for (auto& feed : feeds) {
      const Exchange x{.id = ++feed->next, .started = std::chrono::system_clock::now(), .method = "POST", .target = "/"};
      for (int n = 0; n < 40; ++n) {
        // No request head is told here: the first piece of body opens the entry.
        feed->capture->requestBody(x, piece);
        feed->capture->responseBody(x, piece);
      }
      feed->end(x);
    }
  }
  EXPECT_LE(store->keptBytes(), CaptureStore::kKeptLimit);
  // Bodies go one at a time and only while over the budget, so the store stays nearly full; a
  // lower figure would mean more was dropped than needed. At 65,536 bytes each, 512 bodies fit in
  // the 32 MiB.
  EXPECT_GT(store->keptBytes(), CaptureStore::kKeptLimit - 2 * CaptureStore::kBodyKept);
  for (int s = 0; s < 5; ++s) {
    const auto all = store->all("share" + std::to_string(s));
    ASSERT_EQ(all.size(), RequestLog::kKept);
    // All 5 MiB are counted though 64 KiB at most are kept. The end carries no byte counts here,
    // so the total has to come from the pieces.
    EXPECT_EQ(all.back().requestBody.total, 40u * piece.size());
    EXPECT_FALSE(all.back().responseBody.dropped);  // the newest keep theirs
    // Some 51 exchanges of each share fit in the budget, so the oldest of 200 has long lost its
    // body.
    EXPECT_TRUE(all.front().requestBody.dropped);
  }
}

TEST(CaptureStore, ANewRunForgetsTheOldAndTheOldFeedIsIgnored) {
  auto store = std::make_shared<CaptureStore>();
  Feed old(*store, "s");
  old.exchange("/old", "old body", "");
  old.exchange("/half", "half", "", false);  // never ends
  // A second observer for the same id starts a new run, which clears both the finished exchange
  // and the one left open.
  Feed again(*store, "s");
  EXPECT_TRUE(store->all("s").empty());
  EXPECT_EQ(store->keptBytes(), 0u);
  // The old feed still works as an object, but its run is out of date, so nothing it tells reaches
  // the new run's list.
  old.exchange("/late", "late", "");
  again.exchange("/new", "new", "");
  const auto all = store->all("s");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].target, "/new");
  EXPECT_EQ(all[0].seq, 1);
}

TEST(CaptureStore, HugeHeadsAreCutAtALineAndTrickledBodiesKeptWhole) {
  auto store = std::make_shared<CaptureStore>();
  Feed feed(*store, "s");
  const Exchange x{.id = 1, .started = std::chrono::system_clock::now(), .method = "GET", .target = "/"};
  // Each padding line is 113 bytes after a first line of 16. The cut keeps 144 of them, 16,288
  // bytes, and the blank line makes 16,290; one more line would pass 16,384.
  std::string head = "GET / HTTP/1.1\r\n";
  while (head.size() < 100'000) head += "X-Padding: " + std::string(100, 'p') + "\r\n";
  head += "\r\n";
  feed.capture->requestHead(x, head, head);
  const std::string body = "one byte at a time";
  // The view is of a loop variable that changes with each byte, so this also shows that the
  // capture copies what it is given.
  for (const char c : body) feed.capture->requestBody(x, std::string_view(&c, 1));
  feed.end(x);

  const auto kept = store->find("s", 1);
  ASSERT_TRUE(kept);
  EXPECT_LE(kept->requestReceived.size(), CaptureStore::kHeadKept);
  EXPECT_TRUE(kept->requestReceived.starts_with("GET / HTTP/1.1\r\nX-Padding: "));
  EXPECT_TRUE(kept->requestReceived.ends_with("p\r\n\r\n"));
  EXPECT_TRUE(kept->requestCut);
  EXPECT_EQ(kept->requestBody.kept, body);
  EXPECT_EQ(kept->requestBody.total, body.size());
  const auto marks = store->marks("s").kept;
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].seq, 1);
  EXPECT_FALSE(marks[0].replay);
  // The body was kept in full, so the cut head alone decides this.
  EXPECT_FALSE(marks[0].whole) << "its head was cut";
}

TEST(CaptureStore, ExchangesThatNeverEndAreBounded) {
  auto store = std::make_shared<CaptureStore>();
  Feed feed(*store, "s");
  // 356 exchanges stay open: the oldest 100 have to give up their 8 bytes each, leaving 256
  // bodies.
  for (std::size_t i = 0; i < CaptureStore::kOpenLimit + 100; ++i) feed.exchange("/", "12345678", "", false);
  EXPECT_EQ(store->keptBytes(), CaptureStore::kOpenLimit * 8);
}

// Past the open limit the oldest exchanges give up their bodies but keep
// their heads; far past it they are forgotten, and what the relay tells of
// them later makes no exchange without a head.
TEST(CaptureStore, ExchangesPastTheOpenLimitKeepTheirHeadsOrNothing) {
  auto store = std::make_shared<CaptureStore>();
  Feed feed(*store, "s");
  // One more than the limit, so that exactly exchange 1 is slimmed.
  for (std::size_t i = 0; i <= CaptureStore::kOpenLimit; ++i) feed.exchange("/", "body", "", false);
  const auto end = [&](std::uint64_t id) {
    const Exchange x{.id = id, .started = std::chrono::system_clock::now(), .method = "POST", .target = "/"};
    feed.end(x);
  };
  end(1);
  const auto first = store->find("s", 1);
  ASSERT_TRUE(first);
  // This head is far below the 1024 bytes a slim entry keeps of each, so it is still whole; the
  // lost body is what makes the mark below false.
  EXPECT_EQ(first->requestReceived, "POST / HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(first->responseToVisitor, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(first->requestBody.dropped);
  ASSERT_EQ(store->marks("s").kept.size(), 1u);
  EXPECT_FALSE(store->marks("s").kept[0].whole);

  // Exchange 1 has ended: one more than the limit besides it forgets exchange 2.
  while (feed.next < CaptureStore::kOpenLimit * CaptureStore::kSlimPerOpen + 2) feed.exchange("/", "", "", false);
  const Exchange second{.id = 2, .started = std::chrono::system_clock::now(), .method = "POST", .target = "/"};
  // Must be ignored: taken as new, it would make an entry for exchange 2 without its request head.
  feed.capture->responseHead(second, "HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n");
  end(2);
  EXPECT_FALSE(store->find("s", 2));
  // Its end is counted all the same: the window takes it as not kept.
  const auto marks = store->marks("s");
  EXPECT_EQ(marks.kept.size(), 1u);
  // The number of the second end, which only happens to equal the exchange's id.
  EXPECT_EQ(marks.newest, 2);
}

// An exchange whose head the capture never saw is not sent again as it was.
TEST(CaptureStore, AnExchangeFirstSeenAfterItsHeadIsNotWhole) {
  auto store = std::make_shared<CaptureStore>();
  Feed feed(*store, "s");
  const Exchange x{.id = 1, .started = std::chrono::system_clock::now(), .method = "GET", .target = "/"};
  // The entry is opened by something other than a request head, which marks its request as cut
  // from the start.
  feed.capture->responseHead(x, "HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n");
  feed.end(x);
  ASSERT_EQ(store->marks("s").kept.size(), 1u);
  EXPECT_FALSE(store->marks("s").kept[0].whole);
}

// A visitor may send tens of kilobytes of method or target: the log and
// the capture keep the beginning, and the capture the whole length.
TEST(CaptureStore, LongMethodsAndTargetsAreCutWithTheirLengths) {
  auto store = std::make_shared<CaptureStore>();
  Feed feed(*store, "s");
  // Far past both the 4096 bytes the capture keeps and the 300 the log shows.
  const std::string method(60'000, 'M'), target = "/" + std::string(62'000, 't');
  const Exchange x{.id = 1, .started = std::chrono::system_clock::now(), .method = method, .target = target};
  feed.capture->requestHead(x, "M / HTTP/1.1\r\n\r\n", "");
  feed.end(x);

  const auto kept = store->find("s", 1);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->method, method.substr(0, CaptureStore::kTextKept));
  EXPECT_EQ(kept->target, target.substr(0, CaptureStore::kTextKept));
  EXPECT_EQ(kept->methodBytes, method.size());
  EXPECT_EQ(kept->targetBytes, target.size());
  const auto logged = feed.log->Since(0).first;
  ASSERT_EQ(logged.size(), 1u);
  // The log marks its cut with an ellipsis, while the capture keeps a bare beginning and tells the
  // cut by the lengths checked above.
  EXPECT_EQ(logged[0].Method, method.substr(0, 300) + "\u2026");
  EXPECT_EQ(logged[0].Path, target.substr(0, 300) + "\u2026");
}

}  // namespace
}  // namespace tunnel
