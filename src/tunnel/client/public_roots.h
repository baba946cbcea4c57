#pragma once

#include <string_view>

namespace tunnel {

// The public roots the tunnel client verifies the tunnel service against
// when the server asks for it: ISRG Root X1, then X2, as PEM, each after a
// comment line with its SHA-256 fingerprint.
extern const std::string_view publicRoots;

}  // namespace tunnel
