// do-devovu servers [add|remove]: manages the saved servers.
#pragma once

#include <iosfwd>

#include "app/args.h"
#include "util/error.h"

namespace app {

[[nodiscard]] util::Status serversCommand(const cliArgs& args, std::ostream& out, std::istream& in);

}  // namespace app
