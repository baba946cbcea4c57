#include "platform/message_box.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/spawn.h"

namespace platform {

void MessageBox(const std::string& title, const std::string& text) {
  if (auto pid = spawnProgram("zenity", {"--info", "--title=" + title, "--text=" + text})) {
    waitChild(*pid);
    return;
  }
  // One write, so that the line is not interleaved with other output.
  const std::string line = title + ": " + text + "\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace platform
