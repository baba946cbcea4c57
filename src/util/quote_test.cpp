#include "util/quote.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(Quote, FollowsGoRules) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"café ☕ 😀", "\"café ☕ 😀\""},
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // a surrogate is not valid UTF-8
      {"\xc2\xa0", R"("\u00a0")"},            // no-break space is not printable
      {"\xe2\x80\x8b", R"("\u200b")"},        // format characters are not printable
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace util
