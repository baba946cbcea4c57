#pragma once

#include <string>

namespace tunnel {

// Turns why the tunnel client didn't come up (its last error line, another
// failure text, or "" for 40 seconds of silence) into a message a user can
// act on, naming the server, the endpoint and the remedy.
std::string FriendlyError(const std::string& message, const std::string& server, const std::string& address,
                          int port);

}  // namespace tunnel
