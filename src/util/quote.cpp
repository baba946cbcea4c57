/*
 * Writes text as a double-quoted literal with escapes. quote walks the input one code point at a
 * time: decodeRune gives the value and its width in bytes, and isPrint decides whether those bytes
 * are copied as they are or escaped. The width is at least 1, so the walk always advances.
 */
#include "util/quote.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace util {
namespace {

constexpr std::pair<char32_t, char32_t> printable[] = {
#include "util/printable_ranges.inc"
};

}  // namespace

bool isPrint(char32_t cp) {
  // Finds the first range that starts after cp, so only the range before it can hold cp. This
  // needs the table sorted by start, without overlaps.
  auto it = std::upper_bound(std::begin(printable), std::end(printable), cp,
                             [](char32_t v, const auto& r) { return v < r.first; });
  if (it == std::begin(printable)) return false;
  --it;
  return cp <= it->second;
}

// Needs i to be inside s. Any failure reports width 1, so decoding resumes at the very next byte.
Rune decodeRune(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  int n;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1, false};
  }
  if (i + n > s.size()) return {0xFFFD, 1, false};
  for (int k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1, false};
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {0xFFFD, 1, false};
  return {cp, n, true};
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const Rune r = decodeRune(s, i);
    if (!r.valid) {
      // The raw byte is written, not U+FFFD, so the reader sees what the input held.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      i += 1;
      continue;
    }
    const char32_t c = r.cp;
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (isPrint(c)) {
      out.append(s.substr(i, r.width));
    } else {
      switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          // Only ASCII controls take \x here, so a \x of 80 or more in the output marks an invalid
          // byte.
          if (c < ' ' || c == 0x7f) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
          } else if (c < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
          } else {
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(c));
          }
      }
    }
    i += r.width;
  }
  out.push_back('"');
  return out;
}

}  // namespace util
