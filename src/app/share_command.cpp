#include "app/share_command.h"

#include <ostream>

namespace app {

int shareCommand(const cliArgs& args, std::ostream& out) {
  // Sharing needs the tunnel runtime, which this build does not have yet.
  out << "Couldn't share " << targetText(*args.target) << ": sharing is not built yet.\n" << std::flush;
  return 1;
}

}  // namespace app
