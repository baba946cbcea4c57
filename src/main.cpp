#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/args.h"
#include "app/cli.h"
#include "app/window/window_mode.h"
#include "platform/descriptor_limit.h"
#include "platform/io_context.h"
#include "tunnel/panel/identity.h"

int main(int argc, char** argv) {
  // Window mode runs a few dozen threads that allocate little; glibc's
  // default of a heap for each (up to eight per core) held megabytes idle.
  mallopt(M_ARENA_MAX, 2);
  platform::raiseDescriptorLimit();
  tunnel::AppName = "DO Devovu";
  tunnel::UserAgent = "DODevovu/" + std::string(app::appVersion);

  int status = 0;
  if (argc > 1) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    status = app::runCLI(args, std::cout, std::cerr, std::cin);
  } else {
    status = app::window::runWindowMode();
  }
  platform::stopIoContext();
  return status;
}
