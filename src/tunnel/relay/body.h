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

// What the relay's sweep reads to let go of an exchange that has stalled:
// the bytes it has moved, and how many of its waits are on a peer that owes
// it progress (a visitor that doesn't read, a site silent mid-answer).
struct Progress {
  std::uint64_t moved = 0;
  int waits = 0;
};

// Marks one wait as such for as long as it lasts.
class StallWatch {
 public:
  explicit StallWatch(Progress* p) : p_(p) {
    if (p_) ++p_->waits;
  }
  ~StallWatch() {
    if (p_) --p_->waits;
  }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

 private:
  Progress* p_;
};

inline void moved(Progress* p, std::size_t n) {
  if (p) p->moved += n;
}

enum class Side { None, In, Out };
struct PumpResult {
  Side failed = Side::None;
  boost::system::error_code ec;
  bool sentAny = false;  // some byte of the message reached the other side
  bool tookAny = false;  // some byte of the body was taken from the sender
};

}  // namespace tunnel
