/*
 * Checks the name rules at their edges: 32 characters against 33, hyphens at either end, and text
 * with nothing usable in it. Random names are checked by shape, as their value can't be known.
 */
#include "tunnel/panel/names.h"

#include <re2/re2.h>

#include <gtest/gtest.h>

namespace tunnel {
namespace {

TEST(LinkNames, CheckName) {
  EXPECT_EQ(CheckName("  Shop ").value(), "shop");
  EXPECT_EQ(CheckName(std::string(32, 'a')).value(), std::string(32, 'a'));
  for (const std::string& bad : std::vector<std::string>{"", "-shop", "shop-", "my_shop", std::string(33, 'a'), "sh op", "ünï"}) {
    // Each bad name must fail with the same field and message, so the form can point at the right
    // input.
    const auto r = CheckName(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().field, "tunnel");
    EXPECT_EQ(r.error().message, "link name: 1-32 lowercase letters, numbers and - (not at the start or end)");
  }
}

TEST(LinkNames, NameForAndSuggestions) {
  EXPECT_EQ(NameFor("My Site!"), "my-site");
  EXPECT_EQ(NameFor("___"), "site");
  const std::string long40 = "abcdefghij-abcdefghij-abcdefghi-xabcdefg";
  // The three groups and two hyphens take 31 characters and the next hyphen is the 32nd, so 31
  // remain.
  EXPECT_EQ(NameFor(long40), "abcdefghij-abcdefghij-abcdefghi");  // cut at 32, then no trailing "-"
  EXPECT_EQ(suggestName("blog.example.test"), "blog");
  EXPECT_EQ(suggestName("localhost:8080"), "localhost");
  EXPECT_EQ(suggestName("shop.test"), "shop");
  static const re2::RE2 random("^[a-z][a-z0-9]{9}$");
  // Both hosts have an empty first label, which leads to a random name.
  for (const char* host : {"", ".hidden"}) EXPECT_TRUE(re2::RE2::FullMatch(suggestName(host), random));
  EXPECT_NE(randomName(), randomName());
}

}  // namespace
}  // namespace tunnel
