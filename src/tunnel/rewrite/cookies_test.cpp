#include "tunnel/rewrite/cookies.h"

#include <gtest/gtest.h>

namespace tunnel {
namespace {

TEST(WithoutLocalDomain, ACookieForTheLocalNameBelongsToTheLink) {
  const std::vector<std::string> hosts{"localhost", "127.0.0.1", "::1", "mysite.test"};
  const struct {
    std::string_view in;
    std::optional<std::string> out;
  } cases[] = {
      {"a=1; Domain=localhost; Path=/", "a=1; Path=/"},
      {"a=1; path=/; domain=.LocalHost", "a=1; path=/"},
      {"a=1;Domain=127.0.0.1;HttpOnly", "a=1;HttpOnly"},
      {"a=1; Domain=[::1]", "a=1"},
      {"a=1; Domain = mysite.test ; Secure", "a=1; Secure"},
      {"a=1; Domain=example.com; Path=/", std::nullopt},
      {"a=1; Path=/", std::nullopt},
      {"a=1", std::nullopt},
      {"domain=localhost", std::nullopt},  // the cookie's own name and value
      {"a=1; Domain=localhostx", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutLocalDomain(c.in, hosts), c.out) << c.in;
}

}  // namespace
}  // namespace tunnel
