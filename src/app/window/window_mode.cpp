#include "app/window/window_mode.h"

#include "app/settings.h"
#include "app/shares.h"
#include "app/window/window_launch.h"
#include "app/window/window_server.h"
#include "platform/message_box.h"

namespace app::window {

int runWindowMode() {
  const auto usable = usableDataDir();
  if (!usable) {
    platform::MessageBox("DO Devovu", "DO Devovu couldn't start its window: " + usable.error().message);
    return 1;
  }
  const std::string dir = *usable;
  // No notify: the window shows each share's status and error instead.
  const auto manager = newShares(dir);
  manager->capture = std::make_shared<tunnel::CaptureStore>();
  manager->stopStray();
  auto served = serveWindow(*manager, dir);
  if (!served) {
    platform::MessageBox("DO Devovu", "DO Devovu couldn't start its window: " + served.error().message);
    return 1;
  }
  showWindow(*served->server, served->launchURL);
  // In order: the window server keeps answering while the shares stop, then
  // stops itself before the shares go.
  manager->stopAll();
  served->stop();
  return 0;
}

}  // namespace app::window
