/*
 * Turns characters that could steer a terminal into visible text. One walk, rewrite, decodes the
 * input and copies ordinary sequences byte for byte; for the others it calls the function passed
 * in, which writes the escape in its caller's own form.
 */
#include "util/terminal_text.h"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "util/quote.h"

namespace util {
namespace {

bool unsafe(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

template <class Escape>
std::string rewrite(std::string_view s, Escape escape) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Rune r = decodeRune(s, i);
    const std::string_view bytes = s.substr(i, static_cast<std::size_t>(r.width));
    if (!r.valid || unsafe(r.cp)) {
      // Without a code point the callee knows that bytes is one undecodable byte.
      escape(out, r.valid ? std::optional<char32_t>(r.cp) : std::nullopt, bytes);
    } else {
      out.append(bytes);
    }
    i += bytes.size();
  }
  return out;
}

}  // namespace

std::string terminalText(std::string_view s, bool keepLines) {
  return rewrite(s, [&](std::string& out, std::optional<char32_t> cp, std::string_view bytes) {
    if (keepLines && cp == U'\n') {
      out += '\n';
    } else if (!cp || *cp < 0x80) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[0]));
    } else {
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(*cp));
    }
  });
}

std::string terminalPath(std::string_view s) {
  return rewrite(s, [](std::string& out, std::optional<char32_t>, std::string_view bytes) {
    for (const unsigned char c : bytes) out += fmt::format("%{:02X}", c);
  });
}

}  // namespace util
