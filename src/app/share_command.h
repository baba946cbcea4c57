// do-devovu PORT|ADDRESS: shares one address until Ctrl+C.
#pragma once

#include <iosfwd>

#include "app/args.h"

namespace app {

// Returns the exit status: 0 when stopped by the user, 1 when sharing failed.
int shareCommand(const cliArgs& args, std::ostream& out);

}  // namespace app
