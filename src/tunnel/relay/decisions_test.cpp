/*
 * Checks the relay's pure decisions one at a time, with no sockets: whether a request is refused,
 * what is changed in its head, how the answer is framed, which connections stay open, whether a
 * failed attempt is repeated, and how a visitor is named and grouped. Most tests are tables: each
 * row holds the facts handed to one function beside the result expected of it, and a loop compares
 * the two. No state passes from one test to another, so a new case is one more row.
 */
#include "tunnel/relay/decisions.h"

#include <gtest/gtest.h>

namespace tunnel {
namespace {

using boost::beast::http::verb;

TEST(RefusedRequest, UnsoundFramingOrHost) {
  struct Case {
    KeyFields k;
    unsigned version;
    int refused;
  };
  // The expected number is the status to refuse with, 0 meaning the request may pass. Without a
  // Transfer-Encoding only the Host count and the version decide: no Host gives 400 for 11 but 0
  // for 10, while two give 400 even for 10. With one, a Content-Length beside it is 400, and a
  // list of codings or a second field is 501.
  const Case cases[] = {
      {{.hosts = 1}, 11, 0},
      {{.hosts = 0}, 10, 0},  // HTTP/1.0 may leave Host out
      {{.hosts = 0}, 11, 400},
      {{.hosts = 2}, 10, 400},
      {{.transferEncoding = "chunked", .hosts = 1, .transferEncodings = 1}, 11, 0},
      {{.transferEncoding = "CHUNKED", .hosts = 1, .transferEncodings = 1}, 11, 0},
      {{.transferEncoding = "chunked", .hosts = 1, .transferEncodings = 1, .contentLength = true}, 11, 400},
      {{.transferEncoding = "gzip, chunked", .hosts = 1, .transferEncodings = 1}, 11, 501},
      {{.transferEncoding = "chunked", .hosts = 1, .transferEncodings = 2}, 11, 501},
  };
  for (const auto& c : cases) EXPECT_EQ(refusedRequest(c.k, c.version), c.refused) << c.k.transferEncoding;
}

TEST(KeepsAlive, ByVersionAndConnection) {
  EXPECT_TRUE(keepsAlive(11, ""));
  EXPECT_FALSE(keepsAlive(11, "Close"));
  // Connection is a list, so close counts wherever it stands in it, and in any case of letters, as
  // the line above shows.
  EXPECT_FALSE(keepsAlive(11, "upgrade, close"));
  EXPECT_FALSE(keepsAlive(10, ""));
  EXPECT_TRUE(keepsAlive(10, "Keep-Alive"));
}

TEST(RequestChanges, HostUpgradeAndExpect) {
  // Facts shared by the rows; the loop copies them and sets only the share's Host and whether
  // there is a body.
  const RequestFacts facts{.target = "/base/x", .targetHost = "localhost:8080", .peer = "127.0.0.1"};
  struct Case {
    const char* name;
    KeyFields asked;
    std::string_view shareHost;
    bool hasBody;
    std::string_view host, upgrade;
    bool dropExpect;
  };
  // Host is taken from the share first, then the visitor, then the target. Upgrade goes on only
  // when Connection names it and the protocol is websocket. Expect is dropped only in the row that
  // has a body to send.
  const Case cases[] = {
      {"the visitor's Host", {.host = "shop.example"}, "", false, "shop.example", "", false},
      {"the share's Host first", {.host = "shop.example"}, "site.test", false, "site.test", "", false},
      {"no Host: the target's", {}, "", false, "localhost:8080", "", false},
      {"websocket", {.connection = "keep-alive, Upgrade", .upgrade = "websocket"}, "", false, "localhost:8080",
       "websocket", false},
      {"Upgrade without Connection naming it", {.upgrade = "websocket"}, "", false, "localhost:8080", "", false},
      {"h2c stays plain", {.connection = "Upgrade", .upgrade = "h2c"}, "", false, "localhost:8080", "", false},
      {"100-continue with a body", {.expect = "100-Continue"}, "", true, "localhost:8080", "", true},
      {"100-continue without one", {.expect = "100-continue"}, "", false, "localhost:8080", "", false},
  };
  for (const auto& c : cases) {
    RequestFacts f = facts;
    f.shareHost = c.shareHost;
    f.hasBody = c.hasBody;
    const RequestChanges r = requestChanges(c.asked, f);
    EXPECT_EQ(r.host, c.host) << c.name;
    EXPECT_EQ(r.upgrade, c.upgrade) << c.name;
    EXPECT_EQ(r.dropExpect, c.dropExpect) << c.name;
    EXPECT_EQ(r.target, "/base/x") << c.name;
    EXPECT_EQ(r.forwardedFor, "127.0.0.1") << c.name;
    // The visitor's own Host is reported even when another replaces it: in the second row the site
    // gets site.test as Host, yet forwardedHost is still shop.example. With no Host asked for it
    // stays empty, not the target's.
    EXPECT_EQ(r.forwardedHost, c.asked.host) << c.name;
  }
}

TEST(PlanAnswer, FramingAndWhichConnectionsStayOpen) {
  struct Case {
    const char* name;
    AnswerFacts facts;
    AnswerPlan plan;
  };
  // The plain answer the other rows start from: both sides keep alive, the length is known and
  // nothing is chunked.
  const AnswerFacts ok{.status = 200, .visitorKeepAlive = true, .siteKeepAlive = true, .contentLength = 5};
  using Change = void (*)(AnswerFacts&);
  // Copies the plain answer and applies one change, so a row differs from it only in what its
  // lambda sets. Those lambdas must capture nothing, or they would not convert to the Change
  // pointer.
  const auto with = [&](Change change) {
    AnswerFacts f = ok;
    change(f);
    return f;
  };
  // The two connections are judged apart. A site that ends its body by closing can't be reused,
  // but an HTTP/1.1 visitor still gets chunks and stays. An HTTP/1.0 visitor can't take chunks, so
  // its connection closes, while the site's stays reusable. HEAD, 204 and 304 are bodyless even
  // though the facts carry a length of 5.
  const Case cases[] = {
      {"a length stays", ok, {.framing = Framing{.length = 5}, .keepAlive = true, .siteReusable = true}},
      {"chunks for HTTP/1.1", with([](AnswerFacts& f) { f.contentLength.reset(); f.siteChunked = true; }),
       {.framing = Framing{.chunked = true, .length = std::nullopt}, .keepAlive = true, .siteReusable = true}},
      {"chunked wins over a length", with([](AnswerFacts& f) { f.siteChunked = true; }),
       {.framing = Framing{.chunked = true, .length = std::nullopt}, .keepAlive = true, .siteReusable = true}},
      {"HTTP/1.0 ends an unknown length by closing",
       with([](AnswerFacts& f) { f.contentLength.reset(); f.siteChunked = true; f.visitorVersion = 10; }),
       {.framing = Framing{}, .keepAlive = false, .siteReusable = true}},
      {"a body ending with the site's close", with([](AnswerFacts& f) { f.contentLength.reset(); f.siteNeedsEof = true; }),
       {.framing = Framing{.chunked = true, .length = std::nullopt}, .keepAlive = true, .siteReusable = false}},
      {"HEAD", with([](AnswerFacts& f) { f.headRequest = true; }), {.bodyless = true, .keepAlive = true, .siteReusable = true}},
      {"204", with([](AnswerFacts& f) { f.status = 204; }), {.bodyless = true, .keepAlive = true, .siteReusable = true}},
      {"304", with([](AnswerFacts& f) { f.status = 304; }), {.bodyless = true, .keepAlive = true, .siteReusable = true}},
      {"an early answer closes both", with([](AnswerFacts& f) { f.early = true; }),
       {.framing = Framing{.length = 5}, .keepAlive = false, .siteReusable = false}},
      {"the visitor closes", with([](AnswerFacts& f) { f.visitorKeepAlive = false; }),
       {.framing = Framing{.length = 5}, .keepAlive = false, .siteReusable = true}},
      {"the site closes", with([](AnswerFacts& f) { f.siteKeepAlive = false; }),
       {.framing = Framing{.length = 5}, .keepAlive = true, .siteReusable = false}},
  };
  for (const auto& c : cases) EXPECT_EQ(planAnswer(c.facts), c.plan) << c.name;
}

TEST(BackToPool, OnlyAReusableConnectionWhoseAnswerWasReadWhole) {
  // Only siteReusable matters here; each line after the first spoils one of the three conditions,
  // so each is shown to be needed by itself.
  const AnswerPlan reusable{.siteReusable = true};
  EXPECT_TRUE(backToPool(reusable, true, false));
  EXPECT_FALSE(backToPool(reusable, false, false));
  EXPECT_FALSE(backToPool(reusable, true, true));
  EXPECT_FALSE(backToPool(AnswerPlan{}, true, false));
}

TEST(MayRetry, OnlyWhenTheSiteCantHaveActed) {
  struct Case {
    const char* name;
    FailedAttempt attempt;
    bool retry;
  };
  // Rows without a method rest on the default of FailedAttempt, which the GET rows take to be GET.
  // While sending, a single byte sent or a piece of body taken rules a retry out; after sending,
  // the method, the body and any part of an answer decide.
  const Case cases[] = {
      {"a fresh connection", {.pooled = false}, false},
      {"sending, nothing went", {.pooled = true, .whileSending = true}, true},
      {"sending, some went", {.pooled = true, .whileSending = true, .sentAny = true}, false},
      {"sending, some body taken", {.pooled = true, .whileSending = true, .tookAny = true}, false},
      {"no answer to a GET", {.pooled = true}, true},
      {"no answer to a HEAD", {.pooled = true, .method = verb::head}, true},
      {"no answer to an OPTIONS", {.pooled = true, .method = verb::options}, true},
      {"no answer to a POST", {.pooled = true, .method = verb::post}, false},
      {"no answer to a GET with a body", {.pooled = true, .hasBody = true}, false},
      {"part of an answer", {.pooled = true, .answered = true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(mayRetry(c.attempt), c.retry) << c.name;
}

TEST(VisitorAddress, TheLastForwardedEntry) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"10.0.0.1, 203.0.113.7", "203.0.113.7"},
      {"forged, 198.51.100.2 ", "198.51.100.2"},
      {"2001:db8::1", "2001:db8::1"},
      {"::ffff:203.0.113.7", "203.0.113.7"},
      {"", ""},
      {"203.0.113.7, ", ""},
      {"not an address", ""},
      {"203.0.113.7:443", ""},
      {"\x1b[31m1.2.3.4", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(visitorAddress(in), out) << in;
}

TEST(RejectionStatus, Texts) {
  EXPECT_EQ(rejectionStatus(400), "400 Bad Request");
  EXPECT_EQ(rejectionStatus(431), "431 Request Header Fields Too Large");
  EXPECT_EQ(rejectionStatus(501), "501 Not Implemented");
}

// One IPv6 subscriber holds a /64: all of it is one visitor.
TEST(RelayDecisions, VisitorGroups) {
  // The first four groups are the 64 bits kept: 2001:db8:1:2::1 and 2001:db8:1:2:ffff:1:2:3 fall
  // together, while 2001:db8:1:3::1 differs in the fourth and stands apart. IPv4 addresses are
  // their own group.
  const std::pair<std::string, std::string> cases[] = {
      {"203.0.113.9", "203.0.113.9"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:1:2:3", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"", ""},
  };
  for (const auto& [visitor, group] : cases) EXPECT_EQ(visitorGroup(visitor), group) << visitor;
}

}  // namespace
}  // namespace tunnel
