// Runs a step when the scope ends, however it ends.
#pragma once

#include <utility>

namespace util {

template <class Step>
class Defer {
 public:
  explicit Defer(Step step) : step_(std::move(step)) {}
  ~Defer() {
    if (armed_) step_();
  }
  Defer(const Defer&) = delete;
  Defer& operator=(const Defer&) = delete;

  // The step won't run: what it would undo is kept.
  void cancel() { armed_ = false; }

 private:
  Step step_;
  bool armed_ = true;
};

}  // namespace util
