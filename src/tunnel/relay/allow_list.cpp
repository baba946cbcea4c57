#include "tunnel/relay/allow_list.h"

#include <charconv>
#include <optional>

#include <boost/asio/ip/address.hpp>

#include "util/quote.h"

namespace tunnel {
namespace {

std::optional<std::array<unsigned char, 16>> addressBytes(std::string_view text, bool& v4) {
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  v4 = address.is_v4();
  if (v4) return boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, address.to_v4()).to_bytes();
  return address.to_v6().to_bytes();
}

}  // namespace

util::Result<AddressRange> parseRange(std::string_view text) {
  const auto bad = [&] {
    return util::fail(util::quote(text) + " isn't an address range: use one like 203.0.113.0/24 or 2001:db8::/32");
  };
  if (text.size() > 64) return bad();
  const auto slash = text.find('/');
  bool v4 = false;
  const auto bytes = addressBytes(text.substr(0, slash), v4);
  if (!bytes) return bad();
  AddressRange out{.bytes = *bytes, .bits = 128, .text = std::string(text)};
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    unsigned bits = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
    // from_chars stops at the first non-digit without an error, so "2x" is caught only by checking
    // that it reached the end.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || bits > (v4 ? 32u : 128u)) {
      return bad();
    }
    // An IPv4 prefix begins after the mapping's 96 bits: /24 becomes 120, and /0 becomes 96, which
    // holds every IPv4 address but no other.
    out.bits = v4 ? 96 + bits : bits;
  }
  return out;
}

bool allowed(const std::vector<AddressRange>& ranges, std::string_view visitor) {
  bool v4 = false;
  const auto bytes = visitor.empty() ? std::nullopt : addressBytes(visitor, v4);
  if (!bytes) return false;
  for (const auto& r : ranges) {
    unsigned left = r.bits;
    bool same = true;
    // With bits 0, as from "::/0", the loop never runs and every address matches.
    for (std::size_t i = 0; same && left > 0; ++i, left = left > 8 ? left - 8 : 0) {
      const unsigned mask = left >= 8 ? 0xff : (0xff << (8 - left)) & 0xff;
      same = ((*bytes)[i] & mask) == (r.bytes[i] & mask);
    }
    if (same) return true;
  }
  return false;
}

}  // namespace tunnel
