// Arithmetic in GF(256) with the primitive polynomial x^8 + x^4 + x^3 + x^2 + 1
// (0x11D) and generator 2, the field of QR error correction.
#pragma once

#include <array>
#include <cstdint>

namespace qrterm {

// gfExp[i] is 2^i. It repeats itself above 254 and has 512 entries, so that
// the sum of two logarithms indexes it without a reduction modulo 255.
inline constexpr std::array<std::uint8_t, 512> gfExp = [] {
  std::array<std::uint8_t, 512> t{};
  unsigned x = 1;
  for (int i = 0; i < 255; ++i) {
    t[i] = static_cast<std::uint8_t>(x);
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;
  }
  for (int i = 255; i < 512; ++i) t[i] = t[i - 255];
  return t;
}();

// gfLog[x] is the logarithm of x for x from 1 to 255; gfLog[0] means nothing.
inline constexpr std::array<std::uint8_t, 256> gfLog = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 255; ++i) t[gfExp[i]] = static_cast<std::uint8_t>(i);
  return t;
}();

constexpr std::uint8_t gfMul(std::uint8_t a, std::uint8_t b) {
  if (a == 0 || b == 0) return 0;
  return gfExp[gfLog[a] + gfLog[b]];
}

}  // namespace qrterm
