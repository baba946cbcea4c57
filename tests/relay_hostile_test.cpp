// The relay against visitors who send whatever a raw socket can and sites
// that answer whatever they like: raw bytes over real sockets on 127.0.0.1.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/raw_site.h"
#include "support/running_relay.h"
#include "support/test_site.h"

namespace tunnel {
namespace {

using testing::HasSubstr;
using testing::StartsWith;
using testing_support::okAnswer;
using testing_support::RawSite;
using testing_support::roundTrip;
using testing_support::RunningRelay;
using Reply = RawSite::Reply;

std::string local(uint16_t port) { return "http://localhost:" + std::to_string(port); }

// A request that asks the relay to close after answering.
std::string get(const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: visitor.test\r\nConnection: close\r\n" + extra + "\r\n";
}

// The status of the n-th entry of the log (from 1) once it is there, or 0.
int loggedStatus(const RunningRelay& r, std::size_t n) {
  const auto entries = r.entries(n);
  return entries.size() >= n ? entries[n - 1].Status : 0;
}

// How many of the site's requests name `path`.
std::size_t countOf(const RawSite& site, const std::string& path) {
  std::size_t n = 0;
  for (const auto& r : site.requests()) n += r.find(" " + path + " HTTP/1.1\r\n") != std::string::npos;
  return n;
}

// The bytes a site leaves past its answer must never become the answer of
// the next visitor, on whichever connection, however soon or late they come.
TEST(RelayHostile, BytesPastAnAnswerNeverReachAnotherVisitor) {
  const std::string leaked = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nLEAKED";
  const struct {
    std::string name, request, answer, later;
  } cases[] = {
      {"longer than its length", get("/first"), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok" + leaked, ""},
      {"a body to HEAD", "HEAD /first HTTP/1.1\r\nHost: v\r\nConnection: close\r\n\r\n", okAnswer("ok") + leaked, ""},
      {"a body with 204", get("/first"), "HTTP/1.1 204 No Content\r\n\r\n" + leaked, ""},
      {"a body with 304", get("/first"), "HTTP/1.1 304 Not Modified\r\n\r\n" + leaked, ""},
      {"past the last chunk", get("/first"),
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n" + leaked, ""},
      {"a moment later", get("/first"), okAnswer("ok"), leaked},
  };
  for (const auto& c : cases) {
    RawSite site([&](const std::string& request, std::size_t) {
      if (request.find(" /first ") != std::string::npos) return Reply{c.answer, Reply::Next, c.later};
      return Reply{okAnswer("second")};
    });
    RunningRelay r(local(site.port()), "");
    const auto first = roundTrip(r.port, c.request);
    EXPECT_NE(first.status, 0) << c.name;
    ASSERT_TRUE(site.awaitAnswered(1));
    for (int i = 0; i < 3; ++i) {
      const auto next = roundTrip(r.port, get("/next"));
      EXPECT_EQ(next.status, 200) << c.name;
      EXPECT_EQ(next.body, "second") << c.name;
    }
    EXPECT_EQ(countOf(site, "/next"), 3u) << c.name;
  }
}

// A site that reads a request and hangs up without a word may or may not
// have acted on it: only requests that may be repeated go again.
TEST(RelayHostile, RequestsGoAgainOnlyWhenRepeatingIsHarmless) {
  const struct {
    std::string method;
    bool warm;  // the request takes a pooled connection
    int wantStatus;
    std::size_t wantSeen;
  } cases[] = {
      {"GET", true, 200, 2},    {"HEAD", true, 200, 2},    {"OPTIONS", true, 200, 2},
      {"POST", true, 502, 1},   {"PUT", true, 502, 1},     {"DELETE", true, 502, 1},
      {"PATCH", true, 502, 1},  {"GET", false, 502, 1},
  };
  for (const auto& c : cases) {
    std::atomic<int> acts = 0;
    RawSite site([&](const std::string& request, std::size_t) {
      if (request.find(" /act ") == std::string::npos) return Reply{okAnswer("warm")};
      if (acts++ == 0) return Reply{"", Reply::Close};
      return Reply{okAnswer("done")};
    });
    RunningRelay r(local(site.port()), "");
    if (c.warm) {
      ASSERT_EQ(roundTrip(r.port, get("/warm")).status, 200);
    }
    const bool bodyless = c.method == "GET" || c.method == "HEAD" || c.method == "OPTIONS";
    const std::string request = c.method + " /act HTTP/1.1\r\nHost: v\r\nConnection: close\r\n" +
                                (bodyless ? "" : "Content-Length: 0\r\n") + "\r\n";
    const std::string name = c.method + (c.warm ? " pooled" : " fresh");
    EXPECT_EQ(roundTrip(r.port, request).status, c.wantStatus) << name;
    EXPECT_EQ(countOf(site, "/act"), c.wantSeen) << name;
    EXPECT_EQ(loggedStatus(r, c.warm ? 2 : 1), c.wantStatus) << name;
  }
}

// Lines and trailers that never end are refused once past their bound,
// from the visitor with 400, from the site with the 502 page or a cut.
TEST(RelayHostile, EndlessLinesAndTrailersAreCutShort) {
  std::string manyTrailers = "0\r\n";
  for (int i = 0; i < 200000; ++i) manyTrailers += "X-T: y\r\n";
  const struct {
    std::string name, body;
  } visitorCases[] = {
      {"size line", std::string(200000, '1')},
      {"extension", "5;" + std::string(200000, 'x')},
      {"trailer line", "0\r\nX-T: " + std::string(200000, 'y')},
      {"trailers", manyTrailers},
  };
  RawSite site([](const std::string&, std::size_t) { return Reply{okAnswer("ok")}; });
  RunningRelay r(local(site.port()), "");
  std::size_t logged = 0;
  for (const auto& c : visitorCases) {
    const auto answer =
        roundTrip(r.port, "POST /up HTTP/1.1\r\nHost: v\r\nTransfer-Encoding: chunked\r\n\r\n" + c.body);
    EXPECT_EQ(answer.status, 400) << c.name;
    EXPECT_EQ(loggedStatus(r, ++logged), 400) << c.name;
  }
  EXPECT_EQ(countOf(site, "/up"), 0u);

  RawSite endless([](const std::string&, std::size_t) {
    return Reply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(200000, '1'), Reply::Hold};
  });
  RunningRelay fromSite(local(endless.port()), "");
  bool timedOut = false;
  const int fd = testing_support::connectLoopback(fromSite.port, std::chrono::seconds(10));
  const std::string request = get("/");
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  const std::string got = testing_support::readUntilClosed(fd, &timedOut);
  ::close(fd);
  EXPECT_FALSE(timedOut);
  EXPECT_THAT(got, testing::Not(HasSubstr("0\r\n\r\n")));
  EXPECT_EQ(loggedStatus(fromSite, 1), 502);
  EXPECT_TRUE(endless.awaitClosedByRelay(1));
}

TEST(RelayHostile, OversizedHeadersAreAnsweredAndLogged) {
  std::string hugeHeader;
  for (int i = 0; i < 20; ++i) hugeHeader += "X-Big-" + std::to_string(i) + ": " + std::string(60000, 'a') + "\r\n";
  std::string manyFields;
  for (int i = 0; i < 12000; ++i) manyFields += "a:" + std::to_string(i) + "\r\n";
  const std::string bigField = "X-Big: " + std::string(70000, 'a') + "\r\n";
  std::string siteAnswer;
  RawSite site([&](const std::string&, std::size_t) {
    return Reply{"HTTP/1.1 200 OK\r\n" + siteAnswer + "Content-Length: 2\r\n\r\nok"};
  });
  RunningRelay r(local(site.port()), "");
  const struct {
    std::string name, visitorFields, siteFields;
    int want;
  } cases[] = {
      {"visitor's field", bigField, "", 431},
      {"visitor's header", hugeHeader, "", 431},
      {"visitor's many fields", manyFields, "", 431},
      {"site's field", "", bigField, 502},
      {"site's header", "", hugeHeader, 502},
  };
  std::size_t logged = 0;
  for (const auto& c : cases) {
    siteAnswer = c.siteFields;
    const auto answer = roundTrip(r.port, get("/big", c.visitorFields));
    EXPECT_EQ(answer.status, c.want) << c.name;
    const auto entries = r.entries(++logged);
    ASSERT_EQ(entries.size(), logged) << c.name;
    EXPECT_EQ(entries.back().Status, c.want) << c.name;
    EXPECT_EQ(entries.back().Path, "/big") << c.name;
  }
  EXPECT_EQ(countOf(site, "/big"), 2u);

  // The same header in pieces, each read on its own, is counted whole.
  const int fd = testing_support::connectLoopback(r.port, std::chrono::seconds(10));
  ASSERT_GE(fd, 0);
  const std::string line = "GET /pieces HTTP/1.1\r\nHost: v\r\n";
  ASSERT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
  for (std::size_t at = 0; at < manyFields.size(); at += 4096) {
    const std::string piece = manyFields.substr(at, 4096);
    if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // lets each piece arrive alone
  }
  std::ignore = ::send(fd, "\r\n", 2, MSG_NOSIGNAL);
  EXPECT_THAT(testing_support::readUntilClosed(fd), StartsWith("HTTP/1.1 431 "));
  ::close(fd);
  EXPECT_EQ(countOf(site, "/pieces"), 0u);
}

// Lenient servers decode what they can and drop a fragment; the check must
// see the path as they will, and what no browser sends is refused.
TEST(RelayHostile, AdminPathsHoldAgainstOddEscapesAndFragments) {
  RawSite site([](const std::string&, std::size_t) { return Reply{okAnswer("ok")}; });
  RunningRelay r(local(site.port()), "");
  const struct {
    std::string target;
    int want;
  } cases[] = {
      {"/%70hpmyadmin/%", 400}, {"/phpmyadmin#x", 400}, {"/shop#/../pma", 400},
      {"/%70hpmyadmin/", 403},  {"/pma%2Findex.php", 403}, {"/%2e%2e/adminer", 403},
      {"/phpmyadmin\\index.php", 403},
  };
  for (const auto& c : cases) EXPECT_EQ(roundTrip(r.port, get(c.target)).status, c.want) << c.target;
  EXPECT_TRUE(site.requests().empty());
  EXPECT_EQ(roundTrip(r.port, get("/shop?q=100%")).status, 200);
}

// A body the relay and the site could read differently must not reach the
// site, nor be read as a request of its own.
TEST(RelayHostile, UnsoundFramingIsRefusedAndTheConnectionClosed) {
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: v\r\n\r\n";
  const std::string post = "POST /in HTTP/1.1\r\nHost: v\r\n";
  const struct {
    std::string name, request;
    int want;
  } cases[] = {
      {"unknown coding", post + "Transfer-Encoding: xchunked\r\n\r\n", 501},
      {"gzip alone", post + "Transfer-Encoding: gzip\r\n\r\n", 501},
      {"chunked not last", post + "Transfer-Encoding: chunked, identity\r\n\r\n", 501},
      {"two codings fields", post + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
      {"chunked and a length", post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", 400},
      {"a length and a coding", post + "Content-Length: 5\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
      {"no Host", "GET /in HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET /in HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"HTTP/2.0", "GET /in HTTP/2.0\r\nHost: v\r\n\r\n", 400},
      {"HTTP/1.0 without Host", "GET /in HTTP/1.0\r\n\r\n", 200},
  };
  RawSite site([](const std::string&, std::size_t) { return Reply{okAnswer("ok")}; });
  RunningRelay r(local(site.port()), "");
  for (const auto& c : cases) {
    const auto answer = roundTrip(r.port, c.request + smuggled);
    EXPECT_EQ(answer.status, c.want) << c.name;
  }
  EXPECT_EQ(countOf(site, "/smuggled"), 0u);
  EXPECT_EQ(site.requests().size(), 1u);
}

// An answer the site breaks before anything went out is the 502 page, and
// the log says 502 whenever the answer broke.
TEST(RelayHostile, BrokenAnswersAreLoggedAs502) {
  RawSite site([](const std::string& request, std::size_t) {
    if (request.find(" /bad-chunk ") != std::string::npos) {
      return Reply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", Reply::Hold};
    }
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nten bytes.", Reply::Close};
  });
  RunningRelay r(local(site.port()), "");
  const auto bad = roundTrip(r.port, get("/bad-chunk"));
  EXPECT_EQ(bad.status, 502);
  EXPECT_THAT(bad.body, HasSubstr("couldn't reach the website"));
  EXPECT_EQ(roundTrip(r.port, get("/short")).status, 200);  // cut after its header went out
  const auto entries = r.entries(2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Status, 502);
  EXPECT_EQ(entries[1].Status, 502);
}

// Interim answers pass to HTTP/1.1 visitors one at a time; HTTP/1.0 knows
// none, and "100 Continue" is the relay's own to give.
TEST(RelayHostile, InterimAnswersPassOneAtATime) {
  const std::string hints = "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n";
  RawSite site([&](const std::string&, std::size_t) {
    return Reply{"HTTP/1.1 100 Continue\r\n\r\n" + hints + hints + hints + okAnswer("final")};
  });
  RunningRelay r(local(site.port()), "");
  const auto v11 = roundTrip(r.port, get("/"));
  EXPECT_EQ(v11.status, 103);
  std::size_t count = 0;
  for (auto at = v11.body.find("103 Early Hints"); at != std::string::npos; at = v11.body.find("103 Early Hints", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u);  // the first is the answer's own status line
  EXPECT_THAT(v11.body, testing::EndsWith("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfinal"));
  EXPECT_THAT(v11.body, testing::Not(HasSubstr("100 Continue")));
  const auto v10 = roundTrip(r.port, "GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(v10.status, 200);
  EXPECT_EQ(v10.body, "final");
}

// Requests pipelined far past what the relay reads ahead wait in the
// socket while the site works on the first: the visitor is not taken for
// gone, and every answer comes, in order.
TEST(RelayHostile, ALongPipelineBehindASlowAnswerGetsEveryAnswer) {
  std::mutex mu;
  std::condition_variable cv;
  bool go = false;
  RawSite site([&](const std::string&, std::size_t index) {
    if (index == 0) {
      std::unique_lock lock(mu);
      cv.wait_for(lock, std::chrono::seconds(30), [&] { return go; });
    }
    return Reply{okAnswer("#" + std::to_string(index) + ";")};
  });
  RunningRelay r(local(site.port()), "");
  const int fd = testing_support::connectLoopback(r.port, std::chrono::seconds(30));
  ASSERT_GE(fd, 0);
  constexpr int kRequests = 1000;
  std::string pipeline;
  for (int i = 0; i < kRequests; ++i) {
    pipeline += "GET /p" + std::to_string(i) + " HTTP/1.1\r\nHost: v\r\nX-Pad: " + std::string(80, 'x') + "\r\n\r\n";
  }
  ASSERT_GT(pipeline.size(), 64u * 1024);
  ASSERT_EQ(::send(fd, pipeline.data(), pipeline.size(), MSG_NOSIGNAL), static_cast<ssize_t>(pipeline.size()));
  // The relay looks for visitors that left once a second: give it a few looks.
  ASSERT_TRUE(site.awaitRequests(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  {
    std::lock_guard lock(mu);
    go = true;
  }
  cv.notify_all();
  std::string got;
  char buf[65536];
  const std::string last = "#" + std::to_string(kRequests - 1) + ";";
  while (!got.ends_with(last)) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0) << "after " << got.size() << " bytes";
    got.append(buf, static_cast<std::size_t>(n));
  }
  std::size_t at = 0;
  for (int i = 0; i < kRequests; ++i) {
    at = got.find("#" + std::to_string(i) + ";", at);
    ASSERT_NE(at, std::string::npos) << "answer " << i;
  }
  EXPECT_EQ(loggedStatus(r, 1), 200);
  ::close(fd);
}

// A visitor who gives up on a stuck site takes the site connection with it,
// also when it sent a little more before leaving.
TEST(RelayHostile, VisitorHangingUpClosesTheSiteConnection) {
  RawSite site([](const std::string&, std::size_t) { return Reply{"", Reply::Hold}; });
  RunningRelay r(local(site.port()), "");
  int left = 0;
  for (const std::string more : {"", "G", "GET / HTTP/1.1\r\n"}) {
    const int fd = testing_support::connectLoopback(r.port, std::chrono::seconds(10));
    const std::string request = "GET /stuck HTTP/1.1\r\nHost: v\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ASSERT_TRUE(site.awaitRequests(static_cast<std::size_t>(left + 1)));
    if (!more.empty()) {
      ASSERT_EQ(::send(fd, more.data(), more.size(), MSG_NOSIGNAL), static_cast<ssize_t>(more.size()));
    }
    ::close(fd);
    EXPECT_TRUE(site.awaitClosedByRelay(++left, std::chrono::seconds(10))) << "after " << more;
    EXPECT_EQ(loggedStatus(r, static_cast<std::size_t>(left)), 499);  // the visitor left first
  }
}

// A visitor that hangs up in the middle of a long answer, while the relay
// passes it on without reading it, costs that exchange only.
TEST(RelayHostile, HangingUpInTheMiddleOfALongAnswerEndsOnlyThatExchange) {
  testing_support::TestSite site;
  RunningRelay r(local(site.port()), "");
  for (int i = 0; i < 3; ++i) {
    const int fd = testing_support::connectLoopback(r.port, std::chrono::seconds(10));
    const std::string request = get("/bytes/400000000");
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    char sink[65536];
    std::size_t read = 0;
    while (read < (4u << 20)) {
      const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
      ASSERT_GT(n, 0);
      read += static_cast<std::size_t>(n);
    }
    ::close(fd);
    EXPECT_EQ(loggedStatus(r, static_cast<std::size_t>(i + 1)), 200);
  }
  EXPECT_EQ(testing_support::download(r.port, "/bytes/1000000").second, 1000000u);
}

// A site that refuses a body by answering at once and closing: the visitor
// gets that answer, not the page that says the site is down.
TEST(RelayHostile, AnAnswerBeforeTheBodyReachesTheVisitor) {
  RawSite site(
      [](const std::string&, std::size_t) {
        return Reply{"HTTP/1.1 413 Payload Too Large\r\nContent-Length: 3\r\nConnection: close\r\n\r\nbig",
                     Reply::Close};
      },
      true);
  RunningRelay r(local(site.port()), "");
  const auto answer = roundTrip(
      r.port, "POST /up HTTP/1.1\r\nHost: v\r\nContent-Length: 8388608\r\n\r\n" + std::string(8 << 20, 'x'));
  EXPECT_EQ(answer.status, 413);
  EXPECT_EQ(answer.body, "big");
  EXPECT_EQ(loggedStatus(r, 1), 413);
}

// An h2c upgrade would turn the connection into HTTP/2 streams the relay
// can't see, refused paths among them: the site gets a plain request.
TEST(RelayHostile, UpgradesToH2cAreNotPassedOn) {
  RawSite site([](const std::string&, std::size_t) { return Reply{okAnswer("plain")}; });
  RunningRelay r(local(site.port()), "");
  const auto answer = roundTrip(r.port,
                                "GET / HTTP/1.1\r\nHost: v\r\nConnection: Upgrade, HTTP2-Settings, close\r\n"
                                "Upgrade: h2c\r\nHTTP2-Settings: AAMAAABkAARAAAAAAAIAAAAA\r\n\r\n");
  EXPECT_EQ(answer.body, "plain");
  ASSERT_EQ(site.requests().size(), 1u);
  EXPECT_THAT(site.requests()[0], testing::Not(HasSubstr("Upgrade")));
  EXPECT_THAT(site.requests()[0], testing::Not(HasSubstr("HTTP2-Settings")));
}

// An idle site connection is let go before a site's own keep-alive limit
// could close it under a request.
TEST(RelayHostile, IdleSiteConnectionsAreLetGo) {
  RawSite site([](const std::string&, std::size_t) { return Reply{okAnswer("ok")}; });
  RunningRelay r(local(site.port()), "");
  EXPECT_EQ(roundTrip(r.port, get("/")).status, 200);
  EXPECT_TRUE(site.awaitClosedByRelay(1, std::chrono::seconds(10)));
  EXPECT_EQ(roundTrip(r.port, get("/")).status, 200);
  EXPECT_EQ(site.connections(), 2);
}

// The relay's own answers to HEAD carry no body, which the next answer on
// the connection would otherwise start with.
TEST(RelayHostile, OwnAnswersToHeadHaveNoBody) {
  testing_support::TestSite site;
  RunningRelay r(local(site.port()), "");
  testing_support::HttpConnection visitor(r.port);
  EXPECT_EQ(visitor.request("HEAD", "/phpmyadmin").status, 403);
  EXPECT_EQ(visitor.request("GET", "/").body, "local site");
  site.stop();
  EXPECT_EQ(visitor.request("HEAD", "/").status, 502);
  EXPECT_THAT(visitor.request("GET", "/").body, HasSubstr("couldn't reach the website"));
}

// The relay's answers to a HEAD it turns down, or can't pass on, are a
// header alone: a body would be read as the start of the next answer.
TEST(RelayHostile, AHeadTurnedDownGetsNoBody) {
  RawSite site([](const std::string&, std::size_t) { return Reply{"HTTP/1.1 101 Switching Protocols\r\n\r\n"}; });
  RunningRelay r(local(site.port()), "");
  struct Case {
    std::string request;
    std::string status;
  };
  for (const Case& c : {Case{"HEAD / HTTP/1.1\r\n\x01\n", "HTTP/1.1 400 "},
                        Case{"HEAD / HTTP/1.1\r\nHost: v\r\nConnection: close\r\n\r\n", "HTTP/1.1 502 "}}) {
    const int fd = testing_support::connectLoopback(r.port, std::chrono::seconds(10));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.request.size()));
    const std::string got = testing_support::readUntilClosed(fd);
    ::close(fd);
    EXPECT_THAT(got, StartsWith(c.status)) << c.request;
    const auto end = got.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << got;
    EXPECT_EQ(got.substr(end + 4), "") << c.request;
  }
}

}  // namespace
}  // namespace tunnel
