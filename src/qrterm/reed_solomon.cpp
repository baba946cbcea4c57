/*
 * Computes error-correction bytes by polynomial division in GF(256): generator multiplies out the
 * divisor, and reedSolomon feeds the data through a shift register that ends up holding the
 * remainder.
 */
#include "qrterm/reed_solomon.h"

#include "qrterm/galois_field.h"

namespace qrterm {
namespace {

// Coefficients from the highest degree down; the leading 1 comes first.
std::vector<std::uint8_t> generator(int n) {
  std::vector<std::uint8_t> g{1};
  for (int i = 0; i < n; ++i) {
    const std::uint8_t root = gfExp[i];
    // Multiplies g by x + root; two rounds give 1, 3, 2.
    std::vector<std::uint8_t> next(g.size() + 1, 0);
    for (std::size_t j = 0; j < g.size(); ++j) {
      next[j] ^= g[j];
      next[j + 1] ^= gfMul(g[j], root);
    }
    g = std::move(next);
  }
  return g;
}

}  // namespace

std::vector<std::uint8_t> reedSolomon(std::span<const std::uint8_t> block, int n) {
  const std::vector<std::uint8_t> g = generator(n);
  std::vector<std::uint8_t> reg(n, 0);
  for (const std::uint8_t d : block) {
    // Reads reg[0], so n must be at least 1. The leading 1 of g cancels this term, hence g[j + 1]
    // below.
    const std::uint8_t f = d ^ reg[0];
    reg.erase(reg.begin());
    reg.push_back(0);
    for (int j = 0; j < n; ++j) reg[j] ^= gfMul(f, g[j + 1]);
  }
  return reg;
}

}  // namespace qrterm
