/*
 * Checks the relay's rules as tables: each row holds the input and the wanted result, and the loop
 * below streams the input into the failure message, so that a failing row can be told from the
 * others. Rows come largely in pairs around a boundary, one just inside a rule and one just
 * outside. Targets are built with the real parser, so the rules see the same split of host, port
 * and base path as elsewhere. A new case needs just a new row.
 */
#include "tunnel/relay/rules.h"

#include <gtest/gtest.h>


namespace tunnel {
namespace {

Target target(const std::string& text) {
  auto t = parseTarget(text);
  EXPECT_TRUE(t) << text;
  return *t;
}

// Blocked gets paths that are already decoded, so no row here holds an escape. "/pmax" and
// "/phpmyadminx" show that an entry must end at a "/" or at the end of the path, and
// "/shop/phpmyadmin" that it matches from the start only. "/dashboard/" stays open because just
// the phpinfo page below it is listed.
TEST(Blocked, AdminPathsOfLocalStacks) {
  const struct {
    std::string path;
    bool blocked;
  } cases[] = {
      {"/phpmyadmin", true},
      {"/PhpMyAdmin/", true},
      {"/phpMyAdmin/index.php", true},
      {"/PMA", true},
      {"/pma/", true},
      {"/adminer", true},
      {"/server-status", true},
      {"/server-info/x", true},
      {"/xampp", true},
      {"/dashboard/phpinfo.php", true},
      {"/dashboard/phpinfo.php5", true},
      // What Apache's MultiViews maps to phpinfo.php.
      {"/dashboard/phpinfo", true},
      {"/dashboard/PhpInfo.html", true},
      {"/dashboard/phpinfo/x", true},
      {"/dashboard/phpinfox", false},
      {"/phpmyadminx", false},
      {"/pmax", false},
      {"/adminer.php", false},
      {"/", false},
      {"/shop/phpmyadmin", false},
      {"/dashboard/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Blocked(c.path), c.blocked) << c.path;
}

// These go through refusedTarget, from the raw target on. "/shop/../adminer" matches no entry as
// it stands and is caught once resolved to "/adminer"; "/%2e%2e/adminer" needs decoding before
// that. In "/pma#/../shop" the cut at "#" leaves "/pma"; with the fragment kept, resolving would
// give "/shop" and the page would be let through.
TEST(Blocked, RequestTargetsAreDecodedAndResolved) {
  const struct {
    std::string target;
    bool refused;
  } cases[] = {
      {"/phpmyadmin?x=1", true},
      {"/%70hpmyadmin/", true},
      {"//phpmyadmin/", true},
      {"/./pma", true},
      {"/shop/../adminer", true},
      {"shop/../adminer", true},
      {"http://example.test/xampp/", true},
      {"/shop?next=/phpmyadmin", false},
      {"/phpmyadminx", false},
      {"/%zz", false},
      // A malformed escape elsewhere leaves the valid ones decoded.
      {"/%70hpmyadmin/%", true},
      {"/%70ma/%zz", true},
      {"/%2e%2e/adminer", true},
      // A fragment is no part of the path.
      {"/phpmyadmin#x", true},
      {"/pma#/../shop", true},
      // Apache on Windows takes a backslash for a slash.
      {"/phpmyadmin\\index.php", true},
      {"/dashboard%5Cphpinfo.php", true},
  };
  for (const auto& c : cases) EXPECT_EQ(refusedTarget(c.target), c.refused) << c.target;
}

// "/a%2F" ends right after its second digit and is valid, while "/%7" is one digit short. A broken
// escape in the query is allowed, as in "/a%20b?q=%zz", but a "#" counts wherever it stands, even
// with nothing after it.
TEST(MalformedTarget, FragmentsAndBrokenEscapesInThePath) {
  const struct {
    std::string target;
    bool malformed;
  } cases[] = {
      {"/", false},
      {"/a%20b?q=%zz", false},
      {"/a%2F", false},
      {"/%", true},
      {"/%7", true},
      {"/%zz/x", true},
      {"/x#", true},
      {"/x?y=1#z", true},
      {"http://example.test/%g1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(malformedTarget(c.target), c.malformed) << c.target;
}

// A port is dropped only when it fits the scheme: 443 goes with https and stays with http, and 80
// the other way round. The last row shows that a configured host is used as given, without the
// target's port.
TEST(HostHeader, DefaultPortsAreDropped) {
  const struct {
    std::string target, host, want;
  } cases[] = {
      {"http://localhost:8080", "", "localhost:8080"},
      {"http://localhost:80", "", "localhost"},
      {"http://localhost", "", "localhost"},
      {"https://localhost:443", "", "localhost"},
      {"https://localhost:80", "", "localhost:80"},
      {"http://localhost:443", "", "localhost:443"},
      {"http://[::1]:80", "", "::1"},
      {"http://[::1]:8080", "", "[::1]:8080"},
      {"http://localhost:8080", "shop.test", "shop.test"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostHeader(target(c.target), c.host), c.want) << c.target << " " << c.host;
}

TEST(PublicLocation, RedirectsToTheLocalSiteBecomePublic) {
  const std::string pub = "https://shop.tunnel.test";
  const struct {
    // `host` is the configured Host header, empty when the target's own is used.
    std::string target, host, publicURL, location, want;
  } cases[] = {
      {"http://localhost:80", "", pub, "http://localhost/x", "https://shop.tunnel.test/x"},
      {"http://localhost:80", "", pub, "http://localhost:80/x", "https://shop.tunnel.test/x"},
      {"http://localhost:8080", "", pub, "http://LOCALHOST:8080/a?b=1#c", "https://shop.tunnel.test/a?b=1#c"},
      {"http://localhost:8080", "", pub, "http://localhost/x", "http://localhost/x"},
      {"http://localhost:8080", "site.test", pub, "http://site.test/x", "https://shop.tunnel.test/x"},
      {"http://localhost:8080", "", pub, "http://shop.tunnel.test/x", "https://shop.tunnel.test/x"},
      {"http://localhost:8080/app/", "", pub, "http://localhost:8080/app/login?next=1",
       "https://shop.tunnel.test/login?next=1"},
      {"http://localhost:8080/app/", "", pub, "http://localhost:8080/app", "https://shop.tunnel.test/"},
      {"http://localhost:8080/app/", "", pub, "http://localhost:8080/apple", "https://shop.tunnel.test/apple"},
      // Escapes under the base stay as the site wrote them; an escaped "/" is no separator.
      {"http://localhost:8080/app/", "", pub, "http://localhost:8080/app/a%2Fb/c%20d",
       "https://shop.tunnel.test/a%2Fb/c%20d"},
      {"http://localhost:8080/app/", "", pub, "http://localhost:8080/%61pp/x", "https://shop.tunnel.test/x"},
      {"http://localhost:8080/a/b", "", pub, "http://localhost:8080/a%2Fb/x", "https://shop.tunnel.test/a%2Fb/x"},
      {"http://localhost:8080", "", "https://shop.tunnel.test:8443", "http://localhost:8080/x",
       "https://shop.tunnel.test:8443/x"},
      // Other sites, relative redirects and a share without a URL pass as they are.
      {"http://localhost:8080", "", pub, "https://example.com/x", "https://example.com/x"},
      {"http://localhost:8080", "", pub, "/x", "/x"},
      {"http://localhost:8080/app/", "", pub, "/app/x", "/app/x"},
      {"http://localhost:8080", "", "", "http://localhost:8080/x", "http://localhost:8080/x"},
      {"http://localhost:8080", "", pub, "http://local host/x", "http://local host/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(publicLocation(target(c.target), c.host, c.publicURL, c.location), c.want)
        << c.target << " " << c.location;
  }
}

// The base is joined in its escaped form and the request's path is not decoded, so "%20" and "%2F"
// reach the site unchanged. An absolute-form target loses its scheme and host before the join.
TEST(UpstreamTarget, BasePathAndRequestJoinWithOneSlash) {
  const struct {
    std::string target, request, want;
  } cases[] = {
      {"http://localhost:8080", "/x?a=1", "/x?a=1"},
      {"http://localhost:8080/app/", "/x", "/app/x"},
      {"http://localhost:8080/app", "/x", "/app/x"},
      {"http://localhost:8080/app", "/", "/app/"},
      {"http://localhost:8080/a%20b", "/c%2Fd?q", "/a%20b/c%2Fd?q"},
      {"http://localhost:8080", "/x?", "/x"},
      {"http://localhost:8080", "http://public.test/y?z", "/y?z"},
  };
  for (const auto& c : cases) EXPECT_EQ(upstreamTarget(target(c.target), c.request), c.want) << c.request;
}

TEST(NotReachablePage, NamesTheTargetEscaped) {
  EXPECT_EQ(notReachablePage(target("http://localhost:8080")),
            "<!doctype html><meta charset=utf-8><title>Not reachable</title><p>DO Devovu couldn't reach the website "
            "at http://localhost:8080. Is the local web server running?</p>");
  // The target lands in HTML, so its quote and ampersand must come out as entities. The "."
  // closing the search text is the page's own, right after the address.
  EXPECT_NE(notReachablePage(target("http://localhost/a'b&c")).find("http://localhost/a&#39;b&amp;c."),
            std::string::npos);
}

// The limit counts the leading "/": of 301 bytes the first 300 are kept, the slash and 299
// letters, and the mark comes on top of them.
TEST(LoggedPath, CutAt300Bytes) {
  const std::string exact(300, 'a');
  EXPECT_EQ(loggedPath(exact), exact);
  EXPECT_EQ(loggedPath("/" + exact), "/" + std::string(299, 'a') + "\u2026");
  EXPECT_EQ(loggedPath("/x?y=1"), "/x?y=1");
}


// The two functions differ on the same value: with a path or query after the link there is no
// Origin to give, but there is a Referer, and it gains the base "/blog/". Scheme and host match in
// any case, yet "http" doesn't stand for "https". "null" is what browsers send as the Origin when
// they withhold the real one.
TEST(LocalOriginAndReferer, OnlyTheLinkBecomesTheSitesOwnAddress) {
  const Target t = target("http://localhost:8080/blog/");
  const auto a = siteAddresses(t, "localhost:8080", {}, "https://abc.tunnel.test");
  // Stops the test here when there are no addresses, since the loop below dereferences `a`.
  ASSERT_TRUE(a);
  const struct {
    std::string_view value;
    // std::nullopt means that the function must return nothing, which is not the same as an empty
    // string.
    std::optional<std::string> origin, referer;
  } cases[] = {
      {"https://abc.tunnel.test", "http://localhost:8080", "http://localhost:8080/blog/"},
      {"HTTPS://ABC.tunnel.test/a/b?c=1", std::nullopt, "http://localhost:8080/blog/a/b?c=1"},
      {"https://abc.tunnel.test?q", std::nullopt, "http://localhost:8080/blog/?q"},
      {"https://abc.tunnel.test.evil.test/", std::nullopt, std::nullopt},
      {"http://abc.tunnel.test/", std::nullopt, std::nullopt},
      {"https://evil.test", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localOrigin(c.value, *a, t, "localhost:8080"), c.origin) << c.value;
    EXPECT_EQ(localReferer(c.value, *a, t, "localhost:8080"), c.referer) << c.value;
  }
}

}  // namespace
}  // namespace tunnel
