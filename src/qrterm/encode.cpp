/*
 * Runs the whole encoding: Encode gets a finished symbol from encodeMask for each of the eight
 * masks and keeps the one with the lowest penalty. encodeMask takes the first version with enough
 * bits, so it relies on versions being sorted by capacity.
 */
#include "qrterm/encode.h"

#include <string>

#include "qrterm/codewords.h"
#include "qrterm/versions.h"

namespace qrterm {

util::Result<Code> encodeMask(std::string_view text, int mask) {
  // 12 bits of header: the 4-bit mode indicator and the 8-bit length.
  const std::size_t needed = 8 * text.size() + 12;
  for (const Version& v : versions) {
    if (static_cast<std::size_t>(v.capacityBits()) < needed) continue;
    Code code = newCode(v.number);
    code.place(codewords(text, v.ecPerBlock, v.blocks, v.dataPerBlock), mask);
    code.format(mask);
    return code;
  }
  return util::fail(std::string(errTooLong));
}

util::Result<Code> Encode(std::string_view text) {
  Code best;
  int bestScore = 0;
  for (int mask = 0; mask < 8; ++mask) {
    auto code = encodeMask(text, mask);
    if (!code) return std::unexpected(std::move(code).error());
    const int score = code->penalty();
    // Mask 0 is taken whatever its score, as bestScore holds none yet; the strict comparison then
    // keeps the earlier mask on a tie.
    if (mask == 0 || score < bestScore) {
      best = std::move(*code);
      bestScore = score;
    }
  }
  return best;
}

}  // namespace qrterm
