// Cookies the site sets for its own local name: through the link the
// browser would keep them for a host it never visits again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunnel {

// A Set-Cookie value without its Domain attribute when that names one of
// `hosts` (lower case), so that the cookie belongs to the host that set it:
// the public link. Nothing when it names none.
std::optional<std::string> withoutLocalDomain(std::string_view setCookie, const std::vector<std::string>& hosts);

}  // namespace tunnel
