// The tunnel service's routes: which logged-in client serves which host of
// the tunnel domain. A route lives exactly as long as its client's connection.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace standin::world {

struct Route {
  std::string host;       // <subdomain>.<tunnel domain>, lower case
  std::string proxyName;  // as the client sent it, with the user prefix
  std::string localIp;
  int localPort = 0;
  std::map<std::string, std::string> headers;  // requestHeaders.set
  uint64_t control = 0;                        // the client connection that holds it
};

// frps's host matching: lower case, without port and trailing dot.
std::string routeHost(std::string_view hostHeader);

class RouteTable {
 public:
  // Errors are frps's own texts.
  [[nodiscard]] std::expected<void, std::string> add(Route route);
  const Route* find(std::string_view hostHeader) const;
  void removeControl(uint64_t control);
  bool has(const std::string& host) const { return routes_.contains(host); }

 private:
  std::map<std::string, Route> routes_;
};

}  // namespace standin::world
