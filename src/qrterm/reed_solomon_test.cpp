#include "qrterm/reed_solomon.h"

#include <gtest/gtest.h>

#include "qrterm/galois_field.h"
#include "qrterm/versions.h"

namespace qrterm {
namespace {

TEST(QrReedSolomon, MatchesTheStandardsWorkedExample) {
  // "01234567" as version 1-M: 16 data codewords and 10 error-correction ones.
  const std::vector<std::uint8_t> data = {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11,
                                          0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
  const std::vector<std::uint8_t> want = {0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55};
  EXPECT_EQ(reedSolomon(data, 10), want);
}

// Data followed by its error-correction bytes is a multiple of the generator,
// so it vanishes at each of the generator's roots 2^0 … 2^(n-1).
TEST(QrReedSolomon, CodewordsVanishAtEveryRootForEachVersion) {
  for (const Version& v : versions) {
    std::vector<std::uint8_t> block(v.dataPerBlock);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 37 + v.number);
    const std::vector<std::uint8_t> ecc = reedSolomon(block, v.ecPerBlock);
    ASSERT_EQ(ecc.size(), static_cast<std::size_t>(v.ecPerBlock));

    std::vector<std::uint8_t> all = block;
    all.insert(all.end(), ecc.begin(), ecc.end());
    for (int i = 0; i < v.ecPerBlock; ++i) {
      std::uint8_t value = 0;  // Horner's rule at x = 2^i
      for (const std::uint8_t c : all) value = gfMul(value, gfExp[i]) ^ c;
      EXPECT_EQ(value, 0) << "version " << v.number << ", root 2^" << i;
    }
  }
}

}  // namespace
}  // namespace qrterm
