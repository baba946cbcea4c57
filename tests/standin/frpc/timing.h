// The real client's waits, which tests may shorten through the environment:
// STANDIN_FRPC_TIME_SCALE multiplies back-off and repeat intervals,
// STANDIN_FRPC_TIMEOUT_SCALE the dial and write time limits (both default 1).
#pragma once

#include <chrono>
#include <random>

namespace standin::frpc {

using Millis = std::chrono::milliseconds;

Millis interval(Millis real);
Millis timeLimit(Millis real);

// frp's login back-off: the first attempt at once, then ~2 s doubling up to a
// cap, each wait with up to 10 % jitter.
class Backoff {
 public:
  explicit Backoff(Millis cap) : cap_(cap) {}
  Millis next();

 private:
  Millis cap_;
  Millis current_{2000};
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace standin::frpc
