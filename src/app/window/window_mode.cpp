#include "app/window/window_mode.h"

#include <iostream>

namespace app::window {

int runWindowMode() {
  std::cerr << "do-devovu: the window is not built yet; share from the terminal with do-devovu PORT (see do-devovu --help)\n";
  return 1;
}

}  // namespace app::window
