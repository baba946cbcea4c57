#include "util/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace util {

// From the kernel rather than OpenSSL's generator: it is called on short-lived
// threads (the window's actions, a share's task), and OpenSSL would keep
// state for each that outlives it.
Result<std::string> randomBytes(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t got = 0; got < n;) {
    const ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return fail(std::string("secure random source failed: ") + std::strerror(errno));
    got += static_cast<std::size_t>(r);
  }
  return out;
}

Result<std::uint64_t> randomBelow(std::uint64_t bound) {
  // Rejection sampling keeps the result uniform.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  for (;;) {
    std::string raw = TRY(randomBytes(sizeof(std::uint64_t)));
    std::uint64_t v = 0;
    for (unsigned char c : raw) v = (v << 8) | c;
    if (v < limit) return v % bound;
  }
}

}  // namespace util
