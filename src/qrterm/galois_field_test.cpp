/*
 * Checks that the logarithm and power tables agree with each other, and compares gfMul for all
 * 65536 pairs with slowMul, which uses no table.
 */
#include "qrterm/galois_field.h"

#include <gtest/gtest.h>

namespace qrterm {
namespace {

// Shift-and-add multiplication reduced by 0x11D, independent of the tables.
std::uint8_t slowMul(unsigned a, unsigned b) {
  unsigned product = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= a;
    a <<= 1;
    // Reducing after each doubling keeps a below 256.
    if (a & 0x100) a ^= 0x11D;
  }
  return static_cast<std::uint8_t>(product);
}

TEST(QrGaloisField, ExpAndLogAreInverseAndExpRepeats) {
  EXPECT_EQ(gfExp[0], 1);
  EXPECT_EQ(gfExp[8], 0x1D);  // 2^8 reduced by the polynomial
  EXPECT_EQ(gfExp[255], 1);
  // Stops at 254: gfExp[255] is 1 again, whose logarithm is 0 and not 255.
  for (int i = 0; i < 255; ++i) {
    EXPECT_EQ(gfLog[gfExp[i]], i);
    EXPECT_EQ(gfExp[i + 255], gfExp[i]);
  }
  for (int x = 1; x < 256; ++x) EXPECT_EQ(gfExp[gfLog[x]], x);
}

TEST(QrGaloisField, ProductMatchesPolynomialMultiplication) {
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      ASSERT_EQ(gfMul(a, b), slowMul(a, b)) << a << " × " << b;
    }
  }
}

}  // namespace
}  // namespace qrterm
