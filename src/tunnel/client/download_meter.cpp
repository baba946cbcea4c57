/*
 * Publishes a download's progress through atomics, without a lock. The downloading thread calls
 * begin, then advance as data arrives, then end; read builds a snapshot while the running flag is
 * set.
 */
#include "tunnel/client/download_meter.h"

namespace tunnel {

void DownloadMeter::begin() {
  bytes_.store(0, std::memory_order_relaxed);
  total_.store(0, std::memory_order_relaxed);
  started_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  // Stored last, with release: a reader whose acquire load sees this true also sees the counters
  // reset above.
  running_.store(true, std::memory_order_release);
}

// Takes the count so far, not an increment. A missing total is stored as 0, which read turns back
// into none.
void DownloadMeter::advance(std::uint64_t bytes, std::optional<std::uint64_t> total) {
  bytes_.store(bytes, std::memory_order_relaxed);
  total_.store(total.value_or(0), std::memory_order_relaxed);
}

void DownloadMeter::end() { running_.store(false, std::memory_order_release); }

std::optional<DownloadProgress> DownloadMeter::read() const {
  if (!running_.load(std::memory_order_acquire)) return std::nullopt;
  DownloadProgress p;
  p.bytes = bytes_.load(std::memory_order_relaxed);
  if (const auto total = total_.load(std::memory_order_relaxed); total != 0) p.total = total;
  p.started = std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(started_.load(std::memory_order_relaxed)));
  return p;
}

}  // namespace tunnel
