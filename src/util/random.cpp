#include "util/random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

namespace util {

Result<std::string> randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return fail("secure random source failed: " + std::to_string(ERR_get_error()));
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
