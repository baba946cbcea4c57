#include <gtest/gtest.h>

#include <string>

#include "qrterm/code.h"

namespace qrterm {
namespace {

// A square symbol from the rows given ('#' dark); missing rows are light.
Code fromRows(int size, const std::vector<std::string>& rows) {
  Code code;
  code.Size = size;
  code.dark.assign(size, std::vector<bool>(size, false));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < size; ++c) code.dark[r][c] = rows[r][c] == '#';
  }
  return code;
}

Code transposed(const Code& code) {
  Code out = code;
  for (int r = 0; r < code.Size; ++r) {
    for (int c = 0; c < code.Size; ++c) out.dark[r][c] = code.dark[c][r];
  }
  return out;
}

Code checkerboard(const std::string& firstRow) {
  std::vector<std::string> rows;
  for (int r = 0; r < 21; ++r) {
    std::string row;
    for (int c = 0; c < 21; ++c) row += (r + c) % 2 == 0 ? '#' : '.';
    rows.push_back(row);
  }
  rows[0].replace(0, firstRow.size(), firstRow);
  return fromRows(21, rows);
}

TEST(QrPenalty, SumsRunsBlocksFinderLikePatternsAndBalance) {
  const struct {
    const char* name;
    Code code;
    int want;
  } cases[] = {
      // 42 runs of 21 score 19 each, 400 blocks 3 each, 0 % dark scores 100.
      {"all light", fromRows(21, {}), 42 * 19 + 400 * 3 + 100},
      {"checkerboard", checkerboard(""), 0},
      // One run of exactly five (3); 223 of 441 dark is still 50 %.
      {"run of five", checkerboard("#####"), 3},
      // Runs 184, blocks 93 × 3, one finder-like pattern 40, 5 of 121 dark 90.
      {"pattern after light", fromRows(11, {"....#.###.#"}), 184 + 279 + 40 + 90},
      {"pattern in a column", transposed(fromRows(11, {"....#.###.#"})), 184 + 279 + 40 + 90},
      {"light before, dark within the four after", fromRows(13, {"....#.###.#.#"}), 269 + 405 + 40 + 90},
      {"pattern between dark", fromRows(11, {"###.###.###"}), 180 + 270 + 0 + 80},
      {"pattern before light", fromRows(15, {"#####.###.#...."}), 371 + 555 + 40 + 90},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code.penalty(), c.want) << c.name;
}

}  // namespace
}  // namespace qrterm
