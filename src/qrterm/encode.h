// A small QR encoder for showing a link in a terminal: byte mode, level L,
// versions 1 to 6 (up to 134 bytes).
#pragma once

#include <string_view>

#include "qrterm/code.h"
#include "util/error.h"

namespace qrterm {

inline constexpr std::string_view errTooLong = "qrterm: text too long";

// The symbol for the bytes of text, with the mask of lowest penalty (the
// lowest mask number on a tie), or errTooLong.
[[nodiscard]] util::Result<Code> Encode(std::string_view text);

// The symbol for text in the smallest version that holds it, with one mask.
[[nodiscard]] util::Result<Code> encodeMask(std::string_view text, int mask);

}  // namespace qrterm
