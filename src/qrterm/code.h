// One QR symbol, built step by step: newCode draws the function patterns,
// place fills the data area, format writes the format information.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrterm {

struct Code {
  int Size = 0;  // modules per side: 4 × version + 17
  // Both indexed row then column.
  std::vector<std::vector<bool>> dark;
  // Function patterns and reserved format areas, which data never overwrites.
  std::vector<std::vector<bool>> used;

  // A finder pattern whose top-left corner is (row, col), with its light
  // separator where that lies inside the symbol.
  void finder(int row, int col);

  // Fills every module not yet used with the bits of codewords (0 once they
  // run out), inverted where the mask says so.
  void place(std::span<const std::uint8_t> codewords, int mask);

  // Writes both copies of the format information for level L and mask.
  void format(int mask);

  // The mask-selection score; lower is better.
  int penalty() const;

  // The symbol in a quiet zone of 2 modules, two module rows per line, black
  // on bright white; each line starts with indent, outside the colours.
  std::string Terminal(std::string_view indent) const;
};

// The empty symbol of a version from 1 to 6 with its function patterns.
Code newCode(int version);

}  // namespace qrterm
