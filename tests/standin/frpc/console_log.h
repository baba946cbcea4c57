// The real client's console logger (golib, frp >= 0.55): one write per line on
// stdout, "<time.ms> [L] [dir/file.go:N] [tag] ... message".
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace standin::frpc {

enum class Level { Info, Warn, Error };

// Pure formatting, so the layout can be checked without a clock.
std::string formatLine(std::chrono::system_clock::time_point when, Level level, std::string_view caller,
                       const std::vector<std::string>& tags, std::string_view message);

class ConsoleLog {
 public:
  explicit ConsoleLog(bool colour) : colour_(colour) {}

  // After the first login every line carries the run id as its first tag.
  void setRunId(std::string runId) { runId_ = std::move(runId); }

  void info(std::string_view caller, std::string_view message) { write(Level::Info, caller, message); }
  void warn(std::string_view caller, std::string_view message) { write(Level::Warn, caller, message); }
  // Per-proxy lines carry the proxy's name as a second tag.
  void error(std::string_view caller, std::string_view proxy, std::string_view message) {
    write(Level::Error, caller, message, proxy);
  }

  // A line printed with fmt.Println: no time, no level.
  static void plain(std::string_view text);

 private:
  void write(Level level, std::string_view caller, std::string_view message, std::string_view proxy = {});

  bool colour_;
  std::string runId_;
};

}  // namespace standin::frpc
