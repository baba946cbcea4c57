// Idle keep-alive connections to the local site, reused across requests of
// every visitor connection of one relay.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace tunnel {

struct Upstream;  // defined with the streams in upstream.h
struct UpstreamDeleter {
  void operator()(Upstream* u) const;
};
using UpstreamPtr = std::unique_ptr<Upstream, UpstreamDeleter>;

class UpstreamPool {
 public:
  // The most recently used idle connection, or null. With `mustBeLive`, a
  // connection the site has closed (or sent something unasked on) is dropped
  // first, for requests whose body cannot be sent twice.
  UpstreamPtr take(bool mustBeLive);
  void put(UpstreamPtr up);
  void clear();

 private:
  static constexpr std::size_t kMaxIdle = 256;
  static constexpr std::chrono::seconds kIdleLimit{90};
  std::mutex mu_;
  std::vector<UpstreamPtr> idle_;
};

}  // namespace tunnel
