#include "platform/shell_open.h"

#include <system_error>
#include <thread>

#include "platform/spawn.h"

namespace platform {

util::Status ShellOpen(const std::string& link) {
  const pid_t pid = TRY(spawnProgram("xdg-open", {link}));
  // Nobody waits for the opener, but its exit must still be collected so
  // that it does not linger as a zombie.
  try {
    std::thread([pid] { waitChild(pid); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until this process ends;
    // the link was opened all the same.
  }
  return {};
}

}  // namespace platform
