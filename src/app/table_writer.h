#pragma once

#include <string>
#include <vector>

namespace app {

// Aligns rows of cells into columns: every cell but a line's last is filled
// with spaces to its column's widest cell plus padding. Lines end without
// trailing spaces. Widths count characters, not bytes.
std::string alignColumns(const std::vector<std::vector<std::string>>& rows, std::size_t padding = 2);

}  // namespace app
