/*
 * Checks the rendering in three ways: the layout of one small symbol, a comparison of each module
 * with dark, and a round trip through a QR decoder from the test support. linesOf splits the text
 * into lines, and modulesOf turns each line back into two rows of booleans, from which the
 * comparison works.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "qrterm/encode.h"
#include "support/qr_image.h"
#include "support/temp_dir.h"

namespace qrterm {
namespace {

// These two frame the cells of each line; the indent comes before kStart.
const std::string kStart = "\x1b[30;107m";
const std::string kEnd = "\x1b[0m";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line breaks and yields nothing after the last one, so the count is that of
  // the lines drawn.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads the modules back from the rendering: one row of booleans per module
// row, quiet zone included, so rows and columns run from -2.
std::vector<std::vector<bool>> modulesOf(const std::string& rendering, const std::string& indent) {
  std::vector<std::vector<bool>> rows;
  for (const std::string& line : linesOf(rendering)) {
    EXPECT_TRUE(line.starts_with(indent + kStart) && line.ends_with(kEnd)) << line;
    // A view into line that is cut from both ends until only the cells remain, then consumed from
    // the front.
    std::string_view cells(line);
    cells.remove_prefix(indent.size() + kStart.size());
    cells.remove_suffix(kEnd.size());
    std::vector<bool> upper, lower;
    while (!cells.empty()) {
      // Each pair is the upper half, then the lower. The block characters take 3 bytes in UTF-8,
      // so cells advances by the glyph's size and not by one.
      const std::pair<std::string_view, std::pair<bool, bool>> glyphs[] = {
          {" ", {false, false}}, {"\u2580", {true, false}}, {"\u2584", {false, true}}, {"\u2588", {true, true}}};
      bool known = false;
      for (const auto& [glyph, halves] : glyphs) {
        if (!cells.starts_with(glyph)) continue;
        upper.push_back(halves.first);
        lower.push_back(halves.second);
        cells.remove_prefix(glyph.size());
        known = true;
        break;
      }
      // Nothing was removed from cells in this case, so going on would loop forever.
      if (!known) {
        ADD_FAILURE() << "unexpected character in " << line;
        return rows;
      }
    }
    rows.push_back(upper);
    rows.push_back(lower);
  }
  return rows;
}

TEST(QrTerminal, VersionOneLayout) {
  // 17 bytes, the most that version 1 holds.
  const auto code = Encode("https://a.example");
  ASSERT_TRUE(code) << code.error().message;
  ASSERT_EQ(code->Size, 21);
  const auto lines = linesOf(code->Terminal("  "));
  ASSERT_EQ(lines.size(), 13u);

  const auto cellsOf = [](const std::string& line) {
    EXPECT_TRUE(line.starts_with("  " + kStart)) << line;
    EXPECT_TRUE(line.ends_with(kEnd)) << line;
    return line.substr(2 + kStart.size(), line.size() - 2 - kStart.size() - kEnd.size());
  };
  // The two quiet rows above the symbol, 21 + 4 = 25 cells wide.
  EXPECT_EQ(cellsOf(lines[0]), std::string(25, ' '));
  // Module rows 0 and 1 of the top-left finder: two quiet columns, the left side dark in both
  // halves, five cells dark above light, the right side, then the separator.
  EXPECT_TRUE(cellsOf(lines[1]).starts_with("  \u2588\u2580\u2580\u2580\u2580\u2580\u2588 ")) << lines[1];
  EXPECT_EQ(cellsOf(lines[12]), std::string(25, ' '));  // the symbol's odd side leaves it light
  EXPECT_TRUE(code->Terminal("  ").ends_with(kEnd + "\n"));
}

TEST(QrTerminal, RenderingShowsEveryModuleInItsQuietZone) {
  // The empty text and the longest one give the smallest and the largest side.
  for (const std::string& text : {std::string(), std::string(134, 'q')}) {
    const auto code = Encode(text);
    ASSERT_TRUE(code) << code.error().message;
    const int n = code->Size;
    // The indent is put out as it is, so one that is more than spaces is tried too.
    for (const std::string indent : {"", "  ", "\t>"}) {
      const auto modules = modulesOf(code->Terminal(indent), indent);
      // ⌈(n + 4) ÷ 2⌉ lines of two rows; the row past the end is light.
      ASSERT_EQ(modules.size(), static_cast<std::size_t>(n + 5)) << indent;
      for (int r = -2; r < n + 3; ++r) {
        ASSERT_EQ(modules[r + 2].size(), static_cast<std::size_t>(n + 4)) << "row " << r;
        for (int c = -2; c < n + 2; ++c) {
          const bool inside = r >= 0 && r < n && c >= 0 && c < n;
          // Index 0 of modules is row or column -2, hence the offsets. inside is tested first, so
          // dark is never read at an index in the quiet zone.
          ASSERT_EQ(modules[r + 2][c + 2], inside && code->dark[r][c]) << "row " << r << ", column " << c;
        }
      }
    }
  }
}

// Exactly n bytes: letters extend the 21-byte start where needed, and the final cut serves shorter
// lengths such as 17.
std::string urlOfLength(std::size_t n) {
  std::string text = "https://shop.example/";
  while (text.size() < n) text += static_cast<char>('a' + text.size() % 26);
  return text.substr(0, n);
}

TEST(QrTerminal, DecoderReadsTheRenderedTextBack) {
  // The side is checked along with the text; 17 and 18 bytes lie on either side of the version 1
  // limit.
  const struct {
    std::string text;
    int size;
  } cases[] = {
      {"", 21},
      {urlOfLength(17), 21},
      {urlOfLength(18), 25},
      {urlOfLength(53), 29},
      {urlOfLength(106), 37},
      {urlOfLength(134), 41},
      // 13 characters but 27 bytes: counted in bytes, it needs version 2.
      {"Grüße, 日本語テキスト", 25},
  };
  // Declared outside the loop, so one directory serves all cases.
  testing_support::TempDir dir;
  for (const auto& c : cases) {
    const auto code = Encode(c.text);
    ASSERT_TRUE(code) << c.text << ": " << code.error().message;
    EXPECT_EQ(code->Size, c.size) << c.text;

    // The lines still carry the indent and the colour sequences, so what gets decoded is the
    // output as a terminal receives it.
    EXPECT_EQ(testing_support::decodeTerminalQR(linesOf(code->Terminal("  ")), dir.str()), c.text)
        << c.text.size() << " bytes";
  }
}

}  // namespace
}  // namespace qrterm
