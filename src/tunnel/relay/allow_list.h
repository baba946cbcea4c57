// The visitor addresses a share lets in: IPv4 and IPv6 ranges.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tunnel {

// "203.0.113.0/24", "2001:db8::/32", or one address alone.
struct AddressRange {
  std::array<unsigned char, 16> bytes{};  // IPv4 as IPv4-mapped IPv6
  unsigned bits = 0;                      // of the 128
  std::string text;                       // as given
  bool operator==(const AddressRange&) const = default;
};

[[nodiscard]] util::Result<AddressRange> parseRange(std::string_view text);
// Whether any range holds visitor, an address as the relay reads it from
// X-Forwarded-For (empty when none: never held).
bool allowed(const std::vector<AddressRange>& ranges, std::string_view visitor);

}  // namespace tunnel
