#include "app/servers_command.h"

namespace app {

util::Status serversCommand(const cliArgs&, std::ostream&, std::istream&) {
  return util::fail("the servers command is not built yet");
}

}  // namespace app
