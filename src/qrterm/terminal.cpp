/*
 * Draws two module rows per text line with half-block characters: the black foreground paints dark
 * modules, and isDark reports everything outside the symbol as light.
 */
#include "qrterm/code.h"

namespace qrterm {

std::string Code::Terminal(std::string_view indent) const {
  constexpr int quiet = 2;
  auto isDark = [&](int r, int c) { return r >= 0 && r < Size && c >= 0 && c < Size && dark[r][c]; };

  std::string out;
  // Rounded up: side 21 has 25 rows with its margins, hence 13 lines.
  const int lines = (Size + 2 * quiet + 1) / 2;
  for (int t = 0; t < lines; ++t) {
    const int upper = 2 * t - quiet;
    out += indent;
    // Fixed colours, so dark modules are dark whatever the terminal's theme.
    out += "\x1b[30;107m";
    for (int c = -quiet; c < Size + quiet; ++c) {
      const bool top = isDark(upper, c);
      const bool bottom = isDark(upper + 1, c);
      out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    out += "\x1b[0m\n";
  }
  return out;
}

}  // namespace qrterm
