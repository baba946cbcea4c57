// What the terminal share prints: whole lines, each in one write, from any
// thread, and one line about the tunnel client's download.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>

#include "tunnel/client/download_meter.h"

namespace app {

class TerminalLines {
 public:
  using Clock = std::chrono::steady_clock;

  // terminal: out is one, so the download's line may change in place; width
  // gives its columns (0 when unknown).
  TerminalLines(std::ostream& out, bool terminal, std::function<int()> width = {});

  // A line of its own; a download's line on screen is cleared first.
  void line(const std::string& text);
  // Shows how a download goes, when it is time to: on a terminal in place, at
  // most 10 times a second; elsewhere one line for every tenth of it (every
  // 10 s when its size is unknown). Nothing within half a second of its start.
  void download(const tunnel::DownloadProgress& progress, Clock::time_point now = Clock::now());
  // The download is over and the client in place: text takes the place of the
  // download's line, if it showed one. Later news of that download is old.
  void downloaded(const std::string& text, Clock::time_point now = Clock::now());

 private:
  void writeLocked(const std::string& text);

  std::ostream& out_;
  const bool terminal_;
  const std::function<int()> width_;
  std::mutex mu_;
  bool open_ = false;  // a download's line without its end is on screen
  std::optional<Clock::time_point> shown_;  // the start of the download that has a line
  Clock::time_point over_{};  // downloads that began before this are done
  Clock::time_point lastShown_{};
  int lastTenth_ = -1;
};

}  // namespace app
