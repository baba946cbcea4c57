// The addresses by which a shared site names itself in what it sends, and
// the public link that stands for them through the tunnel.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tunnel/local/target.h"

namespace tunnel {

struct SiteAddresses {
  // Each way of writing the site's host and port, lower case: "localhost:8080",
  // "127.0.0.1:8080", "[::1]:8080", the LAN addresses, the Host setting, and
  // each without the port when it is the scheme's default.
  std::vector<std::string> authorities;
  // The host names alone, for cookies' Domain attribute.
  std::vector<std::string> hosts;
  std::string base;    // the shared path without its last "/", as on the wire: "" for "/"
  std::string scheme;  // the site's: "http" or "https"
  std::string publicScheme, publicHost;  // the link's
  std::size_t longest = 0;  // the longest text a match can span
};

// The addresses of `target` (shared with the Host setting `host`, on a
// computer whose LAN addresses are `lan`) and the public link `publicURL`;
// none while there is no link.
std::optional<SiteAddresses> siteAddresses(const Target& target, std::string_view host,
                                           const std::vector<std::string>& lan, std::string_view publicURL);

}  // namespace tunnel
