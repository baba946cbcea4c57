/*
 * Computes the 15 format bits, 5 data bits followed by their 10-bit BCH remainder and then XORed
 * with a fixed pattern, and writes them twice into the areas newCode reserved.
 */
#include "qrterm/code.h"

namespace qrterm {

void Code::format(int mask) {
  const unsigned data = 0b01000u | static_cast<unsigned>(mask);  // level L is 01
  unsigned rem = data << 10;
  for (int i = 14; i >= 10; --i) {
    if (rem & (1u << i)) rem ^= 0x537u << (i - 10);
  }
  const unsigned bits = ((data << 10) | rem) ^ 0x5412u;

  for (int i = 0; i < 15; ++i) {
    const bool on = (bits >> i) & 1;
    // Bits 6 and 7 go one row lower to step over the timing pattern in row 6.
    const int row = i <= 5 ? i : i <= 7 ? i + 1 : Size - 15 + i;
    dark[row][8] = on;
    const int col = i <= 7 ? Size - 1 - i : i == 8 ? 7 : 14 - i;
    dark[8][col] = on;
  }
}

}  // namespace qrterm
