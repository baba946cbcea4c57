// This computer's addresses on its networks.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Every address of the computer's interfaces, loopback and link-local ones
// aside, as text ("192.168.1.20", "fd00::5").
std::vector<std::string> ownAddresses();

}  // namespace platform
