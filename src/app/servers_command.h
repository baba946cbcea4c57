// do-devovu servers [add|remove]: manages the saved servers.
#pragma once

#include <iosfwd>

#include "app/args.h"
#include "tunnel/panel/servers.h"
#include "util/error.h"

namespace app {

// Over the data directory's servers.json. "servers names" prints the
// saved servers' names, one a line, for shell completion.
[[nodiscard]] util::Status serversCommand(const cliArgs& args, std::ostream& out, std::istream& in);

[[nodiscard]] util::Status serversCmd(const tunnel::Servers& servers, std::ostream& out, std::istream& in,
                                      const cliArgs& args);

}  // namespace app
