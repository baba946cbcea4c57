#include "tunnel/rewrite/site_addresses.h"

#include <gtest/gtest.h>

namespace tunnel {
namespace {

using Strings = std::vector<std::string>;

SiteAddresses of(const std::string& target, const std::string& host, const std::string& link) {
  auto t = parseTarget(target);
  EXPECT_TRUE(t) << target;
  auto a = siteAddresses(*t, host, {"192.168.1.20"}, link);
  EXPECT_TRUE(a) << target;
  return a ? *a : SiteAddresses{};
}

TEST(SiteAddresses, EveryNameOfTheSharedSite) {
  const auto a = of("http://LOCALHOST:8080/blog/", "", "https://abc.larkvee-tunnel.example/");
  EXPECT_EQ(a.authorities, (Strings{"localhost:8080", "127.0.0.1:8080", "[::1]:8080", "192.168.1.20:8080"}));
  EXPECT_EQ(a.hosts, (Strings{"localhost", "127.0.0.1", "::1", "192.168.1.20"}));
  EXPECT_EQ(a.base, "/blog");
  EXPECT_EQ(a.scheme, "http");
  EXPECT_EQ(a.publicScheme, "https");
  EXPECT_EQ(a.publicHost, "abc.larkvee-tunnel.example");
}

TEST(SiteAddresses, TheDefaultPortWrittenOrNotAndTheHostSetting) {
  const auto a = of("http://192.168.1.20", "mysite.test:8080", "https://abc.larkvee-tunnel.example");
  EXPECT_EQ(a.authorities, (Strings{"192.168.1.20", "192.168.1.20:80", "localhost", "localhost:80", "127.0.0.1",
                                    "127.0.0.1:80", "[::1]", "[::1]:80", "mysite.test:8080"}));
  EXPECT_EQ(a.hosts, (Strings{"192.168.1.20", "localhost", "127.0.0.1", "::1", "mysite.test"}));
  EXPECT_EQ(a.base, "");
  const auto other = of("https://nas.lan:443", "", "https://abc.larkvee-tunnel.example");
  EXPECT_EQ(other.authorities, (Strings{"nas.lan", "nas.lan:443"}));
}

TEST(SiteAddresses, NoneWithoutALink) {
  auto t = parseTarget("http://localhost:8080");
  ASSERT_TRUE(t);
  EXPECT_FALSE(siteAddresses(*t, "", {}, ""));
  EXPECT_FALSE(siteAddresses(*t, "", {}, "not a link"));
}

}  // namespace
}  // namespace tunnel
