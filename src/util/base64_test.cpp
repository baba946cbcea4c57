/*
 * Checks known pairs in both directions, with each padding length, a zero byte and a byte above
 * 0x7f, then that misplaced padding, white space and foreign characters are refused.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(Base64, PaddedAsRfc4648) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
      {std::string_view("\0\xff\x10", 3), "AP8Q"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(base64(in), out);
    EXPECT_EQ(fromBase64(out), in) << out;
  }
  for (const char* bad : {"Zg=", "Zg==Zg==", "Z===", "Zm9v\n", "Zm 9", "Zm9=v", "****"}) {
    EXPECT_FALSE(fromBase64(bad)) << bad;
  }
}

}  // namespace
}  // namespace util
