#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qrterm {

// The n error-correction bytes of one block of data codewords: the remainder
// of data·x^n divided by the generator (x + 2^0)(x + 2^1)…(x + 2^(n-1)).
std::vector<std::uint8_t> reedSolomon(std::span<const std::uint8_t> block, int n);

}  // namespace qrterm
