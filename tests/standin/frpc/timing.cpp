/*
 * Multiplies the real client's waits by factors read from the environment at each call; Backoff
 * sends its jittered waits through the same scaling.
 */
#include "frpc/timing.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace standin::frpc {
namespace {

double scaleFrom(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  return (end != text && value > 0) ? value : 1.0;
}

// The floor stops a small factor from cutting a wait to zero: 20 ms times 0.01 truncates to 0 and
// becomes 1.
Millis scale(Millis real, const char* name) {
  return Millis(std::max<long long>(1, static_cast<long long>(static_cast<double>(real.count()) * scaleFrom(name))));
}

}  // namespace

Millis interval(Millis real) { return scale(real, "STANDIN_FRPC_TIME_SCALE"); }
Millis timeLimit(Millis real) { return scale(real, "STANDIN_FRPC_TIMEOUT_SCALE"); }

// With a 10 s cap the bases run 2000, 4000, 8000, 10000 ms and stay there.
Millis Backoff::next() {
  const Millis base = std::min(current_, cap_);
  current_ = std::min(current_ * 2, cap_);
  std::uniform_real_distribution<double> jitter(0.0, 0.1);
  return interval(Millis(static_cast<long long>(static_cast<double>(base.count()) * (1.0 + jitter(random_)))));
}

}  // namespace standin::frpc
