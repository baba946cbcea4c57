// Window mode: the local web interface opened as an app window.
#pragma once

namespace app::window {

// Runs until the window is gone; returns the process's exit status.
int runWindowMode();

}  // namespace app::window
