// Window mode: the local web interface opened as an app window.
#pragma once

namespace app::window {

// Runs until the window is gone and everything of it has stopped; returns
// the process's exit status: 0, or 1 when the window server cannot start.
int runWindowMode();

}  // namespace app::window
