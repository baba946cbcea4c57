/*
 * Offers text operations that don't depend on the locale. Trimming decodes whole UTF-8 sequences
 * with decodeRune and returns a view into the caller's text, so that text must outlive the result.
 * The other functions work on bytes and return new values, with an empty optional for a number
 * that can't be read.
 */
#include "util/strings.h"

#include <charconv>

#include "util/quote.h"

namespace util {
namespace {

bool isSpaceRune(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const Rune r = decodeRune(s, start);
    // An invalid byte counts as text: trimming stops there and keeps it.
    if (!r.valid || !isSpaceRune(r.cp)) break;
    start += r.width;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last UTF-8 sequence.
    std::size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
    const Rune r = decodeRune(s, k);
    // The decoded sequence must end exactly at end. In "x \x80" the step back lands on the space,
    // whose width of 1 stops short of the stray byte, so nothing is cut.
    if (!r.valid || k + r.width != end || !isSpaceRune(r.cp)) break;
    end = k;
  }
  return s.substr(start, end - start);
}

std::string toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string toUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = s.find(from, pos);
    // An empty from is found at pos every time and would never advance it, so the text is returned
    // unchanged.
    if (hit == std::string_view::npos || from.empty()) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::optional<std::int64_t> parseInt(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse the magnitude as unsigned so that the minimum int64 still reads.
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    // For "-9223372036854775808" the magnitude is 2^63, and 0 - 2^63 wraps to 2^63 as unsigned,
    // which converts to INT64_MIN.
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::string htmlEscape(std::string_view s) {
  std::string out;
  // One pass over the input, so the & of a written entity isn't escaped again: < gives &lt;, not
  // &amp;lt;.
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace util
