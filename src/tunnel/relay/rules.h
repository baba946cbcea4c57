// The relay's decisions that need no socket: which Host header the local site
// gets, which paths are refused, where redirects point, what is logged.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tunnel/local/target.h"
#include "tunnel/rewrite/site_addresses.h"

namespace tunnel {

// Administration pages of common local PHP stacks, lower case, in test order.
inline constexpr std::array<std::string_view, 7> blockedPaths = {
    "/phpmyadmin", "/pma", "/adminer", "/server-status", "/server-info", "/xampp", "/dashboard/phpinfo.php",
};

// Whether a decoded request path (no query) is refused.
bool Blocked(std::string_view path);

// Whether a request target is one no browser sends and servers read in
// different ways: with a fragment, or a "%" in its path that starts no
// escape.
bool malformedTarget(std::string_view requestTarget);

// Whether a request target as received is refused: its decoded path, or that
// path with "//", "." and ".." segments resolved, since local servers such
// as Apache resolve them before choosing the page.
bool refusedTarget(std::string_view requestTarget);

// `host` when set; otherwise the target's host, without the port when it is
// the scheme's default.
std::string HostHeader(const Target& target, const std::string& host);

// The redirect to send to the visitor for the local site's Location header:
// addresses of the local site become the public URL; others stay as they are.
std::string publicLocation(const Target& target, const std::string& host, const std::string& publicURL,
                           const std::string& location);

// The visitor's Origin or Referer as the site's own pages would have sent
// it, when it names the public link (`a`): the site's CSRF checks compare
// it with the Host they get (`siteHost`). Nothing when it names another.
std::optional<std::string> localOrigin(std::string_view origin, const SiteAddresses& a, const Target& target,
                                       std::string_view siteHost);
std::optional<std::string> localReferer(std::string_view referer, const SiteAddresses& a, const Target& target,
                                        std::string_view siteHost);

// The target of the forwarded request: the target's base path joined with
// the request's path by exactly one "/", and the request's query.
std::string upstreamTarget(const Target& target, std::string_view requestTarget);

// The 502 page naming the local site.
std::string notReachablePage(const Target& target);

inline constexpr std::string_view kRefusedBody = "Not available through DO Devovu.\n";

// The request target (or method) as received, cut to 300 bytes followed by "…".
std::string loggedPath(std::string_view requestTarget);

}  // namespace tunnel
