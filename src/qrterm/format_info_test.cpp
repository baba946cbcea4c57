/*
 * Reads the format information back through lists of cells and compares both copies with the
 * expected values for each mask. It also checks that format leaves the other modules as newCode
 * made them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "qrterm/code.h"

namespace qrterm {
namespace {

using Cells = std::vector<std::pair<int, int>>;

// Where bits 0 to 14 sit, as the standard draws them.
Cells besideTopLeft() {
  // Bit 6 sits at (7, 8) and bit 9 at (8, 5), since row 6 and column 6 carry the timing patterns.
  return {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {7, 8}, {8, 8},
          {8, 7}, {8, 5}, {8, 4}, {8, 3}, {8, 2}, {8, 1}, {8, 0}};
}
Cells splitCopy(int size) {
  Cells cells;
  for (int i = 0; i < 8; ++i) cells.emplace_back(8, size - 1 - i);
  // Starts at row size - 7, just below the dark module.
  for (int i = 8; i < 15; ++i) cells.emplace_back(size - 15 + i, 8);
  return cells;
}

unsigned read(const Code& code, const Cells& cells) {
  unsigned bits = 0;
  // The place in the list is the bit number, so the order of the cells matters.
  for (int i = 0; i < 15; ++i) bits |= unsigned{code.dark[cells[i].first][cells[i].second]} << i;
  return bits;
}

TEST(QrFormat, BothCopiesHoldTheStandardsValuesForLevelL) {
  // Mask 0 is 0x77C4, 111011111000100.
  const unsigned want[8] = {0x77C4, 0x72F3, 0x7DAA, 0x789D, 0x662F, 0x6318, 0x6C41, 0x6976};
  // The smallest and the largest side, because the split copy moves with it.
  for (const int version : {1, 6}) {
    for (int mask = 0; mask < 8; ++mask) {
      Code code = newCode(version);
      const Code before = code;
      code.format(mask);
      EXPECT_EQ(read(code, besideTopLeft()), want[mask]) << "version " << version << ", mask " << mask;
      EXPECT_EQ(read(code, splitCopy(code.Size)), want[mask]) << "version " << version << ", mask " << mask;

      Cells all = besideTopLeft();
      for (const auto& cell : splitCopy(code.Size)) all.push_back(cell);
      for (int r = 0; r < code.Size; ++r) {
        for (int c = 0; c < code.Size; ++c) {
          // The dark module at (Size - 8, 8) is in neither list, so it is compared as well.
          if (std::find(all.begin(), all.end(), std::pair{r, c}) != all.end()) continue;
          ASSERT_EQ(code.dark[r][c], before.dark[r][c]) << "outside the format areas: " << r << "," << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qrterm
