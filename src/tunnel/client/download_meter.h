// How far the tunnel client's download has come, for whoever shows it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace tunnel {

struct DownloadProgress {
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> total;  // none when the server gave no size
  // When the download began; it also tells one download from the next.
  std::chrono::steady_clock::time_point started;

  bool operator==(const DownloadProgress&) const = default;
};

// Written by the downloading thread, which must never wait for a reader;
// read by any thread at any time.
class DownloadMeter {
 public:
  void begin();
  void advance(std::uint64_t bytes, std::optional<std::uint64_t> total);
  void end();
  // None while no download runs.
  std::optional<DownloadProgress> read() const;

 private:
  std::atomic<bool> running_{false};
  std::atomic<std::chrono::steady_clock::rep> started_{0};
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<std::uint64_t> total_{0};  // 0: unknown
};

}  // namespace tunnel
