/*
 * Checks the empty symbol from newCode against three separate descriptions: a drawn picture of
 * version 1, the geometry of the alignment pattern, and the number of free modules that the
 * versions table implies.
 */
#include "qrterm/code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "qrterm/versions.h"

namespace qrterm {
namespace {

// One string per row, so a mismatch prints as a picture. It reads dark only, so reserved format
// modules look light here.
std::vector<std::string> picture(const Code& code) {
  std::vector<std::string> rows;
  for (const auto& row : code.dark) {
    std::string line;
    for (const bool d : row) line += d ? '#' : '.';
    rows.push_back(line);
  }
  return rows;
}

TEST(QrNewCode, VersionOneFunctionPatterns) {
  const std::vector<std::string> want = {
      "#######.......#######",
      "#.....#.......#.....#",
      "#.###.#.......#.###.#",
      "#.###.#.......#.###.#",
      "#.###.#.......#.###.#",
      "#.....#.......#.....#",
      "#######.#.#.#.#######",
      ".....................",
      "......#..............",
      ".....................",
      "......#..............",
      ".....................",
      "......#..............",
      "........#............",
      "#######..............",
      "#.....#..............",
      "#.###.#..............",
      "#.###.#..............",
      "#.###.#..............",
      "#.....#..............",
      "#######..............",
  };
  const Code code = newCode(1);
  EXPECT_EQ(code.Size, 21);
  EXPECT_EQ(picture(code), want);
}

TEST(QrNewCode, AlignmentPatternFromVersionTwo) {
  for (const Version& v : versions) {
    const Code code = newCode(v.number);
    // The positions below are derived from v.size, so a wrong side has to end the test before it
    // indexes outside the grid.
    ASSERT_EQ(code.Size, v.size);
    const int centre = v.size - 7;
    for (int dr = -2; dr <= 2; ++dr) {
      for (int dc = -2; dc <= 2; ++dc) {
        // The distance in rings from the centre: 0 is the dark middle, 1 the light ring, 2 the
        // dark border.
        const int ring = std::max(std::abs(dr), std::abs(dc));
        // In version 1 the same 5 × 5 area, centred on (14, 14), must be free and light.
        const bool present = v.number >= 2;
        EXPECT_EQ(code.used[centre + dr][centre + dc], present) << v.number << " " << dr << "," << dc;
        EXPECT_EQ(code.dark[centre + dr][centre + dc], present && ring != 1) << v.number << " " << dr << "," << dc;
      }
    }
  }
}

// What function patterns leave free must hold exactly the codewords, plus
// the standard's remainder bits (7 for versions 2 to 6).
TEST(QrNewCode, FreeModulesHoldTheCodewords) {
  for (const Version& v : versions) {
    const Code code = newCode(v.number);
    int free = 0;
    for (const auto& row : code.used) {
      for (const bool u : row) free += !u;
    }
    const int remainder = v.number == 1 ? 0 : 7;
    // For version 1 this is 8 × 1 × (19 + 7) = 208 of the 441 modules.
    EXPECT_EQ(free, 8 * v.blocks * (v.dataPerBlock + v.ecPerBlock) + remainder) << "version " << v.number;
  }
}

}  // namespace
}  // namespace qrterm
