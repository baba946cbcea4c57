// The frpc configuration of one link, its certificate files, and the checks
// on the server-sent values that end up in them.
#pragma once

#include <string>

#include "tunnel/panel/links.h"
#include "util/error.h"

namespace tunnel {

// The TOML text for frpc; caPath is empty when no CA file is used.
std::string Config(int localPort, const std::string& caPath, const std::string& serverName, const Client& c);

struct TLSChoice {
  std::string caPath;      // empty: frpc does not check the service's certificate
  std::string serverName;  // the name to verify in it
};

// Writes the CA file that frpc verifies the tunnel service with, if any.
[[nodiscard]] util::Result<TLSChoice> TLSFiles(const std::string& tunnelsDir, const std::string& name, const Client& c);

// Refuses addresses that would point frpc at this computer or at no single host.
[[nodiscard]] util::Status CheckServerAddr(const std::string& addr);

// The host of an "https://host" link, lower-cased; nullopt for anything else.
std::optional<std::string> HostFrom(const std::string& url);

// The header frpc adds to every visitor's request.
inline constexpr const char* tunnelHeader = "X-Larkvee-Tunnel";

}  // namespace tunnel
