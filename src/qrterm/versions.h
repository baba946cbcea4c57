// The symbol versions this encoder makes, at error-correction level L.
#pragma once

#include <array>

namespace qrterm {

struct Version {
  int number;
  int size;            // modules per side
  int ecPerBlock;      // error-correction codewords per block
  int blocks;
  int dataPerBlock;    // data codewords per block
  int longestText;     // bytes, in byte mode

  constexpr int capacityBits() const { return blocks * dataPerBlock * 8; }
};

// Smallest first; the numbers are the standard's for level L.
inline constexpr std::array<Version, 6> versions{{
    {1, 21, 7, 1, 19, 17},
    {2, 25, 10, 1, 34, 32},
    {3, 29, 15, 1, 55, 53},
    {4, 33, 20, 1, 80, 78},
    {5, 37, 26, 1, 108, 106},
    {6, 41, 18, 2, 68, 134},
}};

}  // namespace qrterm
