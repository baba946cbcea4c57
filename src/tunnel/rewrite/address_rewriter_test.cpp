#include "tunnel/rewrite/address_rewriter.h"

#include <gtest/gtest.h>

namespace tunnel {
namespace {

constexpr std::string_view kLink = "https://abc.larkvee-tunnel.example";

std::shared_ptr<const SiteAddresses> addresses(const std::string& target, const std::string& host = "") {
  auto t = parseTarget(target);
  EXPECT_TRUE(t) << target;
  auto a = siteAddresses(*t, host, {"192.168.1.20"}, kLink);
  EXPECT_TRUE(a);
  return std::make_shared<const SiteAddresses>(*a);
}

// The text rewritten piece by piece, cut at `cuts`.
std::string inPieces(std::shared_ptr<const SiteAddresses> a, std::string_view text, std::vector<std::size_t> cuts) {
  AddressRewriter r(std::move(a));
  std::string out;
  std::size_t from = 0;
  for (const auto cut : cuts) {
    r.feed(text.substr(from, cut - from), out);
    from = cut;
  }
  r.feed(text.substr(from), out);
  r.finish(out);
  return out;
}

struct Case {
  std::string target, host, in, out;
};

const Case kCases[] = {
    {"http://localhost:8080", "", R"(<link href="http://localhost:8080/wp-content/a.css">)",
     R"(<link href="https://abc.larkvee-tunnel.example/wp-content/a.css">)"},
    {"http://localhost:8080", "", "fetch('http://127.0.0.1:8080/api')",
     "fetch('https://abc.larkvee-tunnel.example/api')"},
    {"http://localhost:8080", "", "http://192.168.1.20:8080/", "https://abc.larkvee-tunnel.example/"},
    {"http://localhost:8080", "", "HTTP://LocalHost:8080/X", "https://abc.larkvee-tunnel.example/X"},
    {"http://localhost:8080", "", "http://[::1]:8080/", "https://abc.larkvee-tunnel.example/"},
    {"http://localhost:8080", "", R"(<script src="//localhost:8080/a.js">)",
     R"(<script src="//abc.larkvee-tunnel.example/a.js">)"},
    {"http://localhost:8080", "", R"({"siteurl":"http:\/\/localhost:8080","x":"\/\/localhost:8080\/y"})",
     R"({"siteurl":"https:\/\/abc.larkvee-tunnel.example","x":"\/\/abc.larkvee-tunnel.example\/y"})"},
    {"http://localhost:8080", "", "new WebSocket('ws://localhost:8080/live')",
     "new WebSocket('wss://abc.larkvee-tunnel.example/live')"},
    {"http://localhost:8080", "", "url(http://localhost:8080)", "url(https://abc.larkvee-tunnel.example)"},
    {"http://localhost:8080", "", "http://localhost:8080", "https://abc.larkvee-tunnel.example"},
    // Other hosts, ports and schemes stay.
    {"http://localhost:8080", "", "http://localhost:80801/ http://localhost:8080.evil.example/",
     "http://localhost:80801/ http://localhost:8080.evil.example/"},
    {"http://localhost:8080", "", "http://localhost/ https://localhost:8080/ ftp://localhost:8080/",
     "http://localhost/ https://localhost:8080/ ftp://localhost:8080/"},
    {"http://localhost:8080", "", "xhttp://localhost:8080 a//localhost:8080 http://localhost:8080@evil.example",
     "xhttp://localhost:8080 a//localhost:8080 http://localhost:8080@evil.example"},
    {"http://localhost:8080", "", "http://example.com/?u=http://localhost:8080/x",
     "http://example.com/?u=https://abc.larkvee-tunnel.example/x"},
    // The default port, written or not.
    {"http://localhost", "", "http://localhost/a http://localhost:80/b http://localhost:8080/c",
     "https://abc.larkvee-tunnel.example/a https://abc.larkvee-tunnel.example/b http://localhost:8080/c"},
    // The Host setting is the name the site writes.
    {"http://localhost:8080", "mysite.test", "http://mysite.test/a http://MYSITE.test:80/b",
     "https://abc.larkvee-tunnel.example/a https://abc.larkvee-tunnel.example/b"},
    // A shared folder: its addresses lose the folder, others stay.
    {"http://localhost:8080/blog/", "",
     "http://localhost:8080/blog/x http://localhost:8080/blog http://localhost:8080/blogger http://localhost:8080/",
     "https://abc.larkvee-tunnel.example/x https://abc.larkvee-tunnel.example http://localhost:8080/blogger "
     "http://localhost:8080/"},
    {"http://localhost:8080/blog/", "", R"("http:\/\/localhost:8080\/blog\/x")",
     R"("https:\/\/abc.larkvee-tunnel.example\/x")"},
    // A site on another computer of the network is named by its address only.
    {"http://192.168.1.50:8080", "", "http://192.168.1.50:8080/ http://localhost:8080/",
     "https://abc.larkvee-tunnel.example/ http://localhost:8080/"},
    {"https://localhost:8443", "", "https://localhost:8443/a wss://localhost:8443/b http://localhost:8443/c",
     "https://abc.larkvee-tunnel.example/a wss://abc.larkvee-tunnel.example/b http://localhost:8443/c"},
    {"http://localhost:8080", "", "no addresses here // at all / \\/ :", "no addresses here // at all / \\/ :"},
};

TEST(AddressRewriter, ReplacesEachFormOfTheSitesAddress) {
  for (const auto& c : kCases) {
    EXPECT_EQ(rewriteAll(addresses(c.target, c.host), c.in), c.out) << c.target << " " << c.in;
  }
}

TEST(AddressRewriter, AnAddressSplitAcrossPiecesIsFoundAllTheSame) {
  for (const auto& c : kCases) {
    const auto a = addresses(c.target, c.host);
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      EXPECT_EQ(inPieces(a, c.in, {cut}), c.out) << c.in << " cut at " << cut;
      for (std::size_t second = cut; second <= c.in.size(); second += 3) {
        EXPECT_EQ(inPieces(a, c.in, {cut, second}), c.out) << c.in << " cut at " << cut << ", " << second;
      }
    }
  }
}

TEST(AddressRewriter, HoldsBackOnlyWhatMayBeginAnAddress) {
  AddressRewriter r(addresses("http://localhost:8080"));
  std::string out;
  const std::string plain(10000, ' ');
  r.feed(plain, out);
  EXPECT_EQ(out, plain);  // nothing in it can begin an address
  r.feed("</p> <a href=\"htt", out);
  EXPECT_EQ(out, plain + "</p> <a href=\"");
  r.feed("p://local", out);
  EXPECT_EQ(out, plain + "</p> <a href=\"");
  r.feed("host:8080/", out);
  r.finish(out);
  EXPECT_EQ(out, plain + "</p> <a href=\"https://abc.larkvee-tunnel.example/");
  EXPECT_EQ(r.replaced(), 1u);
}

}  // namespace
}  // namespace tunnel
