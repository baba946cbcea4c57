#include "util/terminal_text.h"

#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace util {
namespace {

// The code point of the UTF-8 sequence at s[i] and its length; length 0
// when the byte starts no valid sequence.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return {0, 0};
  char32_t cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are no characters.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {0, 0};
  }
  return {cp, n};
}

bool unsafe(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

template <class Escape>
std::string rewrite(std::string_view s, Escape escape) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto [cp, n] = decode(s, i);
    const std::size_t len = n == 0 ? 1 : n;
    const std::string_view bytes = s.substr(i, len);
    if (n == 0 || unsafe(cp)) {
      escape(out, n == 0 ? std::optional<char32_t>() : std::optional<char32_t>(cp), bytes);
    } else {
      out.append(bytes);
    }
    i += len;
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
