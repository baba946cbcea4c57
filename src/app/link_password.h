// The password a terminal share asks visitors for: typed without echo,
// read from a file, or from LV_TUNNEL_PASSWORD; never from the command line.
#pragma once

#include <optional>
#include <string>

#include "app/args.h"
#include "util/error.h"

namespace app {

// None when the share has no password.
[[nodiscard]] util::Result<std::optional<std::string>> linkPassword(const cliArgs& args);

}  // namespace app
