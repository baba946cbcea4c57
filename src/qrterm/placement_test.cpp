/*
 * Checks the mask formulas against drawn figures, and the order in which place walks the free
 * modules. The walk is probed with one set bit at a time: compared with an all-zero symbol, just
 * one module may change, and that is where the bit went. The last test fills version 2 with ones
 * to see where the data ends and what place leaves alone.
 */
#include "qrterm/placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "qrterm/code.h"

namespace qrterm {
namespace {

TEST(QrMasked, PatternsMatchTheStandardsFigures) {
  // The top-left 6 × 6 modules of each mask; '#' is inverted.
  const std::vector<std::string> want[8] = {
      {"#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#"},
      {"######", "......", "######", "......", "######", "......"},
      {"#..#..", "#..#..", "#..#..", "#..#..", "#..#..", "#..#.."},
      {"#..#..", "..#..#", ".#..#.", "#..#..", "..#..#", ".#..#."},
      {"###...", "###...", "...###", "...###", "###...", "###..."},
      {"######", "#.....", "#..#..", "#.#.#.", "#..#..", "#....."},
      {"######", "###...", "##.##.", "#.#.#.", "#.##.#", "#...##"},
      {"#.#.#.", "...###", "#...##", ".#.#.#", "###...", ".###.."},
  };
  // Six rows and columns cover a full period of each pattern; mask 4, for instance, repeats after
  // 4 rows and 6 columns.
  for (int mask = 0; mask < 8; ++mask) {
    std::vector<std::string> got;
    for (int r = 0; r < 6; ++r) {
      std::string row;
      for (int c = 0; c < 6; ++c) row += masked(mask, r, c) ? '#' : '.';
      got.push_back(row);
    }
    EXPECT_EQ(got, want[mask]) << "mask " << mask;
  }
}

// The bit a free module holds, with the mask undone.
bool bitAt(const Code& code, int mask, int r, int c) { return code.dark[r][c] != masked(mask, r, c); }

TEST(QrPlace, BitsFollowTheZigzagInVersionOne) {
  // Many cases sit at turns of the walk. Bits 0 to 23 fill the 12 free rows of the first strip, so
  // bit 24 opens the second, going down from row 9. Bit 184 is the first one left of the vertical
  // timing pattern, and 207 is the last of 26 × 8.
  const struct {
    int bit;
    int row, col;
  } cases[] = {
      {0, 20, 20},   {1, 20, 19}, {2, 19, 20},  {24, 9, 18},   {25, 9, 17},
      {47, 20, 17},  {96, 20, 12}, {135, 0, 11}, {136, 0, 10}, {176, 12, 8},
      {184, 9, 5},   {192, 12, 3}, {207, 12, 0},
  };
  for (const int mask : {0, 5}) {
    // With zero bits the free modules show the bare mask, which cancels out when code is compared
    // with it.
    Code blank = newCode(1);
    blank.place(std::vector<std::uint8_t>(26, 0), mask);
    for (const auto& c : cases) {
      std::vector<std::uint8_t> words(26, 0);
      // Bit 25, for example, is 0x40 in byte 3.
      words[c.bit / 8] = static_cast<std::uint8_t>(0x80 >> (c.bit % 8));
      Code code = newCode(1);
      code.place(words, mask);
      std::vector<std::pair<int, int>> changed;
      for (int r = 0; r < 21; ++r) {
        for (int col = 0; col < 21; ++col) {
          if (code.dark[r][col] != blank.dark[r][col]) changed.emplace_back(r, col);
        }
      }
      EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{c.row, c.col}})) << "bit " << c.bit << ", mask " << mask;
    }
  }
}

TEST(QrPlace, MaskInvertsOnlyFreeModulesAndLeftoversAreZero) {
  const Code empty = newCode(2);
  Code code = newCode(2);
  // 44 × 8 = 352 bits for 359 free modules.
  code.place(std::vector<std::uint8_t>(44, 0xFF), 3);
  // Version 2 has 7 modules beyond its 44 codewords: the last ones of the walk.
  const std::vector<std::pair<int, int>> leftovers = {{13, 0}, {14, 1}, {14, 0}, {15, 1}, {15, 0}, {16, 1}, {16, 0}};
  for (int r = 0; r < code.Size; ++r) {
    for (int c = 0; c < code.Size; ++c) {
      if (empty.used[r][c]) {
        EXPECT_EQ(code.dark[r][c], empty.dark[r][c]) << r << "," << c;
        continue;
      }
      const bool leftover = std::find(leftovers.begin(), leftovers.end(), std::pair{r, c}) != leftovers.end();
      // Undoing the mask gives 1 for codeword modules and 0 for leftovers, which shows that
      // leftovers are masked too.
      EXPECT_EQ(bitAt(code, 3, r, c), !leftover) << r << "," << c;
    }
  }
}

}  // namespace
}  // namespace qrterm
