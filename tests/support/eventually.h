// Waiting for a condition instead of sleeping a fixed time.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

// Polls pred every `every` until it holds or limit passes; returns its
// last answer. A pred that starts a program wants a longer `every`.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(every);
  }
  return pred();
}

}  // namespace testing_support
