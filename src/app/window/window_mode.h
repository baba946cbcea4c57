// Window mode: the local web interface opened as an app window.
#pragma once

namespace app::window {

// Runs until the window is gone, then ends the process: status 0, or 1
// when the window server cannot start.
[[noreturn]] void runWindowMode();

}  // namespace app::window
