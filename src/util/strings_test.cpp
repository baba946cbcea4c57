/*
 * Compares the text helpers, the hex and JSON writers and the random source with fixed answers or,
 * for random values, with their length and range.
 */
#include "util/strings.h"

#include <gtest/gtest.h>

#include "util/hex.h"
#include "util/json_text.h"
#include "util/random.h"

namespace util {
namespace {

TEST(Strings, ParseIntReadsLikeAtoi) {
  const struct {
    std::string in;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"0", 0}, {"+8080", 8080}, {"-1", -1}, {"007", 7},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {" 1", std::nullopt}, {"1_000", std::nullopt}, {"0x10", std::nullopt}, {"--1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInt(c.in), c.want) << c.in;
}

TEST(Strings, TrimSpaceKnowsUnicodeSpaces) {
  EXPECT_EQ(trimSpace(" \t\n\v\f\r x y \xc2\xa0\xe3\x80\x80"), "x y");
  // The invalid byte is kept, and only the space after it goes.
  EXPECT_EQ(trimSpace("\xff "), "\xff");
  EXPECT_EQ(trimSpace("   "), "");
}

TEST(Hex, LowerCase) { EXPECT_EQ(hex(std::string("\x00\xab\xff", 3)), "00abff"); }

TEST(Random, BytesDiffer) {
  const auto a = randomBytes(32), b = randomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  // Two draws of 32 bytes match by chance once in 2^256, so this doesn't fail at random.
  EXPECT_NE(*a, *b);
  for (int i = 0; i < 100; ++i) {
    const auto n = randomBelow(7);
    ASSERT_TRUE(n);
    EXPECT_LT(*n, 7u);
  }
}

TEST(JsonText, WritesAsGoDoes) {
  nlohmann::ordered_json j;
  j["z"] = "<a & b>\xe2\x80\xa8";
  j["a"] = true;
  j["bad"] = "\xff";
  j["empty"] = nlohmann::ordered_json::object();
  // Keys stay in insertion order, z before a, and the byte that isn't UTF-8 becomes U+FFFD.
  EXPECT_EQ(jsonText(j), R"({"z":"\u003ca \u0026 b\u003e\u2028","a":true,"bad":"�","empty":{}})");
  EXPECT_EQ(jsonText(nlohmann::ordered_json{{"k", 1}}, 2), "{\n  \"k\": 1\n}");
}

}  // namespace
}  // namespace util
