/*
 * Exercises Encode from the outside: the version it picks around the length limits, the error
 * beyond the last one, and the mask it settles on. The mask test computes the eight penalties
 * itself through encodeMask.
 */
#include "qrterm/encode.h"

#include <gtest/gtest.h>

#include <string>

namespace qrterm {
namespace {

TEST(QrEncode, PicksTheSmallestVersionThatHoldsTheBytes) {
  // Several lengths sit on either side of a limit: 17 bytes need 8 × 17 + 12 = 148 of version 1's
  // 152 bits, while 18 need 156.
  const struct {
    std::size_t length;
    int size;
  } cases[] = {{0, 21}, {17, 21}, {18, 25}, {32, 25}, {33, 29}, {78, 33}, {79, 37}, {106, 37}, {107, 41}, {134, 41}};
  for (const auto& c : cases) {
    const auto code = Encode(std::string(c.length, 'x'));
    ASSERT_TRUE(code) << c.length << ": " << code.error().message;
    EXPECT_EQ(code->Size, c.size) << c.length << " bytes";
  }
}

TEST(QrEncode, TooLongTextFails) {
  for (const std::size_t length : {135, 200, 1000}) {
    const auto code = Encode(std::string(length, 'x'));
    ASSERT_FALSE(code) << length;
    EXPECT_EQ(code.error().message, "qrterm: text too long");
    EXPECT_EQ(code.error().message, errTooLong);
  }
  // 45 characters, but 135 bytes.
  std::string wide;
  // Three bytes each in UTF-8, so a count of characters would let this text through.
  for (int i = 0; i < 45; ++i) wide += "日";
  const auto code = Encode(wide);
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().message, errTooLong);
}

TEST(QrEncode, KeepsTheLowestPenaltyAndTheLowerMaskOnATie) {
  // mask is the lower number of a tied pair, so an encoder that kept the later one would not
  // match.
  const struct {
    std::string text;
    int mask;
    int tiedWith;  // -1: no other mask scores as low
  } cases[] = {
      {"https://t30.example", 5, 6},
      {"https://t119.example", 0, 5},
      {"https://t388.example", 5, 7},
      {"https://shop.example/", 6, -1},
  };
  for (const auto& c : cases) {
    int penalties[8];
    for (int mask = 0; mask < 8; ++mask) {
      const auto code = encodeMask(c.text, mask);
      ASSERT_TRUE(code) << c.text;
      penalties[mask] = code->penalty();
    }
    for (int mask = 0; mask < 8; ++mask) {
      if (mask == c.mask || mask == c.tiedWith) {
        EXPECT_EQ(penalties[mask], penalties[c.mask]) << c.text << ", mask " << mask;
      } else {
        EXPECT_GT(penalties[mask], penalties[c.mask]) << c.text << ", mask " << mask;
      }
    }
    const auto chosen = Encode(c.text);
    ASSERT_TRUE(chosen) << c.text;
    // The grid includes the format information, which differs between masks, so equal grids mean
    // the same mask.
    EXPECT_EQ(chosen->dark, encodeMask(c.text, c.mask)->dark) << c.text;
  }
}

}  // namespace
}  // namespace qrterm
