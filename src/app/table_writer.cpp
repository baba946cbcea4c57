/*
 * Lays out rows of cells in two passes: the first finds each column's widest cell, the second pads
 * to it.
 */
#include "app/table_writer.h"

#include <algorithm>

#include "util/quote.h"

namespace app {
namespace {

// Steps by each character's byte length but counts one, so a two-byte "é" adds 1.
std::size_t width(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += util::decodeRune(s, i).width;
  return n;
}

}  // namespace

std::string alignColumns(const std::vector<std::vector<std::string>>& rows, std::size_t padding) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    for (std::size_t j = 0; j + 1 < row.size(); ++j) {
      if (widths.size() <= j) widths.resize(j + 1, 0);
      widths[j] = std::max(widths[j], width(row[j]));
    }
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t j = 0; j < row.size(); ++j) {
      line += row[j];
      // With "ab" above "abcd" and padding 2, "ab" gets 4 + 2 - 2 = 4 spaces.
      if (j + 1 < row.size()) line.append(widths[j] + padding - width(row[j]), ' ');
    }
    // For an all-blank line npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

}  // namespace app
