#include "app/window/window_mode.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/settings.h"
#include "app/shares.h"
#include "app/window/window_launch.h"
#include "app/window/window_server.h"
#include "platform/message_box.h"

namespace app::window {

namespace {

// Ends at once, as the process's last act: the window server and the
// watcher still run on their own threads, and must not meet objects that
// are being destroyed.
[[noreturn]] void end(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

void runWindowMode() {
  const auto usable = usableDataDir();
  if (!usable) {
    platform::MessageBox("DO Devovu", "DO Devovu couldn't start its window: " + usable.error().message);
    end(1);
  }
  const std::string dir = *usable;
  // No notify: the window shows each share's status and error instead.
  const auto manager = newShares(dir);
  manager->stopStray();
  auto served = serveWindow(*manager, dir);
  if (!served) {
    platform::MessageBox("DO Devovu", "DO Devovu couldn't start its window: " + served.error().message);
    end(1);
  }
  showWindow(served->first, served->second);
  // The window server keeps answering while the shares stop.
  manager->stopAll();
  end(0);
}

}  // namespace app::window
