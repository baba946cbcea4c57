// Puts the window in front of the user and waits while it is open.
#pragma once

#include <memory>
#include <string>

#include "app/window/window_server.h"

namespace app::window {

// Opens launchURL as the app window (or only prints it when
// LV_TUNNEL_NO_WINDOW is set), then returns once the window has gone or
// SIGINT, SIGTERM or SIGHUP arrived, with quit set. From then on those
// signals never end the process by themselves.
void showWindow(windowServer& server, const std::string& launchURL);

}  // namespace app::window
