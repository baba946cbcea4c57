// How a listener carries on when accepting fails. Out of descriptors (or
// memory), the waiting connection stays in the backlog and the listener
// stays ready, so retrying at once would spin: it pauses, 5 ms at first and
// doubling to 1 s, while open connections go on and free descriptors.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/errc.hpp>

namespace platform {

class AcceptBackoff {
 public:
  void succeeded() { wait_ = kFirst; }

  // The pause before the next accept (zero: at once), or nullopt when the
  // listener is gone.
  std::optional<std::chrono::milliseconds> failed(const boost::system::error_code& ec) {
    namespace error = boost::asio::error;
    if (ec == error::connection_aborted) return std::chrono::milliseconds{0};
    if (ec != error::no_descriptors && ec != boost::system::errc::too_many_files_open_in_system &&
        ec != error::no_buffer_space && ec != error::no_memory) {
      return std::nullopt;
    }
    const auto pause = wait_;
    wait_ = std::min(wait_ * 2, kLongest);
    return pause;
  }

  // After a failed accept: pauses on `timer` as long as failed() says;
  // false when the listener is gone.
  template <class Timer>
  boost::asio::awaitable<bool, typename Timer::executor_type> pauseAfter(const boost::system::error_code& ec,
                                                                        Timer& timer) {
    const auto wait = failed(ec);
    if (!wait) co_return false;
    if (wait->count() > 0) {
      timer.expires_after(*wait);
      co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable_t<typename Timer::executor_type>{}));
    }
    co_return true;
  }

 private:
  static constexpr std::chrono::milliseconds kFirst{5}, kLongest{1000};
  std::chrono::milliseconds wait_ = kFirst;
};

}  // namespace platform
