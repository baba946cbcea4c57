#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qrterm {

// The final codeword sequence for text in byte mode: the data codewords,
// padded to blocks × dataPerBlock, then each block's error-correction
// codewords, interleaved across blocks. The text must fit (8 × its length +
// 12 bits within the capacity); its bytes are taken as they are.
std::vector<std::uint8_t> codewords(std::string_view text, int ecPerBlock, int blocks, int dataPerBlock);

}  // namespace qrterm
