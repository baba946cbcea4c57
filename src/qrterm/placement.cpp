/*
 * Fills the free modules in a zigzag: strips two columns wide go from right to left, alternately
 * up and down, with the right module of each row first. used must already mark the function
 * patterns and format areas, since a used module is passed over without consuming a bit.
 */
#include "qrterm/placement.h"

#include "qrterm/code.h"

namespace qrterm {

bool masked(int mask, int r, int c) {
  switch (mask) {
    case 0: return (r + c) % 2 == 0;
    case 1: return r % 2 == 0;
    case 2: return c % 3 == 0;
    case 3: return (r + c) % 3 == 0;
    case 4: return (r / 2 + c / 3) % 2 == 0;
    case 5: return r * c % 2 + r * c % 3 == 0;
    case 6: return (r * c % 2 + r * c % 3) % 2 == 0;
    case 7: return ((r + c) % 2 + r * c % 3) % 2 == 0;
    default: return false;
  }
}

void Code::place(std::span<const std::uint8_t> codewords, int mask) {
  const std::size_t totalBits = codewords.size() * 8;
  std::size_t next = 0;
  bool upwards = true;
  for (int right = Size - 1; right > 0; right -= 2) {
    // The vertical timing pattern is skipped as a whole column, so the strips
    // to its left are shifted by one.
    if (right == 6) right = 5;
    for (int k = 0; k < Size; ++k) {
      const int r = upwards ? Size - 1 - k : k;
      for (const int c : {right, right - 1}) {
        if (used[r][c]) continue;
        bool bit = false;
        // Most significant bit first. Past the end the bit stays 0 but is still masked below, so
        // leftover modules can turn dark.
        if (next < totalBits) bit = (codewords[next / 8] >> (7 - next % 8)) & 1;
        ++next;
        dark[r][c] = bit != masked(mask, r, c);
      }
    }
    upwards = !upwards;
  }
}

}  // namespace qrterm
