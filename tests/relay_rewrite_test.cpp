// The site's own addresses in its answers become the public link's, through
// a real relay in front of a site that writes its answers byte for byte.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/compress.h"
#include "support/http_client.h"
#include "support/running_relay.h"
#include "support/scripted_site.h"
#include "support/test_site.h"

namespace tunnel {
namespace {

using testing_support::PublicURL;
using testing_support::rawAnswer;
using testing_support::RunningRelay;
using testing_support::ScriptedSite;

// page() and several tests spell this host out again in their expected texts, so change them
// together. It is https, which is why ws becomes wss.
constexpr std::string_view kLink = "https://abc.tunnel.test";

// A page as the site writes it and as the visitor should get it.
struct Page {
  // Both versions grow in step: text() adds the same bytes to each, address() adds the site's form
  // to one and the link's to the other. Their lengths may differ, so sizes and offsets are counted
  // in local.
  std::string local, pub;
  void text(std::string_view t) {
    local += t;
    pub += t;
  }
  void address(const std::string& asWritten, std::string_view asLinked) {
    local += asWritten;
    pub += asLinked;
  }
  // Filler, up to `size` bytes of the site's page.
  void fill(std::size_t size) {
    while (local.size() < size) text(std::string(std::min<std::size_t>(60, size - local.size()), 'w'));
  }
};

// Every form a site writes its address in, and some across the places
// where the relay's pieces end (its reads of 128 KiB, its decoded pieces
// of 64 KiB).
Page page(uint16_t port, std::size_t size) {
  // The relay's target says localhost, yet the loopback address with the same port counts as the
  // site too.
  const std::string site = fmt::format("localhost:{}", port), ip = fmt::format("127.0.0.1:{}", port);
  Page p;
  p.text("<!doctype html><link rel=stylesheet href=\"");
  p.address("http://" + site, kLink);
  p.text("/style.css\"><script src=\"");
  // Without a scheme it stays without one; just the host changes.
  p.address("//" + site, "//abc.tunnel.test");
  p.text("/app.js\"></script><script>var wp = {\"siteurl\":\"");
  // Slashes escaped as in JSON inside a script must come out escaped again.
  p.address("http:\\/\\/" + site, "https:\\/\\/abc.tunnel.test");
  p.text("\",\"ajax\":\"");
  p.address("HTTP://" + ip, kLink);
  p.text("/wp-admin/admin-ajax.php\"}; new WebSocket(\"");
  p.address("ws://" + site, "wss://abc.tunnel.test");
  p.text("/live\");</script><img src=\"/relative.png\"><a href=\"https://example.com/\">elsewhere</a> ");
  // Same host but another port, so it isn't this site and must stay. The relative path and the
  // foreign link above stay as well.
  p.text("<a href=\"http://localhost:1/\">another site</a>\n");
  // At 200 KiB (204800 bytes) all three edges lie inside the page; at 150 KiB the first two do; at
  // 5000 bytes none does.
  for (const std::size_t edge : {std::size_t{64} << 10, std::size_t{128} << 10, std::size_t{192} << 10}) {
    if (edge >= size) break;
    p.fill(edge - 9);
    p.text(" ");
    p.address("http://" + site, kLink);
    p.text("/across\n");
  }
  p.fill(size);
  return p;
}

struct Coded {
  const char* name;
  // Null leaves the header field out altogether, as for identity.
  const char* field;  // Content-Encoding, or none
  std::string (*code)(const std::string&);
};

// The numbers are zlib window bits: 31 gives a gzip wrapper, 15 a zlib wrapper, -15 bare deflate
// data. Servers send both of the last two under the name "deflate", so the relay has to tell them
// apart by the bytes.
const Coded kCodings[] = {
    {"identity", nullptr, [](const std::string& s) { return s; }},
    {"gzip", "gzip", [](const std::string& s) { return testing_support::deflated(s, 31); }},
    {"deflate", "deflate", [](const std::string& s) { return testing_support::deflated(s, 15); }},
    {"raw deflate", "deflate", [](const std::string& s) { return testing_support::deflated(s, -15); }},
    {"brotli", "br", [](const std::string& s) { return testing_support::brotli(s); }},
};

// A relay with a link in front of a site that gives `answer` to every
// request; a test sets it between its requests.
struct Rewriting {
  // Members are built in the order they are declared, and that order matters: site's callback
  // reads answer, and relay needs site's port and the address of pub. The callback holds `this`,
  // so an object of this type must stay where it was made.
  Rewriting() : site([this](const std::string&) { return answer; }), relay(local(""), "", &pub) {
    // Set after the relay was built, which works because the link is looked up while serving.
    pub.set(std::string(kLink));
  }
  std::string local(const std::string& path) const { return fmt::format("http://localhost:{}{}", site.port(), path); }
  // Read by the site's callback without a lock, so change it only while no request is under way.
  std::string answer;
  ScriptedSite site;
  PublicURL pub;
  RunningRelay relay;
};

TEST(RelayRewrite, TheSitesAddressesBecomeTheLinkInEveryCodingAndFraming) {
  Rewriting r;
  // The big page has addresses across the edges and outgrows the relay's buffer; the small one
  // fits it.
  const Page big = page(r.site.port(), 200 << 10), small = page(r.site.port(), 5000);
  for (const auto& coded : kCodings) {
    for (const bool chunked : {false, true}) {
      for (const Page* p : {&big, &small}) {
        std::vector<std::string> fields{"Content-Type: text/html; charset=utf-8"};
        if (coded.field) fields.push_back(std::string("Content-Encoding: ") + coded.field);
        // The page is coded after its addresses are written, so the relay finds them only by
        // decoding. That makes twenty answers: five codings, two framings, two sizes.
        r.answer = rawAnswer("200 OK", fields, coded.code(p->local), chunked, 777);
        const auto reply = testing_support::httpRequest(r.relay.port, "GET", "/page");
        const std::string what = fmt::format("{}, {}, {} bytes", coded.name, chunked ? "chunked" : "length",
                                             p->local.size());
        EXPECT_EQ(reply.status, 200) << what;
        // EXPECT_TRUE keeps a failure from printing 200 KiB of page; `what` names the case.
        EXPECT_TRUE(reply.body == p->pub) << what;
        // The relay passes the decoded page on, so the site's coding field would now be false.
        EXPECT_FALSE(reply.headers.contains("content-encoding")) << what;
        // A body the site sent whole, and that fits the relay's buffer, keeps a length.
        if (!chunked && p == &small) {
          EXPECT_TRUE(reply.headers.contains("content-length")) << what;
        }
      }
    }
  }
}

TEST(RelayRewrite, APageThatNamesNothingKeepsItsBytesAndLength) {
  std::string body = "<!doctype html><link href=\"/style.css\"><a href=\"https://example.com/\">x</a>";
  body += std::string(5000, 'w');
  Rewriting r;
  r.answer = rawAnswer("200 OK", {"Content-Type: text/html", "ETag: W/\"1\""}, body);
  const auto reply = testing_support::httpRequest(r.relay.port, "GET", "/");
  EXPECT_EQ(reply.body, body);
  EXPECT_EQ(reply.headers.at("content-length"), std::to_string(body.size()));
  // Already weak, so it stays as it is. A strong tag becomes weak, as FieldsThatNameTheSite shows.
  EXPECT_EQ(reply.headers.at("etag"), "W/\"1\"");
}

TEST(RelayRewrite, OtherAnswersPassAsTheSiteSentThem) {
  Rewriting r;
  // Names the site in the body, so a rewrite that shouldn't happen would change the text.
  const std::string named = fmt::format("see http://localhost:{}/x", r.site.port());
  // Each case has a reason to be left alone: the type isn't a page or isn't certain, the bytes are
  // a part whose offsets must hold, the stream must not wait, or the coding is one the relay
  // doesn't undo.
  const struct {
    const char* name;
    std::vector<std::string> fields;
    std::string status = "200 OK";
  } cases[] = {
      {"an image", {"Content-Type: image/png"}},
      {"no type", {}},
      {"a range", {"Content-Type: text/html", "Content-Range: bytes 0-23/100"}, "206 Partial Content"},
      {"events", {"Content-Type: text/event-stream"}},
      {"an unknown coding", {"Content-Type: text/html", "Content-Encoding: zstd"}},
      {"two codings", {"Content-Type: text/html", "Content-Encoding: gzip, br"}},
      {"two types", {"Content-Type: text/html", "Content-Type: image/png"}},
  };
  for (const auto& c : cases) {
    r.answer = rawAnswer(c.status, c.fields, named);
    const auto reply = testing_support::httpRequest(r.relay.port, "GET", "/x");
    EXPECT_EQ(reply.body, named) << c.name;
    EXPECT_EQ(reply.headers.at("content-length"), std::to_string(named.size())) << c.name;
  }
  // HEAD keeps the length the site gave.
  r.answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 12345\r\n\r\n";
  // There is no body to rewrite, and the client must not wait for 12345 bytes.
  const auto head = testing_support::httpRequest(r.relay.port, "HEAD", "/x");
  EXPECT_EQ(head.headers.at("content-length"), "12345");
}

TEST(RelayRewrite, FieldsThatNameTheSite) {
  Rewriting r;
  const std::string site = r.local("");
  r.answer = rawAnswer("200 OK",
                       {"Content-Type: text/plain", "Set-Cookie: sid=1; Domain=localhost; Path=/; HttpOnly",
                        "Refresh: 5; url=" + site + "/next", "Link: <" + site + "/wp-json/>; rel=\"https://api.w.org/\"",
                        "Content-Location: " + site + "/page", "Access-Control-Allow-Origin: " + site,
                        "ETag: \"abc\"", "X-Other: " + site},
                       "plain");
  const auto reply = testing_support::httpRequest(r.relay.port, "GET", "/");
  // Domain=localhost would make a browser on the link's host reject the cookie. Without the
  // attribute it belongs to the host that sent it.
  EXPECT_EQ(reply.headers.at("set-cookie"), "sid=1; Path=/; HttpOnly");
  EXPECT_EQ(reply.headers.at("refresh"), "5; url=https://abc.tunnel.test/next");
  EXPECT_EQ(reply.headers.at("link"), "<https://abc.tunnel.test/wp-json/>; rel=\"https://api.w.org/\"");
  EXPECT_EQ(reply.headers.at("content-location"), "https://abc.tunnel.test/page");
  // Browsers compare this with the page's origin, which for a visitor is the link.
  EXPECT_EQ(reply.headers.at("access-control-allow-origin"), "https://abc.tunnel.test");
  EXPECT_EQ(reply.headers.at("etag"), "W/\"abc\"");  // the body may differ from the site's
  // Only fields known to carry addresses are rewritten; this one isn't, so it still names the
  // site.
  EXPECT_EQ(reply.headers.at("x-other"), site);
}

TEST(RelayRewrite, TheSiteSeesItsOwnAddressInOriginAndReferer) {
  Rewriting r;
  // No body is needed: the test looks at what the site received.
  r.answer = rawAnswer("204 No Content", {}, "");
  const std::string site = r.local("");
  testing_support::httpRequest(r.relay.port, "POST", "/form",
                               {{"Origin", "https://abc.tunnel.test"},
                                {"Referer", "https://ABC.tunnel.test/a/b?c=1"},
                                {"Accept-Encoding", "gzip, br"}});
  // The Referer begins with the link's text but goes on to a longer host name, so a plain prefix
  // match would wrongly rewrite it.
  testing_support::httpRequest(r.relay.port, "GET", "/",
                               {{"Origin", "https://evil.test"}, {"Referer", "https://abc.tunnel.test.evil.test/"}});
  const auto heads = r.site.heads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_NE(heads[0].find("\r\nOrigin: " + site + "\r\n"), std::string::npos) << heads[0];
  // The visitor wrote the host as ABC.tunnel.test: it is compared without regard to case, and path
  // and query are kept.
  EXPECT_NE(heads[0].find("\r\nReferer: " + site + "/a/b?c=1\r\n"), std::string::npos) << heads[0];
  // Asking for identity spares the relay from decoding when the site complies. Sites that code
  // anyway are covered by the codings test.
  EXPECT_NE(heads[0].find("\r\nAccept-Encoding: identity\r\n"), std::string::npos) << heads[0];
  EXPECT_EQ(heads[0].find("gzip"), std::string::npos) << heads[0];
  // A foreign origin reaches the site unchanged, so the site can still turn it down.
  EXPECT_NE(heads[1].find("\r\nOrigin: https://evil.test\r\n"), std::string::npos) << heads[1];
  EXPECT_NE(heads[1].find("\r\nReferer: https://abc.tunnel.test.evil.test/\r\n"), std::string::npos) << heads[1];
}

TEST(RelayRewrite, TurnedOffTheAnswerIsTheSites) {
  Rewriting r;
  // The link stays set, so the switch alone accounts for the answer passing unchanged.
  r.relay.relay->rewriteAddresses(false);
  const Page p = page(r.site.port(), 5000);
  r.answer = rawAnswer("200 OK", {"Content-Type: text/html", "Set-Cookie: a=1; Domain=localhost"}, p.local);
  const auto reply = testing_support::httpRequest(r.relay.port, "GET", "/", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(reply.body, p.local);
  EXPECT_EQ(reply.headers.at("set-cookie"), "a=1; Domain=localhost");
  // With nothing to rewrite, the visitor's own choice of codings goes through.
  EXPECT_NE(r.site.heads().at(0).find("Accept-Encoding: gzip"), std::string::npos);
}

TEST(RelayRewrite, AnHttp10VisitorGetsAStreamedPageUntilTheEnd) {
  Rewriting r;
  const Page p = page(r.site.port(), 150 << 10);
  r.answer = rawAnswer("200 OK", {"Content-Type: text/html"}, p.local, true, 4096);
  // HTTP/1.0 has no chunked framing, and the length of a rewritten stream isn't known when its
  // head goes out. The end of the connection has to mark the end of the body.
  const auto reply = testing_support::roundTrip(r.relay.port, "GET /page HTTP/1.0\r\nHost: abc.tunnel.test\r\n\r\n");
  EXPECT_EQ(reply.status, 200);
  EXPECT_FALSE(reply.has("Transfer-Encoding"));
  EXPECT_FALSE(reply.has("Content-Length"));
  EXPECT_TRUE(reply.body == p.pub);
}

TEST(RelayRewrite, ADamagedCodedAnswerIsNoAnswer) {
  Rewriting r;
  r.answer = rawAnswer("200 OK", {"Content-Type: text/html", "Content-Encoding: gzip"}, "not gzip at all");
  EXPECT_EQ(testing_support::httpRequest(r.relay.port, "GET", "/").status, 502);
  // Cut short: the coded stream never ends.
  const std::string cut = testing_support::deflated(page(r.site.port(), 5000).local, 31);
  // A gzip stream ends in eight bytes, a checksum and the length. Dropping them leaves the page
  // data whole but the stream unfinished. The page is short enough for the relay to notice before
  // it has sent a head, so it can still answer 502.
  r.answer = rawAnswer("200 OK", {"Content-Type: text/html", "Content-Encoding: gzip"}, cut.substr(0, cut.size() - 8));
  EXPECT_EQ(testing_support::httpRequest(r.relay.port, "GET", "/").status, 502);
}

}  // namespace
}  // namespace tunnel
