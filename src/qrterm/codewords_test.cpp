/*
 * Checks codewords by rebuilding its parts in another way: expectedData derives the padded data
 * from nibbles instead of single bits, and reedSolomon supplies the error correction of each
 * block. The first test pins the opening bytes of short texts in version 1; the second looks up
 * each interleaved byte for the entries of versions.
 */
#include "qrterm/codewords.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "qrterm/reed_solomon.h"
#include "qrterm/versions.h"

namespace qrterm {
namespace {

// The byte-mode stream seen as nibbles: mode 4, the length, the text, then
// the 4-bit terminator, which realigns it to whole bytes; then the pad bytes.
std::vector<std::uint8_t> expectedData(const std::string& text, std::size_t dataBytes) {
  // Two nibbles hold the length, so this serves texts of up to 255 bytes. "A" gives 4, 0, 1, 4, 1,
  // 0, which pair up to 0x40, 0x14, 0x10.
  std::vector<unsigned> nibbles = {4, (unsigned)text.size() >> 4, (unsigned)text.size() & 15};
  for (const unsigned char ch : text) {
    nibbles.push_back(ch >> 4);
    nibbles.push_back(ch & 15);
  }
  // Three header nibbles and two per byte make an odd count; this one makes it even and keeps
  // nibbles[i + 1] below in range.
  nibbles.push_back(0);
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < nibbles.size(); i += 2) out.push_back(nibbles[i] << 4 | nibbles[i + 1]);
  for (std::size_t i = 0; out.size() < dataBytes; ++i) out.push_back(i % 2 == 0 ? 0xEC : 0x11);
  return out;
}

TEST(QrCodewords, SmallTextsInVersionOne) {
  const Version& v1 = versions[0];
  const struct {
    std::string text;
    std::vector<std::uint8_t> head;
  } cases[] = {
      {"", {0x40, 0x00, 0xEC, 0x11, 0xEC}},
      {"A", {0x40, 0x14, 0x10, 0xEC, 0x11}},
      {"abcdefghijklmnopq", {0x41, 0x16, 0x16, 0x26, 0x36}},
  };
  for (const auto& c : cases) {
    const auto out = codewords(c.text, v1.ecPerBlock, v1.blocks, v1.dataPerBlock);
    ASSERT_EQ(out.size(), 26u) << c.text;
    EXPECT_EQ(std::vector(out.begin(), out.begin() + c.head.size()), c.head) << c.text;
    // The data part as it was put out, which is also the input for the expected error correction.
    const std::span data(out.data(), 19);
    EXPECT_EQ(std::vector(data.begin(), data.end()), expectedData(c.text, 19)) << c.text;
    EXPECT_EQ(std::vector(out.begin() + 19, out.end()), reedSolomon(data, 7)) << c.text;
  }
  // 17 bytes fill version 1 exactly: no pad byte, the terminator ends the data.
  EXPECT_EQ(codewords("abcdefghijklmnopq", 7, 1, 19)[18], 0x10);
}

TEST(QrCodewords, BlocksAreInterleavedDataFirstThenErrorCorrection) {
  for (const Version& v : versions) {
    // A little below the longest text, so that pad bytes take part too.
    const std::string text(v.longestText - 3, 'x');
    const std::size_t dataBytes = v.blocks * v.dataPerBlock;
    const auto out = codewords(text, v.ecPerBlock, v.blocks, v.dataPerBlock);
    ASSERT_EQ(out.size(), dataBytes + v.blocks * v.ecPerBlock) << v.number;

    const auto data = expectedData(text, dataBytes);
    for (int b = 0; b < v.blocks; ++b) {
      const std::span block(data.data() + b * v.dataPerBlock, v.dataPerBlock);
      const auto ecc = reedSolomon(block, v.ecPerBlock);
      for (int k = 0; k < v.dataPerBlock; ++k) {
        // Byte k of block b follows k full rounds over the blocks: with 2 blocks, byte 3 of block
        // 1 is at 3 × 2 + 1 = 7.
        ASSERT_EQ(out[k * v.blocks + b], block[k]) << "version " << v.number << " block " << b << " data " << k;
      }
      for (int k = 0; k < v.ecPerBlock; ++k) {
        ASSERT_EQ(out[dataBytes + k * v.blocks + b], ecc[k]) << "version " << v.number << " block " << b << " ecc " << k;
      }
    }
  }
}

}  // namespace
}  // namespace qrterm
