// What copying one body tells and who watches it. Included only by the
// relay's own sources.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>

#include <boost/system/error_code.hpp>

namespace tunnel {

// Counts the body bytes a copy passed on, and hands the first `watched` of
// them to an observer when one wants them.
struct BodyTap {
  std::uint64_t bytes = 0;
  std::uint64_t watched = std::numeric_limits<std::uint64_t>::max();
  std::function<void(std::string_view)> observe;  // empty: nobody watches

  // How many more bytes the observer wants to see.
  std::uint64_t wanted() const { return observe && bytes < watched ? watched - bytes : 0; }
  void passed(const char* piece, std::size_t n) {
    if (const auto w = wanted(); w > 0) {
      observe(std::string_view(piece, static_cast<std::size_t>(std::min<std::uint64_t>(n, w))));
    }
    bytes += n;
  }
};

enum class Side { None, In, Out };
struct PumpResult {
  Side failed = Side::None;
  boost::system::error_code ec;
  bool sentAny = false;  // some byte of the message reached the other side
  bool tookAny = false;  // some byte of the body was taken from the sender
};

}  // namespace tunnel
