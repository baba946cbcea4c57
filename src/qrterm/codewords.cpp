/*
 * Turns text into the codeword sequence for a symbol. Mode, length, bytes and terminator form a
 * bit stream, which is packed into bytes and padded; each block then gets its error correction,
 * and both parts are interleaved. Padding has to come before the split, since each block takes
 * exactly dataPerBlock bytes.
 */
#include "qrterm/codewords.h"

#include <span>

#include "qrterm/reed_solomon.h"

namespace qrterm {
namespace {

class BitStream {
 public:
  void append(unsigned value, int bits) {
    // Most significant bit first: append(0b0100, 4) yields 0, 1, 0, 0.
    for (int i = bits - 1; i >= 0; --i) bits_.push_back((value >> i) & 1);
  }
  std::size_t size() const { return bits_.size(); }

  std::vector<std::uint8_t> bytes() const {
    // Only whole bytes come out, so codewords aligns the stream first.
    std::vector<std::uint8_t> out(bits_.size() / 8, 0);
    for (std::size_t i = 0; i < out.size() * 8; ++i) {
      if (bits_[i]) out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

}  // namespace

std::vector<std::uint8_t> codewords(std::string_view text, int ecPerBlock, int blocks, int dataPerBlock) {
  const std::size_t dataBytes = static_cast<std::size_t>(blocks) * dataPerBlock;
  const std::size_t capacity = dataBytes * 8;

  BitStream stream;
  stream.append(0b0100, 4);
  stream.append(static_cast<unsigned>(text.size()), 8);
  for (const char ch : text) stream.append(static_cast<unsigned char>(ch), 8);
  // The 12 header bits leave the stream half a byte off; for "A", these four bits take it from 20
  // to 24.
  for (int i = 0; i < 4 && stream.size() < capacity; ++i) stream.append(0, 1);
  while (stream.size() % 8 != 0) stream.append(0, 1);

  std::vector<std::uint8_t> data = stream.bytes();
  for (bool ec = true; data.size() < dataBytes; ec = !ec) data.push_back(ec ? 0xEC : 0x11);

  std::vector<std::vector<std::uint8_t>> ecc;
  for (int b = 0; b < blocks; ++b) {
    ecc.push_back(reedSolomon(std::span(data).subspan(b * dataPerBlock, dataPerBlock), ecPerBlock));
  }

  std::vector<std::uint8_t> out;
  out.reserve(dataBytes + static_cast<std::size_t>(blocks) * ecPerBlock);
  for (int k = 0; k < dataPerBlock; ++k) {
    // With 2 blocks of 3 bytes, 0 1 2 3 4 5 goes out as 0 3 1 4 2 5.
    for (int b = 0; b < blocks; ++b) out.push_back(data[b * dataPerBlock + k]);
  }
  for (int k = 0; k < ecPerBlock; ++k) {
    for (int b = 0; b < blocks; ++b) out.push_back(ecc[b][k]);
  }
  return out;
}

}  // namespace qrterm
