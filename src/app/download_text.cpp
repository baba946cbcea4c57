/*
 * Builds the progress line piece by piece, stopping as soon as the next piece can't be known:
 * without bytes or elapsed time there is no rate, and without a larger total no time left.
 */
#include "app/download_text.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace app {
namespace {

// "25 s", "2 min 5 s", "1 h 3 min", rounded up: a wait is never shorter than said.
std::string durationText(double seconds) {
  // The cast needs a value below 2^64, which downloadText checks before calling.
  const auto secs = static_cast<std::uint64_t>(std::ceil(seconds));
  if (secs < 60) return fmt::format("{} s", secs);
  if (secs < 3600) return fmt::format("{} min {} s", secs / 60, secs % 60);
  return fmt::format("{} h {} min", secs / 3600, secs % 3600 / 60);
}

}  // namespace

std::string sizeText(std::uint64_t bytes) {
  static constexpr std::array<const char*, 5> units{"B", "kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // From 999.5 on, rounding would print 1000, so 999,999 bytes moves up to "1 MB". TB is the last
  // unit, hence "1500 TB".
  while (value >= 999.5 && unit + 1 < units.size()) {
    value /= 1000;
    ++unit;
  }
  // 9.95 would round to "10.0", so from there on no decimal is printed.
  std::string number = unit > 0 && value < 9.95 ? fmt::format("{:.1f}", value) : fmt::format("{:.0f}", value);
  if (number.ends_with(".0")) number.resize(number.size() - 2);
  return number + " " + units[unit];
}

std::string downloadText(std::uint64_t bytes, std::optional<std::uint64_t> total, std::chrono::milliseconds elapsed) {
  const std::uint64_t size = total.value_or(0);  // 0: unknown
  std::string out = sizeText(bytes);
  if (size > 0) {
    const double share = std::min(1.0, static_cast<double>(bytes) / static_cast<double>(size));
    out += fmt::format(" of {}, {}%", sizeText(size), static_cast<int>(std::floor(share * 100)));
  }
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (bytes == 0 || seconds <= 0) return out;
  const double rate = static_cast<double>(bytes) / seconds;
  out += ", " + sizeText(static_cast<std::uint64_t>(std::llround(rate))) + "/s";
  // Covers an unknown total too, and keeps the unsigned subtraction below from wrapping.
  if (bytes >= size) return out;
  // A wait past 2^64 seconds can't be counted, nor is it worth telling.
  if (const double left = static_cast<double>(size - bytes) / rate; left < 0x1p64) {
    out += ", " + durationText(left) + " left";
  }
  return out;
}

}  // namespace app
