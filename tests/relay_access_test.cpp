// Who may open a share's link, as the relay enforces it on real sockets:
// nothing without the password or from outside the allowed addresses
// reaches the site, whatever a visitor sends.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/running_relay.h"
#include "support/test_site.h"
#include "tunnel/relay/access.h"
#include "tunnel/relay/exchange_capture.h"
#include "util/base64.h"

namespace tunnel {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing_support::httpRequest;
using testing_support::roundTrip;
using testing_support::RunningRelay;
using testing_support::TestSite;

// Each test builds an Access, hands it to a relay standing in front of a test site, then sends
// requests over loopback and compares two views: the status the visitor gets and the requests the
// site recorded. A refusal has to show in both, as a 401, 403 or 429 on one side and no new
// request on the other. Visitors are told apart by the X-Forwarded-For header the tests set, and
// access can be swapped on the running relay with setAccess. The password holds non-ASCII letters,
// a colon and a space, so the credentials must be split at the first colon and compared as UTF-8
// bytes.
constexpr char kPassword[] = "pässwörd: 1";

std::string basic(const std::string& userPass) { return "Basic " + util::base64(userPass); }

// An empty user means any name goes with the password, which is why the tests can log in as
// "anyone" or "x". Only the hash is put in the Access, so the relay has to hash a visitor's
// password to compare it.
Access withPassword(const std::string& user = "") {
  Access a;
  a.password = *hashPassword(kPassword);
  a.user = user;
  return a;
}

// The order of the members matters: the relay's address is built from site.port(), so the site
// must exist first, and being declared first it also outlives the relay. The access is set in the
// constructor's body, before a test can send anything.
struct Guarded {
  explicit Guarded(Access access) { r.relay->setAccess(std::move(access)); }
  TestSite site;
  RunningRelay r{"http://localhost:" + std::to_string(site.port()), ""};
};

TEST(RelayAccess, WithoutThePasswordNothingReachesTheSite) {
  Guarded g(withPassword());
  const std::string right = basic(std::string("anyone:") + kPassword);
  // The doubled header starts with the right password, so a relay that looked at the first field
  // alone would let it in. The pipelined case puts three requests in one write; its status is that
  // of the first answer, and the check of the site's requests after the loop covers the other two.
  const struct {
    std::string name, raw;
  } refused[] = {
      {"no credentials", "GET / HTTP/1.1\r\nHost: v\r\nConnection: close\r\n\r\n"},
      {"HTTP/1.0", "GET / HTTP/1.0\r\nHost: v\r\n\r\n"},
      {"a wrong password", "GET / HTTP/1.1\r\nHost: v\r\nAuthorization: " + basic("anyone:pässwörd: 2") +
                               "\r\nConnection: close\r\n\r\n"},
      {"the password twice, once wrong", "GET / HTTP/1.1\r\nHost: v\r\nAuthorization: " + right +
                                             "\r\nAuthorization: " + basic("x:y") + "\r\nConnection: close\r\n\r\n"},
      {"another scheme", "GET / HTTP/1.1\r\nHost: v\r\nAuthorization: Bearer " + util::base64(kPassword) +
                             "\r\nConnection: close\r\n\r\n"},
      {"a WebSocket upgrade", "GET /ws HTTP/1.1\r\nHost: v\r\nConnection: Upgrade, close\r\nUpgrade: websocket\r\n"
                              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"},
      {"pipelined", "GET /a HTTP/1.1\r\nHost: v\r\n\r\nGET /b HTTP/1.1\r\nHost: v\r\n\r\n"
                    "POST /c HTTP/1.1\r\nHost: v\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc"},
  };
  for (const auto& c : refused) {
    const auto answer = roundTrip(g.r.port, c.raw);
    EXPECT_EQ(answer.status, 401) << c.name;
    EXPECT_EQ(answer.header("WWW-Authenticate"), R"(Basic realm="DO Devovu", charset="UTF-8")") << c.name;
    EXPECT_THAT(answer.body, HasSubstr("asks for a password")) << c.name;
  }
  // Checked once after all the cases, so a request that was answered 401 but still passed on would
  // show here.
  EXPECT_TRUE(g.site.requests().empty());

  // The scheme's name is case-insensitive in HTTP, so all three spellings must be let in.
  for (const std::string scheme : {"Basic ", "basic ", "BASIC "}) {
    const auto ok = roundTrip(g.r.port, "GET /in HTTP/1.1\r\nHost: v\r\nAuthorization: " + scheme +
                                            util::base64(std::string("anyone:") + kPassword) +
                                            "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(ok.status, 200) << scheme;
  }
  const auto seen = g.site.requests();
  // One request for each spelling of the scheme and none from the refused cases. It has to be an
  // ASSERT, as seen[0] is read next.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].headers.contains("authorization")) << "the share's password is not the site's";
}

// A page's first requests come at once, the password not yet known good:
// none is refused for that.
TEST(RelayAccess, ManyFirstRequestsAtOnceAllGetIn) {
  Guarded g(withPassword());
  constexpr int kRequests = 32;
  std::atomic<int> in{0};
  {
    // The threads join when the vector is destroyed at the end of the block, so the count is final
    // when it is read below.
    std::vector<std::jthread> visitors;
    for (int i = 0; i < kRequests; ++i) {
      visitors.emplace_back([&] {
        const auto r = httpRequest(g.r.port, "GET", "/", {{"Authorization", basic(std::string("x:") + kPassword)}});
        if (r.status == 200) ++in;
      });
    }
  }
  EXPECT_EQ(in.load(), kRequests);
}

// A burst of guesses at once from one visitor gets no more checks than its
// ten a minute allow, and doesn't keep another visitor with the password out.
TEST(RelayAccess, ABurstOfGuessesIsCountedAndLocksNoOneElseOut) {
  Guarded g(withPassword());
  constexpr int kBurst = 40;
  std::atomic<int> refused{0}, slowed{0};
  {
    std::vector<std::jthread> guesses;
    for (int i = 0; i < kBurst; ++i) {
      // The index is captured by value because the loop goes on changing it while the threads run;
      // each guess is thus a different password.
      guesses.emplace_back([&, i] {
        const auto r = httpRequest(g.r.port, "GET", "/", {{"X-Forwarded-For", "203.0.113.9"},
                                                          {"Authorization", basic("x:guess" + std::to_string(i))}});
        if (r.status == 401) ++refused;
        if (r.status == 429) ++slowed;
      });
    }
    // Sent before the block ends and joins the guessing threads, so it can overlap with the burst.
    const auto other = httpRequest(g.r.port, "GET", "/", {{"X-Forwarded-For", "198.51.100.7"},
                                                          {"Authorization", basic(std::string("x:") + kPassword)}});
    EXPECT_EQ(other.status, 200);
  }
  // Every guess must end as 401 or 429; a dropped connection or any other status leaves the sum
  // short of 40. With ten checks allowed, ten refused and thirty slowed would fit.
  EXPECT_EQ(refused + slowed, kBurst);
  EXPECT_LE(refused.load(), AccessMemory::kGuesses) << "each 401 is a slow hash checked";
  EXPECT_EQ(g.site.requests().size(), 1u);
}

TEST(RelayAccess, ANamedUserMustBeThatUser) {
  Guarded g(withPassword("ann"));
  EXPECT_EQ(httpRequest(g.r.port, "GET", "/", {{"Authorization", basic(std::string("bob:") + kPassword)}}).status,
            401);
  EXPECT_EQ(httpRequest(g.r.port, "GET", "/", {{"Authorization", basic(std::string("ann:") + kPassword)}}).status,
            200);
}

// A connection that gave the password is let in on it again without the
// slow hash, until the password changes.
TEST(RelayAccess, AChangedPasswordShutsOutAnOpenConnection) {
  Guarded g(withPassword());
  testing_support::HttpConnection visitor(g.r.port);
  const std::map<std::string, std::string> old{{"Authorization", basic(std::string("x:") + kPassword)}};
  EXPECT_EQ(visitor.request("GET", "/1", old).status, 200);
  // The same credentials again through the same HttpConnection, the case where the hash can be
  // skipped.
  EXPECT_EQ(visitor.request("GET", "/2", old).status, 200);
  Access changed;
  changed.password = *hashPassword("another one");
  g.r.relay->setAccess(std::move(changed));
  // What was remembered for the old password must not outlive it: these exact headers were good
  // one request ago.
  EXPECT_EQ(visitor.request("GET", "/3", old).status, 401);
  EXPECT_EQ(visitor.request("GET", "/4", {{"Authorization", basic("x:another one")}}).status, 200);
  // /1, /2 and /4; the refused /3 must not have been passed on.
  EXPECT_EQ(g.site.requests().size(), 3u);
}

// A WebSocket, or an answer still coming, was let in once; a change of who
// may come in closes it, so that it must ask again.
TEST(RelayAccess, AChangeOfWhoMayComeInClosesWhatWasLetInBefore) {
  Guarded g(withPassword());
  const int waiting = testing_support::connectLoopback(g.r.port, std::chrono::seconds(20));
  ASSERT_GE(waiting, 0);
  const std::string stall =
      "GET /stall HTTP/1.1\r\nHost: v\r\nAuthorization: " + basic(std::string("x:") + kPassword) + "\r\n\r\n";
  ASSERT_EQ(::send(waiting, stall.data(), stall.size(), MSG_NOSIGNAL), static_cast<ssize_t>(stall.size()));
  const int fd = testing_support::connectLoopback(g.r.port, std::chrono::seconds(20));
  ASSERT_GE(fd, 0);
  const std::string upgrade = "GET /ws HTTP/1.1\r\nHost: v\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                              "Authorization: " + basic(std::string("x:") + kPassword) + "\r\n\r\n";
  ASSERT_EQ(::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL), static_cast<ssize_t>(upgrade.size()));
  std::string head;
  // Reads one byte at a time to stop exactly at the blank line, and gives up if the connection
  // closes or fails first.
  for (char c; head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1;) head.push_back(c);
  // Shows the WebSocket was really open before the change, so that its closing below can't be
  // mistaken for a refused upgrade.
  EXPECT_THAT(head, HasSubstr("101 Switching Protocols"));

  Access changed;
  changed.password = *hashPassword("another one");
  g.r.relay->setAccess(std::move(changed));
  for (const int visitor : {fd, waiting}) {
    // Starts as true, so the check passes only if readUntilClosed reports that the connection
    // ended rather than ran out of time.
    bool timedOut = true;
    testing_support::readUntilClosed(visitor, &timedOut);
    EXPECT_FALSE(timedOut) << "still open";
    ::close(visitor);
  }
}

TEST(RelayAccess, GuessingIsSlowedPerVisitorAndTheLogShowsNoPassword) {
  Guarded g(withPassword());
  auto store = std::make_shared<CaptureStore>();
  // Attached before the first request, so that the captures match the log one for one further
  // down.
  g.r.relay->observe(store->observer("s"));
  const auto from = [](const std::string& visitor, const std::string& password) {
    return std::map<std::string, std::string>{{"X-Forwarded-For", visitor},
                                              {"Authorization", basic("x:" + password)}};
  };
  // One after another, unlike the burst above, so each guess is checked and gets its 401, and the
  // allowance is used up exactly when the loop ends.
  for (int i = 0; i < AccessMemory::kGuesses; ++i) {
    EXPECT_EQ(httpRequest(g.r.port, "GET", "/", from("203.0.113.9", "guess" + std::to_string(i))).status, 401);
  }
  // Paused: even the right password waits its minute.
  const auto paused = httpRequest(g.r.port, "GET", "/", from("203.0.113.9", kPassword));
  EXPECT_EQ(paused.status, 429);
  EXPECT_THAT(paused.body, HasSubstr("Too many wrong passwords"));
  EXPECT_EQ(httpRequest(g.r.port, "GET", "/", from("198.51.100.7", kPassword)).status, 200);

  // With ten guesses that makes twelve entries: 0 to 9 are the 401s, 10 is the paused 429 and 11
  // the other visitor's 200.
  const auto logged = g.r.entries(AccessMemory::kGuesses + 2);
  ASSERT_EQ(logged.size(), AccessMemory::kGuesses + 2u);
  EXPECT_EQ(logged[0].Status, 401);
  EXPECT_EQ(logged[AccessMemory::kGuesses].Status, 429);
  EXPECT_EQ(logged.back().Status, 200);
  // What is kept and shown of each request has the field, not its value.
  const auto kept = store->all("s");
  ASSERT_EQ(kept.size(), logged.size());
  for (const auto& x : kept) {
    EXPECT_THAT(x.requestReceived, HasSubstr("Authorization: [hidden]\r\n"));
    EXPECT_THAT(x.requestReceived, Not(HasSubstr("Basic")));
    EXPECT_THAT(x.requestSent, Not(HasSubstr("Authorization")));
  }
}

TEST(RelayAccess, OnlyAllowedAddressesComeInByTheServersLastEntry) {
  Access a;
  for (const char* range : {"203.0.113.0/24", "2001:db8::/32"}) a.allow.push_back(*parseRange(range));
  Guarded g(std::move(a));
  const struct {
    std::string forwardedFor;
    int status;
  } cases[] = {
      {"203.0.113.9", 200},
      {"198.51.100.7, 203.0.113.9", 200},
      {"203.0.113.9, 198.51.100.7", 403},  // a forged entry before the server's
      {"2001:db8::5", 200},
      {"203.0.113.9, 2001:db9::5", 403},
      {"", 403},  // not through the tunnel
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> headers;
    // For the empty case the field is left out altogether rather than sent empty; with a list in
    // force, a request without an address is refused.
    if (!c.forwardedFor.empty()) headers["X-Forwarded-For"] = c.forwardedFor;
    const auto answer = httpRequest(g.r.port, "GET", "/", headers);
    EXPECT_EQ(answer.status, c.status) << c.forwardedFor;
    if (c.status == 403) {
      EXPECT_THAT(answer.body, HasSubstr("isn't open to your address")) << c.forwardedFor;
    }
  }
  // The three cases that want 200; the three refused ones left no trace at the site.
  EXPECT_EQ(g.site.requests().size(), 3u);

  // A change takes effect from the next request, without a restart.
  g.r.relay->setAccess(Access{});
  // An empty Access has neither password nor ranges and so lets everyone in, even this request
  // without X-Forwarded-For, which got 403 under the list.
  EXPECT_EQ(httpRequest(g.r.port, "GET", "/").status, 200);
}

}  // namespace
}  // namespace tunnel
