/*
 * Builds the fixed part of a symbol. Both grids start light and free, then the finder, alignment
 * and timing patterns, the lone dark module and the format areas are marked in used. place later
 * writes only where used is false, and format fills the areas reserved here, so newCode has to run
 * before both.
 */
#include "qrterm/code.h"

namespace qrterm {

void Code::finder(int row, int col) {
  for (int r = row - 1; r <= row + 7; ++r) {
    for (int c = col - 1; c <= col + 7; ++c) {
      // The separator of a corner finder lies partly outside: finder(0, 0) starts at row -1 and
      // column -1.
      if (r < 0 || r >= Size || c < 0 || c >= Size) continue;
      const int dr = r - row;
      const int dc = c - col;
      const bool inSquare = dr >= 0 && dr <= 6 && dc >= 0 && dc <= 6;
      const bool ring = dr == 0 || dr == 6 || dc == 0 || dc == 6;
      const bool centre = dr >= 2 && dr <= 4 && dc >= 2 && dc <= 4;
      used[r][c] = true;
      dark[r][c] = inSquare && (ring || centre);
    }
  }
}

Code newCode(int version) {
  Code code;
  code.Size = 4 * version + 17;
  const int n = code.Size;
  code.dark.assign(n, std::vector<bool>(n, false));
  code.used.assign(n, std::vector<bool>(n, false));

  code.finder(0, 0);
  code.finder(0, n - 7);
  code.finder(n - 7, 0);

  // Versions 2 to 6 have exactly one alignment pattern, near the bottom right.
  if (version >= 2) {
    const int centre = n - 7;
    for (int r = centre - 2; r <= centre + 2; ++r) {
      for (int c = centre - 2; c <= centre + 2; ++c) {
        const bool ring = r == centre - 2 || r == centre + 2 || c == centre - 2 || c == centre + 2;
        code.used[r][c] = true;
        code.dark[r][c] = ring || (r == centre && c == centre);
      }
    }
  }

  // Fills the gap between the separators, indices 8 to 12 for a side of 21.
  for (int i = 8; i <= n - 9; ++i) {
    code.used[6][i] = code.used[i][6] = true;
    code.dark[6][i] = code.dark[i][6] = i % 2 == 0;
  }

  code.used[n - 8][8] = true;
  code.dark[n - 8][8] = true;

  // Reserved only: (6, 8) and (8, 6) belong to the timing patterns and stay dark.
  for (int i = 0; i <= 8; ++i) code.used[8][i] = code.used[i][8] = true;
  // i = 7 marks (n - 8, 8) a second time; it stays dark because only used is written.
  for (int i = 0; i <= 7; ++i) code.used[8][n - 1 - i] = code.used[n - 1 - i][8] = true;
  return code;
}

}  // namespace qrterm
