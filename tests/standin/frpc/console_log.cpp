/*
 * Prints log lines in the layout of the real client's console logger. ConsoleLog::write gathers
 * the tags, run id before proxy name, has formatLine lay out the text, adds colour if asked, and
 * hands the result to writeAll. plain goes to writeAll directly, with nothing but a newline added.
 * The run id must be set before the lines that are to carry it.
 */
#include "frpc/console_log.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fmt/format.h>

namespace standin::frpc {
namespace {

char letter(Level level) {
  switch (level) {
    case Level::Info: return 'I';
    case Level::Warn: return 'W';
    case Level::Error: return 'E';
  }
  return '?';
}

const char* colourOf(Level level) {
  switch (level) {
    case Level::Info: return "\x1b[1;34m";
    case Level::Warn: return "\x1b[1;33m";
    case Level::Error: return "\x1b[1;31m";
  }
  return "";
}

// Go dies of SIGPIPE when it writes to a closed stdout; the stand-in ignores
// SIGPIPE for its sockets, so it restores the default before dying the same way.
void writeAll(std::string_view text) {
  while (!text.empty()) {
    // write may take just part of the text, and the loop then sends the rest. An interrupted call
    // is tried again, and an error other than EINTR or EPIPE drops what is left.
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) {
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
      }
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::string formatLine(std::chrono::system_clock::time_point when, Level level, std::string_view caller,
                       const std::vector<std::string>& tags, std::string_view message) {
  const auto seconds = std::chrono::system_clock::to_time_t(when);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // Milliseconds are padded to three digits, so 42 ms after 12:00:05 prints as "12:00:05.042".
  std::string line = fmt::format("{}.{:03d} [{}] [{}] ", stamp, millis, letter(level), caller);
  for (const auto& tag : tags) line += fmt::format("[{}] ", tag);
  line += message;
  line += '\n';
  return line;
}

void ConsoleLog::write(Level level, std::string_view caller, std::string_view message, std::string_view proxy) {
  std::vector<std::string> tags;
  if (!runId_.empty()) tags.push_back(runId_);
  if (!proxy.empty()) tags.emplace_back(proxy);
  std::string line = formatLine(std::chrono::system_clock::now(), level, caller, tags, message);
  // The line already ends in its newline, so the colour reset follows it.
  if (colour_) line = colourOf(level) + line + "\x1b[0m";
  writeAll(line);
}

void ConsoleLog::plain(std::string_view text) {
  std::string line(text);
  line += '\n';
  writeAll(line);
}

}  // namespace standin::frpc
