// Reads a QR code printed as terminal text back with a real decoder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// lines: the code's lines as a terminal shows them (indent, half blocks and
// spaces; colour codes are ignored). Returns what zbarimg decodes, or
// nothing when it finds no code.
std::optional<std::string> decodeTerminalQR(const std::vector<std::string>& lines, const std::string& workDir);

}  // namespace testing_support
