// The relay against a real local site over real sockets on 127.0.0.1.
#include "tunnel/relay/relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/http_client.h"
#include "support/running_relay.h"
#include "support/test_site.h"
#include "world/cert_authority.h"

namespace tunnel {
namespace {

using testing_support::eventually;
using testing_support::HttpConnection;
using testing_support::PublicURL;
using testing_support::RunningRelay;
using testing_support::httpRequest;
using testing_support::TestSite;

// The target address a relay is given for this site; path is appended as it stands.
std::string local(const TestSite& site, const std::string& path = "") {
  return "http://localhost:" + std::to_string(site.port()) + path;
}

// Tells whether something listens on the loopback port. If no socket could be made, connect fails
// on the bad descriptor and the answer is false as well.
bool accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Blocks until the connection is accepted or refused, which on loopback is quick.
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

TEST(Relay, SiteGetsHostAndForwardingHeaders) {
  TestSite site;
  // An empty host makes the relay send the target's own host and port; "shop.test" replaces it. A
  // target path goes in front of the visitor's: "/app/" and "/x?y=1" make "/app/x?y=1", with one
  // slash between them.
  const struct {
    std::string target, host, wantHost, wantPath;
  } cases[] = {
      {local(site), "", "localhost:" + std::to_string(site.port()), "/x?y=1"},
      {local(site), "shop.test", "shop.test", "/x?y=1"},
      {local(site, "/app/"), "", "localhost:" + std::to_string(site.port()), "/app/x?y=1"},
  };
  for (const auto& c : cases) {
    RunningRelay r(c.target, c.host);
    // The Connection field names X-Hop, which makes that field hop-by-hop, so it must end at the
    // relay. The forwarding fields carry values a visitor made up, and none of them may reach the
    // site.
    const auto reply = httpRequest(r.port, "GET", "/x?y=1",
                                   {{"Connection", "keep-alive, X-Hop"},
                                    {"X-Hop", "1"},
                                    {"X-Forwarded-For", "6.6.6.6"},
                                    {"X_Forwarded_For", "6.6.6.6"},
                                    {"x_forwarded_host", "evil.test"},
                                    {"X_Forwarded_Proto", "http"},
                                    {"X_Real_IP", "6.6.6.6"},
                                    {"Forwarded", "for=6.6.6.6"},
                                    {"X-Other", "kept"}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "local site");
    const auto seen = site.requests().back();
    EXPECT_EQ(seen.target, c.wantPath);
    EXPECT_EQ(seen.headers.at("host"), c.wantHost);
    // The Host the test client sends when a test gives none.
    EXPECT_EQ(seen.headers.at("x-forwarded-host"), "visitor.test");
    // The client spoke plain HTTP to the relay, and the visitor's field said http. The site is
    // told https, the scheme of the public link.
    EXPECT_EQ(seen.headers.at("x-forwarded-proto"), "https");
    EXPECT_EQ(seen.headers.at("x-forwarded-for"), "127.0.0.1");
    EXPECT_EQ(seen.headers.at("x-other"), "kept");
    EXPECT_FALSE(seen.headers.contains("x-hop"));
    EXPECT_FALSE(seen.headers.contains("forwarded"));
    // Servers that pass fields on as variables can't tell "_" from "-".
    for (const char* spelled : {"x_forwarded_for", "x_forwarded_host", "x_forwarded_proto", "x_real_ip"}) {
      EXPECT_FALSE(seen.headers.contains(spelled)) << spelled;
    }
  }
}

TEST(Relay, EveryRequestIsLoggedWithItsStatus) {
  TestSite site;
  RunningRelay r(local(site), "");
  // 301 characters with the slash, one more than the log keeps. The entry holds the first 300, the
  // slash and 299 letters, followed by an ellipsis.
  const std::string longTarget = "/" + std::string(300, 'a');
  const struct {
    std::string method, target;
    int wantStatus;
    std::string wantPath;
  } cases[] = {
      {"GET", "/", 200, "/"},
      {"GET", "/status/404", 404, "/status/404"},
      {"GET", "/empty", 200, "/empty"},
      {"POST", "/echo?x=%20", 200, "/echo?x=%20"},
      {"GET", "/phpmyadmin", 403, "/phpmyadmin"},
      {"GET", longTarget, 200, longTarget.substr(0, 300) + "\u2026"},
  };
  // One after another, each answered before the next is sent, so entry i of the log should belong
  // to case i.
  for (const auto& c : cases) EXPECT_EQ(httpRequest(r.port, c.method, c.target).status, c.wantStatus) << c.target;

  const auto entries = r.entries(std::size(cases));
  ASSERT_EQ(entries.size(), std::size(cases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Numbers start at 1 and have no gaps; the refused request, which never reaches the site,
    // takes one too.
    EXPECT_EQ(entries[i].Seq, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(entries[i].Method, cases[i].method);
    // The path is logged as it was sent, with its query and with %20 left undecoded.
    EXPECT_EQ(entries[i].Path, cases[i].wantPath);
    EXPECT_EQ(entries[i].Status, cases[i].wantStatus);
    EXPECT_THAT(entries[i].Time, testing::MatchesRegex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"));
    EXPECT_GE(entries[i].Ms, 0);
  }
}

TEST(Relay, AdminPathsAreRefusedWithoutReachingTheSite) {
  TestSite site;
  RunningRelay r(local(site), "");
  // Spellings that lead to the same places. "/%70hpmyadmin" decodes to "/phpmyadmin",
  // "/x/../server-status" resolves to "/server-status", and doubled slashes, letter case, deeper
  // paths and queries must not make a difference either.
  for (const std::string path : {"/phpmyadmin", "/PhpMyAdmin/", "/pma/index.php", "/%70hpmyadmin", "//adminer",
                                 "/x/../server-status", "/dashboard/phpinfo.php?x=1", "/xampp/"}) {
    const auto reply = httpRequest(r.port, "GET", path);
    EXPECT_EQ(reply.status, 403) << path;
    EXPECT_EQ(reply.body, "Not available through DO Devovu.\n");
    EXPECT_EQ(reply.headers.at("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply.headers.at("x-content-type-options"), "nosniff");
  }
  EXPECT_TRUE(site.requests().empty());
  // The name has to match a whole path segment: one letter more and the request goes through.
  EXPECT_EQ(httpRequest(r.port, "GET", "/phpmyadminx").status, 200);
  EXPECT_EQ(site.requests().size(), 1u);
}

TEST(Relay, RedirectsToTheSiteBecomePublic) {
  TestSite site;
  PublicURL pub;
  // The target has a path of its own, which the relay puts in front of each request path. It must
  // therefore come off again in redirects: "/app/login" at the site is "/login" at the link.
  RunningRelay r(local(site, "/app/"), "", &pub);
  const std::string siteURL = local(site);
  const struct {
    std::string publicURL, location, want;
  } cases[] = {
      {"https://shop.tunnel.test", siteURL + "/app/login?next=1", "https://shop.tunnel.test/login?next=1"},
      {"https://shop.tunnel.test", "https://example.com/x", "https://example.com/x"},
      {"https://shop.tunnel.test", "/x", "/x"},
      {"", siteURL + "/app/login", siteURL + "/app/login"},
  };
  for (const auto& c : cases) {
    // The link changes under a running relay, so it has to be looked up for each answer. While it
    // is empty there is nothing to rewrite to, and Location stays as the site sent it.
    pub.set(c.publicURL);
    const auto reply = httpRequest(r.port, "GET", "/go", {{"X-Redirect-To", c.location}});
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.headers.at("location"), c.want);
  }
}

TEST(Relay, StoppedSiteGivesTheNotReachablePage) {
  TestSite site;
  // Taken before the stop, since the relay is to be pointed at a port where nobody listens any
  // more.
  const std::string target = local(site);
  site.stop();
  RunningRelay r(target, "");
  const auto reply = httpRequest(r.port, "GET", "/x");
  EXPECT_EQ(reply.status, 502);
  EXPECT_EQ(reply.headers.at("content-type"), "text/html; charset=utf-8");
  // The page repeats the target as configured, so the reader can see which address was tried.
  EXPECT_EQ(reply.body,
            "<!doctype html><meta charset=utf-8><title>Not reachable</title><p>DO Devovu couldn't reach the website at " +
                target + ". Is the local web server running?</p>");
  const auto entries = r.entries(1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Status, 502);
}

TEST(Relay, SiteConnectionsAreKeptAndReused) {
  TestSite site;
  RunningRelay r(local(site), "");
  {
    HttpConnection visitor(r.port);
    // Five requests on one visitor connection, then three more on a new connection each.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(visitor.request("GET", "/").body, "local site");
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(httpRequest(r.port, "GET", "/").status, 200);
  // All eight share one connection to the site. The pool belongs to the relay, so it outlives the
  // visitor's connection that first needed it.
  EXPECT_EQ(site.connections(), 1);
}

TEST(Relay, SiteClosingAnIdleConnectionIsNoError) {
  TestSite site;
  RunningRelay r(local(site), "");
  HttpConnection visitor(r.port);
  // Each /close-after leaves a pooled connection that the site has closed.
  const struct {
    std::string method, target, body, want;
  } cases[] = {
      {"GET", "/", "", "local site"},
      {"POST", "/upload", "twelve bytes", "12"},
  };
  // The number of site connections known to have ended. The wait below needs a new one in each
  // round, so the close seen in the round before can't satisfy it.
  int ended = 0;
  for (const auto& c : cases) {
    // The answer itself is complete; the site closes after it, while the relay still has the
    // connection in its pool.
    EXPECT_EQ(visitor.request("GET", "/close-after").body, "bye");
    // Only a close that came before the next request can be seen: a body
    // sent into a connection closing at that moment is not sent again.
    ASSERT_TRUE(eventually([&] { return site.connectionsEnded() > ended; }));
    ended = site.connectionsEnded();
    // The relay must notice the closed connection and open another. The case with a body matters
    // most, as a body already sent into a dead connection couldn't be taken back.
    const auto reply = visitor.request(c.method, c.target, {}, c.body);
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.body, c.want);
  }
}

TEST(Relay, BodiesStreamChunkedOrWithLength) {
  TestSite site;
  RunningRelay r(local(site), "");
  {
    HttpConnection visitor(r.port);
    EXPECT_EQ(visitor.request("GET", "/chunked").body, "onetwothree");
    // A body the site ends by closing reaches the visitor chunked, and the
    // visitor's connection stays open.
    const auto untilClose = visitor.request("GET", "/until-close");
    EXPECT_EQ(untilClose.body, "until close");
    EXPECT_EQ(untilClose.headers.at("transfer-encoding"), "chunked");
    // Works only if the chunked answer before it ended cleanly on this connection.
    EXPECT_EQ(visitor.request("GET", "/").body, "local site");
  }
  for (bool chunked : {false, true}) {
    // 3145735 bytes: the extra seven keep the size from being a multiple of any likely buffer, so
    // the last piece is a short one.
    const auto reply = testing_support::upload(r.port, "/upload", 3 * 1024 * 1024 + 7, chunked);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, std::to_string(3 * 1024 * 1024 + 7)) << "chunked " << chunked;
  }
  // The relay answers the Expect itself and doesn't pass it on, as the check for "expect" below
  // shows.
  const auto expect = httpRequest(r.port, "POST", "/echo", {{"Expect", "100-continue"}}, "hello");
  EXPECT_EQ(expect.status, 200);
  EXPECT_EQ(site.requests().back().body, "hello");
  EXPECT_FALSE(site.requests().back().headers.contains("expect"));
  // An HTTP/1.0 visitor knows no interim answer: it gets the answer alone.
  const auto v10 = testing_support::roundTrip(
      r.port, "POST /echo HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\nhello");
  // An interim 100 in front of the answer would be taken for the answer itself, and the status
  // would read 100.
  EXPECT_EQ(v10.status, 200);
  EXPECT_EQ(site.requests().back().body, "hello");
  const auto [status, count] = testing_support::download(r.port, "/bytes/1000000");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(count, 1000000u);
}

// Bodies on either side of the sizes the relay reads, splices and buffers
// by pass whole, one after another on one connection, both ways.
TEST(Relay, BodiesOfEverySizePassWhole) {
  TestSite site;
  RunningRelay r(local(site), "");
  HttpConnection visitor(r.port);
  // Empty and one-byte bodies are here as well as sizes around 4 KiB and at 64 and 128 KiB. All go
  // over the same visitor connection, so a byte left over or missing from one body also spoils the
  // next exchange.
  for (const std::size_t size : {0, 1, 4000, 4096, 9000, 20000, 36000, 65536, 131072, 300000}) {
    std::string pattern(size, '\0');
    // The letters a to z over and over, the same as the site's /bytes/ answers: byte 27 is 'b'
    // again.
    for (std::size_t i = 0; i < size; ++i) pattern[i] = static_cast<char>('a' + i % 26);
    const auto answer = visitor.request("GET", "/bytes/" + std::to_string(size));
    EXPECT_EQ(answer.status, 200) << size;
    EXPECT_EQ(answer.body.size(), size);
    // EXPECT_TRUE with a short message, so that a mismatch doesn't print the whole body.
    EXPECT_TRUE(answer.body == pattern) << "the answer of " << size << " bytes has wrong bytes";
    EXPECT_EQ(visitor.request("POST", "/echo", {}, pattern).status, 200) << size;
    EXPECT_TRUE(site.requests().back().body == pattern) << "the site got a body of " << size << " bytes wrong";
  }
}

TEST(Relay, HeadAnswersKeepTheirLength) {
  TestSite site;
  RunningRelay r(local(site), "");
  HttpConnection visitor(r.port);
  const auto head = visitor.request("HEAD", "/bytes/5000");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.at("content-length"), "5000");
  EXPECT_EQ(head.body, "");
  // Had the relay waited for the 5000 bytes that HEAD only announces, this request on the same
  // connection would get no proper answer.
  EXPECT_EQ(visitor.request("GET", "/").body, "local site");
}

// Requests may arrive cut anywhere or several in one packet; neither may
// change what the site gets, and only a malformed one earns a 400.
TEST(Relay, RequestsInPiecesTogetherOrMalformed) {
  TestSite site;
  RunningRelay r(local(site), "");
  const std::string get = "GET / HTTP/1.1\r\nHost: shop.example\r\n\r\n";
  // roundTrip reads until the connection closes, so the last request sent must ask for that.
  const std::string getClose = "GET / HTTP/1.1\r\nHost: shop.example\r\nConnection: close\r\n\r\n";

  const auto twice = testing_support::roundTrip(r.port, get + getClose);
  EXPECT_EQ(twice.status, 200);
  // Just the first answer is parsed; the second follows in body as raw text, with its status line
  // and fields.
  EXPECT_THAT(twice.body, testing::MatchesRegex("local site.*HTTP/1.1 200 OK.*local site"));

  const int fd = testing_support::connectLoopback(r.port, std::chrono::seconds(10));
  ASSERT_GE(fd, 0);
  // The cuts fall inside the version, inside a field name and right before the blank line that
  // ends the head.
  for (const std::string part : {"GET / HT", "TP/1.1\r\nHo", "st: shop.example\r\nConnection: close\r\n", "\r\n"}) {
    // With MSG_NOSIGNAL a connection closed early makes send fail, which the assertion reports,
    // where SIGPIPE would kill the test program.
    ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // lets each part arrive alone
  }
  const std::string got = testing_support::readUntilClosed(fd);
  ::close(fd);
  EXPECT_THAT(got, testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(got, testing::EndsWith("local site"));
  EXPECT_EQ(site.requests().back().headers.at("x-forwarded-host"), "shop.example");

  EXPECT_EQ(testing_support::roundTrip(r.port, "NOT A REQUEST\r\n\r\n").status, 400);
  // Two sent together and one in pieces. The malformed one got its 400 from the relay and never
  // reached the site.
  EXPECT_EQ(site.requests().size(), 3u);
}

// The answer's framing and Connection field follow the visitor's version
// and wishes, not the site's.
TEST(Relay, AnswersFramedForTheVisitor) {
  TestSite site;
  RunningRelay r(local(site), "");
  // HTTP/1.0 visitors get no chunks even when the site sent some. The last case shows the raw
  // framing, since roundTrip doesn't undo chunks: "b" is hexadecimal for the eleven bytes of
  // "until close", and the zero chunk ends the body.
  const struct {
    std::string request, wantConnection, wantEncoding, wantBody;
  } cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", "", "", "local site"},
      {"GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "close", "", "local site"},
      {"GET /until-close HTTP/1.0\r\n\r\n", "", "", "until close"},
      {"GET /chunked HTTP/1.0\r\n\r\n", "", "", "onetwothree"},
      {"GET /until-close HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "close", "chunked",
       "b\r\nuntil close\r\n0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    const auto answer = testing_support::roundTrip(r.port, c.request);
    EXPECT_EQ(answer.status, 200) << c.request;
    // An empty expected value means the field is absent from the answer.
    EXPECT_EQ(answer.header("Connection"), c.wantConnection) << c.request;
    EXPECT_EQ(answer.header("Transfer-Encoding"), c.wantEncoding) << c.request;
    EXPECT_EQ(answer.body, c.wantBody) << c.request;
  }
  // The site's own hop-by-hop fields stay with the site.
  const auto hop = testing_support::roundTrip(r.port, "GET /hop HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(hop.body, "ok");
  EXPECT_EQ(hop.header("X-Kept"), "yes");
  EXPECT_FALSE(hop.has("X-Site-Hop"));
  EXPECT_FALSE(hop.has("Keep-Alive"));
  // This is the relay's own answer to the visitor's wish, not the field the site sent.
  EXPECT_EQ(hop.header("Connection"), "close");
}

// A site that breaks off its answer must not look like one that finished.
TEST(Relay, SiteBreakingOffCutsTheVisitor) {
  TestSite site;
  RunningRelay r(local(site), "");
  const int fd = testing_support::connectLoopback(r.port, std::chrono::seconds(30));
  ASSERT_GE(fd, 0);
  // It doesn't ask for the connection to be closed, so a close can come only from the broken
  // answer.
  const std::string request = "GET /cut HTTP/1.1\r\nHost: a\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  bool timedOut = false;
  // Returns on a close or when the time is up; timedOut tells the two apart.
  const std::string got = testing_support::readUntilClosed(fd, &timedOut);
  ::close(fd);
  EXPECT_FALSE(timedOut) << "the relay kept the connection open";
  EXPECT_THAT(got, testing::HasSubstr("Content-Length: 100\r\n"));
  // The head had promised 100 bytes before the break. With ten delivered, closing early is the one
  // sign left to tell the visitor that the body is incomplete.
  EXPECT_THAT(got, testing::EndsWith("\r\n\r\nten bytes."));
  const auto entries = r.entries(1);
  ASSERT_EQ(entries.size(), 1u);
  // Logged as a failure of the site, although its head had already gone out to the visitor.
  EXPECT_EQ(entries[0].Status, 502);
}

TEST(Relay, HttpsSiteWithItsOwnCertificate) {
  // Signed by itself and not handed to the relay, which has to accept it from a local site all the
  // same.
  const auto cert = standin::world::selfSigned({"localhost"});
  TestSite site(cert.certPem, cert.keyPem);
  RunningRelay r("https://localhost:" + std::to_string(site.port()), "");
  for (int i = 0; i < 3; ++i) {
    const auto reply = httpRequest(r.port, "GET", "/x");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "local site");
  }
  EXPECT_EQ(site.requests().back().headers.at("x-forwarded-proto"), "https");
  // Three visitor connections but a single one to the site, so TLS connections are pooled like
  // plain ones.
  EXPECT_EQ(site.connections(), 1);
}

TEST(Relay, WebSocketPassesThrough) {
  TestSite site;
  RunningRelay r(local(site), "");
  // The middle message is far larger than 64 KiB, so it can't pass in one small read; the short
  // one after it shows that the stream is still in step.
  const std::vector<std::string> messages = {"hello", std::string(200000, 'w'), "bye"};
  EXPECT_EQ(testing_support::websocketEcho(r.port, "/ws", messages), messages);
  const auto entries = r.entries(1);
  ASSERT_EQ(entries.size(), 1u);
  // An upgraded connection is one log entry, with the status of the switch.
  EXPECT_EQ(entries[0].Status, 101);
  // Upgrade is a hop-by-hop field, normally dropped, but the site needs it to agree to the switch.
  EXPECT_EQ(site.requests().back().headers.at("upgrade"), "websocket");
}

TEST(Relay, TwoRelaysServeAtOnce) {
  TestSite first, second;
  // Different host settings, so a request that went through the wrong relay would show the wrong
  // Host at the site.
  RunningRelay a(local(first), "one.test"), b(local(second), "two.test");
  ASSERT_NE(a.port, b.port);
  // Both connections stay open and take turns, so the two relays are serving during the same time.
  HttpConnection toA(a.port), toB(b.port);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(toA.request("GET", "/a").status, 200);
    EXPECT_EQ(toB.request("GET", "/b").status, 200);
  }
  EXPECT_EQ(first.requests().back().headers.at("host"), "one.test");
  EXPECT_EQ(second.requests().back().headers.at("host"), "two.test");
  // Each log holds its own three requests, with none from the other relay.
  EXPECT_EQ(a.entries(3).size(), 3u);
  EXPECT_EQ(b.entries(3).size(), 3u);
}

TEST(Relay, HeaderTakingOver30SecondsEndsTheConnection) {
  TestSite site;
  RunningRelay r(local(site), "");
  HttpConnection slow(r.port);
  const auto started = std::chrono::steady_clock::now();
  // The blank line that ends a header is left out, so the relay goes on waiting for more.
  slow.sendRaw("GET / HTTP/1.1\r\nHost: visitor.test\r\n");
  // Waits up to 45 seconds of real time, which makes this a slow test.
  EXPECT_TRUE(slow.closedByPeer(45));
  // 29 and not 30, because the relay's clock may have started with the connection, a little before
  // `started` was taken.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(29));
  EXPECT_TRUE(site.requests().empty());
}

TEST(Relay, CloseCutsConnectionsAndFreesThePort) {
  TestSite site;
  RunningRelay r(local(site), "");
  HttpConnection visitor(r.port);
  // A finished request first, so the close meets a connection that is open and idle.
  EXPECT_EQ(visitor.request("GET", "/").status, 200);
  r.relay->close();
  EXPECT_TRUE(visitor.closedByPeer());
  // The listening socket must be gone when close() returns, as nothing here waits for it.
  EXPECT_FALSE(accepts(r.port));
  // A second close must do no harm.
  r.relay->close();

  auto t = tunnel::parseTarget(local(site));
  // A relay that is built but never started has to bear being closed, and closed again, too.
  auto never = newRelay(*t, "", std::make_shared<RequestLog>(), [] { return std::string(); });
  never->close();
  never->close();
}

}  // namespace
}  // namespace tunnel
