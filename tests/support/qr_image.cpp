/*
 * Turns terminal lines into a grid of dark and light modules, draws the grid as a plain-text PBM
 * bitmap and has zbarimg read it. Each text line unfolds into two grid rows once its escape codes
 * are cut out. The picture goes to qr.pbm in workDir, so calls that run at the same time need
 * different folders.
 */
#include "support/qr_image.h"

#include <algorithm>
#include <string_view>

#include "support/child.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

// Each character cell holds two module rows: "▀" upper, "▄" lower, "█" both.
std::vector<std::vector<bool>> modulesOf(const std::vector<std::string>& lines) {
  std::vector<std::vector<bool>> rows;
  for (std::string line : lines) {
    // Cuts from the escape byte through the next 'm', where a colour code ends: "\x1b[31m" goes as
    // five bytes.
    for (std::size_t esc; (esc = line.find('\x1b')) != std::string::npos;) line.erase(esc, line.find('m', esc) - esc + 1);
    std::vector<bool> upper, lower;
    for (std::string_view cells(line); !cells.empty();) {
      // Each of these block characters takes three bytes in UTF-8, hence the steps of 3.
      if (cells.starts_with("\u2580")) {
        upper.push_back(true), lower.push_back(false), cells.remove_prefix(3);
      } else if (cells.starts_with("\u2584")) {
        upper.push_back(false), lower.push_back(true), cells.remove_prefix(3);
      } else if (cells.starts_with("\u2588")) {
        upper.push_back(true), lower.push_back(true), cells.remove_prefix(3);
      } else {
        // A space, or any other byte, is one light cell in both rows.
        upper.push_back(false), lower.push_back(false), cells.remove_prefix(1);
      }
    }
    rows.push_back(upper);
    rows.push_back(lower);
  }
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.size());
  // Lines can differ in length. Padding them with light modules makes modules[0].size() the width
  // of every row, which keeps modules[r][c] in range later.
  for (auto& r : rows) r.resize(width, false);
  return rows;
}

}  // namespace

std::optional<std::string> decodeTerminalQR(const std::vector<std::string>& lines, const std::string& workDir) {
  const auto modules = modulesOf(lines);
  if (modules.empty()) return std::nullopt;
  // Each module becomes 6 by 6 pixels, with four light modules around the code as its quiet zone:
  // 21 modules give (21 + 8) * 6 = 174 pixels.
  constexpr int scale = 6, border = 4;
  const int width = static_cast<int>(modules[0].size()) + 2 * border;
  const int height = static_cast<int>(modules.size()) + 2 * border;
  std::string image = "P1\n" + std::to_string(width * scale) + " " + std::to_string(height * scale) + "\n";
  for (int y = 0; y < height * scale; ++y) {
    // Negative within the margin: y = 23 gives 3 - 4 = -1, and y = 24 gives row 0.
    const int r = y / scale - border;
    for (int x = 0; x < width * scale; ++x) {
      const int c = x / scale - border;
      const bool dark = r >= 0 && r < static_cast<int>(modules.size()) && c >= 0 &&
                        c < static_cast<int>(modules[0].size()) && modules[r][c];
      // In a P1 bitmap 1 is black.
      image += dark ? "1" : "0";
    }
    image += "\n";
  }
  const std::string path = workDir + "/qr.pbm";
  writeFile(path, image);
  const auto result = runChild("/usr/bin/zbarimg", {"--quiet", "--raw", path});
  if (result.status != 0 || !result.out.ends_with('\n')) return std::nullopt;
  return result.out.substr(0, result.out.size() - 1);  // zbarimg ends each result with a line break
}

}  // namespace testing_support
