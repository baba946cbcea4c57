/*
 * Appends stamped events to a file shared between processes, opening and closing it for each note.
 */
#include "wire/timeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace standin::wire {

int64_t timelineNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void timelineNote(std::string_view event) {
  // Read once, at the first note, so later changes to the variable have no effect.
  static const char* path = std::getenv("STANDIN_TIMELINE");
  if (path == nullptr || *path == '\0') return;
  const std::string line = std::to_string(timelineNow()) + " " + std::string(event) + "\n";
  // O_APPEND puts each write at the file's current end, whichever process wrote last.
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace standin::wire
