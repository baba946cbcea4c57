/*
 * Writes messages and download progress to one stream without mixing them up. On a terminal,
 * progress is a single unfinished line that each update redraws and a message clears first;
 * elsewhere each report is a line of its own, written less often. open_ tells whether that
 * unfinished line is showing, and mu_ keeps calls from several threads apart.
 */
#include "app/terminal_lines.h"

#include <algorithm>
#include <ostream>
#include <string_view>

#include "app/download_text.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// Back to the start of the line, and the line emptied.
constexpr std::string_view kClear = "\r\x1b[K";

}  // namespace

TerminalLines::TerminalLines(std::ostream& out, bool terminal, std::function<int()> width)
    : out_(out), terminal_(terminal), width_(std::move(width)) {}

// Needs mu_ held. The flush matters for progress text, which has no newline to end it.
void TerminalLines::writeLocked(const std::string& text) {
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();
}

void TerminalLines::line(const std::string& text) {
  std::lock_guard lock(mu_);
  writeLocked((open_ ? std::string(kClear) : std::string()) + text + "\n");
  open_ = false;
}

void TerminalLines::download(const tunnel::DownloadProgress& progress, Clock::time_point now) {
  std::lock_guard lock(mu_);
  // Skips late reports of a download already over, and downloads younger than half a second.
  if (progress.started <= over_ || now - progress.started < 500ms) return;
  if (shown_ != progress.started) {
    shown_ = progress.started;
    lastTenth_ = -1;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - progress.started);
  std::string text = "Downloading the tunnel client: " + downloadText(progress.bytes, progress.total, elapsed);
  if (terminal_) {
    if (open_ && now - lastShown_ < 100ms) return;
    // A line wider than the terminal would wrap, and the next one would no
    // longer replace all of it.
    if (const int columns = width_ ? width_() : 0; columns > 1 && text.size() >= static_cast<std::size_t>(columns)) {
      text.resize(static_cast<std::size_t>(columns) - 1);
    }
    writeLocked(std::string(kClear) + text);
    open_ = true;
    lastShown_ = now;
    return;
  }
  if (progress.total.value_or(0) > 0) {
    const double done = static_cast<double>(progress.bytes) / static_cast<double>(*progress.total);
    const int tenth = static_cast<int>(std::min(1.0, done) * 10);
    // 25 of 100 bytes gives tenth 2, so a report at 29 is dropped and one at 35 is written.
    if (tenth <= lastTenth_) return;
    lastTenth_ = tenth;
  } else {
    // Without a known total, the first report goes out at once and later ones at least 10 s apart.
    if (lastTenth_ >= 0 && now - lastShown_ < 10s) return;
    lastTenth_ = 0;
  }
  lastShown_ = now;
  writeLocked(text + "\n");
}

void TerminalLines::downloaded(const std::string& text, Clock::time_point now) {
  std::lock_guard lock(mu_);
  over_ = now;
  // No progress was shown, so a quick download ends without a message too.
  if (!shown_) return;
  writeLocked((open_ ? std::string(kClear) : std::string()) + text + "\n");
  open_ = false;
  shown_.reset();
}

}  // namespace app
