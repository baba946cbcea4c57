/*
 * Maps each public host to the client connection that serves it, refusing a proxy name or host
 * already held.
 */
#include "world/route_table.h"

#include <fmt/format.h>

namespace standin::world {

std::string routeHost(std::string_view hostHeader) {
  std::string host(hostHeader);
  if (!host.empty() && host.front() == '[') {
    // "[::1]:8080" keeps its brackets and becomes "[::1]"; an unclosed bracket gives an empty
    // host.
    host = host.substr(0, host.find(']') + 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string::npos) {
    host.erase(colon);
  }
  // The port must go first for the dot to be last: "Blog.Test.:443" ends as "blog.test".
  if (!host.empty() && host.back() == '.') host.pop_back();
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

std::expected<void, std::string> RouteTable::add(Route route) {
  for (const auto& [host, existing] : routes_) {
    if (existing.proxyName == route.proxyName) {
      return std::unexpected(fmt::format("proxy [{}] already exists", route.proxyName));
    }
  }
  // Hosts are stored as given while find lowers its argument, so callers must pass them in lower
  // case.
  if (routes_.contains(route.host)) return std::unexpected("router config conflict");
  std::string host = route.host;
  routes_.emplace(std::move(host), std::move(route));
  return {};
}

const Route* RouteTable::find(std::string_view hostHeader) const {
  auto it = routes_.find(routeHost(hostHeader));
  return it == routes_.end() ? nullptr : &it->second;
}

void RouteTable::removeControl(uint64_t control) {
  std::erase_if(routes_, [&](const auto& entry) { return entry.second.control == control; });
}

}  // namespace standin::world
