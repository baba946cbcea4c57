#include "tunnel/relay/splice.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include <boost/asio/error.hpp>

namespace tunnel {
namespace asio = boost::asio;

namespace {

boost::system::error_code lastError() { return {errno, boost::system::system_category()}; }

// Takes back the SIGPIPE a failed splice left pending on this thread, so
// that nothing is left to be delivered should it ever be unblocked.
boost::system::error_code brokenPipe() {
  const auto ec = lastError();
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  const timespec now{};
  while (::sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
  }
  return ec;
}

}  // namespace

bool maySplice() {
  thread_local const bool blocked = [] {
    sigset_t now;
    return pthread_sigmask(SIG_BLOCK, nullptr, &now) == 0 && sigismember(&now, SIGPIPE) == 1;
  }();
  return blocked;
}

Task<PumpResult> spliceBody(Socket& in, Socket& out, std::uint64_t left, Pipe& pipe, char* scratch,
                            std::size_t scratchSize, PumpResult r, BodyTap& tap, Progress* progress) {
  constexpr unsigned kFlags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;
  while (left > 0 || pipe.held > 0) {
    bool inDry = left == 0 || pipe.held == pipe.size;
    if (!inDry) {
      auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, pipe.size - pipe.held));
      // Bytes the tap wants are copied out first; the move then takes
      // exactly those, so that it sees what went on.
      const auto watched = static_cast<std::size_t>(std::min<std::uint64_t>(tap.wanted(), scratchSize));
      ssize_t n = 1;
      if (watched > 0) {
        n = ::recv(in.native_handle(), scratch, std::min(want, watched), MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) want = static_cast<std::size_t>(n);
      }
      if (n > 0) n = ::splice(in.native_handle(), nullptr, pipe.write.get(), nullptr, want, kFlags);
      if (n > 0) {
        const auto took = static_cast<std::size_t>(n);
        tap.passed(scratch, took);  // looks at scratch only when it peeked
        left -= took;
        pipe.held += took;
        moved(progress, took);
        r.tookAny = true;
      } else if (n == 0) {
        co_return PumpResult{Side::In, asio::error::eof, r.sentAny, r.tookAny};
      } else if (errno == EAGAIN) {
        inDry = true;
      } else if (errno != EINTR) {
        co_return PumpResult{Side::In, lastError(), r.sentAny, r.tookAny};
      }
    }
    if (pipe.held > 0) {
      const ssize_t m = ::splice(pipe.read.get(), nullptr, out.native_handle(), nullptr, pipe.held,
                                 kFlags);
      if (m > 0) {
        pipe.held -= static_cast<std::size_t>(m);
        moved(progress, static_cast<std::size_t>(m));
        r.sentAny = true;
        continue;
      }
      if (m < 0 && errno == EINTR) continue;
      if (m == 0 || errno != EAGAIN) {
        co_return PumpResult{Side::Out, m == 0 ? asio::error::broken_pipe : brokenPipe(), r.sentAny, r.tookAny};
      }
      // The visitor's side is full; reading on would only fill the pipe.
      StallWatch watch(progress);
      auto [ec] = co_await out.async_wait(Socket::wait_write, tok);
      if (ec) co_return PumpResult{Side::Out, ec, r.sentAny, r.tookAny};
      continue;
    }
    if (inDry) {
      StallWatch watch(progress);
      auto [ec] = co_await in.async_wait(Socket::wait_read, tok);
      if (ec) co_return PumpResult{Side::In, ec, r.sentAny, r.tookAny};
    }
  }
  co_return r;
}

}  // namespace tunnel
