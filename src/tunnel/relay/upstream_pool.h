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
  // The most recently used idle connection, or null. A connection the site
  // has closed, or sent something unasked on, is dropped on the way.
  UpstreamPtr take();
  // Keeps a connection whose answer ended cleanly; one holding bytes past
  // that answer is closed instead, as they would become the next visitor's.
  void put(UpstreamPtr up);
  // Closes the connections idle for too long; returns how many.
  std::size_t prune();
  void clear();

  // Sites close idle connections on their own terms (Node after 5 s,
  // Apache after 5 s); reusing one near that moment races the close.
  static constexpr std::chrono::seconds kIdleLimit{3};

 private:
  static constexpr std::size_t kMaxIdle = 256;
  std::mutex mu_;
  std::vector<UpstreamPtr> idle_;
};

}  // namespace tunnel
