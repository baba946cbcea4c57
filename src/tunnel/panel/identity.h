// How the core names the app: set once by the entry point before any other
// work, only read afterwards.
#pragma once

#include <string>

namespace tunnel {

// Display name inside the core's messages and the frpc configuration.
extern std::string AppName;
// User-Agent header of every API request.
extern std::string UserAgent;

}  // namespace tunnel
